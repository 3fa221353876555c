/*
 * Runs a program with `--version`, collects what it prints through a pipe under one deadline, and
 * picks a word from it as the version. The cache stands in front of the run: the first caller for
 * a program file starts it, and later ones take the result from a shared future. It keeps the
 * whole output, not the word, so both word choices share one run. A run that failed or timed out
 * is remembered too, until the file's modification time changes.
 */
#include "kavri/server/config/version_probe.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <future>
#include <thread>
#include <vector>

#include "kavri/support/unicode.hpp"

extern char** environ;

namespace kavri::server::config {
namespace {

using Clock = std::chrono::steady_clock;

// More than any version banner; the rest is read and dropped so that the program never blocks on a full pipe.
constexpr std::size_t kMaxOutput = 64 * 1024;

// Sole owner of one descriptor, closed on every return path. reset() leaves -1 behind, so that the
// destructor does not close a number the system may have handed out again since.
class ProbeFd {
 public:
  explicit ProbeFd(int fd = -1) : fd_(fd) {}
  ProbeFd(const ProbeFd&) = delete;
  ProbeFd& operator=(const ProbeFd&) = delete;
  ~ProbeFd() { reset(); }
  int get() const { return fd_; }
  void reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
};

class SpawnSetup {
 public:
  SpawnSetup() {
    ok_ = posix_spawn_file_actions_init(&actions_) == 0;
    // The init call stands left of `&&` so that it runs whatever the first one returned.
    ok_ = posix_spawnattr_init(&attr_) == 0 && ok_;
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attr_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  bool ok() const { return ok_; }
  posix_spawn_file_actions_t actions_{};
  posix_spawnattr_t attr_{};

 private:
  bool ok_ = false;
};

// Kills the program's whole process group and reaps the program.
void kill_and_reap(pid_t pid) {
  ::kill(-pid, SIGKILL);
  // The negative pid above addresses the process group, whose id equals the program's pid because
  // it was spawned with group 0. The wait then keeps the killed program from staying a zombie.
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

// Waits for the program to exit until `deadline`; false when it has not.
bool reap_by(pid_t pid, Clock::time_point deadline) {
  int status = 0;
  while (true) {
    // waitpid has no timeout of its own, so it is polled without blocking. It comes before the
    // deadline check, so a program that has already exited counts as finished even when the time
    // is up.
    const pid_t got = ::waitpid(pid, &status, WNOHANG);
    if (got == pid) return true;
    if (got < 0 && errno != EINTR) return true;  // nothing left to wait for
    if (Clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

// Decodes one UTF-8 sequence at `i`; false for bytes that are not UTF-8 (overlong forms, surrogates and
// values above U+10FFFF included).
bool next_code_point(std::string_view s, std::size_t& i, char32_t& out) {
  // Needs `i` inside `s`. On failure neither `i` nor `out` has changed.
  const auto b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    out = b0;
    ++i;
    return true;
  }
  std::size_t len = 0;
  char32_t cp = 0;
  char32_t min = 0;
  // The lead byte gives the length and the top bits; `min` is the smallest value that needs that
  // length. C2 A0 starts with cp 2 and becomes (2 << 6) | 0x20 = 0xA0, which passes. C0 80 gives
  // 0, below 0x80, and is refused as overlong.
  if ((b0 & 0xE0) == 0xC0) len = 2, cp = b0 & 0x1F, min = 0x80;
  else if ((b0 & 0xF0) == 0xE0) len = 3, cp = b0 & 0x0F, min = 0x800;
  else if ((b0 & 0xF8) == 0xF0) len = 4, cp = b0 & 0x07, min = 0x10000;
  else return false;
  if (i + len > s.size()) return false;
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) return false;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
  out = cp;
  i += len;
  return true;
}

}  // namespace

std::optional<std::string> run_version_command(const std::filesystem::path& program, std::chrono::milliseconds limit) {
  // Fixed once, so that reading the output and waiting for the exit share a single time budget.
  const Clock::time_point deadline = Clock::now() + limit;
  int fds[2];
  // Close-on-exec keeps both ends out of programs that other threads start meanwhile; a stray copy
  // of the write end would hold back the end of file. The copy that dup2 makes as standard output
  // stays open in the program.
  if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
  ProbeFd read_end(fds[0]);
  ProbeFd write_end(fds[1]);

  SpawnSetup setup;
  if (!setup.ok()) return std::nullopt;
  auto& actions = setup.actions_;
  auto& attr = setup.attr_;
  if (posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0) != 0 ||
      posix_spawn_file_actions_adddup2(&actions, write_end.get(), STDOUT_FILENO) != 0 ||
      posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0) != 0 ||
      // The server's sockets and files stay with the server: a probe that outlives a stop must not keep
      // its port open.
      posix_spawn_file_actions_addclosefrom_np(&actions, 3) != 0)
    return std::nullopt;
  // Its own process group, so that a timeout also reaches whatever a wrapper script started; default
  // signal handling and an empty mask whatever this process set up for its own threads.
  sigset_t empty;
  sigset_t defaults;
  sigemptyset(&empty);
  sigemptyset(&defaults);
  for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD}) sigaddset(&defaults, sig);
  if (posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) != 0 ||
      posix_spawnattr_setpgroup(&attr, 0) != 0 || posix_spawnattr_setsigmask(&attr, &empty) != 0 ||
      posix_spawnattr_setsigdefault(&attr, &defaults) != 0)
    return std::nullopt;

  const std::string path = program.string();
  std::string flag = "--version";
  char* argv[] = {const_cast<char*>(path.c_str()), flag.data(), nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, path.c_str(), &actions, &attr, argv, environ) != 0) return std::nullopt;
  // While this process held a write end, read would never report the end of file and every run
  // would last until the deadline.
  write_end.reset();

  std::string output;
  char buffer[4096];
  while (true) {
    // The cast drops fractions, so less than a millisecond counts as time up. Leaving at 0 or
    // below also matters because a negative timeout would make poll wait forever.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      kill_and_reap(pid);
      return std::nullopt;
    }
    pollfd p{read_end.get(), POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left));
    if (ready < 0) {
      if (errno == EINTR) continue;
      kill_and_reap(pid);
      return std::nullopt;
    }
    if (ready == 0) continue;  // the deadline is checked at the top
    const ssize_t n = ::read(read_end.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      kill_and_reap(pid);
      return std::nullopt;
    }
    if (n == 0) break;  // every writer closed its end
    // With 64000 bytes held, a read of 4096 adds just 1536; from then on the loop drains without
    // storing.
    if (output.size() < kMaxOutput) output.append(buffer, std::min<std::size_t>(n, kMaxOutput - output.size()));
  }
  // End of file does not mean exit: a program can close its standard output and run on.
  if (!reap_by(pid, deadline)) {
    kill_and_reap(pid);
    return std::nullopt;
  }
  return output;
}

