/*
 * Takes a program out of a gzip-compressed tar held in memory and puts it in the place of an
 * existing file. The whole entry is read into a string before anything is written, so a damaged
 * archive is reported while the disk is still untouched. The new file is then built beside the old
 * one and renamed over it. Errors from libarchive and from system calls both become an `IoFailure`
 * on the program's path, and no state is kept between calls.
 */
#include "kavri/host/install.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

namespace kavri::host {

namespace fs = std::filesystem;

namespace {

struct ArchiveFree {
  void operator()(archive* a) const { archive_read_free(a); }
};

std::unexpected<HostUpdateError> io_failure(const fs::path& path, std::string error) {
  return std::unexpected<HostUpdateError>(IoFailure{path, std::move(error)});
}

// libarchive may have no text for an error, and a std::string must not be built from a null
// pointer.
std::string archive_error(archive* a) {
  const char* text = archive_error_string(a);
  return text ? text : "damaged archive";
}

// Compares what follows the last slash, case included: "./bin/kavri" matches "kavri", while
// "kavri/README" does not, and "kavri/" has an empty name.
bool is_program_entry(std::string_view path, const std::vector<std::string>& names) {
  const std::size_t slash = path.find_last_of('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  return std::ranges::find(names, name) != names.end();
}

bool write_all(int fd, std::string_view content) {
  while (!content.empty()) {
    // One call may take only part of the content: if 4 of 10 bytes are written, the next round
    // offers the other 6. On false, `errno` still holds the cause for the caller.
    const ssize_t n = ::write(fd, content.data(), content.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    content.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

}  // namespace

std::vector<std::string> server_program_names() { return {"kavri", "kavri.exe"}; }
std::vector<std::string> desktop_program_names() { return {"kavri-desktop"}; }

fs::path update_temporary_path(const fs::path& program_path) {
  std::string name = program_path.filename().string();
  // The extension is what follows the last "." that is not the name's first character.
  const std::size_t dot = name.find_last_of('.');
  // "kavri.exe" is cut at index 5 to "kavri"; ".kavri" has its only dot at 0 and stays whole.
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  // Staying in the program's folder matters because a rename cannot cross filesystems.
  return program_path.parent_path() / (name + ".update-tmp");
}

std::expected<std::string, HostUpdateError> read_host_binary(std::string_view bytes, const fs::path& program_path,
                                                             const std::vector<std::string>& names) {
  std::unique_ptr<archive, ArchiveFree> reader(archive_read_new());
  archive* a = reader.get();
  // No other filter or container is enabled, so a zip, for instance, ends in an error.
  archive_read_support_filter_gzip(a);
  archive_read_support_format_tar(a);
  // The reader works on the caller's bytes in place, so they have to stay valid until the entry is
  // read.
  if (archive_read_open_memory(a, bytes.data(), bytes.size()) != ARCHIVE_OK)
    return io_failure(program_path, archive_error(a));
  archive_entry* entry = nullptr;
  while (true) {
    const int next = archive_read_next_header(a, &entry);
    if (next == ARCHIVE_EOF) return std::unexpected(MissingBinary{});
    // Lower codes are worse: after a warning the entry is still usable, while anything below it
    // ends the read.
    if (next < ARCHIVE_WARN) return io_failure(program_path, archive_error(a));
    // A path that is not UTF-8 has no name to match.
    const char* path = archive_entry_pathname_utf8(entry);
    if (!path || !is_program_entry(path, names)) continue;
    // A directory or link has no content of its own to install.
    if (archive_entry_filetype(entry) != AE_IFREG) continue;
    std::string content;
    if (archive_entry_size_is_set(entry)) content.reserve(static_cast<std::size_t>(archive_entry_size(entry)));
    char buffer[64 * 1024];
    while (true) {
      const la_ssize_t n = archive_read_data(a, buffer, sizeof buffer);
      // Stricter than for headers: here a warning is negative too and ends the read, so no
      // doubtful content is returned.
      if (n < 0) return io_failure(program_path, archive_error(a));
      if (n == 0) break;
      content.append(buffer, static_cast<std::size_t>(n));
    }
    return content;
  }
}

std::expected<void, HostUpdateError> replace_program_file(const fs::path& program_path, std::string_view content) {
  struct stat current {};
  // The program file has to exist already, since its mode is carried over to the new one.
  if (::stat(program_path.c_str(), &current) != 0) return io_failure(program_path, std::strerror(errno));
  const fs::path temporary = update_temporary_path(program_path);
  // What an earlier run left there goes first; O_EXCL then never writes through a link planted in its place.
  if (::unlink(temporary.c_str()) != 0 && errno != ENOENT) return io_failure(program_path, std::strerror(errno));
  // Mode 0600 keeps other users out of the unfinished file. `fchmod` sets the final bits later
  // and, unlike the mode given here, is not reduced by the umask.
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return io_failure(program_path, std::strerror(errno));
  // Takes the error as an argument because `unlink` may overwrite `errno` before the text is made.
  auto fail = [&](int error) {
    ::unlink(temporary.c_str());
    return io_failure(program_path, std::strerror(error));
  };
  // The old file's permission bits: the new program has to start the way the old one did.
  const bool written =
      ::fchmod(fd, current.st_mode & 07777) == 0 && write_all(fd, content) && ::fsync(fd) == 0;
  // Saved before `close`, which can change `errno`. The chain above stops at its first failing
  // step, so this is that step's error.
  const int write_error = errno;
  // The descriptor is closed on success and failure alike; an error from `close` counts only when
  // no earlier step failed.
  if (::close(fd) != 0 && written) return fail(errno);
  if (!written) return fail(write_error);
  // The content was synced first, so the program's name never leads to data still waiting to be
  // written. A process running the old program keeps its old file.
  if (::rename(temporary.c_str(), program_path.c_str()) != 0) return fail(errno);
  return {};
}

std::expected<void, HostUpdateError> extract_host_binary(std::string_view archive, const fs::path& program_path,
                                                         const std::vector<std::string>& names) {
  auto content = read_host_binary(archive, program_path, names);
  if (!content) return std::unexpected(content.error());
  return replace_program_file(program_path, *content);
}

}  // namespace kavri::host
