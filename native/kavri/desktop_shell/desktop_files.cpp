/*
 * Reads, replaces and deletes small files in a directory the caller names, and decodes what they
 * hold. Failures to read or decode collapse into an empty optional or false and failed deletions
 * are dropped, while a failed write returns an error text. The functions share no state.
 */
#include "kavri/desktop_shell/desktop_files.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <set>
#include <vector>
#include <sstream>
#include <system_error>

#include "kavri/support/process/pipe.hpp"
#include "kavri/support/unicode.hpp"

namespace kavri::desktop_shell {

namespace fs = std::filesystem;

std::optional<std::string> read_nonblank_file(const fs::path& dir, std::string_view name) {
  std::ifstream in(dir / name, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // bad() tells a real read error from the normal end of the file.
  if (in.bad() || !support::process::is_valid_utf8(text) || support::is_blank(text)) return std::nullopt;
  return text;
}

support::Result<void> write_file_atomically(const fs::path& dir, std::string_view name, std::string_view bytes) {
  const fs::path target = dir / name;
  fs::path temp = target;
  temp.replace_extension("tmp");
  // Reads errno at the moment it is called, so no other system call may come between the failure
  // and this.
  const auto os_error = [&target] { return support::fail(target.string() + ": " + std::strerror(errno)); };
  // A leftover temp file is emptied and reused. Mode 0600 applies on creation, and the rename
  // carries the temp file's mode over to the target.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return os_error();
  std::size_t written = 0;
  while (written < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + written, bytes.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // close may overwrite errno, so the write's error is put back before the message is built.
      const int error = errno;
      ::close(fd);
      errno = error;
      return os_error();
    }
    written += static_cast<std::size_t>(n);
  }
  // Some write errors surface only at close; checking before the rename keeps the old target
  // intact.
  if (::close(fd) != 0) return os_error();
  if (::rename(temp.c_str(), target.c_str()) != 0) return os_error();
  return {};
}

void remove_file_quietly(const fs::path& dir, std::string_view name) {
  std::error_code ignored;
  fs::remove(dir / name, ignored);
}

support::Json build_core_endpoint() {
  support::Json endpoint = support::Json::object();
  endpoint["id"] = "desktop-core";
  endpoint["label"] = "KavriCode desktop";
  endpoint["kind"] = "core";
  endpoint["isAddon"] = false;
  return endpoint;
}

bool decode_presence_enabled(const std::optional<std::string>& text) {
  if (!text) return false;
  // One set of keys per open object, innermost last. The parser would silently keep one value of a
  // repeated key, so the callback has to notice it. {"a":{"enabled":true},"enabled":true} is no
  // repeat, as the two keys sit in different objects.
  std::vector<std::set<std::string>> keys;
  bool repeated = false;
  const auto note = [&](int, nlohmann::json::parse_event_t event, nlohmann::json& parsed) {
    using Event = nlohmann::json::parse_event_t;
    if (event == Event::object_start) keys.emplace_back();
    else if (event == Event::object_end && !keys.empty()) keys.pop_back();
    else if (event == Event::key && !keys.empty() && !keys.back().insert(parsed.get<std::string>()).second) repeated = true;
    return true;
  };
  // With exceptions turned off, bad JSON comes back as a discarded value.
  const nlohmann::json parsed = nlohmann::json::parse(*text, note, false);
  if (parsed.is_discarded() || repeated) return false;
  const nlohmann::json* record = &parsed;
  if (record->is_array() && record->size() == 1) record = &(*record)[0];
  if (!record->is_object()) return false;
  const auto enabled = record->find("enabled");
  return enabled != record->end() && enabled->is_boolean() && enabled->get<bool>();
}

std::optional<std::string> linked_presence_server(const server::qlix::QlixPlaces& places) {
  auto link = server::qlix::load_qlix_config(places);
  if (!link) return std::nullopt;
  return std::move(link->server);
}

}  // namespace kavri::desktop_shell