std::optional<std::string> pick_version_word(std::string_view output, VersionWord which) {
  std::optional<std::string> first;
  std::string_view last;
  std::size_t i = 0;
  // npos means that the scan is between words.
  std::size_t word_start = std::string_view::npos;
  auto close_word = [&](std::size_t end) {
    if (word_start == std::string_view::npos) return;
    std::string_view word = output.substr(word_start, end - word_start);
    if (!first) first = std::string(word);
    last = word;
    word_start = std::string_view::npos;
  };
  while (i < output.size()) {
    // Decoding moves `i` past the character, but a word ends where the white space begins. In
    // "codex-cli 0.98.0\n" the words are bytes 0 to 9 and 10 to 16, ends excluded. The scan goes
    // on after the first word, so a bad byte anywhere rejects the whole output.
    const std::size_t at = i;
    char32_t cp = 0;
    if (!next_code_point(output, i, cp)) return std::nullopt;
    if (support::is_unicode_white_space(cp)) close_word(at);
    else if (word_start == std::string_view::npos) word_start = at;
  }
  // Closes a word that runs up to the end of the output; does nothing after trailing white space.
  close_word(output.size());
  if (!first) return std::nullopt;
  return which == VersionWord::First ? first : std::optional<std::string>(std::string(last));
}

bool is_valid_utf8(std::string_view text) {
  std::size_t i = 0;
  char32_t cp = 0;
  while (i < text.size())
    if (!next_code_point(text, i, cp)) return false;
  return true;
}

struct VersionProbeCache::Entry {
  std::filesystem::file_time_type modified;
  std::shared_future<std::optional<std::string>> output;
};

std::optional<std::string> VersionProbeCache::output_of(const std::filesystem::path& program) {
  std::error_code ec;
  const auto modified = std::filesystem::last_write_time(program, ec);
  if (ec) return std::nullopt;  // gone since it was found: nothing to run

  std::promise<std::optional<std::string>> promise;
  std::shared_future<std::optional<std::string>> waiting;
  {
    std::lock_guard lock(mutex_);
    auto& entry = entries_[program];
    // Compared for equality, so a file replaced by one with an older time is run again too.
    if (entry && entry->modified == modified) {
      waiting = entry->output;
    } else {
      // The entry goes in before the run, which is how later callers find something to wait for.
      // Callers still waiting on a replaced entry hold their own copy of its future.
      entry = std::make_shared<Entry>(Entry{modified, promise.get_future().share()});
      ++runs_;
    }
  }
  // Valid only if another caller's entry was found. Waiting and running both happen outside the
  // lock, so a slow program does not hold up probes of others.
  if (waiting.valid()) return waiting.get();

  std::optional<std::string> output;
  try {
    output = run_version_command(program, limit_);
  } catch (...) {
    output.reset();  // an allocation failure gives no version rather than a failed document
  }
  // Callers may already be blocked on this future; leaving without a value would make their get()
  // throw, hence the catch above.
  promise.set_value(output);
  return output;
}

std::optional<std::string> VersionProbeCache::probe(const std::filesystem::path& program, VersionWord which) {
  auto output = output_of(program);
  if (!output) return std::nullopt;
  return pick_version_word(*output, which);
}

std::size_t VersionProbeCache::runs() const {
  std::lock_guard lock(mutex_);
  return runs_;
}

VersionProbeCache& shared_version_probes() {
  static VersionProbeCache cache;
  return cache;
}

std::optional<std::string> probe_claude_version(const std::filesystem::path& program, VersionProbeCache& probes) {
  return probes.probe(program, VersionWord::First);
}

std::optional<std::string> probe_codex_version(const std::filesystem::path& program, VersionProbeCache& probes) {
  return probes.probe(program, VersionWord::Last);
}

}  // namespace kavri::server::config
