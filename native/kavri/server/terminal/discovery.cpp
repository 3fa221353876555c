#include "kavri/server/terminal/discovery.hpp"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <charconv>
#include <map>
#include <unordered_map>
#include <utility>

#include "kavri/server/terminal/proc_entries.hpp"
#include "kavri/support/fd.hpp"
#include "kavri/support/process/pipe.hpp"
#include "kavri/support/unicode.hpp"

namespace kavri::server::terminal {

namespace {

using Clock = std::chrono::steady_clock;

constexpr bool kLittleEndian = std::endian::native == std::endian::little;

bool is_table_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// The first white-space separated pieces of `line` (at most N of them) into `fields`; how many there were.
template <std::size_t N>
std::size_t split_fields(std::string_view line, std::array<std::string_view, N>& fields) {
  std::size_t count = 0;
  std::size_t i = 0;
  while (count < N) {
    while (i < line.size() && is_table_space(line[i])) ++i;
    if (i == line.size()) break;
    const std::size_t start = i;
    while (i < line.size() && !is_table_space(line[i])) ++i;
    fields[count++] = line.substr(start, i - start);
  }
  return count;
}

// The whole of `text` as a number of `base`; nothing for an empty text, a stray character or an overflow.
template <class N>
std::optional<N> whole_number(std::string_view text, int base) {
  N value{};
  const char* end = text.data() + text.size();
  auto [at, ec] = std::from_chars(text.data(), end, value, base);
  if (text.empty() || ec != std::errc() || at != end) return std::nullopt;
  return value;
}

std::string server_url(std::uint16_t port) { return "http://localhost:" + std::to_string(port); }

DiscoveredLocalServer bare_server(std::uint16_t port) {
  DiscoveredLocalServer server;
  server.port = port;
  server.url = server_url(port);
  return server;
}

struct ScannedProcess {
  std::string name;
  std::uint32_t parent_pid = 0;
};

// A process's name and parent from its "stat" text: the name runs from the first "(" to the last ")"
// (names may hold either), the parent is the second piece after that.
std::optional<ScannedProcess> parse_process_stat(std::string_view stat) {
  const std::size_t close = stat.rfind(')');
  if (close == std::string_view::npos) return std::nullopt;
  ScannedProcess entry;
  const std::size_t open = stat.substr(0, close).find('(');
  if (open != std::string_view::npos) entry.name = std::string(stat.substr(open + 1, close - open - 1));
  std::array<std::string_view, 2> fields;
  if (split_fields(stat.substr(close + 1), fields) == 2)
    entry.parent_pid = whole_number<std::uint32_t>(fields[1], 10).value_or(0);
  return entry;
}

using ScannedProcesses = std::unordered_map<std::uint32_t, ScannedProcess>;

// Every numbered entry of the root whose "stat" reads as text.
ScannedProcesses read_process_table(int root_fd) {
  ScannedProcesses table;
  for_each_process_stat(root_fd, [&](std::uint32_t pid, std::string_view stat) {
    // Names are the kernel's bytes; one that is not UTF-8 cannot go out as JSON text.
    if (!support::process::is_valid_utf8(stat)) return;
    if (auto parsed = parse_process_stat(stat)) table.emplace(pid, std::move(*parsed));
  });
  return table;
}

// Which terminal each process descends from: follows parents up to a terminal's shell, and stops at
// pid 0 or 1, a loop or a process the table does not have. Every process met on a walk gets the walk's
// outcome, so each parent chain is followed once.
std::unordered_map<std::uint32_t, DiscoveredTerminal> associate_terminals(const ScannedProcesses& processes,
                                                                          const std::vector<RunningTerminal>& terminals) {
  std::unordered_map<std::uint32_t, DiscoveredTerminal> by_shell;
  for (const auto& running : terminals)
    by_shell.insert_or_assign(running.pid, DiscoveredTerminal{running.thread_id, running.terminal_id});
  std::unordered_map<std::uint32_t, const DiscoveredTerminal*> outcome;
  outcome.reserve(processes.size());
  std::vector<std::uint32_t> walked;
  for (const auto& [pid, entry] : processes) {
    if (outcome.contains(pid)) continue;
    walked.clear();
    const DiscoveredTerminal* found = nullptr;
    std::uint32_t current = pid;
    for (;;) {
      if (auto shell = by_shell.find(current); shell != by_shell.end()) {
        found = &shell->second;
        break;
      }
      if (current == 0 || current == 1) break;
      if (auto known = outcome.find(current); known != outcome.end()) {
        found = known->second;
        break;
      }
      if (std::find(walked.begin(), walked.end(), current) != walked.end()) break;
      walked.push_back(current);
      const auto parent = processes.find(current);
      if (parent == processes.end()) break;
      current = parent->second.parent_pid;
    }
    for (std::uint32_t met : walked) outcome.emplace(met, found);
    outcome.emplace(pid, found);
  }
  std::unordered_map<std::uint32_t, DiscoveredTerminal> associations;
  for (const auto& [pid, terminal] : outcome)
    if (terminal) associations.emplace(pid, *terminal);
  return associations;
}

// The inode of a descriptor link "socket:[N]"; nothing for any other link.
std::optional<std::uint64_t> socket_inode(std::string_view link) {
  constexpr std::string_view kPrefix = "socket:[";
  if (link.size() < kPrefix.size() + 1 || !link.starts_with(kPrefix) || !link.ends_with(']')) return std::nullopt;
  return whole_number<std::uint64_t>(link.substr(kPrefix.size(), link.size() - kPrefix.size() - 1), 10);
}

// The listening inodes among `pid`'s open descriptors, each handed to `owns`.
template <class Owns>
void for_each_socket_of(int root_fd, std::uint32_t pid, Owns&& owns) {
  const std::string fd_path = std::to_string(pid) + "/fd";
  const int list_fd = ::openat(root_fd, fd_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (list_fd < 0) return;
  DIR* dir = ::fdopendir(list_fd);
  if (!dir) {
    ::close(list_fd);
    return;
  }
  char target[64];
  while (const dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    // A socket link is short; a longer target is never one, and a cut one cannot end in "]".
    const ssize_t n = ::readlinkat(list_fd, entry->d_name, target, sizeof target);
    if (n <= 0) continue;
    if (auto inode = socket_inode(std::string_view(target, static_cast<std::size_t>(n)))) owns(*inode);
  }
  ::closedir(dir);
}

bool is_local_ipv4(std::uint32_t address) {
  const std::uint32_t first_octet = kLittleEndian ? (address & 0xFFu) : (address >> 24);
  return address == 0 || first_octet == 127;
}

}  // namespace

HexByte next_hex_byte(std::string_view& hex, std::uint8_t& byte) {
  if (hex.empty()) return HexByte::end;
  if (hex.size() < 2) return HexByte::invalid;
  const std::optional<std::uint8_t> value = whole_number<std::uint8_t>(hex.substr(0, 2), 16);
  if (!value) return HexByte::invalid;
  byte = *value;
  hex.remove_prefix(2);
  return HexByte::read;
}

bool is_local_proc_address(std::string_view hex, bool ipv6) {
  if (!ipv6) {
    const std::optional<std::uint32_t> address = whole_number<std::uint32_t>(hex, 16);
    return address && is_local_ipv4(*address);
  }
  std::array<std::uint8_t, 16> printed{};
  std::size_t count = 0;
  std::uint8_t byte = 0;
  for (;;) {
    const HexByte step = next_hex_byte(hex, byte);
    if (step == HexByte::end) break;
    if (step == HexByte::invalid || count == printed.size()) return false;
    printed[count++] = byte;
  }
  if (count != printed.size()) return false;
  // Four 32-bit groups, each printed in the machine's byte order.
  std::array<std::uint8_t, 16> address = printed;
  if constexpr (kLittleEndian)
    for (std::size_t group = 0; group < 16; group += 4)
      for (std::size_t i = 0; i < 4; ++i) address[group + i] = printed[group + 3 - i];
  for (std::size_t i = 0; i < 10; ++i)
    if (address[i] != 0) return false;
  const bool zero_10_11 = address[10] == 0 && address[11] == 0;
  const bool mapped = address[10] == 0xFF && address[11] == 0xFF;
  if (zero_10_11) {
    const bool all_zero = address[12] == 0 && address[13] == 0 && address[14] == 0;
    return all_zero && (address[15] == 0 || address[15] == 1);
  }
  if (!mapped) return false;
  const bool v4_zero = address[12] == 0 && address[13] == 0 && address[14] == 0 && address[15] == 0;
  return v4_zero || address[12] == 127;
}

SocketTableCursor socket_table_cursor(std::string_view table, bool ipv6) {
  const std::size_t header_end = table.find('\n');
  return {header_end == std::string_view::npos ? std::string_view() : table.substr(header_end + 1), ipv6};
}

std::optional<ListeningSocket> next_listening_socket(SocketTableCursor& cursor) {
  while (!cursor.rest.empty()) {
    const std::size_t line_end = cursor.rest.find('\n');
    const std::string_view line = cursor.rest.substr(0, line_end);
    cursor.rest = line_end == std::string_view::npos ? std::string_view() : cursor.rest.substr(line_end + 1);
    std::array<std::string_view, 10> fields;
    if (split_fields(line, fields) < 10) continue;
    if (fields[3] != "0A") continue;
    const std::optional<std::uint64_t> inode = whole_number<std::uint64_t>(fields[9], 10);
    if (!inode) continue;
    const std::size_t colon = fields[1].find(':');
    if (colon == std::string_view::npos) continue;
    const std::optional<std::uint16_t> port = whole_number<std::uint16_t>(fields[1].substr(colon + 1), 16);
    if (!port || *port == 0) continue;
    if (!is_local_proc_address(fields[1].substr(0, colon), cursor.ipv6)) continue;
    return ListeningSocket{*inode, *port};
  }
  return std::nullopt;
}

std::optional<std::vector<DiscoveredLocalServer>> scan_listening_sockets(const std::vector<RunningTerminal>& terminals,
                                                                         const std::filesystem::path& proc_root) {
  support::Fd root(::open(proc_root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (root.get() < 0) return std::nullopt;

  // Inode to port; a second line of the same inode keeps the first port.
  std::unordered_map<std::uint64_t, std::uint16_t> listening;
  bool any_table = false;
  for (const auto& [name, ipv6] : {std::pair{"net/tcp", false}, std::pair{"net/tcp6", true}}) {
    const std::optional<std::string> table = read_proc_file(root.get(), name);
    if (!table) continue;
    any_table = true;
    SocketTableCursor cursor = socket_table_cursor(*table, ipv6);
    while (auto socket = next_listening_socket(cursor)) listening.emplace(socket->inode, socket->port);
  }
  if (!any_table) return std::nullopt;

  std::map<std::uint16_t, DiscoveredLocalServer> servers;
  for (const auto& [inode, port] : listening) servers.try_emplace(port, bare_server(port));
  if (servers.empty()) return std::vector<DiscoveredLocalServer>();

  const ScannedProcesses processes = read_process_table(root.get());
  std::unordered_map<std::uint32_t, DiscoveredTerminal> associations;
  if (!terminals.empty()) associations = associate_terminals(processes, terminals);

  for (const auto& [pid, entry] : processes) {
    for_each_socket_of(root.get(), pid, [&](std::uint64_t inode) {
      const auto socket = listening.find(inode);
      if (socket == listening.end()) return;
      DiscoveredLocalServer& server = servers.at(socket->second);
      // A socket shared by a parent and its forked children belongs to the lowest pid.
      if (server.pid && *server.pid <= pid) return;
      server.pid = pid;
      // The interface takes a name only when it is not blank.
      server.process_name = support::is_blank(entry.name) ? std::nullopt : std::optional<std::string>(entry.name);
      const auto association = associations.find(pid);
      server.terminal = association == associations.end() ? std::nullopt
                                                           : std::optional<DiscoveredTerminal>(association->second);
    });
  }

  std::vector<DiscoveredLocalServer> out;
  out.reserve(servers.size());
  for (auto& [port, server] : servers) out.push_back(std::move(server));
  return out;
}

bool connects_within(std::uint16_t port, std::chrono::milliseconds limit) {
  support::Fd fd(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) return true;
  if (errno != EINPROGRESS) return false;
  const Clock::time_point deadline = Clock::now() + limit;
  pollfd watch{fd.get(), POLLOUT, 0};
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    const int ready = ::poll(&watch, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    break;
  }
  int error = 0;
  socklen_t length = sizeof error;
  return ::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0;
}

std::vector<DiscoveredLocalServer> discover_local_servers(const std::vector<RunningTerminal>& terminals,
                                                          const DiscoveryOptions& options) {
  if (auto scanned = scan_listening_sockets(terminals, options.proc_root)) return std::move(*scanned);
  std::vector<DiscoveredLocalServer> found;
  for (std::uint16_t port : kDevServerProbePorts)
    if (options.connect(port, options.probe_limit)) found.push_back(bare_server(port));
  return found;
}

}  // namespace kavri::server::terminal
