/*
 * Opens paths so that they cannot leave a root folder, starting from a descriptor for that root.
 * open_beneath first asks the kernel through openat2 and turns to walk_beneath once the kernel has
 * answered ENOSYS, which a process-wide flag then remembers for later calls. Failures come back as
 * errno values, and descriptor_path asks /proc which path an open descriptor has now.
 */
#include "kavri/server/workspace/beneath.hpp"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>

#include <atomic>
#include <cerrno>
#include <string>
#include <vector>

namespace kavri::server::workspace {

namespace fs = std::filesystem;

namespace {

// Relaxed order is enough, since the flag guards no other data: a thread that misses the store
// makes one more ENOSYS call.
std::atomic<bool> no_openat2{false};

int open_retrying(int dir_fd, const char* name, int flags) {
  int fd;
  do {
    fd = ::openat(dir_fd, name, flags, 0);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Component by component, never following a link.
std::expected<Fd, int> walk_beneath(int root_fd, const fs::path& relative, int flags) {
  std::vector<std::string> parts;
  for (const auto& part : relative) {
    const std::string text = part.string();
    if (text.empty() || text == ".") continue;
    // Even "a/../b", which stays inside the root, is refused here, while openat2 resolves it.
    if (text == "..") return std::unexpected(EXDEV);  // the kernel's answer for a climb out of the root
    parts.push_back(text);
  }
  Fd current(open_retrying(root_fd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (current.get() < 0) return std::unexpected(errno);
  if (parts.empty()) {
    Fd self(open_retrying(root_fd, ".", flags | O_CLOEXEC));
    if (self.get() < 0) return std::unexpected(errno);
    return self;
  }
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    // Opened relative to the previous folder's descriptor, so renaming a folder already passed
    // cannot redirect the walk. With these flags a link fails as ENOTDIR, hence the change to
    // ELOOP below.
    Fd next(open_retrying(current.get(), parts[i].c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (next.get() < 0) return std::unexpected(errno == ENOTDIR ? ELOOP : errno);
    current = std::move(next);
  }
  Fd last(open_retrying(current.get(), parts.back().c_str(), flags | O_NOFOLLOW | O_CLOEXEC));
  if (last.get() < 0) return std::unexpected(errno);
  return last;
}

}  // namespace

std::expected<Fd, int> open_root(const fs::path& root) {
  Fd fd(open_retrying(AT_FDCWD, root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(errno);
  return fd;
}

std::expected<Fd, int> open_beneath(int root_fd, const fs::path& relative, int flags) {
  if (relative.has_root_path()) return std::unexpected(EXDEV);
  if (!no_openat2.load(std::memory_order_relaxed)) {
    open_how how{};
    how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
    // The kernel refuses an empty path with ENOENT; "." opens the root itself, as the walk does.
    const std::string path = relative.empty() ? std::string(".") : relative.string();
    long fd;
    // EAGAIN: a rename raced a ".." step; tried again a few times, then given up.
    int attempts = 0;
    do {
      fd = ::syscall(SYS_openat2, root_fd, path.c_str(), &how, sizeof how);
    } while (fd < 0 && (errno == EINTR || (errno == EAGAIN && ++attempts < 16)));
    if (fd >= 0) return Fd(static_cast<int>(fd));
    // Other errors are final: walking after an EXDEV would retry a path the kernel has just
    // refused.
    if (errno != ENOSYS) return std::unexpected(errno);
    no_openat2.store(true, std::memory_order_relaxed);
  }
  return walk_beneath(root_fd, relative, flags);
}

std::optional<fs::path> descriptor_path(int fd) {
  std::error_code ec;
  fs::path path = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
  // Pipes and sockets read as names such as "pipe:[123]", which are not absolute.
  if (ec || !path.is_absolute()) return std::nullopt;
  return path;
}

}  // namespace kavri::server::workspace
