/*
 * Reads and replaces configuration files so that a reader finds either the old content or the new,
 * not a half-written mix. A replacement goes to a temporary file beside the target, is flushed,
 * and is then renamed over it; the JSON writer first copies the old file aside. The write and read
 * functions here do not take the per-path lock themselves, so a caller that reads, changes and
 * writes back holds lock_claude_file across all the steps.
 */
#include "kavri/server/claude_config/claude_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <system_error>

#include "kavri/contracts/decode/state_files.hpp"
#include "kavri/server/config/json_files.hpp"
#include "kavri/server/config/version_probe.hpp"
#include "kavri/support/files.hpp"

namespace kavri::server::claude_config {

namespace fs = std::filesystem;

namespace {

std::string claude_file_errno_text(int error) { return std::generic_category().message(error); }

// Writes all of `bytes` to a fresh or truncated `temp` (created with `create_mode`) with `mode` and flushes it;
// the errno of a failure.
int write_temp(const fs::path& temp, std::string_view bytes, std::optional<mode_t> mode, mode_t create_mode) {
  // O_TRUNC reuses a leftover temporary file, while O_NOFOLLOW makes the open fail if a symbolic
  // link stands at that name.
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, create_mode);
  if (fd < 0) return errno;
  int failure = 0;
  // an older temporary file may carry another mode; the new file takes the target's
  if (mode && ::fchmod(fd, *mode) != 0) failure = errno;
  std::size_t done = 0;
  while (failure == 0 && done < bytes.size()) {
    // A write may take only part of the bytes, so the loop goes on from the count already written.
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      failure = errno;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  if (failure == 0 && ::fsync(fd) != 0) failure = errno;
  // The descriptor is closed on every path, but an earlier error is the one reported.
  if (::close(fd) != 0 && failure == 0) failure = errno;
  return failure;
}

}  // namespace

std::unique_lock<std::mutex> lock_claude_file(const fs::path& path) {
  return std::unique_lock<std::mutex>(config::json_file_lock(path));
}

// The suffix is appended to the full name, so the file stays in the target's folder and the rename
// does not cross file systems.
fs::path claude_temp_path(const fs::path& path) {
  fs::path temp = path;
  temp += ".kavricode-tmp";
  return temp;
}

std::string FileWriteError::to_string() const { return path.string() + ": " + system; }

std::optional<FileWriteError> replace_file_atomically(const fs::path& path, std::string_view bytes,
                                                      ClaudeFileMode file_mode) {
  const fs::path parent = path.parent_path();
  if (!parent.empty()) {
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec) return FileWriteError{FileWriteError::Step::create_folder, parent, ec.message()};
  }
  // Left empty when there is no regular file to copy permissions from; the new file then gets 0666
  // less the umask. An existing 0640 file stays 0640 unless owner_only forces 0600.
  std::optional<mode_t> mode;
  struct stat st{};
  const bool owner_only = file_mode == ClaudeFileMode::owner_only;
  if (owner_only) mode = 0600;
  else if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) mode = st.st_mode & 07777;
  const fs::path temp = claude_temp_path(path);
  // Until the rename succeeds the target is untouched, so a failure up to here leaves the old
  // content in place.
  if (const int failure = write_temp(temp, bytes, mode, owner_only ? 0600 : 0666); failure != 0)
    return FileWriteError{FileWriteError::Step::write_temp, temp, claude_file_errno_text(failure)};
  if (::rename(temp.c_str(), path.c_str()) != 0)
    return FileWriteError{FileWriteError::Step::rename, path, claude_file_errno_text(errno)};
  if (!parent.empty()) {
    // the rename itself reaches the disk only with its folder
    const int dir = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      ::fsync(dir);
      ::close(dir);
    }
  }
  return std::nullopt;
}

// Keeps one earlier copy, overwritten each time: settings.json goes to settings.json.qlix-bak. A
// copy error is dropped, so it does not stop the write that follows.
void backup_before_replace(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return;
  fs::path backup = path;
  backup += ".qlix-bak";
  fs::copy_file(path, backup, fs::copy_options::overwrite_existing, ec);
}

// Returns the error text, or nullopt on success.
std::optional<std::string> write_json_with_backup(const fs::path& path, const support::Json& value) {
  backup_before_replace(path);
  if (auto failed = replace_file_atomically(path, contracts::to_pretty_json(value))) return failed->to_string();
  return std::nullopt;
}

// An unreadable file, invalid UTF-8 and malformed JSON all give nullopt, so callers cannot tell
// them apart.
std::optional<support::Json> read_json_file(const fs::path& path) {
  auto text = support::read_file(path);
  if (!text || !config::is_valid_utf8(*text)) return std::nullopt;
  auto parsed = support::parse_json(*text);
  if (!parsed) return std::nullopt;
  return std::move(*parsed);
}

}  // namespace kavri::server::claude_config
