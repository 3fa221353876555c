// The application's own desktop commands: the JSON stores and links, native dialogs, the context menu,
// the main-window commands and theme, the presence switch, the preview tab records, the SSH environments,
// and the update state with check, download and install. One object per process holds their state;
// `register_in` attaches every handler to the command table (see desktop_facilities.hpp for the wiring).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "kavri/desktop/commands/command_table.hpp"
#include "kavri/desktop/commands/desktop_facilities.hpp"
#include "kavri/desktop/exposure/exposure_host.hpp"
#include "kavri/desktop/presence/presence_host.hpp"
#include "kavri/desktop/preview/preview_automation.hpp"
#include "kavri/desktop/preview/preview_tabs.hpp"
#include "kavri/desktop/ssh/ssh_host.hpp"

namespace kavri::desktop {

// --- pieces with no state, exposed for tests ---

// The menu of a context-menu call's `items`, and every string id found anywhere in them.
std::vector<MenuEntry> menu_entries(const support::Json& items);
std::unordered_set<std::string> menu_ids(const support::Json& items);

// `set_theme`'s reading: an object's resolvedTheme (else theme) containing "dark", else its boolean `dark`;
// a plain string containing "dark"; anything else light.
bool theme_is_dark(const support::Json& theme);

// The zoom ladder: the index after `delta` (0 resets, only the sign matters), and its factor.
std::size_t next_zoom_index(std::size_t index, std::int32_t delta);
double zoom_factor(std::size_t index);
inline constexpr std::size_t kDefaultZoomIndex = preview::kDefaultZoomIndex;

// Pretty JSON of the client settings: two-space indent, keys in byte order, no final line end.
support::Result<std::string> pretty_json(const support::Json& value);

// Protected store files: a magic header, a 96-bit nonce, the AES-256-GCM cipher text and its tag.
support::Result<std::string> protect_text(const KeySource::Key& key, std::string_view text);
bool is_protected(std::string_view bytes);
// Nothing when the bytes do not open with the key.
std::optional<std::string> unprotect_text(const KeySource::Key& key, std::string_view bytes);

// A key kept in `<state dir>/secrets/desktop-data.key` (0600), made on first use.
class FileKeySource final : public KeySource {
 public:
  explicit FileKeySource(std::string state_dir) : dir_(std::move(state_dir)) {}
  support::Result<Key> key() override;

 private:
  std::string dir_;
};

// Writes through "<name with extension tmp>", synced, then renamed over the target; "<path>: <error>".
support::Result<void> replace_file(const std::string& dir, std::string_view name, std::string_view bytes);

// The update-state object: the fourteen keys in byte order.
struct UpdateStateInput {
  std::string_view status = {};
  std::optional<std::string> available = std::nullopt;
  std::optional<std::string> downloaded = std::nullopt;
  std::optional<std::string> notes = std::nullopt;
  std::optional<double> percent = std::nullopt;
  std::optional<std::string> message = std::nullopt;
  bool stamped = false;
};
support::Json build_update_state(const DesktopFacilities& facilities, const UpdateStateInput& input);

class DesktopCommands {
 public:
  explicit DesktopCommands(DesktopFacilities facilities);
  DesktopCommands(const DesktopCommands&) = delete;
  DesktopCommands& operator=(const DesktopCommands&) = delete;

  void register_in(CommandTable& table);

  // One pass of the periodic update task: a check unless one runs or a package is on its way or ready.
  void update_task_pass();
  support::Json current_update_state() const;

  // The presence state the switch, the status command and the presence daemon share.
  presence::PresenceHost& presence() { return presence_; }
  // The network exposure; none without an exposure port.
  exposure::ExposureHost* exposure() { return exposure_ ? &*exposure_ : nullptr; }

  // An SSH tunnel the remote environments keep, by its target key; closing it ends the process, and so
  // does filing another under its key.
  using Tunnel = ssh::SshTunnel;
  void add_tunnel(std::string key, Tunnel tunnel);
  std::size_t tunnel_count();
  ssh::SshHost& ssh() { return ssh_; }
  preview::PreviewTabs& preview() { return preview_; }
  preview::PreviewAutomation& automation() { return automation_; }

  // Command bodies (public for direct calls in tests and benchmarks).
  CommandResult zoom(std::int32_t delta);
  std::pair<bool, support::Json> run_update_check();
  support::Json download_update();
  support::Json install_update();

 private:
  void register_stores(CommandTable& table);
  void register_window(CommandTable& table);
  void register_hosts(CommandTable& table);
  void register_dialogs(CommandTable& table);
  void register_updates(CommandTable& table);
  support::Json publish(support::Json state);
  std::optional<KeySource::Key> protection_key(std::string& error);
  CommandResult read_protected(std::string_view name);
  CommandResult write_protected(std::string_view name, const std::string& text);

  DesktopFacilities f_;
  std::atomic<std::size_t> zoom_index_{kDefaultZoomIndex};

  mutable std::mutex update_state_mutex_;  // "update state"
  support::Json published_state_;
  std::mutex pending_mutex_;
  std::optional<UpdateDescriptor> pending_update_;
  std::mutex package_mutex_;
  std::shared_ptr<const std::string> downloaded_package_;

  std::mutex key_mutex_;
  std::optional<KeySource::Key> key_;

  presence::PresenceHost presence_;
  ssh::SshHost ssh_;  // the "tunnels" and "prompts"
  preview::PreviewTabs preview_;
  preview::PreviewAutomation automation_;
  std::optional<exposure::ExposureHost> exposure_;  // last: its listener stops before the rest goes
};

// "<command> is not available in this build yet".
std::string unavailable_text(std::string_view command);

}  // namespace kavri::desktop
