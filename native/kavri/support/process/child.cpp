/*
 * Starts programs with fork and exec and follows each until it has been reaped. spawn() prepares
 * the child's data before the fork, learns of a failed exec through a close-on-exec pipe, then
 * starts watch_exit() on the executor. The watcher shares an ExitState with the handles:
 * try_reap() records the status under its mutex and closes a channel, which wakes the coroutines
 * in Child::wait(). Group signals take the same mutex, so none is sent once the status is
 * recorded. Dropping the last handle sends SIGTERM, and escalate_after() follows up.
 */
#include "kavri/support/process/child.hpp"

#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <string_view>

#include "kavri/support/fd.hpp"
#include "kavri/support/process/internal/pipe_impl.hpp"

extern char** environ;

namespace kavri::support::process {

namespace asio = boost::asio;
using namespace boost::asio::experimental::awaitable_operators;

std::string SpawnError::message() const { return "spawn " + program + ": " + error.message(); }

std::string ExitStatus::to_string() const {
  if (code) return "exit code " + std::to_string(*code);
  if (signal) return "signal " + std::to_string(*signal);
  // Both are empty when try_reap() could not collect the child.
  return "unknown exit";
}

namespace {

// Gives the error back as a value instead of throwing, because a closed channel or a cancelled
// timer is an ordinary outcome here.
constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);

using ExitChannel = asio::experimental::concurrent_channel<void(boost::system::error_code)>;

using support::Fd;

std::error_code last_error() { return std::error_code(errno, std::system_category()); }

// A close-on-exec descriptor numbered 3 or above, so that placing the child's 0, 1 and 2 never overwrites
// another of its descriptors.
std::expected<Fd, std::error_code> above_std(int fd) {
  if (fd > STDERR_FILENO) return Fd(fd);
  const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 3);
  // Saved before close(), which may change errno. The original descriptor is closed whether or not
  // the copy succeeded.
  const std::error_code error = last_error();
  ::close(fd);
  if (moved < 0) return std::unexpected(error);
  return Fd(moved);
}

struct PipePair {
  Fd parent;
  Fd child;
};

// `child_reads`: the child's end is the reading one (its standard input).
std::expected<PipePair, std::error_code> make_pipe(bool child_reads) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::unexpected(last_error());
  // Both ends get an owner before either result is checked, so an early return closes whatever is
  // open.
  auto r = above_std(fds[0]);
  auto w = above_std(fds[1]);
  if (!r) return std::unexpected(r.error());
  if (!w) return std::unexpected(w.error());
  if (child_reads) return PipePair{std::move(*w), std::move(*r)};
  return PipePair{std::move(*r), std::move(*w)};
}

std::expected<Fd, std::error_code> open_null(bool for_reading) {
  const int fd = ::open("/dev/null", (for_reading ? O_RDONLY : O_WRONLY) | O_CLOEXEC);
  if (fd < 0) return std::unexpected(last_error());
  return above_std(fd);
}

// An entry without '=' is its own name: find() gives npos and substr() then takes the whole text.
std::string_view env_name(std::string_view entry) { return entry.substr(0, entry.find('=')); }

}  // namespace

std::vector<std::string> child_environment(const Command& command) {
  std::vector<std::string> env;
  for (char** p = environ; p && *p; ++p) {
    std::string_view entry(*p);
    bool removed = false;
    for (const auto& name : command.env_remove) removed = removed || env_name(entry) == name;
    if (!removed) env.emplace_back(entry);
  }
  // Runs after the removals, so a name in both lists ends up set: from A=1 and B=2, removing A and
  // setting A=3 gives B=2, A=3.
  for (const auto& [name, value] : command.env) {
    std::string entry = name + "=" + value;
    bool replaced = false;
    // Goes on after a match, so that a name occurring twice in the inherited environment leaves no
    // old value behind.
    for (auto& existing : env) {
      if (env_name(existing) == name) {
        existing = entry;
        replaced = true;
      }
    }
    if (!replaced) env.push_back(std::move(entry));
  }
  return env;
}

