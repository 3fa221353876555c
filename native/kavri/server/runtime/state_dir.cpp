#include "kavri/server/runtime/state_dir.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace kavri::server {

std::optional<std::filesystem::path> resolve_state_dir() {
  if (const char* home = std::getenv("KAVRICODE_HOME")) return std::filesystem::path(home) / "userdata";
  const char* home = std::getenv("HOME");
  if (!home) home = std::getenv("USERPROFILE");
  if (!home) return std::nullopt;
  return std::filesystem::path(home) / ".kavricode" / "userdata";
}

StateDirLock& StateDirLock::operator=(StateDirLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

StateDirLock::~StateDirLock() {
  if (fd_ >= 0) ::close(fd_);
}

support::Result<StateDirLock> lock_state_dir(const std::filesystem::path& state_dir) {
  const std::filesystem::path path = state_dir / "kavri.lock";
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return support::fail(path.string() + ": " + std::strerror(errno));
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    ::close(fd);
    if (error == EWOULDBLOCK) return support::fail("another KavriCode server is using " + state_dir.string());
    return support::fail(path.string() + ": " + std::strerror(error));
  }
  return StateDirLock(fd);
}

}  // namespace kavri::server
