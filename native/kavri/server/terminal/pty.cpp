#include "kavri/server/terminal/pty.hpp"

#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "kavri/server/terminal/shell_processes.hpp"
#include "kavri/support/process/child.hpp"
#include "kavri/support/process/pipe.hpp"
#include "kavri/support/unicode.hpp"

extern char** environ;

namespace kavri::server::terminal {

namespace {

std::string system_text(int error) { return std::error_code(error, std::system_category()).message(); }

void close_quietly(int fd) {
  if (fd >= 0) ::close(fd);
}

// What the child reports through its close-on-exec pipe when a step before the shell fails.
struct ChildFailure {
  int step = 0;  // 1: chdir, 2: exec
  int error = 0;
};

}  // namespace

// ---- PtyMaster

namespace {

// Bytes written per wake before the terminal's output is looked at again: the shell's echo of what it is
// given must not wait for a long paste to go in whole.
constexpr std::size_t kWriteBudget = 64 * 1024;

void raise_event(int fd) {
  const std::uint64_t one = 1;
  const ssize_t ignored = ::write(fd, &one, sizeof one);
  (void)ignored;
}

void lower_event(int fd) {
  std::uint64_t count = 0;
  const ssize_t ignored = ::read(fd, &count, sizeof count);
  (void)ignored;
}

}  // namespace

PtyMaster::PtyMaster(int fd, int stop_fd, int input_fd, std::size_t input_limit)
    : fd_(fd), stop_fd_(stop_fd), input_fd_(input_fd), input_limit_(input_limit) {}

PtyMaster::~PtyMaster() {
  close_quietly(fd_);
  close_quietly(stop_fd_);
  close_quietly(input_fd_);
}

bool PtyMaster::resize(PtySize size) {
  struct winsize ws {};
  ws.ws_col = size.cols;
  ws.ws_row = size.rows;
  return ::ioctl(fd_, TIOCSWINSZ, &ws) == 0;
}

PtyMaster::Queued PtyMaster::queue_input(std::string_view bytes) {
  {
    std::lock_guard lock(input_mutex_);
    if (stopped_) return Queued::stopped;
    const std::size_t held = input_.size() - input_offset_;
    if (bytes.size() > input_limit_ - std::min(held, input_limit_)) return Queued::full;
    input_.append(bytes);
  }
  raise_event(input_fd_);
  return Queued::queued;
}

std::size_t PtyMaster::queued_input() const {
  std::lock_guard lock(input_mutex_);
  return input_.size() - input_offset_;
}

bool PtyMaster::write_queued(std::size_t budget) {
  bool wrote = false;
  std::lock_guard lock(input_mutex_);
  while (budget > 0 && input_offset_ < input_.size()) {
    const std::size_t size = std::min(budget, input_.size() - input_offset_);
    const ssize_t n = ::write(fd_, input_.data() + input_offset_, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;  // full (EAGAIN), or the terminal is gone: the read reports that
    input_offset_ += static_cast<std::size_t>(n);
    budget -= static_cast<std::size_t>(n);
    wrote = true;
  }
  if (input_offset_ == input_.size()) {
    input_.clear();
    input_offset_ = 0;
  } else if (input_offset_ > kWriteBudget && input_offset_ * 2 > input_.size()) {
    input_.erase(0, input_offset_);
    input_offset_ = 0;
  }
  return wrote;
}

PtyIo PtyMaster::serve(std::span<char> out, std::optional<std::chrono::milliseconds> timeout) {
  using Clock = std::chrono::steady_clock;
  const std::optional<Clock::time_point> deadline =
      timeout ? std::optional(Clock::now() + *timeout) : std::nullopt;
  PtyIo io;
  for (;;) {
    const bool pending = queued_input() > 0;
    struct pollfd fds[3] = {{fd_, static_cast<short>(POLLIN | (pending ? POLLOUT : 0)), 0},
                            {stop_fd_, POLLIN, 0},
                            {input_fd_, POLLIN, 0}};
    int wait_ms = -1;
    if (deadline) {
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now());
      wait_ms = static_cast<int>(std::max<std::int64_t>(0, left.count()));
    }
    const int ready = ::poll(fds, 3, wait_ms);
    if (ready < 0) {
      if (errno == EINTR) continue;
      io.ended = true;
      return io;
    }
    if (fds[1].revents != 0) {
      io.ended = true;
      return io;
    }
    if (fds[2].revents != 0) lower_event(input_fd_);
    if ((fds[0].revents & POLLOUT) != 0 && write_queued(kWriteBudget)) io.wrote = true;
    // A hang-up or an error is ready too: the read reports it.
    if ((fds[0].revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
      // Input that went in is news to the reader (a command may start without a word of output).
      if (io.wrote) return io;
    } else {
      const ssize_t got = ::read(fd_, out.data(), out.size());
      if (got > 0) {
        io.read = static_cast<std::size_t>(got);
        return io;
      }
      if (!(got < 0 && (errno == EINTR || errno == EAGAIN))) {
        // 0, or EIO once the terminal side has no holder left: the end of the output.
        io.ended = true;
        return io;
      }
      if (io.wrote) return io;
    }
    if (deadline && Clock::now() >= *deadline) return io;
  }
}

std::optional<int> PtyMaster::foreground_group() const {
  pid_t group = 0;
  if (::ioctl(fd_, TIOCGPGRP, &group) != 0 || group <= 0) return std::nullopt;
  return static_cast<int>(group);
}

void PtyMaster::stop() {
  {
    std::lock_guard lock(input_mutex_);
    stopped_ = true;
    input_.clear();
    input_offset_ = 0;
  }
  raise_event(stop_fd_);
}

// ---- PtyChild

PtyChild::PtyChild(int pid, int pidfd) : pid_(pid), pidfd_(pidfd) {}

PtyChild::~PtyChild() { close_quietly(pidfd_); }

void PtyChild::kill() const {
  // Through the pidfd: once reaped it answers ESRCH instead of reaching another process.
  ::syscall(SYS_pidfd_send_signal, pidfd_, SIGKILL, nullptr, 0);
}

void PtyChild::end_session() {
  std::lock_guard reap(reap_mutex_);
  if (reaped_) return;
  // Unreaped, the shell keeps its pid from being anyone else's, so the session it leads is its own. Stopped,
  // it starts nothing more, and it stays alive to take in the orphans of what is ended below it.
  ::syscall(SYS_pidfd_send_signal, pidfd_, SIGSTOP, nullptr, 0);
  end_process_descendants(pid_);
  end_process_session(pid_);
  kill();
}

std::optional<int> PtyChild::wait() {
  std::lock_guard turn(wait_mutex_);
  {
    std::lock_guard reap(reap_mutex_);
    if (reaped_) return exit_code_;
  }
  siginfo_t info{};
  int rc;
  // Waited for without reaping, so that a session ended meanwhile is still the shell's.
  do {
    rc = ::waitid(P_PIDFD, static_cast<id_t>(pidfd_), &info, WEXITED | WNOWAIT);
  } while (rc < 0 && errno == EINTR);
  std::lock_guard reap(reap_mutex_);
  do {
    info = {};
    rc = ::waitid(P_PIDFD, static_cast<id_t>(pidfd_), &info, WEXITED);
  } while (rc < 0 && errno == EINTR);
  reaped_ = true;
  if (rc == 0) {
    if (info.si_code == CLD_EXITED)
      exit_code_ = info.si_status;
    else if (info.si_code == CLD_KILLED || info.si_code == CLD_DUMPED)
      exit_code_ = 128 + info.si_status;
  }
  return exit_code_;
}

// ---- spawning

std::expected<SpawnedShell, std::string> spawn_shell_on_pty(const ShellCommand& command) {
  // Everything the child touches is prepared here: between fork and exec only async-signal-safe calls run.
  support::process::Command described;
  described.env = command.env;
  std::vector<std::string> env_text = support::process::child_environment(described);
  std::vector<char*> envp;
  envp.reserve(env_text.size() + 1);
  for (auto& entry : env_text) envp.push_back(entry.data());
  envp.push_back(nullptr);
  std::string program = command.program;
  char* argv[] = {program.data(), nullptr};
  const std::string cwd = command.cwd;

  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return std::unexpected("pipe: " + system_text(errno));
  const int stop_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  const int input_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (stop_fd < 0 || input_fd < 0) {
    const int error = errno;
    close_quietly(report[0]);
    close_quietly(report[1]);
    close_quietly(stop_fd);
    close_quietly(input_fd);
    return std::unexpected("eventfd: " + system_text(error));
  }

  struct winsize ws {};
  ws.ws_col = command.size.cols;
  ws.ws_row = command.size.rows;
  int master = -1;
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, &ws);
  if (pid < 0) {
    const int error = errno;
    close_quietly(report[0]);
    close_quietly(report[1]);
    close_quietly(stop_fd);
    close_quietly(input_fd);
    return std::unexpected("forkpty: " + system_text(error));
  }
  if (pid == 0) {
    // The shell gets default signal handling and no descriptor beyond the terminal and the report pipe,
    // which closes when the shell starts. It is the subreaper of what it starts (kept across exec): a
    // program that leaves its session and whose parent ends is handed to the shell, not to the system, so
    // that the terminal's end still finds it.
    support::process::reset_signals_for_exec();
    ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
    ChildFailure failure;
    if (::chdir(cwd.c_str()) != 0) {
      failure = {1, errno};
    } else {
      ::syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC);
      environ = envp.data();
      ::execvp(argv[0], argv);
      failure = {2, errno};
    }
    const ssize_t ignored = ::write(report[1], &failure, sizeof failure);
    (void)ignored;
    ::_exit(127);
  }

