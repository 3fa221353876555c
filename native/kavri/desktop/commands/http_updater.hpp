// The program's own updater: reads the update feed over HTTP(S) with libcurl, checks package signatures
// made with minisign (Ed25519, libsodium), and installs by replacing the running executable in one rename.
//
// The feed is one JSON document at the endpoint template with "{{target}}" and "{{arch}}" replaced
// ("linux", "x86_64"): {"version": "<semver>", "url": "<package>", "signature": "<.minisig text>",
// "notes": "<text>"?}. A version not newer than the running one, or a 204 answer, is "no update". The
// package is the new executable itself.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "kavri/desktop/commands/desktop_facilities.hpp"
#include "kavri/desktop/context/identity.hpp"

namespace kavri::desktop {

struct HttpUpdaterConfig {
  std::string endpoint;  // template
  std::string pubkey;    // base64 text of the two-line minisign public key file
  std::string current_version;
  std::string target = "linux";
  std::string arch = "x86_64";
  std::string executable;  // the file an install replaces
};

// A check of the update flow on one machine may point the program at a feed of its own:
// KAVRI_DESKTOP_UPDATE_FEED (an endpoint template) and KAVRI_DESKTOP_UPDATE_PUBKEY (its key). Only a plain
// http address on the loopback interface is taken, so the variables cannot send a user's updates elsewhere.
void apply_loopback_feed_override(HttpUpdaterConfig& config, const char* feed, const char* pubkey);
bool is_loopback_http_url(std::string_view url);

// Fails (the "disabled" state) for an unusable key, endpoint or version.
support::Result<std::unique_ptr<Updater>> make_http_updater(const HttpUpdaterConfig& config);

struct MinisignKey {
  std::array<std::uint8_t, 8> id{};
  std::array<std::uint8_t, 32> public_key{};
};
// From the base64 text of the key file (or the key file's text itself).
support::Result<MinisignKey> parse_minisign_key(std::string_view text);
// Checks a .minisig text over `data`: the key id, the signature ("Ed" plain, "ED" over the BLAKE2b-512 of the
// data) and the global signature over the trusted comment.
support::Result<void> verify_minisign(const MinisignKey& key, std::string_view signature, std::string_view data);

// Semantic version precedence: negative, zero or positive.
int compare_versions(const SemanticVersion& a, const SemanticVersion& b);

// "<code> <reason>" as the download error reads it; "<unknown status code>" for codes without a reason.
std::string status_text(long code);

// The path of the running program, read once at start (after a replacement /proc/self/exe names the
// deleted file).
std::string running_executable();
// The machine in the feed's names ("x86_64", "aarch64") and in the interface's ("x64", "arm64").
std::string machine_name();
std::string interface_arch();

// Replaces `executable` by `package` keeping its mode: a synced sibling renamed over it.
support::Result<void> replace_executable(const std::string& executable, std::string_view package);

// Starts the program again in this process. Returns only on failure.
support::Result<void> reexec(const std::string& executable, const std::vector<std::string>& argv);

}  // namespace kavri::desktop
