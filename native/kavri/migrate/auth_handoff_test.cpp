/*
 * Runs a whole import against a scripted host, then loads the auth store it wrote, to show that a
 * session token signed before the import still verifies after it. The token is built here by hand
 * from base64url text and OpenSSL's HMAC. It verifies only if the import carried over both the
 * session and the signing key, since the same key bytes go into the install's key file and into
 * the token.
 */
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "kavri/migrate/legacy_install_test.hpp"
#include "kavri/migrate/run.hpp"
#include "kavri/migrate/fake_host_test.hpp"
#include "kavri/server/auth/store.hpp"

namespace kavri::migrate {
namespace {

using testing::FakeHost;
using testing::LegacyInstall;

// Writes no `=` padding. For the single byte `k` (0x6B, bits 01101011) the first six bits give 26,
// `a`, and the two left over are moved up to 110000, 48, `w`: the result is "aw".
std::string base64url(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  // Old bits may fall off the top: at most 13 are still pending when the alphabet is indexed.
  std::uint32_t buffer = 0;
  int bits = 0;
  for (unsigned char c : bytes) {
    buffer = (buffer << 8) | c;
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      out += kAlphabet[(buffer >> bits) & 0x3F];
    }
  }
  if (bits > 0) out += kAlphabet[(buffer << (6 - bits)) & 0x3F];
  return out;
}

// A session token as the earlier server signed it: its claims, a dot, their HMAC-SHA256 under the signing key.
std::string legacy_token(std::string_view key, std::string_view session_id) {
  const std::string claims =
      base64url(R"({"kind":"session","sid":")" + std::string(session_id) + R"(","exp":32503680000000})");
  unsigned char mac[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  // The MAC covers the encoded claims, not the JSON they were made from.
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(claims.data()),
       claims.size(), mac, &len);
  return claims + "." + base64url(std::string_view(reinterpret_cast<const char*>(mac), len));
}

TEST(LegacyAuthHandoff, AnExportedSessionAuthenticatesAfterTheImport) {
  LegacyInstall install;
  install.create_database();
  install.add_auth_session("s-live", R"(["orchestration:read","made:up"])", "2999-01-01T00:00:00.000Z");
  install.add_auth_session("s-revoked", "[]", "2999-01-01T00:00:00.000Z", "2024-05-05T00:00:00.000Z");
  install.close_database();
  const std::string key(32, 'k');
  install.write("userdata/secrets/server-signing-key.bin", key);
  FakeHost host;
  auto receipt = run_legacy_import(install.root(), {}, host, {});
  ASSERT_TRUE(receipt) << receipt.error().to_string();
  // Two sessions went in; the revoked one is not counted.
  EXPECT_EQ(receipt->auth_sessions_exported, 1u);

  auto auth = server::auth::load_auth_store(install.userdata());
  ASSERT_TRUE(auth);
  auto live = auth->verify_session_token(legacy_token(key, "s-live"));
  ASSERT_TRUE(live);
  EXPECT_EQ(live->scopes, std::vector<std::string>{"orchestration:read"}) << "an unknown scope is not carried over";
  EXPECT_FALSE(auth->verify_session_token(legacy_token(key, "s-revoked")));
  // A live session id under another key must fail, so the signature is what decides.
  EXPECT_FALSE(auth->verify_session_token(legacy_token(std::string(32, 'x'), "s-live")));
}

}  // namespace
}  // namespace kavri::migrate
