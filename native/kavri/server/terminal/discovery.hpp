// Which development servers listen on this machine's loopback ports, which process serves each and which
// thread's terminal that process was started from. Reads the kernel's socket tables and process entries
// under a /proc root; where no socket table can be read, knocks on a fixed list of usual development ports
// instead. Blocking: callers run it on the blocking pool.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "kavri/contracts/json/record_fields.hpp"
#include "kavri/server/terminal/registry.hpp"

namespace kavri::server::terminal {

struct DiscoveredTerminal {
  std::string thread_id;
  std::string terminal_id;
  bool operator==(const DiscoveredTerminal&) const = default;
};

struct DiscoveredLocalServer {
  std::string host = "localhost";
  std::uint16_t port = 0;
  std::string url;
  // The three below come only from the socket tables; the port probe knows none of them.
  std::optional<std::string> process_name;
  std::optional<std::uint32_t> pid;
  std::optional<DiscoveredTerminal> terminal;
  bool operator==(const DiscoveredLocalServer&) const = default;
};

constexpr auto describe(std::type_identity<DiscoveredTerminal>) {
  using T = DiscoveredTerminal;
  using contracts::field;
  return contracts::record_fields<T>(field("terminalId", &T::terminal_id), field("threadId", &T::thread_id));
}

constexpr auto describe(std::type_identity<DiscoveredLocalServer>) {
  using T = DiscoveredLocalServer;
  using contracts::field;
  using contracts::field_or_null;
  return contracts::record_fields<T>(field("host", &T::host), field_or_null("pid", &T::pid),
                                     field("port", &T::port), field_or_null("processName", &T::process_name),
                                     field_or_null("terminal", &T::terminal), field("url", &T::url));
}

// The ports knocked on, in this order, when the socket tables cannot be read.
inline constexpr std::array<std::uint16_t, 16> kDevServerProbePorts = {
    3000, 3001, 3333, 4173, 4200, 4321, 5000, 5173, 5174, 5175, 5500, 8000, 8080, 8081, 8888, 9000};

// Connects to 127.0.0.1:`port` within `limit` and closes the connection at once; true when it connected.
bool connects_within(std::uint16_t port, std::chrono::milliseconds limit);

struct DiscoveryOptions {
  std::filesystem::path proc_root = "/proc";
  std::chrono::milliseconds probe_limit{150};
  // How the fallback knocks on one port.
  std::function<bool(std::uint16_t port, std::chrono::milliseconds limit)> connect = connects_within;
};

// The servers, in ascending port order: from the socket tables, or from the port probe when neither table
// can be read (host, port and url only). Never fails.
std::vector<DiscoveredLocalServer> discover_local_servers(const std::vector<RunningTerminal>& terminals,
                                                          const DiscoveryOptions& options = {});

// The socket tables' servers with their owners; nothing when neither "net/tcp" nor "net/tcp6" under the
// root could be read.
std::optional<std::vector<DiscoveredLocalServer>> scan_listening_sockets(const std::vector<RunningTerminal>& terminals,
                                                                         const std::filesystem::path& proc_root);

// ---- the kernel's socket tables ----

// One listening socket of a table: the socket's inode and its local port.
struct ListeningSocket {
  std::uint64_t inode = 0;
  std::uint16_t port = 0;
  bool operator==(const ListeningSocket&) const = default;
};

// The lines of one table still to read, after its header line.
struct SocketTableCursor {
  std::string_view rest;
  bool ipv6 = false;
};
SocketTableCursor socket_table_cursor(std::string_view table, bool ipv6);

// The next line that is a listening socket on a loopback or unspecified address; nothing at the end. Lines
// that are anything else are passed over.
std::optional<ListeningSocket> next_listening_socket(SocketTableCursor& cursor);

// Whether a table's hexadecimal local address (as the kernel prints it, in the machine's byte order) is a
// loopback or unspecified address: 127.0.0.0/8, 0.0.0.0, ::1, ::, or those IPv4 ones mapped into IPv6.
bool is_local_proc_address(std::string_view hex, bool ipv6);

enum class HexByte : std::uint8_t { read, end, invalid };
// Reads the first two characters of `hex` as one byte into `byte` and drops them; `end` when `hex` is
// empty, `invalid` for a pair that is not hexadecimal or a lone last character.
HexByte next_hex_byte(std::string_view& hex, std::uint8_t& byte);

}  // namespace kavri::server::terminal
