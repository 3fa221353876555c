// What the account pool client reads from around it, gathered so that tests can give their own: where the
// link lives, the request time limit, the environment, the files and kernel facts of the machine description,
// and the Claude settings sync's question about the pool's settings version.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "kavri/server/qlix/link_file.hpp"
#include "kavri/server/qlix/request.hpp"
#include "kavri/server/qlix/sign_in_common.hpp"

namespace kavri::server::qlix {

// Told the Claude settings version the pool server reports in its active answer; the settings sync compares
// it with the version it last synchronised. The default does nothing.
class SettingsVersionCheck {
 public:
  virtual ~SettingsVersionCheck() = default;
  virtual void check_settings_version_moved(std::uint64_t version) const { (void)version; }
};

// The check the server's pool operations use unless their context names one; none installed: the default.
// Install before the server serves calls.
void install_settings_version_check(std::shared_ptr<const SettingsVersionCheck> check);
std::shared_ptr<const SettingsVersionCheck> installed_settings_version_check();

class CodexUsableCache;
class CodexLogins;

// Reads one environment variable; nothing when it is unset.
using QlixGetEnv = std::function<std::optional<std::string>(const char* name)>;

struct QlixContext {
  std::optional<QlixPlaces> places;  // none: QlixPlaces::of_process() at every call
  std::chrono::milliseconds request_limit = kQlixRequestLimit;
  QlixGetEnv getenv;  // empty: the process's (ANTHROPIC_BASE_URL, HOSTNAME, COMPUTERNAME)
  std::filesystem::path hostname_file = "/etc/hostname";
  std::filesystem::path os_release_file = "/etc/os-release";
  std::function<std::string()> kernel_release;  // empty: uname's release
  std::shared_ptr<const SettingsVersionCheck> settings_version;  // empty: the installed one
  std::shared_ptr<CodexUsableCache> codex_cache;                  // empty: the process's
  std::optional<SignInAddresses> sign_in_addresses;               // none: the built-in ones
  std::shared_ptr<CodexLogins> codex_logins;                      // empty: the process's

  QlixPlaces current_places() const { return places ? *places : QlixPlaces::of_process(); }
  SignInAddresses sign_in_services() const {
    return sign_in_addresses ? *sign_in_addresses : SignInAddresses::built_in();
  }
  std::optional<QlixConfig> load() const { return load_qlix_config(current_places()); }
  std::optional<std::string> env(const char* name) const;
  const SettingsVersionCheck& settings_check() const;
  QlixAnswer get(const QlixConfig& link, std::string_view path) const {
    return qlix_get(link.server, path, link.token, request_limit);
  }
  QlixAnswer request(std::string_view method, const QlixConfig& link, std::string_view path,
                     const std::optional<support::Json>& body = std::nullopt) const {
    return qlix_json_request(method, link.server + std::string(path), link.token, body, request_limit);
  }
};

}  // namespace kavri::server::qlix
