// Development servers started from real terminals' shells are tied to their terminal.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "kavri/server/terminal/discovery.hpp"
#include "kavri/server/terminal/registry.hpp"
#include "kavri/server/terminal/terminal_test_support.hpp"

namespace kavri::server::terminal {
namespace {

using testing::ChannelWatch;
using testing::eventually;

// The port that `python3 -m http.server` reports in "Serving HTTP on 127.0.0.1 port N (...".
std::uint16_t reported_port(const std::string& output) {
  // The server is started with port 0, so its own message is the place to learn the real one. For
  // "port 43211 (http" stoul stops at the blank and gives 43211; without the lead the result is 0,
  // which the test rejects.
  constexpr std::string_view kLead = "Serving HTTP on 127.0.0.1 port ";
  const std::size_t at = output.find(kLead);
  if (at == std::string::npos) return 0;
  return static_cast<std::uint16_t>(std::stoul(output.substr(at + kLead.size())));
}

// Lists the terminals and scans anew on each call, so it can be polled until a server disappears.
std::optional<DiscoveredLocalServer> found_on(const TerminalManager& manager, std::uint16_t port) {
  for (auto& server : discover_local_servers(list_running_terminal_pids(manager)))
    if (server.port == port) return server;
  return std::nullopt;
}

std::uint32_t parent_of(std::uint32_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  unsigned parent = 0;
  // Starting after the last ")" keeps a name with blanks or brackets from shifting the fields: "42
  // (python3) S 17" gives 17. If the file could not be read, rfind gives npos, npos + 1 wraps to
  // 0, and the scan of the empty text leaves the parent at 0.
  std::sscanf(text.c_str() + text.rfind(')') + 1, " %*c %u", &parent);
  return parent;
}

class DiscoveryTerminalTest : public testing::TerminalFixture {};

TEST_F(DiscoveryTerminalTest, AServerStartedFromATerminalShellCarriesThatTerminal) {
  const std::string python = "/usr/bin/python3 -m http.server 0 --bind 127.0.0.1";
  struct Case {
    const char* thread;
    std::string command;
    bool through_sh;
  };
  // The trailing "; true" gives sh another command to run, so it has to stay as python's parent
  // instead of replacing itself with python.
  const Case cases[] = {{"T-direct", python, false}, {"T-sh", "sh -c '" + python + "; true'", true}};
  for (const auto& c : cases) {
    server::testing::TempDir served;
    std::ofstream(served.path() / "index.html") << "<p>served</p>";
    // Set up before the shell opens, so that no early output comes before the watch.
    ChannelWatch events(*manager_.events);
    const TerminalSessionSnapshot shell = open(c.thread);
    ASSERT_TRUE(shell.pid.has_value());
    type(c.thread, "cd '" + served.path().string() + "' && " + c.command + "\n");
    // "/) ..." ends the server's message and does not occur in the typed command, so the
    // terminal's echo cannot end the wait too soon.
    const std::uint16_t port = reported_port(events.output_until("/) ..."));
    ASSERT_NE(port, 0) << c.thread;

    const std::optional<DiscoveredLocalServer> server = found_on(manager_, port);
    ASSERT_TRUE(server.has_value()) << c.thread;
    EXPECT_EQ(server->url, "http://localhost:" + std::to_string(port));
    ASSERT_TRUE(server->process_name.has_value());
    EXPECT_TRUE(server->process_name->starts_with("python3")) << *server->process_name;
    EXPECT_EQ(server->terminal, (DiscoveredTerminal{c.thread, "term-1"})) << c.thread;
    ASSERT_TRUE(server->pid.has_value());
    // Directly the shell's child, or its grandchild under `sh -c`.
    const std::uint32_t parent = parent_of(*server->pid);
    // Compares two truths: the shell must be the parent in the direct case and must not be in the
    // sh case.
    EXPECT_EQ(parent == *shell.pid, !c.through_sh) << c.thread;
    if (c.through_sh) {
      EXPECT_EQ(parent_of(parent), *shell.pid);
    }

    type(c.thread, "\x03");  // Ctrl-C: the server stops and its port is no longer listed
    // Ctrl-C takes a moment to work, so the port is polled instead of checked once.
    EXPECT_TRUE(eventually([&] { return !found_on(manager_, port); })) << c.thread;
    close_terminal_sessions(manager_, c.thread, {});
  }
}

}  // namespace
}  // namespace kavri::server::terminal
