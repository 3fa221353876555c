#include "kavri/server/terminal/shell_processes.hpp"

#include <fcntl.h>
#include <signal.h>

#include <algorithm>
#include <string_view>
#include <vector>

#include "kavri/server/terminal/proc_entries.hpp"
#include "kavri/support/fd.hpp"

namespace kavri::server::terminal {

namespace {

constexpr int kSessionRounds = 4;

bool running(const ProcessStat& stat) { return stat.state != 'Z' && stat.state != 'X'; }

}  // namespace

void end_process_session(int session_id, const std::filesystem::path& proc_root) {
  if (session_id <= 1) return;
  support::Fd root(::open(proc_root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (root.get() < 0) return;
  const auto sid = static_cast<std::uint32_t>(session_id);
  // A member that starts a new process group between the listing and the kill is met by the next round.
  for (int round = 0; round < kSessionRounds; ++round) {
    std::vector<std::uint32_t> groups;
    for_each_process_stat(root.get(), [&](std::uint32_t, std::string_view text) {
      const auto stat = parse_stat_fields(text);
      if (!stat || stat->session != sid || !running(*stat) || stat->group <= 1) return;
      if (std::ranges::find(groups, stat->group) == groups.end()) groups.push_back(stat->group);
    });
    if (groups.empty()) return;
    // A group of the session belongs to it for as long as one of its members lives.
    for (std::uint32_t group : groups) ::kill(-static_cast<pid_t>(group), SIGKILL);
  }
}

bool shell_has_foreground_child(int shell_pid, std::optional<int> foreground_group) {
  return foreground_group && shell_pid > 0 && *foreground_group != shell_pid;
}

}  // namespace kavri::server::terminal