namespace {

// The file to exec: a path is used as it is (made absolute, since the child changes folder first); a bare
// name is looked up on the search path.
std::expected<std::string, std::error_code> resolve_program(const Command& command,
                                                            const std::vector<std::string>& env) {
  const std::string program = command.program.string();
  if (program.empty()) return std::unexpected(std::make_error_code(std::errc::no_such_file_or_directory));
  if (program.find('/') != std::string::npos) {
    std::error_code ec;
    auto absolute = std::filesystem::absolute(command.program, ec);
    if (ec) return std::unexpected(ec);
    return absolute.string();
  }
  // Used only when the child's environment has no PATH. The view may point into `env`, which must
  // stay unchanged during the search.
  std::string_view search = "/usr/local/bin:/usr/bin:/bin";
  for (const auto& entry : env)
    if (env_name(entry) == "PATH") search = std::string_view(entry).substr(5);
  std::error_code found_error = std::make_error_code(std::errc::no_such_file_or_directory);
  while (true) {
    const std::size_t colon = search.find(':');
    std::string_view dir = search.substr(0, colon);
    std::string candidate = std::string(dir.empty() ? "." : dir) + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0) {
      std::error_code ec;
      // access() with X_OK also succeeds for a folder that may be entered, so folders are ruled
      // out separately.
      if (!std::filesystem::is_directory(candidate, ec)) return candidate;
    } else if (errno == EACCES) {
      // Remembered while the search goes on: a later folder may still have a usable file, and if
      // none does, "permission denied" tells more than "not found".
      found_error = std::make_error_code(std::errc::permission_denied);
    }
    if (colon == std::string_view::npos) break;
    search.remove_prefix(colon + 1);
  }
  return std::unexpected(found_error);
}

// Writing to a child whose input has closed must fail with EPIPE, not end the server.
void ignore_sigpipe_once() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction current {};
    // Only the default action is replaced; a handler the process has already installed stays.
    if (::sigaction(SIGPIPE, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
      struct sigaction ignore {};
      ignore.sa_handler = SIG_IGN;
      sigemptyset(&ignore.sa_mask);
      ::sigaction(SIGPIPE, &ignore, nullptr);
    }
  });
}

ExitStatus decode(int wait_status) {
  ExitStatus status;
  // try_reap() does not ask for stopped children, so a child that did not exit normally was ended
  // by a signal.
  if (WIFEXITED(wait_status)) status.code = WEXITSTATUS(wait_status);
  else status.signal = WTERMSIG(wait_status);
  return status;
}

// What the exit watcher shares with the handles.
struct ExitState {
  ExitState(asio::any_io_executor ex, pid_t p) : executor(ex), pid(p), exited(ex, 0) {}
  asio::any_io_executor executor;
  const pid_t pid;
  std::mutex mutex;
  std::optional<ExitStatus> status;  // set when the leader has been reaped
  std::uint64_t peak_resident_bytes = 0;  // the leader's, known once reaped
  ExitChannel exited;                // closed once `status` is set: wakes every waiter

  // Reaps the leader if it has ended; true once it has been.
  bool try_reap() {
    // Held across wait4 and the recording of its result, so that signal_group() never runs between
    // the moment the pid is freed and the moment `status` says so.
    std::lock_guard lock(mutex);
    if (status) return true;
    // wait4 rather than waitid: it also reports the leader's peak resident memory.
    int wait_status = 0;
    struct rusage usage {};
    pid_t rc;
    do {
      rc = ::wait4(pid, &wait_status, WNOHANG, &usage);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0) {
      status = ExitStatus{};  // nobody can collect it any more (ECHILD): count it as ended, code unknown
    } else if (rc == 0) {
      return false;
    } else {
      status = decode(wait_status);
      peak_resident_bytes = static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;  // reported in KiB
    }
    // Comes after `status` is set, as a woken waiter looks there for its answer. The close happens
    // once, because later calls return at the top.
    exited.close();
    return true;
  }

  bool signal_group(int sig) {
    std::lock_guard lock(mutex);
    // With no status recorded, the leader is at most a zombie, so its pid cannot have been given
    // to another process.
    if (status) return false;
    ::kill(-pid, sig);
    // Says that the leader had not been collected, not that the signal was delivered: kill()'s
    // result is not looked at.
    return true;
  }
};

