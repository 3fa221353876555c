#include "kavri/server/qlix/context.hpp"

#include <cstdlib>
#include <mutex>

namespace kavri::server::qlix {

namespace {

std::mutex& check_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::shared_ptr<const SettingsVersionCheck>& check_cell() {
  static std::shared_ptr<const SettingsVersionCheck> cell;
  return cell;
}

}  // namespace

void install_settings_version_check(std::shared_ptr<const SettingsVersionCheck> check) {
  std::lock_guard lock(check_mutex());
  check_cell() = std::move(check);
}

std::shared_ptr<const SettingsVersionCheck> installed_settings_version_check() {
  std::lock_guard lock(check_mutex());
  return check_cell();
}

std::optional<std::string> QlixContext::env(const char* name) const {
  if (getenv) return getenv(name);
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

const SettingsVersionCheck& QlixContext::settings_check() const {
  static const SettingsVersionCheck kNothing;
  if (settings_version) return *settings_version;
  // kept alive by the cell until another check is installed, which happens before the server serves
  if (auto installed = installed_settings_version_check()) return *installed;
  return kNothing;
}

}  // namespace kavri::server::qlix
