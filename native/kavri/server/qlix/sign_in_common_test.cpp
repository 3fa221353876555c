#include "kavri/server/qlix/sign_in_common.hpp"

#include <gtest/gtest.h>

#include <set>

#include "kavri/server/methods/base64.hpp"
#include "kavri/support/clock.hpp"

namespace kavri::server::qlix {
namespace {

TEST(QlixSignInTest, PkceValuesAreTwoUuidsInUrlSafeBase64AndTheChallengeIsTheirDigest) {
  // The worked example of the PKCE standard.
  EXPECT_EQ(pkce_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  std::set<std::string> seen;
  for (int i = 0; i < 4; ++i) {
    const PkceValues values = make_pkce_values();
    EXPECT_EQ(values.challenge, pkce_challenge(values.verifier));
    for (const std::string* text : {&values.verifier, &values.state}) {
      ASSERT_EQ(text->size(), 43u);
      const auto bytes = methods::decode_base64url(*text);
      ASSERT_TRUE(bytes) << *text;
      ASSERT_EQ(bytes->size(), 32u);
      for (std::size_t at : {0u, 16u}) {
        EXPECT_EQ(static_cast<unsigned char>((*bytes)[at + 6]) >> 4, 4u) << *text;        // version 4
        EXPECT_EQ(static_cast<unsigned char>((*bytes)[at + 8]) >> 6, 2u) << *text;        // variant 10
      }
      EXPECT_TRUE(seen.insert(*text).second) << "repeated " << *text;
    }
  }
}

TEST(QlixSignInTest, FormEncodingKeepsOnlyItsSafeBytes) {
  const struct {
    std::string_view text;
    std::string_view encoded;
  } cases[] = {
      {"openid profile email", "openid+profile+email"},
      {"http://127.0.0.1:5173/qlix/oauth/callback", "http%3A%2F%2F127.0.0.1%3A5173%2Fqlix%2Foauth%2Fcallback"},
      {"AZaz09*-._", "AZaz09*-._"},
      {"~+&=%#", "%7E%2B%26%3D%25%23"},
      {"\xC3\xA9\n", "%C3%A9%0A"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(form_encode(c.text), c.encoded) << c.text;
  EXPECT_EQ(form_pairs({{"a b", "c&d"}, {"e", ""}}), "a+b=c%26d&e=");
}

TEST(QlixSignInTest, APendingSignInLivesTenMinutes) {
  support::ManualClock clock(1'700'000'000'000'000'000);
  support::ScopedClock use(clock);
  PendingSignIns<int> table;
  auto held = [&](std::string_view state) { return table.with(state, [](int* entry) { return entry ? *entry : -1; }); };
  table.put("s1", 1);
  clock.advance_millis(60'000);
  table.put("s2", 2);
  clock.advance_millis(9 * 60'000 - 1);
  EXPECT_EQ(held("s1"), 1);
  clock.advance_millis(1);  // s1 is ten minutes old
  EXPECT_EQ(held("s1"), -1);
  EXPECT_EQ(held("s2"), 2);
  clock.advance_millis(-3'600'000);  // a clock set back ends nothing
  EXPECT_EQ(held("s2"), 2);
  EXPECT_EQ(table.take("s2"), 2);
  EXPECT_EQ(table.take("s2"), std::nullopt);
  EXPECT_EQ(held("never"), -1);
}

}  // namespace
}  // namespace kavri::server::qlix
