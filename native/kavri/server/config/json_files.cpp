#include "kavri/server/config/json_files.hpp"

#include <map>
#include <memory>
#include <string>

#include "kavri/contracts/decode/state_files.hpp"
#include "kavri/support/files.hpp"
#include "kavri/support/uuid.hpp"

namespace kavri::server::config {

namespace fs = std::filesystem;

support::Json read_json_file(const fs::path& path) {
  auto text = support::read_file(path);
  if (!text) return nullptr;
  auto parsed = support::parse_json(*text);
  if (!parsed) return nullptr;
  return std::move(*parsed);
}

support::Result<void> write_json_atomically(const fs::path& path, const support::Json& value) {
  const auto temp = support::TempName::append("." + support::new_uuid_v4(support::UuidForm::simple) + ".tmp");
  auto written = support::write_file_atomically(path, contracts::to_pretty_json(value), temp, support::FileAccess::secret);
  if (!written) {
    // The system's text ends the writer's message ("could not replace {file}: {text}").
    const std::string failure = written.error().to_string();
    const std::size_t last = failure.rfind(": ");
    return support::fail(path.string() + ": " + (last == std::string::npos ? failure : failure.substr(last + 2)));
  }
  return {};
}

std::mutex& json_file_lock(const fs::path& path) {
  static std::mutex guard;
  static std::map<std::string, std::unique_ptr<std::mutex>> locks;
  const std::string key = path.lexically_normal().string();
  std::lock_guard lock(guard);
  auto& slot = locks[key];
  if (!slot) slot = std::make_unique<std::mutex>();
  return *slot;
}

}  // namespace kavri::server::config
