/*
 * Reads a process folder through descriptors, from listing its entries to splitting one "stat"
 * line. for_each_process_stat() uses read_proc_file() for each numbered entry and hands the raw
 * text to its visitor, which can pass it to parse_stat_fields(). Entries that cannot be read are
 * left out without an error.
 */
#include "kavri/server/terminal/proc_entries.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <charconv>

#include "kavri/support/fd.hpp"

namespace kavri::server::terminal {

namespace {

std::optional<std::uint32_t> whole_decimal(std::string_view text) {
  std::uint32_t value = 0;
  const char* end = text.data() + text.size();
  auto [at, ec] = std::from_chars(text.data(), end, value);
  // Requiring the parse to reach the end refuses "12a"; 4294967296 fails as out of range for 32
  // bits.
  if (text.empty() || ec != std::errc() || at != end) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::string> read_proc_file(int dir_fd, const char* name) {
  support::Fd fd(::openat(dir_fd, name, O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return std::nullopt;
  std::string out;
  char buffer[4096];
  // Files in /proc usually report a size of 0, so the text is read until read() returns 0.
  for (;;) {
    const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      // An error part way drops what was read so far, so callers never get a cut-off text.
      return std::nullopt;
    }
    if (n == 0) return out;
    out.append(buffer, static_cast<std::size_t>(n));
  }
}

void for_each_process_stat(int root_fd, const std::function<void(std::uint32_t, std::string_view)>& visit) {
  // Opens the folder a second time because closedir() also closes the descriptor it was given;
  // root_fd stays open for the reads below and for the caller.
  const int list_fd = ::openat(root_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (list_fd < 0) return;
  DIR* dir = ::fdopendir(list_fd);
  if (!dir) {
    ::close(list_fd);
    return;
  }
  std::string stat_path;
  while (const dirent* entry = ::readdir(dir)) {
    const std::optional<std::uint32_t> pid = whole_decimal(entry->d_name);
    if (!pid) continue;
    stat_path.assign(entry->d_name).append("/stat");
    // A process can end between the listing and this read; it is then skipped. The text passed to
    // `visit` lives only for that call.
    if (const std::optional<std::string> stat = read_proc_file(root_fd, stat_path.c_str())) visit(*pid, *stat);
  }
  ::closedir(dir);
}

std::optional<ProcessStat> parse_stat_fields(std::string_view stat) {
  // The name may contain brackets, so the last one counts: "160 (node) x) S 150 160 100" gives
  // state S, parent 150, group 160 and session 100.
  const std::size_t close = stat.rfind(')');
  if (close == std::string_view::npos) return std::nullopt;
  std::array<std::string_view, 4> fields;
  std::size_t count = 0;
  std::string_view rest = stat.substr(close + 1);
  while (count < fields.size()) {
    const std::size_t start = rest.find_first_not_of(" \t\n");
    if (start == std::string_view::npos) break;
    rest.remove_prefix(start);
    // At the end of the text find_first_of gives npos, which min() turns into the remaining
    // length.
    const std::size_t end = std::min(rest.find_first_of(" \t\n"), rest.size());
    fields[count++] = rest.substr(0, end);
    rest.remove_prefix(end);
  }
  if (count < fields.size() || fields[0].size() != 1) return std::nullopt;
  ProcessStat out;
  out.state = fields[0][0];
  const auto parent = whole_decimal(fields[1]);
  const auto group = whole_decimal(fields[2]);
  const auto session = whole_decimal(fields[3]);
  if (!parent || !group || !session) return std::nullopt;
  out.parent_pid = *parent;
  out.group = *group;
  out.session = *session;
  return out;
}

}  // namespace kavri::server::terminal
