// One discovery scan of a /proc laid out in files: 1,000 processes (each with a "stat" and six descriptor
// links), 200 listening sockets among 1,000 socket table lines, ten running terminals whose shells have
// descendants. Also the scan of this machine's own /proc, for scale.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kavri/server/runtime/runtime_test_support.hpp"
#include "kavri/server/terminal/discovery.hpp"

namespace {

namespace discovery_fs = std::filesystem;
using kavri::server::terminal::DiscoveredLocalServer;
using kavri::server::terminal::RunningTerminal;

constexpr int kDiscoveryProcesses = 1000;
constexpr int kDiscoveryListening = 200;
constexpr int kDiscoveryTableLines = 1000;

std::string discovery_table_line(int n, bool ipv6, bool listening, int port, std::uint64_t inode) {
  char port_hex[8];
  std::snprintf(port_hex, sizeof port_hex, "%04X", port);
  const std::string address = ipv6 ? "00000000000000000000000001000000" : "0100007F";
  return "  " + std::to_string(n) + ": " + address + ":" + port_hex + " " + (ipv6 ? std::string(32, '0') : "00000000") +
         ":0000 " + (listening ? "0A" : "01") + " 00000000:00000000 00:00000000 00000000  1000        0 " +
         std::to_string(inode) + " 1 0000000000000000 100 0 0 10 0\n";
}

// Pids 1000..1999; every tenth process's parent is pid 1, the rest hang below the one before them, so the
// walks to a terminal's shell run up to nine steps. Processes 1000, 1100, ... are the terminals' shells.
struct DiscoveryProc {
  kavri::server::testing::TempDir dir;
  std::vector<RunningTerminal> terminals;
  DiscoveryProc() {
    const discovery_fs::path root = dir.path();
    discovery_fs::create_directories(root / "net");
    const std::string header = "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n";
    std::string tcp = header;
    std::string tcp6 = header;
    for (int n = 0; n < kDiscoveryTableLines; ++n) {
      const bool listening = n < kDiscoveryListening;
      const std::uint64_t inode = 500000 + static_cast<std::uint64_t>(n);
      (n % 2 ? tcp6 : tcp) += discovery_table_line(n, n % 2 == 1, listening, 3000 + n, inode);
    }
    std::ofstream(root / "net" / "tcp") << tcp;
    std::ofstream(root / "net" / "tcp6") << tcp6;
    for (int i = 0; i < kDiscoveryProcesses; ++i) {
      const int pid = 1000 + i;
      const int parent = i % 10 == 0 ? 1 : pid - 1;
      const discovery_fs::path process = root / std::to_string(pid);
      discovery_fs::create_directories(process / "fd");
      std::ofstream(process / "stat") << pid << " (worker " << i << ") S " << parent
                                      << " 1 1 0 -1 4194560 100 0 0 0 5 3 0 0 20 0 1 0 100 1000000 200";
      // Listening sockets are held by the first 200 processes; everyone also holds ordinary descriptors and
      // one socket that is not listening.
      std::vector<std::string> links = {"/dev/null", "/dev/pts/0", "pipe:[" + std::to_string(900000 + i) + "]",
                                        "anon_inode:[eventfd]",
                                        "socket:[" + std::to_string(700000 + i) + "]"};
      if (i < kDiscoveryListening) links.push_back("socket:[" + std::to_string(500000 + i) + "]");
      else links.push_back("/tmp/log-" + std::to_string(i));
      for (std::size_t n = 0; n < links.size(); ++n)
        discovery_fs::create_symlink(links[n], process / "fd" / std::to_string(n));
      if (i % 100 == 0)
        terminals.push_back({"thread-" + std::to_string(i), "term-1", static_cast<std::uint32_t>(pid)});
    }
  }
};

void BM_DiscoveryScan1000Processes200Listening(benchmark::State& state) {
  DiscoveryProc proc;
  kavri::server::terminal::DiscoveryOptions options;
  options.proc_root = proc.dir.path();
  std::size_t found = 0;
  std::size_t in_terminals = 0;
  for (auto _ : state) {
    const std::vector<DiscoveredLocalServer> servers =
        kavri::server::terminal::discover_local_servers(proc.terminals, options);
    found = servers.size();
    in_terminals = 0;
    for (const auto& server : servers) in_terminals += server.terminal.has_value();
    benchmark::DoNotOptimize(servers.data());
  }
  if (found != kDiscoveryListening) state.SkipWithError("not every listening socket was found");
  state.counters["servers"] = static_cast<double>(found);
  state.counters["in_terminals"] = static_cast<double>(in_terminals);
}
BENCHMARK(BM_DiscoveryScan1000Processes200Listening)->Unit(benchmark::kMillisecond);

void BM_DiscoveryScanOfThisMachine(benchmark::State& state) {
  std::size_t found = 0;
  for (auto _ : state) {
    const std::vector<DiscoveredLocalServer> servers = kavri::server::terminal::discover_local_servers({});
    found = servers.size();
    benchmark::DoNotOptimize(servers.data());
  }
  state.counters["servers"] = static_cast<double>(found);
}
BENCHMARK(BM_DiscoveryScanOfThisMachine)->Unit(benchmark::kMillisecond);

}  // namespace
