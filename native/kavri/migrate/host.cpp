/*
 * Retires the earlier server's user unit through `systemctl`, asks the kernel whether a process
 * still lives, and recognises the earlier launcher from a unit's text or from the install tree.
 * The gate at the end ties the first two together, but reaches them only through LegacyHost and
 * GateClock, so it can run on a scripted host and clock. Failures travel back as values, which the
 * gate turns into MigrateError.
 */
#include "kavri/migrate/host.hpp"

#include <cerrno>
#include <cstring>
#include <thread>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include "kavri/migrate/layout.hpp"
#include "kavri/support/unicode.hpp"

extern char** environ;

namespace kavri::migrate {

namespace fs = std::filesystem;

namespace {

// Runs `systemctl` with these arguments and waits for it: its exit code, or the reason it did not run.
std::expected<int, std::string> run_systemctl(const std::vector<std::string>& args) {
  // The spawn call takes mutable pointers, so they point into `program` and `owned`; both must
  // stay unchanged until it returns.
  std::vector<char*> argv;
  std::string program = "systemctl";
  argv.push_back(program.data());
  std::vector<std::string> owned = args;
  for (auto& a : owned) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // posix_spawnp returns the error number itself, so errno is not read here.
  if (int rc = ::posix_spawnp(&pid, "systemctl", nullptr, nullptr, argv.data(), environ); rc != 0)
    return std::unexpected(std::error_code(rc, std::generic_category()).message());
  int status = 0;
  // A signal caught by this process can interrupt the wait; giving up then would leave the child
  // unreaped.
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::unexpected(std::error_code(errno, std::generic_category()).message());
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // A child ended by a signal is given the shell's number: SIGKILL (9) becomes 137.
  return 128 + WTERMSIG(status);
}

class SteadyGateClock final : public GateClock {
 public:
  Instant now() override { return std::chrono::steady_clock::now(); }
  void sleep_for(std::chrono::milliseconds d) override { std::this_thread::sleep_for(d); }
};

}  // namespace

GateClock& steady_gate_clock() {
  static SteadyGateClock clock;
  return clock;
}

std::expected<void, std::string> SystemLegacyHost::decommission_unit(const fs::path& unit) {
  const auto name_path = unit.filename();
  const std::string name = name_path.native();
  // A path ending in a slash has an empty file name, and a name altered by the UTF-8 conversion
  // could not be passed on or shown faithfully. Both are refused before anything is stopped.
  if (name.empty() || lossy_utf8(name) != name) return std::unexpected(std::string("bad unit path"));
  // The file is deleted only after both commands exit with 0, so a failure here leaves it in
  // place.
  for (const char* action : {"stop", "disable"}) {
    auto code = run_systemctl({"--user", action, name});
    if (!code) return std::unexpected(std::move(code).error());
    if (*code != 0) return std::unexpected("systemctl --user " + std::string(action) + " " + name +
                             " failed with exit code: " + std::to_string(*code));
  }
  std::error_code ec;
  // remove gives false without an error when the file was not there; that counts as a failure too
  // and needs a code for its text.
  if (!fs::remove(unit, ec)) {
    if (!ec) ec = std::make_error_code(std::errc::no_such_file_or_directory);
    return std::unexpected(ec.message());
  }
  (void)run_systemctl({"--user", "daemon-reload"});
  // The result of the reload is dropped: the unit is already stopped, disabled and deleted.
  return {};
}

bool SystemLegacyHost::is_process_alive(std::uint32_t pid) {
  // Pid 0 and values past pid_t would address process groups or nothing: no check can be made.
  if (pid == 0 || pid > static_cast<std::uint32_t>(INT32_MAX)) return true;
  if (::kill(static_cast<pid_t>(pid), 0) == 0) return true;
  // Other errors, such as EPERM for a process of another user, still mean it may exist.
  return errno != ESRCH;
}

bool unit_starts_js_launcher(std::string_view text) {
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = support::trim_unicode_white_space(line);
    // The key must match exactly, with no blank before `=`; the markers may stand anywhere after
    // it.
    if (line.starts_with("ExecStart=")) {
      auto rest = line.substr(10);
      for (std::string_view marker : {"service-launcher", "/runtime/", "\\runtime\\", " service run"})
        if (rest.find(marker) != std::string_view::npos) return true;
    }
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return false;
}

bool is_js_launcher_tree(const fs::path& root, const std::vector<std::string>& version_names) {
  if (legacy_runtime_present(root)) return true;
  for (const auto& v : version_names) {
    std::error_code ec;
    // With the error code passed, a directory that cannot be examined counts as absent instead of
    // throwing.
    if (fs::is_directory(legacy_runtime_dir(root) / "versions" / v / "node_modules" / "kavricode", ec)) return true;
  }
  return false;
}

MigrateResult<void> ensure_legacy_server_stopped(const GateInput& in, LegacyHost& host, GateClock& clock) {
  if (in.keep_legacy_install || !in.legacy_running) return {};
  // Without both the flag and a unit there is no wait, and the check at the end decides at once.
  if (in.stop_service && in.systemd_unit) {
    if (auto done = host.decommission_unit(*in.systemd_unit); !done)
      return std::unexpected(MigrateError(DecommissionFailed{done.error()}));
    const auto deadline = clock.now() + kStopWait;
    // The deadline is tested before each question, so a process that never ends costs 80 sleeps of
    // 250 ms. Running out of time is no error here; the check below reports it.
    while (clock.now() < deadline && in.legacy_pid) {
      if (!host.is_process_alive(*in.legacy_pid)) break;
      clock.sleep_for(kStopPoll);
    }
  }
  if (in.legacy_pid && host.is_process_alive(*in.legacy_pid))
    return std::unexpected(MigrateError(LegacyServerRunning{*in.legacy_pid}));
  return {};
}

}  // namespace kavri::migrate
