/*
 * Checks discovery on made-up input, from single socket table lines up to whole scans of a folder
 * laid out like /proc. A scan has to join three sources: a table line gives a port and an inode, a
 * descriptor link ties the inode to a process, and "stat" gives that process's name and parent,
 * from which the chain upwards may reach a terminal's shell. FakeProc writes all three, so each
 * test can break one of them and see which fields are lost. The last test covers the fallback,
 * where ports are tried through a replaced connect function and no real network is used.
 */
#include "kavri/server/terminal/discovery.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "kavri/contracts/json/record_codec.hpp"
#include "kavri/server/runtime/runtime_test_support.hpp"

namespace kavri::server::terminal {
namespace {

namespace fs = std::filesystem;
using support::Json;

// Put before the lines of each table made here, so the reader under test has to get past a heading
// as in the kernel's files.
constexpr std::string_view kTableHeader =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";

// One socket table line: local address and port (both as the kernel prints them), state and inode.
std::string table_line(std::string_view local, std::string_view state, std::string_view inode) {
  // Split at blanks, the inode is the tenth field. The remote address keeps its 8-digit form in
  // the IPv6 tests too.
  return "   0: " + std::string(local) + " 00000000:0000 " + std::string(state) +
         " 00000000:00000000 00:00000000 00000000  1000        0 " + std::string(inode) +
         " 1 0000000000000000 100 0 0 10 0\n";
}

// A /proc root made of files: socket tables, and processes with their "stat" and descriptor links.
class FakeProc {
 public:
  const fs::path& root() const { return dir_.path(); }
  // Writes the whole file anew. With no lines it leaves just the heading: a table that can be read
  // but lists nothing.
  void table(std::string_view name, const std::vector<std::string>& lines) {
    fs::create_directories(root() / "net");
    std::string text(kTableHeader);
    for (const auto& line : lines) text += line;
    std::ofstream(root() / "net" / name) << text;
  }
  // Makes a well-formed entry with process group and session 1: process(100, "bash", 1) writes
  // "100 (bash) S 1 1 1 0 -1 4194560".
  void process(std::uint32_t pid, std::string_view name, std::uint32_t parent, std::vector<std::string> links = {}) {
    stat(pid, std::to_string(pid) + " (" + std::string(name) + ") S " + std::to_string(parent) + " 1 1 0 -1 4194560",
         std::move(links));
  }
  // Takes the text as it is, so that tests can write malformed lines or awkward names.
  void stat(std::uint32_t pid, const std::string& text, std::vector<std::string> links = {}) {
    const fs::path dir = root() / std::to_string(pid);
    fs::create_directories(dir / "fd");
    std::ofstream(dir / "stat") << text;
    int n = 0;
    // Descriptors are numbered from 0 in list order. The links dangle, which is fine: creating a
    // symbolic link does not need its target to exist.
    for (const auto& link : links) fs::create_symlink(link, dir / "fd" / std::to_string(n++));
  }