asio::awaitable<void> watch_exit(std::shared_ptr<ExitState> state, int pidfd) {
  if (pidfd >= 0) {
    // Takes ownership of the pidfd and closes it when this block is left.
    asio::posix::stream_descriptor watcher(state->executor, pidfd);
    // Tries before the first wait, which also covers a child that ended before the watcher
    // started. A pidfd turns readable when its process ends.
    while (!state->try_reap()) {
      auto [ec] = co_await watcher.async_wait(asio::posix::descriptor_base::wait_read, kTuple);
      if (ec == asio::error::operation_aborted) co_return;  // the runtime is shutting down
      if (ec) break;
    }
    // Reached when the child was reaped or when waiting on the pidfd failed; in the second case
    // the polling below takes over.
    if (state->try_reap()) co_return;
  }
  // Without a pidfd: look every 50 ms.
  asio::steady_timer timer(state->executor);
  while (!state->try_reap()) {
    timer.expires_after(std::chrono::milliseconds(50));
    auto [ec] = co_await timer.async_wait(kTuple);
    if (ec == asio::error::operation_aborted) co_return;
  }
}

// SIGKILL for the group unless the leader exits within the grace period.
asio::awaitable<void> escalate_after(std::shared_ptr<ExitState> state, std::chrono::milliseconds grace) {
  asio::steady_timer timer(state->executor, grace);
  // The first to finish cancels the other. Index 0 is the timer, so the grace period ran out; the
  // channel finishing first means that the leader has been reaped and no SIGKILL is due.
  auto done = co_await (timer.async_wait(kTuple) || state->exited.async_receive(kTuple));
  if (done.index() == 0 && std::get<0>(std::get<0>(done)) != asio::error::operation_aborted) state->signal_group(SIGKILL);
}

}  // namespace

struct Child::Impl {
  // Shared with the watcher and the escalation, which keep it alive after the handles are gone;
  // the exit is therefore still collected.
  std::shared_ptr<ExitState> state;
  std::chrono::milliseconds kill_grace{2000};
  std::mutex streams_mutex;
  std::optional<PipeWriter> stdin_pipe;
  std::optional<PipeReader> stdout_pipe;
  std::optional<PipeReader> stderr_pipe;

  ~Impl() {
    // The last handle is gone: a child still running takes its group with it.
    if (state && state->signal_group(SIGTERM)) {
      // Holds its own reference to the state, since this Impl is destroyed long before the grace
      // period is over.
      auto escalation = escalate_after(state, kill_grace);
      asio::co_spawn(state->executor, std::move(escalation), asio::detached);
    }
  }
};

int Child::pid() const { return impl_ ? impl_->state->pid : -1; }

std::optional<PipeWriter> Child::take_stdin() {
  if (!impl_) return std::nullopt;
  // Copies of a Child share one Impl, so two of them may ask for the same stream at once; the
  // exchange gives it to one and leaves nothing for the other.
  std::lock_guard lock(impl_->streams_mutex);
  return std::exchange(impl_->stdin_pipe, std::nullopt);
}
std::optional<PipeReader> Child::take_stdout() {
  if (!impl_) return std::nullopt;
  std::lock_guard lock(impl_->streams_mutex);
  return std::exchange(impl_->stdout_pipe, std::nullopt);
}
std::optional<PipeReader> Child::take_stderr() {
  if (!impl_) return std::nullopt;
  std::lock_guard lock(impl_->streams_mutex);
  return std::exchange(impl_->stderr_pipe, std::nullopt);
}

asio::awaitable<ExitStatus> Child::wait() const {
  // Needs a handle filled by spawn(): `impl_` is not checked here. The local copy keeps the state
  // alive should the handle go away during the wait.
  std::shared_ptr<ExitState> state = impl_->state;
  for (;;) {
    {
      std::lock_guard lock(state->mutex);
      if (state->status) co_return *state->status;
    }
    // Nothing is sent on this channel, so the receive ends by its closing or by cancellation. If
    // the exit is recorded just after the check above, the channel is already closed and the
    // receive ends at once, so no wakeup is lost.
    auto [ec] = co_await state->exited.async_receive(kTuple);
    if (ec == asio::error::operation_aborted) throw boost::system::system_error(ec);
  }
}

