#include "kavri/desktop/commands/desktop_commands.hpp"

#include <signal.h>
#include <sys/types.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <ctime>
#include <fstream>
#include <sstream>

#include "kavri/support/percent.hpp"

namespace kavri::desktop {

namespace {

using support::Json;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::array<double, 13> kZoomLevels = {0.5, 0.67, 0.75, 0.8, 0.9, 1.0, 1.1, 1.25, 1.5, 1.75, 2.0, 2.5, 3.0};
constexpr std::string_view kAccountSession = "account-session.json";
constexpr std::string_view kConnectionCatalog = "connection-catalog.json";
constexpr std::string_view kClientSettings = "client-settings.json";
constexpr std::string_view kPresenceFile = "discord-presence.json";
constexpr auto kMenuBound = 60s;
constexpr auto kRestartDelay = 300ms;

// Answers a call once: with the first reported value, or with `fallback` when every holder of the
// completion has gone without reporting.
template <class T>
struct OnceReply {
  OnceReply(std::function<void(T)> d, T f) : deliver(std::move(d)), fallback(std::move(f)) {}
  ~OnceReply() { answer(std::move(fallback)); }
  void answer(T value) {
    if (!done.exchange(true)) deliver(std::move(value));
  }
  std::atomic<bool> done{false};
  std::function<void(T)> deliver;
  T fallback;
};

template <class T>
std::shared_ptr<OnceReply<T>> once(std::function<void(T)> deliver, T fallback) {
  return std::make_shared<OnceReply<T>>(std::move(deliver), std::move(fallback));
}

bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto c = static_cast<unsigned char>(s[i]);
    std::size_t n = 0;
    std::uint32_t cp = 0;
    if (c < 0x80) { ++i; continue; }
    if (c >= 0xC2 && c <= 0xDF) { n = 1; cp = c & 0x1F; }
    else if (c >= 0xE0 && c <= 0xEF) { n = 2; cp = c & 0x0F; }
    else if (c >= 0xF0 && c <= 0xF4) { n = 3; cp = c & 0x07; }
    else return false;
    if (i + n >= s.size()) return false;
    for (std::size_t k = 1; k <= n; ++k) {
      const auto d = static_cast<unsigned char>(s[i + k]);
      if ((d & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (d & 0x3F);
    }
    if ((n == 2 && cp < 0x800) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)) || (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    i += n + 1;
  }
  return true;
}

std::optional<std::string> read_whole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream out;
  out << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return std::move(out).str();
}

bool blank(std::string_view text) {
  return text.find_first_not_of(" \t\r\n\v\f") == std::string_view::npos;
}

std::optional<std::string> read_nonblank(const std::string& dir, std::string_view name) {
  auto text = read_whole(fs::path(dir) / name);
  if (!text || !valid_utf8(*text) || blank(*text)) return std::nullopt;
  return text;
}

// A picked location as a path: a file URL is decoded; other URLs are no path.
std::optional<std::string> location_path(const std::string& location) {
  if (location.starts_with("file://")) {
    std::string_view rest = std::string_view(location).substr(7);
    if (rest.starts_with("localhost/")) rest.remove_prefix(9);
    if (!rest.starts_with('/')) return std::nullopt;
    return support::percent_decode(rest, support::PlusSign::literal);
  }
  if (location.find("://") != std::string::npos) return std::nullopt;
  return location;
}

// Unrepresentable bytes of a file name shown as U+FFFD.
std::string readable(std::string_view bytes) {
  if (valid_utf8(bytes)) return std::string(bytes);
  std::string out;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    std::size_t len = 1;
    for (; len <= 4 && i + len <= bytes.size(); ++len)
      if (valid_utf8(bytes.substr(i, len))) break;
    if (len <= 4 && i + len <= bytes.size()) {
      out.append(bytes.substr(i, len));
      i += len - 1;
    } else {
      out += "\xEF\xBF\xBD";
    }
  }
  return out;
}

