/*
 * Loads the server's persistent id and token from the state directory, creating whichever is
 * unusable, and combines them with host name, version and listen address. The directory is made
 * first, then each file goes through the same read-or-create step, which keeps a usable value and
 * replaces anything else with a random one. Text from files and the environment must pass a UTF-8
 * check before it is used. Failures to create the directory or write a file come back as error
 * results.
 */
#include "kavri/server/runtime/identity.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string_view>

#include "kavri/core/version.hpp"
#include "kavri/support/files.hpp"
#include "kavri/support/unicode.hpp"
#include "kavri/support/uuid.hpp"

namespace kavri::server {
namespace {

namespace fs = std::filesystem;

// Decodes one sequence at a time from its lead byte. C3 A9 has length 2 and gives (3 << 6) | 0x29
// = 0xE9, which is accepted; C0 80 decodes to 0, below the two-byte minimum 0x80, and is rejected.
// Empty input is valid.
bool is_valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t len = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
    // Length 0 marks a byte that cannot start a sequence. The size test stops a truncated last
    // character from reading past the end.
    if (len == 0 || i + len > s.size()) return false;
    char32_t cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    for (std::size_t k = 1; k < len; ++k) {
      const auto c = static_cast<unsigned char>(s[i + k]);
      if ((c & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (c & 0x3F);
    }
    // overlong forms, surrogates and values past U+10FFFF are not UTF-8
    if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
        (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
      return false;
    i += len;
  }
  return true;
}

// The trimmed content of a usable identity file, or nothing when it is missing, unreadable, not UTF-8 or blank.
std::optional<std::string> read_identity_value(const fs::path& path) {
  auto text = support::read_file(path);
  if (!text || !is_valid_utf8(*text)) return std::nullopt;
  auto trimmed = support::trim_unicode_white_space(*text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// A plain create-or-truncate write: these files are written only when missing or unusable. The token file is
// created 0600 and tightened if it already existed wider.
support::Result<void> write_identity_file(const fs::path& path, const std::string& value, mode_t mode) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
  if (fd < 0) return support::fail("writing " + path.string() + ": " + std::strerror(errno));
  const std::string content = value + "\n";
  // The mode given to open applies only to a newly created file and is reduced by the umask.
  // Setting it here covers an existing file too, before any content is written.
  bool ok = ::fchmod(fd, mode) == 0;
  std::size_t written = 0;
  // write may accept only part of the buffer, so the loop continues from the count so far. An
  // interrupted call is repeated; a zero return counts as failure, so the loop cannot spin.
  while (ok && written < content.size()) {
    const ssize_t n = ::write(fd, content.data() + written, content.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ok = false;
    else written += static_cast<std::size_t>(n);
  }
  // Saved before close, which may overwrite errno.
  const int saved = errno;
  ::close(fd);
  if (!ok) return support::fail("writing " + path.string() + ": " + std::strerror(saved));
  return {};
}

// Calls make only when no usable value exists. The fresh value is returned without the newline
// stored in the file, which matches what a later trimmed read yields.
support::Result<std::string> read_or_create(const fs::path& path, mode_t mode, std::string (*make)()) {
  if (auto existing = read_identity_value(path)) {
    // a token file left readable by others is tightened; the value stays
    if ((mode & 0077) == 0) ::chmod(path.c_str(), mode);
    return *existing;
  }
  std::string fresh = make();
  // On a failed write the fresh value is dropped, so the caller does not run with an identity the
  // next start could not read back.
  if (auto w = write_identity_file(path, fresh, mode); !w) return std::unexpected(w.error());
  return fresh;
}

std::string new_environment_id() { return support::new_uuid_v4(support::UuidForm::hyphenated); }

// Two UUIDs of 32 hex digits each, joined into 64 characters.
std::string new_server_token() {
  return support::new_uuid_v4(support::UuidForm::simple) + support::new_uuid_v4(support::UuidForm::simple);
}

// Copies the value, since a later change to the environment may invalidate the pointer from
// getenv.
std::optional<std::string> env_value(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr || !is_valid_utf8(v)) return std::nullopt;
  return std::string(v);
}

}  // namespace

// The first usable source wins. File content is trimmed and skipped when blank; environment values
// are taken as they are.
std::string resolve_host_name(const fs::path& hostname_file) {
  if (auto text = support::read_file(hostname_file); text && is_valid_utf8(*text)) {
    auto trimmed = support::trim_unicode_white_space(*text);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  if (auto v = env_value("HOSTNAME")) return *v;
  if (auto v = env_value("COMPUTERNAME")) return *v;
  return "kavricode";
}

support::Result<ServerIdentity> load_server_identity(const fs::path& state_dir, ListenAddr listen_addr) {
  // The state directory holds the owner's token and the event log: only the user may enter it.
  if (auto r = support::create_private_directory(state_dir); !r) return std::unexpected(r.error());
  // The first failure ends the load; an id file already written stays and is reused by the next
  // attempt.
  auto environment_id = read_or_create(state_dir / "environment-id", 0600, &new_environment_id);
  if (!environment_id) return std::unexpected(environment_id.error());
  auto token = read_or_create(state_dir / "server-token", 0600, &new_server_token);
  if (!token) return std::unexpected(token.error());

  ServerIdentity identity;
  identity.state_dir = state_dir;
  identity.environment_id = contracts::EnvironmentId::trusted(std::move(*environment_id));
  identity.server_token = std::move(*token);
  identity.host_name = resolve_host_name();
  identity.server_version = std::string(core::kVersion);
  identity.listen_addr = std::move(listen_addr);
  return identity;
}

}  // namespace kavri::server
