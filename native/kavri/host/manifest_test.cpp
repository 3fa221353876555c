/*
 * Checks the feed's addresses, the decoding of a manifest and the order and strictness of its
 * checks. Whole error texts are compared, so a case also fails when the wrong check refuses it.
 * The signature cases start from a correctly signed manifest and alter it, signing again where a
 * later check is the one to be reached. A last test covers pinned keys that cannot be used at all.
 */
#include "kavri/host/manifest.hpp"

#include <gtest/gtest.h>

#include "kavri/host/testing/release_kit.hpp"
#include "kavri/server/methods/base64.hpp"

namespace kavri::host {
namespace {

using testing::ReleaseSigner;

// The two trailing slashes exercise the trimming; platform and architecture keep their defaults,
// linux and x64.
const ReleaseFeed kFeed{"https://feed.example/apps/kavricode//"};
// 64 characters, the first two in upper case, so that the signed message differs from the
// manifest's own spelling.
const std::string kDigest = "AB" + std::string(62, 'c');

// Runs the full check and reduces it to one string, so that a table can hold success and failure
// alike.
std::string check_text(const std::string& body, const ReleaseTrust& trust) {
  auto checked = check_release_manifest(body, kFeed, trust);
  return checked ? "ok" : to_text(checked.error());
}

TEST(ReleaseManifest, AddressesDropTrailingSlashesOfTheBase) {
  EXPECT_EQ(release_manifest_url(kFeed), "https://feed.example/apps/kavricode/kavri/linux/x64/latest.json");
  EXPECT_EQ(release_artifact_url(kFeed, "kavri-1.4.0-linux-x64.tar.gz"),
            "https://feed.example/apps/kavricode/kavri/linux/x64/kavri-1.4.0-linux-x64.tar.gz");
  EXPECT_EQ(expected_artifact_name(kFeed, "1.4.0"), "kavri-1.4.0-linux-x64.tar.gz");
}

TEST(ReleaseManifest, ReadsObjectOrArrayAndNamesTheFailure) {
  struct Case {
    std::string body;
    std::string outcome;  // the version read, or the error text
  };
  // Columns count from 1 and mark where the problem becomes certain. A missing field is known only
  // at the closing brace, column 57 in the third case; a duplicate at the end of the second key,
  // column 36. The key "Version" is skipped as unknown, which leaves `version` missing.
  const Case cases[] = {
      {R"( {"date":{"x":[1]},"version":"1.4.0","artifact":"a","sha256":"s","keyId":"k","signature":"g"} )" "\n",
       "1.4.0"},
      {R"(["1.5.0","a","s","k","g"])", "1.5.0"},
      {R"({"artifact":"a","sha256":"s","keyId":"k","signature":"g"})",
       "manifest invalid: missing field `version` at line 1 column 57"},
      {R"({"version":"1","sha256":"s","sha256":"t","artifact":"a","keyId":"k","signature":"g"})",
       "manifest invalid: duplicate field `sha256` at line 1 column 36"},
      {R"(["1","a","s"])", "manifest invalid: invalid length 3, expected struct ReleaseManifest with 5 elements "
                           "at line 1 column 13"},
      {R"(["1","a","s","k","g","x"])", "manifest invalid: trailing characters at line 1 column 22"},
      {R"({"version":1,"artifact":"a","sha256":"s","keyId":"k","signature":"g"})",
       "manifest invalid: invalid type: integer `1`, expected a string at line 1 column 12"},
      {R"({"Version":"1","artifact":"a","sha256":"s","keyId":"k","signature":"g"})",
       "manifest invalid: missing field `version` at line 1 column 71"},
      {R"({"version":"1","artifact":"a","sha256":"s","keyId":"k","signature":"g"} x)",
       "manifest invalid: trailing characters at line 1 column 73"},
  };
  for (const auto& c : cases) {
    auto read = read_release_manifest(c.body);
    // Success is judged by the version alone, which stands first in the array form and after a
    // skipped nested value in the object form.
    EXPECT_EQ(read ? read->version : to_text(read.error()), c.outcome) << c.body;
  }
}

TEST(ReleaseManifest, AcceptsOnlyThePinnedKeysSignatureOverTheLowerCaseDigest) {
  const ReleaseSigner signer;
  const ReleaseTrust trust = signer.trust();
  const ReleaseManifest good = signer.manifest(kFeed, "1.4.0", kDigest);
  // The digest given as "AB..." appears here as "ab...", and the message ends in a newline.
  EXPECT_EQ(signed_release_message(good), "1.4.0\nkavri-1.4.0-linux-x64.tar.gz\nab" + std::string(62, 'c') + "\n");
  EXPECT_EQ(check_text(testing::manifest_json(good), trust), "ok");

  std::string raw;
  ASSERT_TRUE(server::methods::decode_base64_strict(good.signature, raw));
  auto with_signature = [&](std::string signature) {
    ReleaseManifest m = good;
    m.signature = std::move(signature);
    return m;
  };
  // 64 bytes end in one byte: two characters and "==", the second with four bits that must be zero.
  std::string leftover_bits = good.signature;
  // 64 bytes make 88 characters, so index 85 is the last one before "==". It is A, Q, g or w, and
  // the next character code is again a base64 letter that gives the same byte with a leftover bit
  // set. Only strict decoding notices.
  leftover_bits[85] = static_cast<char>(leftover_bits[85] + 1);
  std::string flipped = raw;
  // Byte 10 lies in R and the length stays 64, so the refusal has to come from the verification
  // itself.
  flipped[10] ^= 0x01;
  // S = L, the group order, with the right R: verification must refuse it rather than reduce it.
  const unsigned char order[32] = {0xed, 0xd3, 0xf5, 0x5c, 0x1a, 0x63, 0x12, 0x58, 0xd6, 0x9c, 0xf7,
                                   0xa2, 0xde, 0xf9, 0xde, 0x14, 0,    0,    0,    0,    0,    0,
                                   0,    0,    0,    0,    0,    0,    0,    0,    0,    0x10};
  // The first 32 bytes are R and the rest is S, stored with its lowest byte first as in `order`.
  const std::string s_at_order = raw.substr(0, 32) + std::string(reinterpret_cast<const char*>(order), 32);
  ReleaseManifest other_version = signer.manifest(kFeed, "1.4.1", kDigest);
  ReleaseManifest upper_signed = good;
  // The verifier puts the digest into lower case before checking, so this signature covers other
  // bytes than the ones it compares.
  upper_signed.signature = testing::base64(signer.sign("1.4.0\nkavri-1.4.0-linux-x64.tar.gz\n" + kDigest + "\n"));
  // This signer has a different key under the same key id, so the id check passes and the
  // signature is what fails.
  ReleaseManifest foreign = ReleaseSigner().manifest(kFeed, "1.4.0", kDigest);

  struct Case {
    const char* what;
    ReleaseManifest manifest;
    std::string text;
  };
  const std::string bad_signature = "signature check failed";
  ReleaseManifest key_case = good;
  // Equal to the signer's id except for the case of its letters.
  key_case.key_id = "0123456789ABCDEF";
  ReleaseManifest short_digest = good;
  short_digest.sha256.pop_back();
  // Two faults at once: the expected text shows which check comes first. Here the key id is
  // reported, and in the next manifest the digest is reported before the signature.
  ReleaseManifest key_and_digest = short_digest;
  key_and_digest.key_id = "fedcba9876543210";
  ReleaseManifest digest_and_signature = short_digest;
  digest_and_signature.signature = "x";
  ReleaseManifest non_hex = good;
  // The length stays 64, so only the test of the characters can refuse it.
  non_hex.sha256[3] = 'g';
  ReleaseManifest wrong_artifact = good;
  wrong_artifact.artifact = "kavri-1.4.0-linux-arm64.tar.gz";
  // Signed again after the change, so the signature holds and the comparison of names is reached.
  wrong_artifact.signature = testing::base64(signer.sign(signed_release_message(wrong_artifact)));
  // The name made from "v1.4.0" keeps the "v" and is accepted. The copy below drops it from the
  // artifact only and is refused, although its signature is genuine.
  ReleaseManifest v_prefixed = signer.manifest(kFeed, "v1.4.0", kDigest);
  ReleaseManifest v_dropped = v_prefixed;
  v_dropped.artifact = "kavri-1.4.0-linux-x64.tar.gz";
  v_dropped.signature = testing::base64(signer.sign(signed_release_message(v_dropped)));
  // Signed for 1.4.1 but now claiming 1.4.0 in both fields, so version and name agree and only the
  // signature gives the change away.
  other_version.version = "1.4.0";
  other_version.artifact = good.artifact;

  const Case cases[] = {
      {"key id in other case", key_case, "manifest invalid: unknown key id 0123456789ABCDEF"},
      {"foreign key id reported before the digest", key_and_digest, "manifest invalid: unknown key id fedcba9876543210"},
      {"digest of 63 characters", short_digest, "manifest invalid: sha256 is not 64 hex characters"},
      {"digest reported before the signature", digest_and_signature, "manifest invalid: sha256 is not 64 hex characters"},
      {"digest not hex", non_hex, "manifest invalid: sha256 is not 64 hex characters"},
      {"signature over another version", other_version, bad_signature},
      {"flipped byte", with_signature(testing::base64(flipped)), bad_signature},
      {"63 bytes", with_signature(testing::base64(raw.substr(0, 63))), bad_signature},
      {"65 bytes", with_signature(testing::base64(raw + "x")), bad_signature},
      {"padding left out", with_signature(good.signature.substr(0, 86)), bad_signature},
      {"leftover bits set", with_signature(leftover_bits), bad_signature},
      {"blank inside", with_signature(good.signature.substr(0, 40) + " " + good.signature.substr(40)), bad_signature},
      {"S equal to the group order", with_signature(testing::base64(s_at_order)), bad_signature},
      {"signed over the upper-case digest", upper_signed, bad_signature},
      {"another key", foreign, bad_signature},
      {"artifact of another platform", wrong_artifact,
       "manifest invalid: artifact kavri-1.4.0-linux-arm64.tar.gz does not match version 1.4.0"},
      {"leading v kept in the name", v_prefixed, "ok"},
      {"leading v dropped from the name", v_dropped,
       "manifest invalid: artifact kavri-1.4.0-linux-x64.tar.gz does not match version v1.4.0"},
  };
  // Each manifest goes through its JSON form, so decoding is part of every case.
  for (const auto& c : cases) EXPECT_EQ(check_text(testing::manifest_json(c.manifest), trust), c.text) << c.what;
}

TEST(ReleaseManifest, AnUnusablePinnedKeyIsABrokenBuild) {
  const ReleaseSigner signer;
  const ReleaseManifest good = signer.manifest(kFeed, "1.4.0", kDigest);
  // The key id matches the manifest's in both calls, because the key is not looked at before that
  // check passes.
  EXPECT_THROW((void)verify_release_signature(good, {"not base64!", "0123456789abcdef"}), std::logic_error);
  // This one is proper base64 and decodes to 44 bytes, the length of an Ed25519
  // SubjectPublicKeyInfo, but the bytes are not DER.
  EXPECT_THROW((void)verify_release_signature(good, {testing::base64(std::string(44, 'a')), "0123456789abcdef"}),
               std::logic_error);
}

}  // namespace
}  // namespace kavri::host