std::string text_member(const Json& element, std::string_view key) {
  if (!element.is_object()) return {};
  auto it = element.find(key);
  return it != element.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool true_member(const Json& element, std::string_view key) {
  if (!element.is_object()) return false;
  auto it = element.find(key);
  return it != element.end() && it->is_boolean() && it->get<bool>();
}

const Json* array_member(const Json& element, std::string_view key) {
  if (!element.is_object()) return nullptr;
  auto it = element.find(key);
  return it != element.end() && it->is_array() ? &*it : nullptr;
}

void collect_ids(const Json& items, std::unordered_set<std::string>& ids) {
  for (const auto& element : items) {
    if (!element.is_object()) continue;
    if (auto it = element.find("id"); it != element.end() && it->is_string()) ids.insert(it->get<std::string>());
    if (const Json* children = array_member(element, "children")) collect_ids(*children, ids);
  }
}

std::string iso_now() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm utc{};
  ::gmtime_r(&seconds, &utc);
  char text[32];
  const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
  std::snprintf(text + n, sizeof text - n, ".%03dZ", static_cast<int>(millis));
  return text;
}

Json action_result(bool accepted, bool completed, Json state) {
  return Json{{"accepted", accepted}, {"completed", completed}, {"state", std::move(state)}};
}

}  // namespace

std::string unavailable_text(std::string_view command) {
  return std::string(command) + " is not available in this build yet";
}

