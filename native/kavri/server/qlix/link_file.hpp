// The account pool link of this environment: `qlix.json` in the state directory (the pool server's address,
// the master token, the machine id and proxy token the pool issued for this machine, and where the link came
// from), the import of the account-switching tool's own `~/.qlix/state.json`, and the proxy address Claude
// sessions are pointed at.
//
// Nothing is kept in memory: every operation loads the link again. The file holds tokens, so it is written
// 0600 through a temporary file and a rename (a concurrent load never sees half a file), and no token is
// ever logged. After an unlink the automatic import stays off until the next successful link, so an unlink
// sticks even while the tool's state file is there.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "kavri/support/error.hpp"

namespace kavri::server::qlix {

inline constexpr std::string_view kLinkFileName = "qlix.json";
// Present while the user has unlinked this machine: the loader then imports nothing.
inline constexpr std::string_view kUnlinkedMarkerName = "qlix-unlinked";
inline constexpr std::string_view kNoStateDirectory = "no state directory";

struct QlixConfig {
  std::string server;  // the pool server's base address, kept exactly as stored
  std::string token;   // master token: the bearer of every request
  std::optional<std::string> machine_id;
  std::optional<std::string> proxy_token;
  std::string source = "kavri";  // "kavri", "qlix" (imported) or "vornio" (the Vorn sign-in)
  bool operator==(const QlixConfig&) const = default;
};

// Where the link and the tool's state live. `of_process()` is the server's: the state directory once the
// server state is built (process_state_dir()), HOME (else USERPROFILE) and the built-in pool address; tests
// give their own.
struct QlixPlaces {
  std::optional<std::filesystem::path> state_dir;  // none: not known yet, nothing is read or written there
  std::optional<std::filesystem::path> home;       // none: no tool state
  std::string default_server;                      // the pool server's default base address
  static QlixPlaces of_process();
};

// The pool server's default base address: the build's, or KAVRICODE_QLIX_SERVER_URL in builds that allow
// test addresses.
std::string default_qlix_server();

// The link, or none. Never fails: a missing, unreadable or invalid file or a blank token imports the tool's
// state instead (saved when the state directory is known; a failed save is logged and tried again by the
// next load), unless the machine was unlinked.
std::optional<QlixConfig> load_qlix_config(const QlixPlaces& places);
std::optional<QlixConfig> load_qlix_config();

// Replaces `qlix.json` with `config` (two-space pretty, final line end, 0600). "no state directory" before
// the state directory is known; otherwise the system's error text.
support::Result<void> write_qlix_link(const QlixPlaces& places, const QlixConfig& config);

// `~/.qlix/state.json` as a link (source "qlix"), or none; writes nothing.
std::optional<QlixConfig> read_qlix_cli_state(const QlixPlaces& places);
std::optional<std::filesystem::path> qlix_state_file_path(const QlixPlaces& places);

// Deletes `qlix.json`; true when a file was removed. Does not touch the unlink marker.
support::Result<bool> remove_qlix_link(const QlixPlaces& places);

// The marker of an unlink: set by `qlix.unlink`, cleared by a successful `qlix.link`.
support::Result<void> set_qlix_unlinked(const QlixPlaces& places, bool unlinked);
bool qlix_unlinked(const QlixPlaces& places);

// "{server}/anthropic/{proxy_token}" of the link, or none without a link or proxy token.
std::optional<std::string> qlix_anthropic_proxy_url(const QlixPlaces& places);
std::optional<std::string> qlix_anthropic_proxy_url();
std::string anthropic_proxy_url_of(const QlixConfig& config);  // the link must have a proxy token

// The file's text for `config`.
std::string encode_qlix_link(const QlixConfig& config);
// `qlix.json`'s text as a link, or why not (not one JSON object, "server"/"token" missing or not texts,
// a member twice, "machine_id"/"proxy_token" neither text nor null, "source" not a text).
support::Result<QlixConfig> decode_qlix_link(std::string_view text);

// The server address with every trailing "/" removed.
std::string without_trailing_slashes(std::string_view server);

}  // namespace kavri::server::qlix
