#include "kavri/server/claude_config/statusline.hpp"

#include <cstdlib>
#include <mutex>
#include <system_error>

#include "kavri/contracts/decode/state_files.hpp"
#include "kavri/server/claude_config/claude_files.hpp"
#include "kavri/server/claude_config/cli_search.hpp"
#include "kavri/server/claude_config/sync_http.hpp"
#include "kavri/server/claude_config/sync_log.hpp"
#include "kavri/support/files.hpp"
#include "kavri/support/log.hpp"
#include "kavri/support/process/default_timers.hpp"
#include "kavri/support/process/pipe.hpp"

namespace kavri::server::claude_config {

namespace fs = std::filesystem;
using support::Json;

namespace {

std::mutex check_mutex;
std::optional<support::process::TimerSource::Instant> last_check;

std::optional<fs::path> home_of(const GetEnv& getenv) {
  auto home = read_environment(getenv, "HOME");
  if (!home) home = read_environment(getenv, "USERPROFILE");
  if (!home) return std::nullopt;
  return fs::path(*home);
}

bool is_regular(const std::optional<fs::path>& path) {
  std::error_code ec;
  return path && fs::is_regular_file(*path, ec);
}

bool is_wired(const Json& settings) {
  const Json* line = support::find_member(settings, "statusLine");
  const Json* command = line && line->is_object() ? support::find_member(*line, "command") : nullptr;
  return command && command->is_string() && command->get_ref<const std::string&>().find("plek-statusline") != std::string::npos;
}

// The settings object for a change: {} for a missing file; a file that is there but not a JSON object is
// refused, so that the user's content is never replaced by ours alone.
std::expected<Json, std::string> settings_for_change(const fs::path& path) {
  std::error_code ec;
  if (!fs::exists(path, ec) && !ec) return Json::object();
  auto text = support::read_file(path);
  if (!text) return std::unexpected(text.error().to_string());
  auto parsed = support::parse_json(*text);
  if (!parsed) return std::unexpected(path.string() + " is not valid JSON: " + parsed.error().to_string());
  if (!parsed->is_object()) return std::unexpected(path.string() + " is not valid JSON: not an object");
  return std::move(*parsed);
}

std::optional<std::string> write_settings_object(const fs::path& path, const Json& settings) {
  if (auto failed = replace_file_atomically(path, contracts::to_pretty_json(settings) + "\n")) return failed->to_string();
  return std::nullopt;
}

// The outside status-line tool whose layout seeds ours once.
constexpr std::string_view kOutsideLayoutFolder = "ccstatusline";

}  // namespace

std::optional<fs::path> statusline_bundle_path(const GetEnv& getenv) {
  auto home = home_of(getenv);
  if (!home) return std::nullopt;
  return *home / ".plek-statusline" / "plek-statusline.js";
}

bool node_available(const GetEnv& getenv) { return find_cli_program(cli_search_dirs(getenv), "node").has_value(); }

Json read_claude_settings_object(const GetEnv& getenv) {
  auto path = claude_settings_path(getenv);
  if (!path) return Json::object();
  auto settings = read_json_file(*path);
  return settings && settings->is_object() ? std::move(*settings) : Json::object();
}

Json statusline_entry(const fs::path& bundle) {
  const Json quoted = support::process::to_valid_utf8(bundle.string());
  return Json{{"command", "node " + quoted.dump()}, {"padding", 0}, {"refreshInterval", 1}, {"type", "command"}};
}

Json statusline_status(const SyncEnvironment& env) {
  const Json settings = read_claude_settings_object(env.getenv);
  const bool wired = is_wired(settings);
  Json status = Json::object();
  status["customized"] = is_regular(statusline_layout_path(env.getenv));
  status["installed"] = is_regular(statusline_bundle_path(env.getenv));
  status["linked"] = env.load_link && env.load_link().has_value();
  status["nodeAvailable"] = node_available(env.getenv);
  status["replacesOther"] = settings.contains("statusLine") && !wired;
  status["wired"] = wired;
  return status;
}

std::expected<std::string, std::string> fetch_statusline_bundle(const std::string& server) {
  ServiceRequest request;
  request.url = server + "/statusline";
  request.limit = std::chrono::seconds(30);
  request.body_cap = kStatuslineMaxBytes;
  auto answer = service_request(request);
  if (!answer) return std::unexpected(answer.error().to_string());
  if (answer->status >= 400) return std::unexpected(request.url + " answered HTTP " + std::to_string(answer->status));
  if (answer->over_cap) return std::unexpected("the answer's body exceeds " + std::to_string(kStatuslineMaxBytes) + " bytes");
  if (answer->body.size() < kStatuslineMinBytes || !answer->body.starts_with("#!"))
    return std::unexpected(std::string("the served status line does not look like the bundle"));
  return std::move(answer->body);
}

std::expected<Json, std::string> install_statusline(const SyncEnvironment& env) {
  auto link = env.load_link ? env.load_link() : std::nullopt;
  if (!link) return std::unexpected(std::string("link QLIX on this machine first"));
  if (!node_available(env.getenv))
    return std::unexpected(std::string("the status line runs on Node.js, which is not installed here"));
  auto bundle = statusline_bundle_path(env.getenv);
  auto settings_path = claude_settings_path(env.getenv);
  if (!bundle || !settings_path) return std::unexpected(std::string("no home directory"));
  {
    // refused before anything is downloaded or written
    auto lock = lock_claude_file(*settings_path);
    if (auto settings = settings_for_change(*settings_path); !settings) return std::unexpected(settings.error());
  }
  auto bytes = fetch_statusline_bundle(link->server);
  if (!bytes) return std::unexpected(bytes.error());
  if (auto failed = replace_file_atomically(*bundle, *bytes)) return std::unexpected(failed->to_string());
  if (auto layout = statusline_layout_path(env.getenv)) {
    std::error_code ec;
    const fs::path outside = layout->parent_path().parent_path() / kOutsideLayoutFolder / "settings.json";
    if (!fs::exists(*layout, ec) && !ec && fs::is_regular_file(outside, ec)) {
      fs::create_directories(layout->parent_path(), ec);
      fs::copy_file(outside, *layout, fs::copy_options::skip_existing, ec);
    }
  }
  {
    auto lock = lock_claude_file(*settings_path);
    auto settings = settings_for_change(*settings_path);
    if (!settings) return std::unexpected(settings.error());
    (*settings)["statusLine"] = statusline_entry(*bundle);
    if (auto failed = write_settings_object(*settings_path, *settings)) return std::unexpected(*failed);
  }
  {
    std::lock_guard guard(check_mutex);
    last_check = support::process::default_timers().now();
  }
  support::log::info(kStatuslineLogTarget, "installed the Vorn status line", {{"bundle", *bundle}});
  return statusline_status(env);
}

std::expected<Json, std::string> remove_statusline(const SyncEnvironment& env) {
  if (auto settings_path = claude_settings_path(env.getenv)) {
    auto lock = lock_claude_file(*settings_path);
    if (is_wired(read_claude_settings_object(env.getenv))) {
      auto settings = settings_for_change(*settings_path);
      if (!settings) return std::unexpected(settings.error());
      settings->erase("statusLine");
      if (auto failed = write_settings_object(*settings_path, *settings)) return std::unexpected(*failed);
    }
  }
  if (auto bundle = statusline_bundle_path(env.getenv); is_regular(bundle)) {
    std::error_code ec;
    fs::remove(*bundle, ec);
    if (ec) return std::unexpected(ec.message());
    fs::remove(bundle->parent_path(), ec);  // only when nothing else is in it
  }
  return statusline_status(env);
}

void check_statusline_update(const SyncEnvironment& env) {
  auto bundle = statusline_bundle_path(env.getenv);
  if (!is_regular(bundle)) return;
  const auto now = support::process::default_timers().now();
  {
    std::lock_guard guard(check_mutex);
    if (last_check && (now < *last_check || now - *last_check < kStatuslineCheckGap)) return;
    last_check = now;  // before the download: a failed check also waits its hour
  }
  auto link = env.load_link ? env.load_link() : std::nullopt;
  if (!link) return;
  auto bytes = fetch_statusline_bundle(link->server);
  if (!bytes) {
    support::log::debug(kStatuslineLogTarget, "could not check the status line for an update", {{"e", bytes.error()}});
    return;
  }
  if (auto installed = support::read_file(*bundle); installed && *installed == *bytes) return;
  if (auto failed = replace_file_atomically(*bundle, *bytes)) {
    support::log::debug(kStatuslineLogTarget, "could not update the status line", {{"e", failed->to_string()}});
    return;
  }
  support::log::info(kStatuslineLogTarget, "updated the Vorn status line");
}

void reset_statusline_check() {
  std::lock_guard guard(check_mutex);
  last_check.reset();
}

}  // namespace kavri::server::claude_config
