#include "kavri/server/workspace/workspace_paths.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <span>
#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <utility>

#include "kavri/support/process/pipe.hpp"
#include "kavri/support/random.hpp"
#include "kavri/support/unicode.hpp"

namespace kavri::server::workspace {

namespace fs = std::filesystem;

namespace {

WorkspaceError invalid(std::string text) { return WorkspaceError{WorkspaceError::Kind::invalid, std::move(text)}; }
WorkspaceError io_error(const std::error_code& ec) { return WorkspaceError{WorkspaceError::Kind::io, ec.message()}; }
WorkspaceError io_errno(int error) { return io_error(std::error_code(error, std::generic_category())); }

WorkspaceError outside(std::string_view relative_path) {
  return invalid(std::string(relative_path) + " is outside the workspace root");
}

// Whether `path` is `root` or lies below it, compared by whole components.
bool within(const fs::path& path, const fs::path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    if (r->empty()) continue;  // the empty last component of a root written with a trailing '/'
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}

// A relative path that, walked from the root, never climbs above it.
bool stays_below(const fs::path& relative) {
  if (relative.has_root_name() || relative.has_root_directory()) return false;
  long depth = 0;
  for (const auto& part : relative) {
    if (part == "..") {
      if (--depth < 0) return false;
    } else if (!part.empty() && part != ".") {
      ++depth;
    }
  }
  return true;
}

std::string random_hex(std::size_t bytes) {
  std::array<std::byte, 16> buffer{};
  if (bytes > buffer.size()) bytes = buffer.size();
  if (!support::default_random().fill(std::span(buffer.data(), bytes))) std::abort();
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (std::size_t i = 0; i < bytes; ++i) {
    const auto b = static_cast<unsigned char>(buffer[i]);
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  }
  return out;
}

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

std::expected<void, int> write_all(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(errno);
    }
    done += static_cast<std::size_t>(n);
  }
  return {};
}

}  // namespace

std::expected<fs::path, WorkspaceError> resolve_workspace_path(std::string_view root, std::string_view relative_path) {
  std::error_code ec;
  const fs::path canonical_root = fs::canonical(fs::path(root), ec);
  if (ec) return std::unexpected(io_error(ec));
  const fs::path joined = canonical_root / fs::path(relative_path);
  const fs::path resolved = fs::canonical(joined, ec);
  if (ec) return std::unexpected(invalid(std::string(relative_path) + ": " + ec.message()));
  if (!within(resolved, canonical_root)) return std::unexpected(outside(relative_path));
  return resolved;
}

std::expected<support::Json, WorkspaceError> read_workspace_file(std::string_view root,
                                                                 std::string_view relative_path) {
  auto resolved = resolve_workspace_path(root, relative_path);
  if (!resolved) return std::unexpected(std::move(resolved).error());
  // Non-blocking open: a FIFO placed in the workspace must not hold a pool thread for ever.
  Fd fd(::open(resolved->c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK));
  if (fd.get() < 0) return std::unexpected(io_errno(errno));
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return std::unexpected(io_errno(errno));
  if (S_ISDIR(info.st_mode)) return std::unexpected(io_errno(EISDIR));
  if (!S_ISREG(info.st_mode)) return std::unexpected(invalid(std::string(relative_path) + " is not a regular file"));
  const auto size = static_cast<std::uint64_t>(info.st_size);
  std::string head(static_cast<std::size_t>(std::min<std::uint64_t>(size, kWorkspaceReadLimit)), '\0');
  std::size_t done = 0;
  while (done < head.size()) {
    const ssize_t n = ::read(fd.get(), head.data() + done, head.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(io_errno(errno));
    }
    if (n == 0) break;  // shrank since fstat
    done += static_cast<std::size_t>(n);
  }
  head.resize(done);
  support::Json out = support::Json::object();
  out["byteLength"] = size;
  out["contents"] = support::process::to_valid_utf8(head);
  out["relativePath"] = std::string(relative_path);
  out["truncated"] = size > kWorkspaceReadLimit;
  return out;
}

std::expected<support::Json, WorkspaceError> write_workspace_file(std::string_view root,
                                                                  std::string_view relative_path,
                                                                  std::string_view contents) {
  std::error_code ec;
  const fs::path canonical_root = fs::canonical(fs::path(root), ec);
  if (ec) return std::unexpected(io_error(ec));
  const fs::path relative(relative_path);
  const fs::path target = canonical_root / relative;
  const fs::path name = target.filename();
  if (target == target.root_path() || name.empty() || name == "." || name == "..")
    return std::unexpected(invalid(std::string(relative_path) + " has no parent"));
  if (!stays_below(relative)) return std::unexpected(outside(relative_path));

  const fs::path parent = target.parent_path();
  fs::create_directories(parent, ec);
  if (ec) return std::unexpected(io_error(ec));
  const fs::path canonical_parent = fs::canonical(parent, ec);
  if (ec) return std::unexpected(io_error(ec));
  if (!within(canonical_parent, canonical_root)) return std::unexpected(outside(relative_path));

  // Everything below happens relative to the folder just checked, so a link planted in the path meanwhile
  // cannot move the write elsewhere.
  Fd dir(::open(canonical_parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
  if (dir.get() < 0) return std::unexpected(io_errno(errno));
  const std::string temp_name = name.string() + "." + random_hex(8) + ".kavritmp";
  Fd file(::openat(dir.get(), temp_name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (file.get() < 0) return std::unexpected(io_errno(errno));
  auto failed = [&](int error) {
    ::unlinkat(dir.get(), temp_name.c_str(), 0);
    return std::unexpected(io_errno(error));
  };
  if (auto written = write_all(file.get(), contents); !written) return failed(written.error());
  if (::close(file.release()) != 0) return failed(errno);
  if (::renameat(dir.get(), temp_name.c_str(), dir.get(), name.c_str()) != 0) return failed(errno);

  support::Json out = support::Json::object();
  out["relativePath"] = std::string(relative_path);
  return out;
}

}  // namespace kavri::server::workspace
