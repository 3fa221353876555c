// The JSON stores of the interface (client settings, and the protected account session and connection
// catalogue) and the link opener.
#include <filesystem>
#include <tuple>

#include "kavri/contracts/decode/state_files.hpp"
#include "kavri/desktop/commands/command_helpers.hpp"
#include "kavri/desktop/commands/desktop_commands.hpp"

namespace kavri::desktop {

namespace {

using support::Json;
using namespace detail;
namespace fs = std::filesystem;

constexpr std::string_view kAccountSession = "account-session.json";
constexpr std::string_view kConnectionCatalog = "connection-catalog.json";
constexpr std::string_view kClientSettings = "client-settings.json";

std::optional<std::string> read_nonblank(const std::string& dir, std::string_view name) {
  auto text = read_whole(fs::path(dir) / name);
  if (!text || !valid_utf8(*text) || blank(*text)) return std::nullopt;
  return text;
}

}  // namespace

support::Result<std::string> pretty_json(const Json& value) {
  // Text that is not UTF-8 fails with the serialiser's message rather than being stored repaired.
  try {
    (void)value.dump();
  } catch (const std::exception& e) {
    return support::fail(e.what());
  }
  return contracts::to_pretty_json(value);
}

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
    // Without the key the file cannot be decrypted and counts as none; it stays on disk, since a write
    // without the key is refused too.
    std::string error;
    auto key = protection_key(error);
    if (!key) return Json(nullptr);
    text = unprotect_text(*key, *bytes);
  } else if (valid_utf8(*bytes)) {
    text = std::move(*bytes);  // written before the files were protected
  }
  if (!text || blank(*text)) return Json(nullptr);
  return Json(std::move(*text));
}

CommandResult DesktopCommands::write_protected(std::string_view name, const std::string& text) {
  // Credentials are never stored in the clear: without the key the write fails and the file stays.
  std::string error;
  auto key = protection_key(error);
  const std::string target = (fs::path(f_.store_dir) / name).string();
  if (!key) return reject(target + ": " + error);
  auto sealed = protect_text(*key, text);
  if (!sealed) return reject(target + ": " + sealed.error().to_string());
  if (auto written = replace_file(f_.store_dir, name, *sealed); !written) return reject(written.error().to_string());
  return Json(true);
}

void DesktopCommands::register_stores(CommandTable& table) {
  add_sync(table, "get_client_settings", [this](const CommandCall&) -> CommandResult {
    auto text = read_nonblank(f_.store_dir, kClientSettings);
    if (!text) return Json(nullptr);
    auto value = support::parse_json(*text);
    return value ? std::move(*value) : Json(nullptr);
  });
  add_sync(table, "set_client_settings", [this](const CommandCall& call) -> CommandResult {
    auto text = pretty_json(call.arg("settings"));
    if (!text) return reject(text.error().to_string());
    if (auto written = replace_file(f_.store_dir, kClientSettings, *text); !written) return reject(written.error().to_string());
    return Json(nullptr);
  });
  for (auto [get, set, clear, name, key] :
       {std::tuple{"get_account_session", "set_account_session", "clear_account_session", kAccountSession, "token"},
        std::tuple{"get_connection_catalog", "set_connection_catalog", "clear_connection_catalog", kConnectionCatalog, "catalog"}}) {
    add_sync(table, get, [this, name](const CommandCall&) { return read_protected(name); });
    add_sync(table, set, [this, name, key](const CommandCall& call) {
      return write_protected(name, call.arg(key).get<std::string>());
    });
    add_sync(table, clear, [this, name](const CommandCall&) -> CommandResult {
      std::error_code ignored;
      fs::remove(fs::path(f_.store_dir) / name, ignored);
      return Json(nullptr);
    });
  }
  add_sync(table, "open_external", [this](const CommandCall& call) -> CommandResult {
    const auto& url = call.arg("url").get_ref<const std::string&>();
    const bool allowed = (url.size() >= 8 && url.starts_with("https://")) ||
                         (url.size() >= 7 && (url.starts_with("http://") || url.starts_with("mailto:")));
    return Json(allowed && f_.opener && f_.opener->open(url));
  });
}

}  // namespace kavri::desktop
