/*
 * Reads the process list from a /proc folder in two stages. `refresh_all` lists the numeric
 * folders and parses each one's stat line, and it derives CPU shares from the tick counts kept
 * from the refresh before. `find` adds memory, IO and arguments on the first lookup of a pid after
 * a refresh, so those files are read only for processes somebody asks about. Nothing here locks,
 * and `find` writes to its slot, so calls on one table must not overlap across threads.
 */
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <charconv>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "kavri/server/telemetry/process_table.hpp"

namespace kavri::server::telemetry {

namespace {

// The whole file, or nothing when it cannot be opened or read (gone, or another user's).
std::optional<std::string> read_proc_file(const std::string& path) {
  // `O_CLOEXEC` keeps the descriptor from leaking into a program started by another thread while
  // the file is open.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string out;
  char buffer[4096];
  // Files under /proc commonly report a size of 0, so the only way to get all of the text is to
  // read until `read` returns 0.
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    // An error halfway, such as the process ending, drops what was read so far, so callers never
    // parse a partial text.
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

// Reads the leading digits and stops at the first other character, so "2048 kB" gives 2048 and
// "500.25" gives 500. Without digits, or when the number overflows, `from_chars` leaves `value`
// alone and the result is 0.
std::uint64_t parse_u64(std::string_view text) {
  std::uint64_t value = 0;
  std::from_chars(text.data(), text.data() + text.size(), value);
  return value;
}

// The value of a "Key:   123 kB" line of /proc/<pid>/status or "key: 123" of /proc/<pid>/io, 0 without one.
std::uint64_t keyed_number(std::string_view text, std::string_view key) {
  std::size_t at = 0;
  while (at < text.size()) {
    // A last line without a newline ends at the end of the text.
    const std::size_t end = std::min(text.find('\n', at), text.size());
    const std::string_view line = text.substr(at, end - at);
    // The colon must follow the key at once, so a longer key with the same beginning does not
    // match. The size check comes first because it keeps the index in range.
    if (line.size() > key.size() && line.starts_with(key) && line[key.size()] == ':') {
      std::string_view rest = line.substr(key.size() + 1);
      const std::size_t digits = rest.find_first_not_of(" \t");
      if (digits == std::string_view::npos) return 0;
      return parse_u64(rest.substr(digits));
    }
    at = end + 1;
  }
  return 0;
}

// Both counts are in clock ticks, and `refresh_all` converts them with `ticks_per_second_`.
struct StatFields {
  std::string comm;
  char state = '?';
  std::uint32_t ppid = 0;
  std::uint64_t cpu_ticks = 0;    // utime + stime
  std::uint64_t start_ticks = 0;  // since boot
};

// "pid (comm) S ppid ...": comm may hold blanks and parentheses, so it ends at the last ')'.
std::optional<StatFields> parse_stat(std::string_view text) {
  const std::size_t open = text.find('(');
  const std::size_t close = text.rfind(')');
  // The order check also protects the length computed below, which would wrap around if ')' came
  // before '('.
  if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::nullopt;
  StatFields fields;
  fields.comm = std::string(text.substr(open + 1, close - open - 1));
  std::string_view rest = text.substr(close + 1);
  // Fields after the name, counted from 0: state, ppid, ..., utime (11), stime (12), starttime (19).
  std::uint64_t utime = 0;
  std::uint64_t stime = 0;
  int index = 0;
  std::size_t at = 0;
  while (at < rest.size() && index <= 19) {
    while (at < rest.size() && rest[at] == ' ') ++at;
    const std::size_t end = std::min(rest.find(' ', at), rest.size());
    const std::string_view token = rest.substr(at, end - at);
    if (token.empty()) break;
    switch (index) {
      case 0: fields.state = token[0]; break;
      case 1: fields.ppid = static_cast<std::uint32_t>(parse_u64(token)); break;
      case 11: utime = parse_u64(token); break;
      case 12: stime = parse_u64(token); break;
      case 19: fields.start_ticks = parse_u64(token); break;
      default: break;
    }
    ++index;
    at = end;
  }
  // After field 19 has been read, `index` is 20. A smaller value means that the line ended before
  // the start time, and the process could not be identified without it.
  if (index <= 19) return std::nullopt;
  fields.cpu_ticks = utime + stime;
  return fields;
}

class LinuxProcessTable final : public ProcessTable {
 public:
  explicit LinuxProcessTable(std::string root) : root_(std::move(root)) {
    const long ticks = ::sysconf(_SC_CLK_TCK);
    ticks_per_second_ = ticks > 0 ? static_cast<std::uint64_t>(ticks) : 100;
    if (auto stat = read_proc_file(root_ + "/stat")) {
      // The leading newline ties the match to the start of a line, and 7 is the length of the
      // searched text, so parsing begins at the number.
      const std::size_t at = stat->find("\nbtime ");
      if (at != std::string::npos) boot_time_s_ = parse_u64(std::string_view(*stat).substr(at + 7));
    }
  }

  // Builds the new list in local variables and swaps it in at the end. If the folder cannot be
  // listed, the exception leaves the previous list and tick counts as they were. A successful
  // refresh replaces `slots_`, so pointers from an earlier `find` are no longer valid.
  void refresh_all() override {
    const auto now = std::chrono::steady_clock::now();
    const double elapsed_s =
        refreshed_once_ ? std::chrono::duration<double>(now - last_refresh_).count() : 0.0;
    std::uint64_t uptime_s = 0;
    if (auto uptime = read_proc_file(root_ + "/uptime")) uptime_s = parse_u64(*uptime);

    std::vector<Slot> slots;
    slots.reserve(slots_.size() + 16);
    std::unordered_map<std::uint32_t, std::size_t> index;
    index.reserve(slots_.size() + 16);
    DIR* dir = ::opendir(root_.c_str());
    if (dir == nullptr) throw std::runtime_error("cannot list " + root_);
    while (dirent* item = ::readdir(dir)) {
      const std::string_view name = item->d_name;
      std::uint32_t pid = 0;
      const auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), pid);
      // The whole name has to be a number, which skips entries such as "self" or "uptime".
      if (ec != std::errc() || end != name.data() + name.size() || pid == 0) continue;
      // The slot is kept even when stat cannot be read or parsed. Such a process is listed with
      // its pid and default values.
      Slot slot;
      slot.entry.pid = pid;
      if (auto text = read_proc_file(root_ + "/" + std::string(name) + "/stat")) {
        if (auto stat = parse_stat(*text)) {
          ProcessEntry& e = slot.entry;
          if (stat->ppid != 0) e.ppid = stat->ppid;
          e.name = std::move(stat->comm);
          e.status = linux_status_name(stat->state);
          // With 100 ticks per second, a start tick of 10,000 is 100 s after boot. The division
          // drops fractions of a second.
          e.start_time_s = boot_time_s_ + stat->start_ticks / ticks_per_second_;
          const std::uint64_t started_after_boot_s = stat->start_ticks / ticks_per_second_;
          // A start later than the uptime read above would wrap around in unsigned arithmetic, so
          // it counts as 0.
          e.run_time_s = uptime_s > started_after_boot_s ? uptime_s - started_after_boot_s : 0;
          // Multiplying first keeps the part below a second: 150 ticks at 100 per second give 1500
          // ms, not 1000.
          e.cpu_time_ms = stat->cpu_ticks * 1000 / ticks_per_second_;
          slot.start_ticks = stat->start_ticks;
          slot.cpu_ticks = stat->cpu_ticks;
          // The CPU share since the previous refresh, for the same process only (same start).
          if (auto previous = previous_ticks_.find(pid);
              previous != previous_ticks_.end() && previous->second.first == stat->start_ticks && elapsed_s > 0) {
            const std::uint64_t used = stat->cpu_ticks >= previous->second.second
                                           ? stat->cpu_ticks - previous->second.second
                                           : 0;
            // 50 ticks at 100 per second are half a second of CPU, which over 2 s of elapsed time
            // is 25 percent. A process busy on several cores can exceed 100.
            e.cpu_usage_percent = static_cast<float>(static_cast<double>(used) /
                                                     static_cast<double>(ticks_per_second_) / elapsed_s * 100.0);
          }
        }
      }
      // This must come before the `push_back`, while the size is still the position the slot will
      // get.
      index.emplace(pid, slots.size());
      slots.push_back(std::move(slot));
    }
    ::closedir(dir);

    previous_ticks_.clear();
    previous_ticks_.reserve(slots.size());
    // The ticks have to be copied before `slots` is moved from. Pids missing from this refresh
    // were dropped by the `clear` above.
    for (const Slot& slot : slots) previous_ticks_.emplace(slot.entry.pid, std::pair{slot.start_ticks, slot.cpu_ticks});
    slots_ = std::move(slots);
    index_ = std::move(index);
    last_refresh_ = now;
    refreshed_once_ = true;
  }