 private:
  server::testing::TempDir dir_;
};

// Collects ports in table order, without sorting or merging, so the tests see just what the line
// reader accepts.
std::vector<std::uint16_t> ports_of(std::string_view table, bool ipv6) {
  std::string text(kTableHeader);
  text += table;
  std::vector<std::uint16_t> out;
  SocketTableCursor cursor = socket_table_cursor(text, ipv6);
  while (auto socket = next_listening_socket(cursor)) out.push_back(socket->port);
  return out;
}

TEST(ListeningSocketLines, KeepOnlyListeningLocalSockets) {
  const std::string ipv4 =
      table_line("0100007F:0BB8", "0A", "1001") +             // 127.0.0.1:3000
      table_line("0500007F:0BB9", "0A", "1002") +             // 127.0.0.5:3001
      table_line("0100007F:0BBA", "01", "1003") +             // established
      table_line("0100007F:0BBB", "0a", "1004") +             // the state is compared as printed
      "   0: 0100007F:0BBC 00000000:0000 0A 00000000:00000000 00:00000000 00000000  1000        0\n"  // 9 fields
      + table_line("0100007F:0000", "0A", "1005") +           // port 0
      table_line("0100007F:0BBD", "0A", "12a") +              // inode not a number
      table_line("0501A8C0:0BBE", "0A", "1006") +             // 192.168.1.5
      table_line("7F000001:0BBF", "0A", "1007") +             // 1.0.0.127: the bytes are the machine's order
      table_line("00000000:2328", "0A", "1008") +             // 0.0.0.0:9000
      table_line("0100007F:10000", "0A", "1009") +            // port past 16 bits
      table_line("0100007F", "0A", "1010") + "\n";            // no port; an empty line
  // A bad line is skipped and does not end the reading: 9000 comes after eight rejected ones.
  EXPECT_EQ(ports_of(ipv4, false), (std::vector<std::uint16_t>{3000, 3001, 9000}));

  // An IPv6 address is printed as four such 32-bit words, each with its bytes swapped. That is why
  // ::1 ends in 01000000 and the ffff of a mapped IPv4 address reads FFFF0000.
  const std::string ipv6 =
      table_line("00000000000000000000000001000000:1435", "0A", "2001") +  // ::1 port 5173
      table_line("00000000000000000000000000000000:1F90", "0A", "2002") +  // :: port 8080
      table_line("0000000000000000FFFF00000100007F:1068", "0A", "2003") +  // ::ffff:127.0.0.1 port 4200
      table_line("0000000000000000FFFF00000501A8C0:1069", "0A", "2004") +  // ::ffff:192.168.1.5
      table_line("000000000000000000000000010000000:106A", "0A", "2005") + // 33 digits
      table_line("0000000000000000000000000100000:106B", "0A", "2006") +   // 31 digits
      table_line("00000000000000000000000000000001:106C", "0A", "2007") +  // ::100:0, not ::1
      table_line("0000000000000000FFFF00000000007F:106D", "0A", "2008") +  // ::ffff:127.0.0.0
      table_line("0000000000000000FFFF000000000000:106E", "0A", "2009") +  // ::ffff:0.0.0.0
      table_line("0000000000000000FFFF0000000000zz:106F", "0A", "2010");   // not hexadecimal
  EXPECT_EQ(ports_of(ipv6, true), (std::vector<std::uint16_t>{5173, 8080, 4200, 4205, 4206}));
  // An IPv4 address read in the IPv6 table, and the reverse, are not local.
  EXPECT_FALSE(is_local_proc_address("0100007F", true));
  EXPECT_FALSE(is_local_proc_address("00000000000000000000000001000000", false));
}

TEST(ListeningSocketLines, ReadHexadecimalPairs) {
  // Each call takes two characters off the front of the view: "0a", then "Ff", which leaves the
  // single "7".
  std::string_view text = "0aFf7";
  std::uint8_t byte = 0;
  ASSERT_EQ(next_hex_byte(text, byte), HexByte::read);
  EXPECT_EQ(byte, 0x0A);
  ASSERT_EQ(next_hex_byte(text, byte), HexByte::read);
  EXPECT_EQ(byte, 0xFF);
  EXPECT_EQ(next_hex_byte(text, byte), HexByte::invalid);  // a lone last character
  // Signs and blanks are tried because common number parsers accept them before digits.
  for (std::string_view bad : {"g0", "+f", "-1", " 1"}) {
    // The call shortens the view it is given, so it gets a copy and `bad` stays whole for the
    // failure message.
    std::string_view pair = bad;
    EXPECT_EQ(next_hex_byte(pair, byte), HexByte::invalid) << bad;
  }
  // Running out of text is told apart from bad text, so a caller can recognise a complete address.
  std::string_view empty;
  EXPECT_EQ(next_hex_byte(empty, byte), HexByte::end);
}

// Comparing JSON trees checks all fields at once, with missing values showing as null.
Json as_json(const std::vector<DiscoveredLocalServer>& servers) { return contracts::value_tree(servers); }

TEST(LocalServerScan, FindsOwnersNamesAndTerminalsInPortOrder) {
  // The table lines are out of port order on purpose, so the sorted result cannot come from the
  // order of reading.
  FakeProc proc;
  proc.table("tcp", {table_line("0100007F:1F40", "0A", "2002"),    // 8000, python3
                     table_line("0100007F:0BB8", "0A", "2001"),    // 3000, node under terminal A
                     table_line("0100007F:1435", "0A", "2003"),    // 5173, parent and worker
                     table_line("00000000:2328", "0A", "2005"),    // 9000 on 0.0.0.0 ...
                     table_line("0100007F:270F", "0A", "2007"),    // 9999, nobody's
                     table_line("0100007F:1B58", "0A", "2008"),    // 7000, a parent loop
                     table_line("0100007F:1B59", "0A", "2009"),    // 7001, parent unknown
                     table_line("0100007F:1B5A", "0A", "2010"),    // 7002, under terminal C
                     table_line("0100007F:1B5B", "0A", "2011"),    // 7003, stat without ")"
                     table_line("0100007F:1B5C", "0A", "2012"),    // 7004, name not UTF-8
                     table_line("0100007F:1B5D", "0A", "2005")});  // the inode again: its first port stays
  // The two sockets on port 9000 have separate inodes, both held by process 600, and must become
  // one entry.
  proc.table("tcp6", {table_line("00000000000000000000000000000000:2328", "0A", "2006")});  // ... and on ::
  proc.process(1, "systemd", 0);
  proc.process(100, "bash", 1);
  // Puts a step between the server and the terminal's shell: 160's parent is 150, whose parent is
  // 100, so the search must climb more than one level.
  proc.process(150, "sh", 100);
  // The name is "node) x", so it has to be read up to the last bracket. Links that are not sockets
  // come first and must be passed over.
  proc.stat(160, "160 (node) x) S 150 160 100 0 -1", {"/dev/null", "pipe:[2001]", "socket:[2001]"});
  // Three malformed socket links stand before the good one; they must be skipped without giving up
  // on the process.
  proc.process(200, "python3", 1, {"socket:[]", "socket:[abc]", "socket:[2001", "socket:[2002]"});
  // Shares its socket with 300 and is created first, yet the lower number has to win.
  proc.process(301, "vite-worker", 300, {"socket:[2003]"});
  proc.process(300, "vite", 1, {"socket:[2003]"});
  proc.process(600, "server", 1, {"socket:[2005]", "socket:[2006]"});
  // 700 and 701 name each other as parent, so a climb without a stop would never end.
  proc.process(700, "loop-a", 701, {"socket:[2008]"});
  proc.process(701, "loop-b", 700);
  // Parent 999 has no entry: the climb ends without a terminal, but the pid and name are kept.
  proc.process(800, "orphan", 999, {"socket:[2009]"});
  proc.process(900, "zsh", 1);
  proc.process(901, "rails", 900, {"socket:[2010]"});
  // Without a closing bracket the line cannot be split, so the process is not used as an owner and
  // port 7003 is listed with a null pid.
  proc.stat(950, "950 (broken S 1", {"socket:[2011]"});
  proc.stat(960, "960 (\xff\xfe) S 1", {"socket:[2012]"});
  fs::create_directories(proc.root() / "self");
  // 4294967296 is 2^32, one more than a 32-bit process number can hold.
  fs::create_directories(proc.root() / "4294967296");  // past 32 bits

  // Two terminals give the same shell, 900; the later one, thread-c, is expected for port 7002.
  const std::vector<RunningTerminal> terminals = {
      {"thread-a", "term-1", 100}, {"thread-b", "term-1", 900}, {"thread-c", "term-2", 900}};
  auto found = scan_listening_sockets(terminals, proc.root());
  ASSERT_TRUE(found.has_value());
  // Twelve table lines give ten entries: the two for port 9000 merge, and 7005 is dropped because
  // it repeats inode 2005. Sockets without a usable owner stay in the list with nulls.
  EXPECT_EQ(as_json(*found), Json::parse(R"([
    {"host":"localhost","pid":160,"port":3000,"processName":"node) x",
     "terminal":{"terminalId":"term-1","threadId":"thread-a"},"url":"http://localhost:3000"},
    {"host":"localhost","pid":300,"port":5173,"processName":"vite","terminal":null,"url":"http://localhost:5173"},
    {"host":"localhost","pid":700,"port":7000,"processName":"loop-a","terminal":null,"url":"http://localhost:7000"},
    {"host":"localhost","pid":800,"port":7001,"processName":"orphan","terminal":null,"url":"http://localhost:7001"},
    {"host":"localhost","pid":901,"port":7002,"processName":"rails",
     "terminal":{"terminalId":"term-2","threadId":"thread-c"},"url":"http://localhost:7002"},
    {"host":"localhost","pid":null,"port":7003,"processName":null,"terminal":null,"url":"http://localhost:7003"},
    {"host":"localhost","pid":null,"port":7004,"processName":null,"terminal":null,"url":"http://localhost:7004"},
    {"host":"localhost","pid":200,"port":8000,"processName":"python3","terminal":null,"url":"http://localhost:8000"},
    {"host":"localhost","pid":600,"port":9000,"processName":"server","terminal":null,"url":"http://localhost:9000"},
    {"host":"localhost","pid":null,"port":9999,"processName":null,"terminal":null,"url":"http://localhost:9999"}
  ])"));

  // Without running terminals nothing is associated; the rest is the same.
  auto alone = scan_listening_sockets({}, proc.root());
  ASSERT_TRUE(alone.has_value());
  // An equal size shows that terminals only add information and do not filter the servers.
  ASSERT_EQ(alone->size(), found->size());
  for (const auto& server : *alone) EXPECT_FALSE(server.terminal.has_value()) << server.port;
}

TEST(LocalServerScan, ABlankNameIsNoName) {
  FakeProc proc;
  proc.table("tcp", {table_line("0100007F:0BB8", "0A", "31")});
  // The name is two blanks. The process still counts as the owner, unlike the one above whose name
  // is not UTF-8, so the pid stays and just the name is dropped.
  proc.process(42, "  ", 1, {"socket:[31]"});
  auto found = scan_listening_sockets({}, proc.root());
  ASSERT_TRUE(found.has_value());
  ASSERT_EQ(found->size(), 1u);
  EXPECT_EQ((*found)[0].pid, 42u);
  EXPECT_EQ((*found)[0].process_name, std::nullopt);
}

TEST(LocalServerDiscovery, ProbesTheUsualPortsOnlyWhenNoTableCanBeRead) {
  struct Case {
    const char* what;
    std::function<void(FakeProc&)> make;
    // Whether the fallback is expected to run; `ports` is what must be found either way.
    bool probed;
    std::vector<std::uint16_t> ports;
  };
  // One readable table is enough to prevent probing, even an empty one, since "nothing listens" is
  // an answer too. Port 80 (0050) is not among the probed ports, so it can only come from the
  // table.
  const Case cases[] = {
      {"no socket tables", [](FakeProc& proc) { proc.process(7, "node", 1); }, true, {3001, 8080}},
      {"no root at all", [](FakeProc& proc) { fs::remove_all(proc.root()); }, true, {3001, 8080}},
      {"an IPv4 table only", [](FakeProc& proc) { proc.table("tcp", {table_line("0100007F:0050", "0A", "5")}); },
       false, {80}},
      {"an IPv6 table with nothing", [](FakeProc& proc) { proc.table("tcp6", {}); }, false, {}},
  };
  for (const auto& c : cases) {
    FakeProc proc;
    c.make(proc);
    std::vector<std::uint16_t> tried;
    DiscoveryOptions options;
    options.proc_root = proc.root();
    options.probe_limit = std::chrono::milliseconds(40);
    // Stands in for the real knock: it records the ports in the order tried, checks that the limit
    // is passed on, and answers yes for two of them.
    options.connect = [&](std::uint16_t port, std::chrono::milliseconds limit) {
      EXPECT_EQ(limit, std::chrono::milliseconds(40));
      tried.push_back(port);
      return port == 8080 || port == 3001;
    };
    // In the first case process 7 exists and is also the terminal's shell, yet probed entries must
    // have neither pid nor terminal.
    const std::vector<DiscoveredLocalServer> found = discover_local_servers({{"t", "term-1", 7}}, options);
    if (c.probed) {
      EXPECT_EQ(tried, (std::vector<std::uint16_t>{3000, 3001, 3333, 4173, 4200, 4321, 5000, 5173, 5174, 5175, 5500,
                                                   8000, 8080, 8081, 8888, 9000}))
          << c.what;
      // Only what a knock tells.
      EXPECT_EQ(as_json(found), Json::parse(R"([
        {"host":"localhost","pid":null,"port":3001,"processName":null,"terminal":null,"url":"http://localhost:3001"},
        {"host":"localhost","pid":null,"port":8080,"processName":null,"terminal":null,"url":"http://localhost:8080"}
      ])")) << c.what;
    } else {
      EXPECT_TRUE(tried.empty()) << c.what;
    }
    std::vector<std::uint16_t> ports;
    for (const auto& server : found) ports.push_back(server.port);
    EXPECT_EQ(ports, c.ports) << c.what;
  }
}

}  // namespace
}  // namespace kavri::server::terminal
