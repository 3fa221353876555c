#include "kavri/server/terminal/shell_processes.hpp"

#include <fcntl.h>
#include <signal.h>

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kavri/server/terminal/proc_entries.hpp"
#include "kavri/support/fd.hpp"

namespace kavri::server::terminal {

namespace {

constexpr int kSessionRounds = 4;
// A process that forks while its tree is ended leaves a child for the next round: a fork loop takes a few.
constexpr int kDescendantRounds = 16;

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

void end_process_descendants(int pid, const std::filesystem::path& proc_root) {
  if (pid <= 1) return;
  support::Fd root(::open(proc_root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (root.get() < 0) return;
  for (int round = 0; round < kDescendantRounds; ++round) {
    std::unordered_map<std::uint32_t, std::vector<std::uint32_t>> children;
    std::unordered_map<std::uint32_t, bool> runs;
    for_each_process_stat(root.get(), [&](std::uint32_t each, std::string_view text) {
      const auto stat = parse_stat_fields(text);
      if (!stat) return;
      children[stat->parent_pid].push_back(each);
      runs[each] = running(*stat);
    });
    // The tree below `pid`, walked with a list of its own: a deep chain of processes needs no deep stack.
    std::vector<std::uint32_t> below;
    for (std::vector<std::uint32_t> next{static_cast<std::uint32_t>(pid)}; !next.empty();) {
      const std::uint32_t parent = next.back();
      next.pop_back();
      for (const std::uint32_t child : children[parent]) {
        below.push_back(child);
        next.push_back(child);
      }
    }
    bool killed = false;
    for (const std::uint32_t each : below) {
      if (!runs[each]) continue;
      // Its children, orphaned, are handed to the shell, and the next round finds them there.
      ::kill(static_cast<pid_t>(each), SIGKILL);
      killed = true;
    }
    if (!killed) return;
  }
}

bool shell_has_foreground_child(int shell_pid, std::optional<int> foreground_group) {
  return foreground_group && shell_pid > 0 && *foreground_group != shell_pid;
}

}  // namespace kavri::server::terminal