  std::size_t count() const override { return slots_.size(); }

  void for_each(const std::function<void(const ProcessEntry&)>& visit) const override {
    for (const Slot& slot : slots_) visit(slot.entry);
  }

  // Returns null for a pid that the last refresh did not see. The pointer refers into `slots_` and
  // holds only until the next successful refresh.
  const ProcessEntry* find(std::uint32_t pid) override {
    const auto at = index_.find(pid);
    if (at == index_.end()) return nullptr;
    Slot& slot = slots_[at->second];
    // The flag is set even if some files could not be read, so there is no second try before the
    // next refresh. Loading twice would also append the arguments twice.
    if (!slot.detailed) {
      load_details(slot.entry);
      slot.detailed = true;
    }
    return &slot.entry;
  }

 private:
  struct Slot {
    ProcessEntry entry;
    std::uint64_t start_ticks = 0;
    std::uint64_t cpu_ticks = 0;
    bool detailed = false;
  };

  // Memory, IO and the argument list. A file that cannot be read leaves its members 0 (another user's io,
  // a process that has gone since the refresh).
  void load_details(ProcessEntry& e) const {
    const std::string base = root_ + "/" + std::to_string(e.pid);
    if (auto status = read_proc_file(base + "/status")) {
      e.resident_bytes = keyed_number(*status, "VmRSS") * 1024;
      // What the process alone holds: anonymous pages in memory plus those swapped out.
      e.virtual_bytes = (keyed_number(*status, "RssAnon") + keyed_number(*status, "VmSwap")) * 1024;
    }
    if (auto io = read_proc_file(base + "/io")) {
      e.io_read_bytes = keyed_number(*io, "rchar");
      e.io_write_bytes = keyed_number(*io, "wchar");
    }
    if (auto cmdline = read_proc_file(base + "/cmdline")) {
      std::string_view rest = *cmdline;
      // Each argument ends with a NUL byte, so "git\0fetch\0" gives two. An empty argument between
      // two NULs is kept, and `min` stops at the end when the last terminator is missing.
      while (!rest.empty()) {
        const std::size_t end = std::min(rest.find('\0'), rest.size());
        e.args.emplace_back(rest.substr(0, end));
        rest.remove_prefix(std::min(end + 1, rest.size()));
      }
    }
  }

