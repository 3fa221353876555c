// Reading the process entries of a /proc root (or a folder laid out like it, for tests): small files read
// whole through one descriptor, and the "stat" line of every numbered entry.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kavri::server::terminal {

// A whole small file below `dir_fd`; nothing when it cannot be opened or read.
std::optional<std::string> read_proc_file(int dir_fd, const char* name);

// Calls `visit(pid, stat text)` for every numbered entry of the root whose "stat" could be read.
void for_each_process_stat(int root_fd, const std::function<void(std::uint32_t, std::string_view)>& visit);

// The fields of a "stat" line that follow the process name (which runs from the first "(" to the last ")"
// and may hold either): the state letter, then the parent, process group and session.
struct ProcessStat {
  char state = '?';
  std::uint32_t parent_pid = 0;
  std::uint32_t group = 0;
  std::uint32_t session = 0;
};
std::optional<ProcessStat> parse_stat_fields(std::string_view stat);

}  // namespace kavri::server::terminal