std::vector<MenuEntry> menu_entries(const Json& items) {
  std::vector<MenuEntry> entries;
  if (!items.is_array()) return entries;
  for (const auto& element : items) {
    if (true_member(element, "header")) continue;
    MenuEntry entry;
    entry.id = text_member(element, "id");
    entry.label = text_member(element, "label");
    if (!element.is_object() || entry.id.empty() || entry.label.empty()) {
      entries.push_back(MenuEntry{});
      continue;
    }
    if (const Json* children = array_member(element, "children")) {
      entry.kind = MenuEntry::Kind::submenu;
      entry.id.clear();  // a parent is never an answer
      for (const auto& child : *children)
        entry.children.push_back(MenuEntry{.kind = MenuEntry::Kind::item,
                                           .id = text_member(child, "id"),
                                           .label = text_member(child, "label"),
                                           .enabled = !true_member(child, "disabled")});
    } else {
      entry.kind = MenuEntry::Kind::item;
      entry.enabled = !true_member(element, "disabled");
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::unordered_set<std::string> menu_ids(const Json& items) {
  std::unordered_set<std::string> ids;
  if (items.is_array()) collect_ids(items, ids);
  return ids;
}

namespace {
// "dark" in any letter case ("ultraDark" is a dark theme).
bool names_dark(const Json& value) {
  if (!value.is_string()) return false;
  std::string lower = value.get<std::string>();
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return lower.find("dark") != std::string::npos;
}
}  // namespace

bool theme_is_dark(const Json& theme) {
  if (theme.is_string()) return names_dark(theme);
  if (!theme.is_object()) return false;
  const Json* name = nullptr;
  if (auto it = theme.find("resolvedTheme"); it != theme.end()) name = &*it;
  else if (auto it2 = theme.find("theme"); it2 != theme.end()) name = &*it2;
  if (name && names_dark(*name)) return true;
  return true_member(theme, "dark");
}

std::size_t next_zoom_index(std::size_t index, std::int32_t delta) {
  if (delta == 0) return kDefaultZoomIndex;
  if (delta > 0) return std::min(index + 1, kZoomLevels.size() - 1);
  return index == 0 ? 0 : index - 1;
}

double zoom_factor(std::size_t index) { return kZoomLevels.at(std::min(index, kZoomLevels.size() - 1)); }

support::Result<std::string> pretty_json(const Json& value) {
  try {
    return value.dump(2);
  } catch (const std::exception& e) {
    return support::fail(e.what());
  }
}

Json build_update_state(const DesktopFacilities& f, const UpdateStateInput& in) {
  auto text_or_null = [](const std::optional<std::string>& t) { return t ? Json(*t) : Json(nullptr); };
  Json notes = Json::array();
  if (in.notes) notes.push_back(Json{{"note", *in.notes}, {"version", nullptr}});
  const std::string arch = f.arch.empty() ? "x64" : f.arch;
  return Json{
      {"appArch", arch},
      {"availableVersion", text_or_null(in.available)},
      {"channel", "latest"},
      {"checkedAt", in.stamped ? Json(iso_now()) : Json(nullptr)},
      {"currentVersion", f.current_version},
      {"downloadPercent", in.percent && std::isfinite(*in.percent) ? Json(*in.percent) : Json(nullptr)},
      {"downloadedVersion", text_or_null(in.downloaded)},
      {"enabled", true},
      {"errorContext", nullptr},
      {"hostArch", arch},
      {"message", text_or_null(in.message)},
      {"releaseNotes", std::move(notes)},
      {"runningUnderArm64Translation", false},
      {"status", in.status},
  };
}

DesktopCommands::DesktopCommands(DesktopFacilities facilities) : f_(std::move(facilities)) {}

void DesktopCommands::add_tunnel(std::string key, Tunnel tunnel) {
  std::lock_guard lock(tunnels_mutex_);
  tunnels_.insert_or_assign(std::move(key), tunnel);
}

std::size_t DesktopCommands::tunnel_count() {
  std::lock_guard lock(tunnels_mutex_);
  return tunnels_.size();
}

std::optional<PreviewTab> DesktopCommands::preview_tab(std::string_view tab_id) {
  std::lock_guard lock(tabs_mutex_);
  auto it = tabs_.find(tab_id);
  if (it == tabs_.end()) return std::nullopt;
  return it->second;
}

CommandResult DesktopCommands::zoom(std::int32_t delta) {
  const std::size_t index = next_zoom_index(zoom_index_.load(), delta);
  zoom_index_.store(index);
  if (f_.window && f_.window->exists()) f_.window->set_zoom(zoom_factor(index));
  return Json(nullptr);
}

// --- protected stores ---

std::optional<KeySource::Key> DesktopCommands::protection_key(std::string& error) {
  std::lock_guard lock(key_mutex_);
  if (key_) return key_;
  if (!f_.keys) {
    error = "secure storage unavailable";
    return std::nullopt;
  }
  auto key = f_.keys->key();
  if (!key) {
    error = "secure storage unavailable: " + key.error().to_string();
    return std::nullopt;
  }
  key_ = *key;
  return key_;
}

CommandResult DesktopCommands::read_protected(std::string_view name) {
  auto bytes = read_whole(fs::path(f_.store_dir) / name);
  if (!bytes) return Json(nullptr);
  std::optional<std::string> text;
  if (is_protected(*bytes)) {
    std::string error;
    auto key = protection_key(error);
    // Without the key the stored credentials are still there: say so rather than answer "no file".
    if (!key) return reject(error);
    text = unprotect_text(*key, *bytes);
  } else if (valid_utf8(*bytes)) {
    text = std::move(*bytes);  // written before the files were protected
  }
  if (!text || blank(*text)) return Json(nullptr);
  return Json(std::move(*text));
}

CommandResult DesktopCommands::write_protected(std::string_view name, const std::string& text) {
  std::string error;
  auto key = protection_key(error);
  if (!key) return Json(false);  // the interface's "secure storage unavailable" path; the file stays
  auto sealed = protect_text(*key, text);
  if (!sealed) return Json(false);
  if (auto written = replace_file(f_.store_dir, name, *sealed); !written) return reject(written.error().to_string());
  return Json(true);
}

// --- update state ---

Json DesktopCommands::current_update_state() const {
  {
    std::lock_guard lock(update_state_mutex_);
    if (!published_state_.is_null()) return published_state_;
  }
  return build_update_state(f_, {.status = "idle"});
}

Json DesktopCommands::publish(Json state) {
  {
    std::lock_guard lock(update_state_mutex_);
    published_state_ = state;
  }
  if (f_.emit) f_.emit("desktop:update-state", state);
  return state;
}

std::pair<bool, Json> DesktopCommands::run_update_check() {
  publish(build_update_state(f_, {.status = "checking"}));
  auto updater = f_.updater ? f_.updater() : support::Result<std::unique_ptr<Updater>>(support::fail("no updater"));
  if (!updater) {
    return {false, publish(build_update_state(
                       f_, {.status = "disabled", .message = updater.error().to_string(), .stamped = true}))};
  }
  auto found = (*updater)->check();
  if (!found) {
    return {true, publish(build_update_state(f_, {.status = "error", .message = found.error().to_string(), .stamped = true}))};
  }
  if (!*found) {
    {
      std::lock_guard lock(pending_mutex_);
      pending_update_.reset();
    }
    return {true, publish(build_update_state(f_, {.status = "up-to-date", .stamped = true}))};
  }
  const UpdateDescriptor& update = **found;
  Json state = build_update_state(
      f_, {.status = "available", .available = update.version, .notes = update.body, .stamped = true});
  {
    std::lock_guard lock(pending_mutex_);
    pending_update_ = update;
  }
  return {true, publish(std::move(state))};
}

void DesktopCommands::update_task_pass() {
  const Json state = current_update_state();
  const Json* status = support::find_member(state, "status");
  const std::string text = status && status->is_string() ? status->get<std::string>() : "idle";
  if (text == "checking" || text == "downloading" || text == "downloaded") return;
  (void)run_update_check();
}

Json DesktopCommands::download_update() {
  std::optional<UpdateDescriptor> update;
  {
    std::lock_guard lock(pending_mutex_);
    update = pending_update_;
  }
  if (!update) return action_result(false, false, current_update_state());
  publish(build_update_state(
      f_, {.status = "downloading", .available = update->version, .notes = update->body, .percent = 0.0, .stamped = true}));
  auto updater = f_.updater ? f_.updater() : support::Result<std::unique_ptr<Updater>>(support::fail("no updater"));
  support::Result<std::string> package = updater ? support::Result<std::string>(support::fail("")) : std::unexpected(updater.error());
  if (updater) {
    std::uint64_t received = 0;
    package = (*updater)->download(*update, [&](std::size_t n, std::optional<std::uint64_t> total) {
      received += n;
      std::optional<double> percent;
      if (total)
        percent = std::min(static_cast<double>(received) / static_cast<double>(std::max<std::uint64_t>(*total, 1)) * 100.0, 100.0);
      publish(build_update_state(
          f_, {.status = "downloading", .available = update->version, .notes = update->body, .percent = percent, .stamped = true}));
    });
  }
  if (!package) {
    Json state = publish(build_update_state(f_, {.status = "error",
                                                 .available = update->version,
                                                 .notes = update->body,
                                                 .message = package.error().to_string(),
                                                 .stamped = true}));
    return action_result(true, false, std::move(state));
  }
  {
    std::lock_guard lock(package_mutex_);
    downloaded_package_ = std::make_shared<const std::string>(std::move(*package));
  }
  Json state = publish(build_update_state(f_, {.status = "downloaded",
                                               .available = update->version,
                                               .downloaded = update->version,
                                               .notes = update->body,
                                               .percent = 100.0,
                                               .stamped = true}));
  return action_result(true, true, std::move(state));
}

Json DesktopCommands::install_update() {
  std::optional<UpdateDescriptor> update;
  std::shared_ptr<const std::string> package;
  {
    std::lock_guard lock(pending_mutex_);
    update = pending_update_;
  }
  {
    std::lock_guard lock(package_mutex_);
    package = downloaded_package_;
  }
  if (!update || !package) return action_result(false, false, current_update_state());
  auto updater = f_.updater ? f_.updater() : support::Result<std::unique_ptr<Updater>>(support::fail("no updater"));
  support::Result<void> installed = updater ? (*updater)->install(*update, *package) : std::unexpected(updater.error());
  if (!installed) {
    Json state = publish(build_update_state(f_, {.status = "error",
                                                 .available = update->version,
                                                 .notes = update->body,
                                                 .message = installed.error().to_string(),
                                                 .stamped = true}));
    return action_result(true, false, std::move(state));
  }
  Json state = publish(build_update_state(f_, {.status = "downloaded",
                                               .available = update->version,
                                               .downloaded = update->version,
                                               .notes = update->body,
                                               .percent = 100.0,
                                               .stamped = true}));
  if (f_.after && f_.restart) f_.after(kRestartDelay, f_.restart);
  return action_result(true, true, std::move(state));
}

// --- registration ---

void DesktopCommands::register_in(CommandTable& table) {
  auto sync = [&table](std::string_view name, std::function<CommandResult(const CommandCall&)> body) {
    (void)table.set_handler(name, sync_handler(std::move(body)));
  };
  auto async = [&table](std::string_view name, CommandHandler handler) { (void)table.set_handler(name, std::move(handler)); };

  // JSON stores and links
  sync("get_client_settings", [this](const CommandCall&) -> CommandResult {
    auto text = read_nonblank(f_.store_dir, kClientSettings);
    if (!text) return Json(nullptr);
    auto value = support::parse_json(*text);
    return value ? std::move(*value) : Json(nullptr);
  });
  sync("set_client_settings", [this](const CommandCall& call) -> CommandResult {
    auto text = pretty_json(call.arg("settings"));
    if (!text) return reject(text.error().to_string());
    if (auto written = replace_file(f_.store_dir, kClientSettings, *text); !written) return reject(written.error().to_string());
    return Json(nullptr);
  });
  for (auto [get, set, clear, name, key] :
       {std::tuple{"get_account_session", "set_account_session", "clear_account_session", kAccountSession, "token"},
        std::tuple{"get_connection_catalog", "set_connection_catalog", "clear_connection_catalog", kConnectionCatalog, "catalog"}}) {
    sync(get, [this, name](const CommandCall&) { return read_protected(name); });
    sync(set, [this, name, key](const CommandCall& call) {
      return write_protected(name, call.arg(key).get<std::string>());
    });
    sync(clear, [this, name](const CommandCall&) -> CommandResult {
      std::error_code ignored;
      fs::remove(fs::path(f_.store_dir) / name, ignored);
      return Json(nullptr);
    });
  }
  sync("open_external", [this](const CommandCall& call) -> CommandResult {
    const auto& url = call.arg("url").get_ref<const std::string&>();
    const bool allowed = (url.size() >= 8 && url.starts_with("https://")) ||
                         (url.size() >= 7 && (url.starts_with("http://") || url.starts_with("mailto:")));
    return Json(allowed && f_.opener && f_.opener->open(url));
  });

  // main window
  auto on_window = [this](auto action) {
    return [this, action](const CommandCall&) -> CommandResult {
      if (f_.window && f_.window->exists()) action(*f_.window);
      return Json(nullptr);
    };
  };
  sync("window_minimize", on_window([](MainWindow& w) { w.minimize(); }));
  sync("window_close", on_window([](MainWindow& w) { w.close(); }));
  sync("open_devtools", on_window([](MainWindow& w) { w.open_inspector(); }));
  sync("window_toggle_maximize", on_window([](MainWindow& w) {
         auto maximized = w.is_maximized();
         if (maximized && *maximized) w.unmaximize();
         else w.maximize();
       }));
  sync("set_fullscreen", [this](const CommandCall& call) -> CommandResult {
    return Json(f_.window && f_.window->exists() && f_.window->set_fullscreen(call.arg("value").get<bool>()));
  });
  sync("zoom", [this](const CommandCall& call) { return zoom(call.arg("delta").get<std::int32_t>()); });
  sync("get_wsl_state", [](const CommandCall&) -> CommandResult {
    return Json{{"available", false}, {"distro", nullptr}, {"distros", Json::array()},
                {"enabled", false},   {"preflightError", nullptr}, {"wslOnly", false}};
  });
  sync("set_theme", [this](const CommandCall& call) -> CommandResult {
    const bool dark = theme_is_dark(call.arg("theme"));
    if (f_.window && f_.window->exists()) f_.window->set_theme(dark);
    return Json(nullptr);
  });

  // dispatcher commands of the neighbouring hosts
  sync("get_server_exposure_state", [this](const CommandCall& call) -> CommandResult {
    if (!f_.exposure) return reject(unavailable_text(call.spec->name));
    auto state = f_.exposure->state();
    if (!state) return reject(state.error().to_string());
    return std::move(*state);
  });
  sync("disconnect_ssh_environment", [this](const CommandCall& call) -> CommandResult {
    const Json& target = call.arg("target");
    std::string user = text_member(target, "username");
    std::string host = text_member(target, "hostname");
    if (blank(host)) host = text_member(target, "alias");
    std::uint64_t port = 22;
    if (auto it = target.find("port");
        it != target.end() && it->is_number_integer() && it->get<std::int64_t>() >= 0 && it->get<std::int64_t>() <= 65535)
      port = it->get<std::uint64_t>();
    else if (it != target.end() && !it->is_null())
      return reject("Command disconnect_ssh_environment: argument `target` must be an SSH target");
    const std::string key = user + "@" + host + ":" + std::to_string(port);
    std::optional<Tunnel> tunnel;
    {
      std::lock_guard lock(tunnels_mutex_);
      if (auto it = tunnels_.find(key); it != tunnels_.end()) {
        tunnel = it->second;
        tunnels_.erase(it);
      }
    }
    if (tunnel && tunnel->pid > 0) ::kill(tunnel->pid, SIGTERM);  // the exit is not awaited
    return Json(nullptr);
  });
  sync("preview_create_tab", [this](const CommandCall& call) -> CommandResult {
    const auto& tab_id = call.arg("tabId").get_ref<const std::string&>();
    Json state;
    {
      std::lock_guard tabs(tabs_mutex_);
      auto it = tabs_.find(tab_id);
      if (it == tabs_.end()) {
        std::uint64_t n = 0;
        {
          std::lock_guard sequence(sequence_mutex_);
          n = ++sequence_;
        }
        it = tabs_.emplace(tab_id, PreviewTab{.label = "preview-" + std::to_string(n), .tab_id = tab_id}).first;
      }
      const PreviewTab& tab = it->second;
      state = Json{{"canGoBack", false},         {"canGoForward", false},
                   {"colorScheme", tab.color_scheme}, {"controller", tab.controller},
                   {"navStatus", Json{{"kind", "Idle"}}}, {"pictureInPicture", false},
                   {"tabId", tab.tab_id},             {"updatedAt", iso_now()},
                   {"webContentsId", nullptr},        {"zoomFactor", tab.zoom_factor}};
    }
    if (f_.emit) f_.emit("desktop:preview-state", Json{{"state", std::move(state)}, {"tabId", tab_id}});
    return Json(nullptr);
  });
  sync("set_discord_presence_enabled", [this](const CommandCall& call) -> CommandResult {
    const bool enabled = call.arg("enabled").get<bool>();
    presence_.enabled.store(enabled);
    {
      std::lock_guard lock(presence_.mutex);
      ++presence_.changes;
    }
    presence_.changed.notify_all();
    if (auto written = replace_file(f_.store_dir, kPresenceFile, Json{{"enabled", enabled}}.dump(2)); !written)
      return reject(written.error().to_string());
    return Json(nullptr);
  });
  for (std::string_view name :
       {"discover_ssh_hosts", "ensure_ssh_environment", "fetch_ssh_environment_descriptor",
        "bootstrap_ssh_bearer_session", "fetch_ssh_session_state", "issue_ssh_websocket_ticket",
        "resolve_ssh_password_prompt", "set_server_exposure_mode", "set_tailscale_serve_enabled",
        "get_advertised_endpoints", "get_discord_presence_status", "preview_close_tab", "preview_set_bounds",
        "preview_navigate", "preview_go_back", "preview_go_forward", "preview_refresh", "preview_hard_reload",
        "preview_zoom", "preview_set_color_scheme", "preview_open_devtools", "preview_clear_browsing_data",
        "preview_get_config", "preview_set_annotation_theme", "preview_automation", "preview_result",
        "preview_set_controller"}) {
    async(name, [](CommandCall call, Responder respond) { respond(reject(unavailable_text(call.spec->name))); });
  }

  // dialogs
  async("confirm", [this](CommandCall call, Responder respond) {
    if (!f_.dialogs) return respond(Json(false));
    auto reply = once<bool>([respond](bool ok) { respond(Json(ok)); }, false);
    f_.dialogs->confirm("KavriCode", call.arg("message").get<std::string>(), [reply](bool ok) { reply->answer(ok); });
  });
  async("pick_folder", [this](CommandCall call, Responder respond) {
    if (!f_.dialogs) return respond(Json(nullptr));
    std::optional<std::string> start;
    const Json& options = call.arg("options");
    if (options.is_object())
      if (auto it = options.find("initialPath"); it != options.end() && it->is_string()) start = it->get<std::string>();
    using Choice = std::optional<std::string>;
    auto reply = once<Choice>([respond](Choice choice) {
      respond(choice ? Json(std::move(*choice)) : Json(nullptr));
    }, std::nullopt);
    f_.dialogs->pick_folder(std::move(start), [reply](Choice chosen) {
      Choice path;
      if (chosen) path = location_path(*chosen);
      if (path) path = readable(*path);
      reply->answer(std::move(path));
    });
  });
  async("pick_theme_files", [this](CommandCall, Responder respond) {
    if (!f_.dialogs) return respond(Json(nullptr));
    using Files = std::optional<std::vector<std::string>>;
    auto reply = once<Files>([respond](Files files) {
      if (!files || files->empty()) return respond(Json(nullptr));
      Json records = Json::array();
      for (const auto& location : *files) {
        auto path = location_path(location);
        if (!path) continue;
        auto text = read_whole(*path);
        if (!text || !valid_utf8(*text)) continue;
        const std::size_t size = text->size();
        // Members in this order: name, size, text.
        Json record = Json::object();
        record["name"] = readable(fs::path(*path).filename().string());
        record["size"] = size;
        record["text"] = std::move(*text);
        records.push_back(std::move(record));
      }
      respond(std::move(records));
    }, std::nullopt);
    f_.dialogs->pick_files("Import theme files", "Theme files", {"json", "css"},
                           [reply](Files files) { reply->answer(std::move(files)); });
  });

  // context menu
  async("show_context_menu", [this](CommandCall call, Responder respond) {
    if (!f_.window || !f_.window->exists() || !f_.menus) return respond(Json(nullptr));
    const Json& items = call.arg("items");
    const Json& position = call.arg("position");
    std::optional<MenuPoint> at;
    if (position.is_object()) {
      auto x = position.find("x");
      auto y = position.find("y");
      if (x != position.end() && y != position.end() && x->is_number() && y->is_number())
        at = MenuPoint{x->get<double>(), y->get<double>()};
    }
    using Choice = std::optional<std::string>;
    auto reply = once<Choice>([respond](Choice id) { respond(id ? Json(std::move(*id)) : Json(nullptr)); }, std::nullopt);
    auto ids = std::make_shared<const std::unordered_set<std::string>>(menu_ids(items));
    const bool shown = f_.menus->popup(menu_entries(items), at, [reply, ids](Choice id) {
      if (id && !ids->contains(*id)) return;  // not one of this call's items
      reply->answer(std::move(id));
    });
    if (!shown) return reply->answer(std::nullopt);
    if (f_.after) f_.after(kMenuBound, [reply] { reply->answer(std::nullopt); });
  });

  // updates
  sync("get_update_state", [this](const CommandCall&) -> CommandResult { return current_update_state(); });
  async("check_for_update", [this](CommandCall, Responder respond) {
    auto [checked, state] = run_update_check();
    respond(Json{{"checked", checked}, {"state", std::move(state)}});
  });
  async("download_update", [this](CommandCall, Responder respond) { respond(download_update()); });
  async("install_update", [this](CommandCall, Responder respond) { respond(install_update()); });
}

}  // namespace kavri::desktop