  // Another thread may have forked between forkpty and here; its child closes what it does not own
  // before it runs anything (every spawner of this server does).
  ::fcntl(master, F_SETFD, FD_CLOEXEC);
  ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
  close_quietly(report[1]);
  ChildFailure failure;
  ssize_t got;
  do {
    got = ::read(report[0], &failure, sizeof failure);
  } while (got < 0 && errno == EINTR);
  close_quietly(report[0]);

  auto give_up = [&](std::string message) -> std::expected<SpawnedShell, std::string> {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    close_quietly(master);
    close_quietly(stop_fd);
    close_quietly(input_fd);
    return std::unexpected(std::move(message));
  };
  if (got == static_cast<ssize_t>(sizeof failure)) {
    if (failure.step == 1) return give_up("chdir " + cwd + ": " + system_text(failure.error));
    return give_up("exec " + command.program + ": " + system_text(failure.error));
  }

  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  if (pidfd < 0) {
    const int error = errno;
    ::kill(pid, SIGKILL);
    return give_up("pidfd_open: " + system_text(error));
  }
  SpawnedShell spawned;
  spawned.master = std::make_shared<PtyMaster>(master, stop_fd, input_fd);
  spawned.child = std::make_shared<PtyChild>(pid, pidfd);
  return spawned;
}

std::string choose_terminal_shell(std::optional<std::string_view> shell_variable) {
  if (shell_variable && support::process::is_valid_utf8(*shell_variable) && !support::is_blank(*shell_variable))
    return std::string(*shell_variable);
  std::error_code ec;
  if (std::filesystem::exists("/bin/bash", ec)) return "/bin/bash";
  if (std::filesystem::exists("/bin/sh", ec)) return "/bin/sh";
  return "sh";
}

}  // namespace kavri::server::terminal