std::optional<ExitStatus> Child::try_wait() const {
  if (!impl_) return std::nullopt;
  std::lock_guard lock(impl_->state->mutex);
  return impl_->state->status;
}

std::uint64_t Child::peak_resident_bytes() const {
  if (!impl_) return 0;
  std::lock_guard lock(impl_->state->mutex);
  return impl_->state->peak_resident_bytes;
}

bool Child::signal_group(int sig) const { return impl_ && impl_->state->signal_group(sig); }
bool Child::terminate() const { return signal_group(SIGTERM); }
bool Child::kill() const { return signal_group(SIGKILL); }

void reset_signals_for_exec() {
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  struct sigaction defaults {};
  defaults.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig)
    if (sig != SIGKILL && sig != SIGSTOP) ::sigaction(sig, &defaults, nullptr);
}

std::expected<Child, SpawnError> spawn(asio::any_io_executor executor, const Command& command) {
  const std::string shown = command.program.string();
  auto failed = [&](std::error_code ec) { return std::unexpected(SpawnError{shown, ec}); };
  ignore_sigpipe_once();

  const std::vector<std::string> env = child_environment(command);
  auto path = resolve_program(command, env);
  if (!path) return failed(path.error());

  // Everything the child touches is prepared here: between fork and exec only async-signal-safe calls run.
  std::vector<std::string> argv_text;
  // argv[0] is the program as given, while execve gets the resolved path.
  argv_text.reserve(command.args.size() + 1);
  argv_text.push_back(shown);
  for (const auto& arg : command.args) argv_text.push_back(arg);
  std::vector<char*> argv;
  // These pointers lead into the strings of `argv_text`, which must not grow or change from here
  // on: a reallocation would move short strings and leave the pointers dangling.
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<std::string> env_text = env;
  std::vector<char*> envp;
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string cwd = command.cwd ? command.cwd->string() : std::string();
  const bool change_dir = command.cwd.has_value();

  // A piped stream fills both ends, a null one only `child`, and an inherited one neither.
  struct Stream {
    Fd parent;
    Fd child;
    bool inherit = false;
  };
  auto make_stream = [&](Stdio mode, bool child_reads) -> std::expected<Stream, std::error_code> {
    Stream s;
    if (mode == Stdio::inherit) {
      s.inherit = true;
    } else if (mode == Stdio::null) {
      auto fd = open_null(child_reads);
      if (!fd) return std::unexpected(fd.error());
      s.child = std::move(*fd);
    } else {
      auto pair = make_pipe(child_reads);
      if (!pair) return std::unexpected(pair.error());
      s.parent = std::move(pair->parent);
      s.child = std::move(pair->child);
    }
    return s;
  };
  auto in = make_stream(command.stdin_mode, true);
  if (!in) return failed(in.error());
  auto out = make_stream(command.stdout_mode, false);
  if (!out) return failed(out.error());
  auto err = make_stream(command.stderr_mode, false);
  if (!err) return failed(err.error());

  // Carries the child's errno back. Its write end closes by itself when execve succeeds, so end of
  // file means that the program started, and a whole int means that a step before it failed.
  int report[2];
  if (::pipe2(report, O_CLOEXEC) != 0) return failed(last_error());
  Fd report_read(report[0]);
  Fd report_write(report[1]);

  // The limits as the child sets them: never above the hard limit this process has.
  struct Limit {
    int resource;
    struct rlimit value;
  };
  // Room for exactly the two add_limit calls below; a further limit needs a larger array.
  Limit limits[2];
  int limit_count = 0;
  auto add_limit = [&](int resource, std::optional<std::uint64_t> wanted) {
    if (!wanted) return;
    struct rlimit current {};
    if (::getrlimit(resource, &current) != 0) return;
    rlim_t value = static_cast<rlim_t>(*wanted);
    // An unprivileged process may not raise its hard limit, so a larger wish would make setrlimit
    // fail and with it the spawn.
    if (current.rlim_max != RLIM_INFINITY && value > current.rlim_max) value = current.rlim_max;
    // The processor limit's hard value is a second above its soft one: at the soft limit the child gets
    // SIGXCPU, which tells a caller why it ended; with both equal the kernel sends SIGKILL instead.
    rlim_t hard = value;
    // A wish for 5 seconds with no inherited limit gives soft 5 and hard 6. A wish for 10 under an
    // inherited hard limit of 8 gives 8 for both, as there is no room above.
    if (resource == RLIMIT_CPU && (current.rlim_max == RLIM_INFINITY || value < current.rlim_max)) hard = value + 1;
    limits[limit_count++] = Limit{resource, {value, hard}};
  };
  add_limit(RLIMIT_AS, command.address_space_limit);
  add_limit(RLIMIT_CPU, command.cpu_seconds_limit);

  const bool set_mask = command.file_mode_mask.has_value();
  const mode_t mask = static_cast<mode_t>(command.file_mode_mask.value_or(0) & 0777u);
  const pid_t parent = ::getpid();
  // Plain numbers worked out before the fork; -1 leaves the child's stream as inherited.
  const int child_fds[3] = {in->inherit ? -1 : in->child.get(), out->inherit ? -1 : out->child.get(),
                            err->inherit ? -1 : err->child.get()};
  const pid_t pid = ::fork();
  if (pid < 0) return failed(last_error());
  if (pid == 0) {
    // The child: async-signal-safe calls only.
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);  // the server died before the line above took effect
    reset_signals_for_exec();
    int error = 0;
    // dup2 clears close-on-exec on the copy, so 0, 1 and 2 survive the exec while the originals,
    // numbered 3 or above, close. The first error stops the later steps that can fail.
    for (int target = 0; target < 3 && error == 0; ++target)
      if (child_fds[target] >= 0 && ::dup2(child_fds[target], target) < 0) error = errno;
    if (error == 0 && change_dir && ::chdir(cwd.c_str()) != 0) error = errno;
    if (set_mask) ::umask(mask);
    for (int i = 0; i < limit_count && error == 0; ++i)
      if (::setrlimit(limits[i].resource, &limits[i].value) != 0) error = errno;
    // Descriptors from 3 up are marked close-on-exec rather than closed, because the report pipe
    // is still needed if execve fails.
    if (error == 0) {
      ::syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC);
      ::execve(path->c_str(), argv.data(), envp.data());
      // Reached only on failure, as a successful execve does not return.
      error = errno;
    }
    ssize_t ignored = ::write(report_write.get(), &error, sizeof error);
    (void)ignored;
    ::_exit(127);
  }

  ::setpgid(pid, pid);  // also here, so that the group exists before anybody signals it
  // Must come before the read below: while this process holds a write end, the pipe never reports
  // end of file.
  report_write.reset();
  // The child has its own copies. Keeping the output ends open here would stop the readers from
  // ever seeing end of file.
  in->child.reset();
  out->child.reset();
  err->child.reset();

  int child_error = 0;
  ssize_t got;
  do {
    got = ::read(report_read.get(), &child_error, sizeof child_error);
  } while (got < 0 && errno == EINTR);
  if (got == static_cast<ssize_t>(sizeof child_error)) {
    int status = 0;
    // Collected here because no watcher has been started yet; otherwise the failed child would
    // stay a zombie.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return failed(std::error_code(child_error, std::system_category()));
  }

  auto impl = std::make_shared<Child::Impl>();
  impl->state = std::make_shared<ExitState>(executor, pid);
  impl->kill_grace = command.kill_grace;
  // Only piped streams have a parent end. release() gives the descriptor up to the pipe object, so
  // the Stream does not close it as well.
  if (in->parent.get() >= 0)
    impl->stdin_pipe.emplace(std::make_unique<PipeWriter::Impl>(executor, in->parent.release()));
  if (out->parent.get() >= 0)
    impl->stdout_pipe.emplace(std::make_unique<PipeReader::Impl>(executor, out->parent.release()));
  if (err->parent.get() >= 0)
    impl->stderr_pipe.emplace(std::make_unique<PipeReader::Impl>(executor, err->parent.release()));

  // The pid is still this child's even if it has already ended, since nothing has reaped it. On a
  // kernel without this call the result is -1, and watch_exit() polls instead.
  const int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
  auto watcher = watch_exit(impl->state, pidfd);
  asio::co_spawn(executor, std::move(watcher), asio::detached);

  Child child;
  child.impl_ = std::move(impl);
  return child;
}

}  // namespace kavri::support::process
