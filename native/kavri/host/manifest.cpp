/*
 * Builds the feed's addresses and decides whether a manifest may be used for an update. The full
 * check decodes the five strings, verifies key id, digest format and signature, and last compares
 * the artifact name with the one that feed and version imply. It stops at the first step that
 * fails, so the error names the earliest problem. Failures of the manifest are returned, whereas
 * an unusable pinned key throws.
 */
#include "kavri/host/manifest.hpp"

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <memory>
#include <stdexcept>

#include "kavri/contracts/json/record.hpp"
#include "kavri/server/methods/base64.hpp"

namespace kavri::host {

namespace {

// The position of a name is the index handed to the decoding callback, so this order has to match
// `members` in `read_release_manifest`.
constexpr contracts::FieldSpec kManifestFields[] = {
    {"version"}, {"artifact"}, {"sha256"}, {"keyId"}, {"signature"}};
constexpr contracts::RecordSpec kManifestSpec{"struct ReleaseManifest", kManifestFields};

std::string trimmed_base(std::string_view base) {
  while (base.ends_with('/')) base.remove_suffix(1);
  return std::string(base);
}

bool is_hex_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// Changes A to Z only, whatever the locale, so signer and verifier agree on the bytes.
std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

struct PkeyFree {
  void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct MdCtxFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};

std::unique_ptr<EVP_PKEY, PkeyFree> pinned_release_key(const ReleaseTrust& trust) {
  std::string der;
  if (!server::methods::decode_base64_strict(trust.public_key_der_base64, der))
    throw std::logic_error("pinned key decodes");
  // `d2i_PUBKEY` moves this pointer past the structure it read. If it does not stop exactly at the
  // end of `der`, extra bytes follow the key and the key is refused.
  const auto* bytes = reinterpret_cast<const unsigned char*>(der.data());
  std::unique_ptr<EVP_PKEY, PkeyFree> key(d2i_PUBKEY(nullptr, &bytes, static_cast<long>(der.size())));
  if (!key || EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_ED25519 ||
      bytes != reinterpret_cast<const unsigned char*>(der.data()) + der.size())
    throw std::logic_error("valid ed25519 key");
  return key;
}

}  // namespace

std::string release_folder_url(const ReleaseFeed& feed) {
  return trimmed_base(feed.base_url) + "/kavri/" + feed.platform + "/" + feed.arch + "/";
}

std::string release_manifest_url(const ReleaseFeed& feed) { return release_folder_url(feed) + "latest.json"; }

std::string release_artifact_url(const ReleaseFeed& feed, std::string_view artifact) {
  return release_folder_url(feed) + std::string(artifact);
}

// Version "1.4.0" for linux and x64 gives "kavri-1.4.0-linux-x64.tar.gz". The version is used as
// it stands, so "v1.4.0" keeps its "v" in the name.
std::string expected_artifact_name(const ReleaseFeed& feed, std::string_view version) {
  return "kavri-" + std::string(version) + "-" + feed.platform + "-" + feed.arch + ".tar.gz";
}

std::expected<ReleaseManifest, HostUpdateError> read_release_manifest(std::string_view body) {
  ReleaseManifest manifest;
  std::string* const members[] = {&manifest.version, &manifest.artifact, &manifest.sha256, &manifest.key_id,
                                  &manifest.signature};
  contracts::JsonReader reader(body);
  auto read = contracts::decode_record(reader, kManifestSpec, [&](std::size_t i, contracts::JsonReader& r) {
    auto text = r.read_string();
    if (!text) return contracts::DecodeStatus(std::unexpected(text.error()));
    *members[i] = std::move(*text);
    return contracts::DecodeStatus();
  });
  // The record may be followed by nothing but blanks; `finish` turns text such as a stray "x" into
  // an error.
  if (read) read = reader.finish();
  if (!read) return std::unexpected(ManifestInvalid{read.error().message()});
  return manifest;
}

// Any change to these bytes, the last newline included, invalidates existing signatures. Key id
// and signature are not part of the message. A manifest that spells its digest "AB..." is checked
// against a signature over "ab...".
std::string signed_release_message(const ReleaseManifest& manifest) {
  return manifest.version + "\n" + manifest.artifact + "\n" + lower_ascii(manifest.sha256) + "\n";
}

std::expected<void, HostUpdateError> verify_release_signature(const ReleaseManifest& manifest,
                                                              const ReleaseTrust& trust) {
  // The comparison is exact, so the same id in upper case counts as unknown.
  if (manifest.key_id.size() != 16 || manifest.key_id != trust.key_id)
    return std::unexpected(ManifestInvalid{"unknown key id " + manifest.key_id});
  if (manifest.sha256.size() != 64 || !std::ranges::all_of(manifest.sha256, is_hex_digit))
    return std::unexpected(ManifestInvalid{"sha256 is not 64 hex characters"});
  std::string signature;
  // An Ed25519 signature is 64 bytes, R and S of 32 each. A wrong encoding or length gives the
  // same error as a signature that does not verify.
  if (!server::methods::decode_base64_strict(manifest.signature, signature) || signature.size() != 64)
    return std::unexpected(SignatureCheckFailed{});

  // Reached only once the manifest's own fields are well formed, so a bad pinned key does not show
  // for a manifest refused earlier.
  const auto key = pinned_release_key(trust);
  const std::string message = signed_release_message(manifest);
  // A context that could not be allocated is null and counts as an invalid signature; OpenSSL's
  // other results, 0 and negative, are refused likewise.
  std::unique_ptr<EVP_MD_CTX, MdCtxFree> ctx(EVP_MD_CTX_new());
  // Ed25519 is one-shot: no digest of its own, and OpenSSL refuses an S that is not below the group order.
  const bool valid =
      ctx && EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
      EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()), signature.size(),
                       reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
  if (!valid) return std::unexpected(SignatureCheckFailed{});
  return {};
}

std::expected<ReleaseManifest, HostUpdateError> check_release_manifest(std::string_view body, const ReleaseFeed& feed,
                                                                       const ReleaseTrust& trust) {
  auto manifest = read_release_manifest(body);
  if (!manifest) return manifest;
  if (auto verified = verify_release_signature(*manifest, trust); !verified) return std::unexpected(verified.error());
  // The signature alone does not tie a manifest to this feed: a genuinely signed one for
  // linux-arm64 passes it and is refused here when the feed is linux-x64.
  if (manifest->artifact != expected_artifact_name(feed, manifest->version))
    return std::unexpected(
        ManifestInvalid{"artifact " + manifest->artifact + " does not match version " + manifest->version});
  return manifest;
}

}  // namespace kavri::host
