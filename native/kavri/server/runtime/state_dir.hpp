// Where a server keeps its state, and the lock that lets only one server at a time use it.
#pragma once

#include <filesystem>
#include <optional>

#include "kavri/support/error.hpp"

namespace kavri::server {

// `userdata` inside KAVRICODE_HOME when that variable is present (even empty: then the relative
// `userdata`), else inside `.kavricode` in HOME, or in USERPROFILE when HOME is absent; nothing when
// neither home variable is present. The folder is not created here.
std::optional<std::filesystem::path> resolve_state_dir();

// The exclusive lock on `kavri.lock` in a state directory, held until this object goes away (or the
// process ends). Two servers on one folder would append to one log while each folds only its own events.
class StateDirLock {
 public:
  StateDirLock() = default;
  StateDirLock(StateDirLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  StateDirLock& operator=(StateDirLock&& other) noexcept;
  StateDirLock(const StateDirLock&) = delete;
  StateDirLock& operator=(const StateDirLock&) = delete;
  ~StateDirLock();

  bool held() const { return fd_ >= 0; }

 private:
  friend support::Result<StateDirLock> lock_state_dir(const std::filesystem::path& state_dir);
  explicit StateDirLock(int fd) : fd_(fd) {}
  int fd_ = -1;
};

// Takes the lock without waiting; the folder must exist. Fails with "another KavriCode server is using
// <dir>" when another process holds it. Child programs do not inherit the lock.
support::Result<StateDirLock> lock_state_dir(const std::filesystem::path& state_dir);

}  // namespace kavri::server
