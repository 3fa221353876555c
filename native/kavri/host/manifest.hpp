// The release feed as the server sees it, and its signed manifest: the feed names the newest release of this
// platform in "{base}/kavri/{platform}/{arch}/latest.json". Trust rests on the manifest alone: it must name
// the pinned key id and carry that key's Ed25519 signature over version, artifact name and digest.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "kavri/host/update_error.hpp"

namespace kavri::host {

// The pinned release key: the standard base64 of its DER SubjectPublicKeyInfo, and the 16 lower-case hex
// characters that name it. Compiled into the program; tests make their own.
struct ReleaseTrust {
  std::string public_key_der_base64;
  std::string key_id;
  bool empty() const { return public_key_der_base64.empty() || key_id.empty(); }
};

// Where the feed is and which of its folders is ours.
struct ReleaseFeed {
  std::string base_url;
  std::string platform = "linux";
  std::string arch = "x64";
};

struct ReleaseManifest {
  std::string version;
  std::string artifact;
  std::string sha256;
  std::string key_id;
  std::string signature;
};

// The feed's folder of this platform: "{base without trailing /}/kavri/{platform}/{arch}/".
std::string release_folder_url(const ReleaseFeed& feed);
std::string release_manifest_url(const ReleaseFeed& feed);
std::string release_artifact_url(const ReleaseFeed& feed, std::string_view artifact);
std::string expected_artifact_name(const ReleaseFeed& feed, std::string_view version);

// The five strings as an object (keys exact, others skipped, none twice) or an array in field order.
std::expected<ReleaseManifest, HostUpdateError> read_release_manifest(std::string_view body);

// "{version}\n{artifact}\n{sha256 in lower case}\n".
std::string signed_release_message(const ReleaseManifest& manifest);

// Key id, digest format, then the signature by the pinned key. Throws std::logic_error when the pinned key
// itself is unusable (a broken build, not a bad release).
std::expected<void, HostUpdateError> verify_release_signature(const ReleaseManifest& manifest,
                                                              const ReleaseTrust& trust);

// Reading, the checks above and the artifact name that the version implies.
std::expected<ReleaseManifest, HostUpdateError> check_release_manifest(std::string_view body, const ReleaseFeed& feed,
                                                                       const ReleaseTrust& trust);

}  // namespace kavri::host
