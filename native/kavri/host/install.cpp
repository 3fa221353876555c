#include "kavri/host/install.hpp"

#include <archive.h>
#include <archive_entry.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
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

std::string archive_error(archive* a) {
  const char* text = archive_error_string(a);
  return text ? text : "damaged archive";
}

bool is_program_entry(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  return name == "kavri" || name == "kavri.exe";
}

// "{name}.{pid}-{n}.update-tmp" beside the program: unique, so two writers never share a file, and
// recognisable as ours.
fs::path temporary_path(const fs::path& program_path) {
  static std::atomic<unsigned> counter{0};
  std::string name = program_path.filename().string();
  name += "." + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1)) + ".update-tmp";
  return program_path.parent_path() / name;
}

bool write_all(int fd, std::string_view content) {
  while (!content.empty()) {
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

std::expected<std::string, HostUpdateError> read_host_binary(std::string_view bytes, const fs::path& program_path) {
  std::unique_ptr<archive, ArchiveFree> reader(archive_read_new());
  archive* a = reader.get();
  archive_read_support_filter_gzip(a);
  archive_read_support_format_tar(a);
  if (archive_read_open_memory(a, bytes.data(), bytes.size()) != ARCHIVE_OK)
    return io_failure(program_path, archive_error(a));
  archive_entry* entry = nullptr;
  while (true) {
    const int next = archive_read_next_header(a, &entry);
    if (next == ARCHIVE_EOF) return std::unexpected(MissingBinary{});
    if (next < ARCHIVE_WARN) return io_failure(program_path, archive_error(a));
    // A path that is not UTF-8 has no name to match.
    const char* path = archive_entry_pathname_utf8(entry);
    if (!path || !is_program_entry(path)) continue;
    // A directory or link has no content of its own to install.
    if (archive_entry_filetype(entry) != AE_IFREG) continue;
    std::string content;
    if (archive_entry_size_is_set(entry)) content.reserve(static_cast<std::size_t>(archive_entry_size(entry)));
    char buffer[64 * 1024];
    while (true) {
      const la_ssize_t n = archive_read_data(a, buffer, sizeof buffer);
      if (n < 0) return io_failure(program_path, archive_error(a));
      if (n == 0) break;
      content.append(buffer, static_cast<std::size_t>(n));
    }
    return content;
  }
}

std::expected<void, HostUpdateError> replace_program_file(const fs::path& program_path, std::string_view content) {
  struct stat current {};
  if (::stat(program_path.c_str(), &current) != 0) return io_failure(program_path, std::strerror(errno));
  const fs::path temporary = temporary_path(program_path);
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) return io_failure(program_path, std::strerror(errno));
  auto fail = [&](int error) {
    ::unlink(temporary.c_str());
    return io_failure(program_path, std::strerror(error));
  };
  // The old file's permission bits: the new program has to start the way the old one did.
  const bool written =
      ::fchmod(fd, current.st_mode & 07777) == 0 && write_all(fd, content) && ::fsync(fd) == 0;
  const int write_error = errno;
  if (::close(fd) != 0 && written) return fail(errno);
  if (!written) return fail(write_error);
  if (::rename(temporary.c_str(), program_path.c_str()) != 0) return fail(errno);
  return {};
}

std::expected<void, HostUpdateError> extract_host_binary(std::string_view archive, const fs::path& program_path) {
  auto content = read_host_binary(archive, program_path);
  if (!content) return std::unexpected(content.error());
  return replace_program_file(program_path, *content);
}

}  // namespace kavri::host