  std::string root_;
  std::uint64_t ticks_per_second_ = 100;
  std::uint64_t boot_time_s_ = 0;
  std::vector<Slot> slots_;
  // Maps a pid to its position in `slots_`, so the two must always be replaced together.
  std::unordered_map<std::uint32_t, std::size_t> index_;
  // Start ticks and CPU ticks by pid. The start tells whether a pid still belongs to the same
  // process.
  std::unordered_map<std::uint32_t, std::pair<std::uint64_t, std::uint64_t>> previous_ticks_;
  std::chrono::steady_clock::time_point last_refresh_{};
  bool refreshed_once_ = false;
};

}  // namespace

// Upper and lower case differ: 'T' is stopped and 't' is being traced. Another letter shows its
// character code, so 'x' gives "Unknown(120)"; the cast to unsigned keeps that number from going
// negative.
std::string linux_status_name(char letter) {
  switch (letter) {
    case 'R': return "Run";
    case 'S': return "Sleep";
    case 'I': return "Idle";
    case 'T': return "Stop";
    case 't': return "Tracing";
    case 'Z': return "Zombie";
    case 'X': return "Dead";
    case 'D': return "UninterruptibleDiskSleep";
    case 'W': return "Waking";
    case 'K': return "Wakekill";
    case 'P': return "Parked";
    default: return "Unknown(" + std::to_string(static_cast<unsigned char>(letter)) + ")";
  }
}

// Since the root is a parameter, any folder laid out like /proc can stand in for the real one.
std::unique_ptr<ProcessTable> make_linux_process_table(std::string proc_root) {
  return std::make_unique<LinuxProcessTable>(std::move(proc_root));
}

}  // namespace kavri::server::telemetry
