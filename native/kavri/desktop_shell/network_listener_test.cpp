/*
 * Runs the network listener against a real embedded server and talks to both over plain loopback
 * sockets. The fixture drives the server's io_context on a second thread, so the test bodies may
 * block in socket calls. The tests cover a direct start and stop, the exposure host switching the
 * listener on, off and back on after a restart, and a start with no server.
 */
#include "kavri/desktop_shell/network_listener.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <filesystem>
#include <thread>

#include "kavri/desktop/exposure/exposure_host.hpp"
#include "kavri/server/app/app_state.hpp"
#include "kavri/server/mcp/registry.hpp"
#include "kavri/support/async/blocking_async.hpp"

namespace kavri::desktop_shell {
namespace {

namespace fs = std::filesystem;

// A real embedded server in a fresh home, and the network listener over it.
class NetworkListenerTest : public ::testing::Test {
 protected:
  // Process id and test name keep runs in parallel, and the tests of one run, out of each other's
  // directories.
  fs::path home = fs::temp_directory_path() / ("kavri-netlistener-" + std::to_string(::getpid()) + "-" +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::string saved_home = ::getenv("KAVRICODE_HOME") ? ::getenv("KAVRICODE_HOME") : "";
  boost::asio::io_context io;
  // Keeps io.run() from returning while no handler is pending, as before the server starts.
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work{io.get_executor()};
  std::thread runner;
  std::optional<EmbeddedServer> server;

  void SetUp() override {
    fs::create_directories(home);
    ::setenv("KAVRICODE_HOME", home.c_str(), 1);
    runner = std::thread([this] { io.run(); });
    auto started = start_embedded_server(io.get_executor());
    // A failure here skips the test body but not TearDown, so the thread is still joined.
    ASSERT_TRUE(started) << started.error().to_string();
    server.emplace(std::move(*started));
  }
  void TearDown() override {
    // The server goes while its io thread still runs. Once that thread is joined and the blocking
    // pools are drained, nothing should still be using the home, so it is deleted last.
    server.reset();
    work.reset();
    io.stop();
    runner.join();
    EXPECT_TRUE(support::async::drain_blocking_pools(std::chrono::seconds(30)));
    ::setenv("KAVRICODE_HOME", saved_home.c_str(), 1);
    fs::remove_all(home);
  }
  // Built before SetUp fills `server`, which works because the lambda looks at the optional on
  // each call.
  NetworkListener listener{[this]() -> const EmbeddedServer* { return server ? &*server : nullptr; }};
};

// Gives a connected, blocking descriptor that the caller closes, or -1 when the connection is
// refused.
int connect_loopback(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// The first line of the answer to a kept-alive descriptor request on `fd`.
std::string ask_descriptor(int fd) {
  const std::string request = "GET /.well-known/kavricode/environment HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  // MSG_NOSIGNAL turns a connection the peer has closed into a failed send, where a SIGPIPE would
  // end the test program.
  if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size())) return {};
  std::string got;
  char buffer[4096];
  // The headers may arrive in several pieces, so reading goes on to the blank line. Body bytes
  // that come later stay in the socket.
  while (got.find("\r\n\r\n") == std::string::npos) {
    const auto n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    got.append(buffer, static_cast<std::size_t>(n));
  }
  // With no line end received, find gives npos and the whole text is returned, empty if nothing
  // came.
  return got.substr(0, got.find("\r\n"));
}

// Whether the peer closed `fd` within the wait (the rest of an answer body is read past).
bool closed_within(int fd, std::chrono::milliseconds wait) {
  const auto until = std::chrono::steady_clock::now() + wait;
  char buffer[4096];
  for (;;) {
    // Worked out again each round from the fixed deadline, so a peer that keeps sending cannot
    // stretch the wait.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
    const auto n = ::recv(fd, buffer, sizeof buffer, 0);
    // Zero is an orderly close and a negative result an error such as a reset; a cut connection
    // may show up as either.
    if (n <= 0) return true;
  }
}

TEST_F(NetworkListenerTest, ServesTheSameServerAndCutsItsConnectionsWhenStopped) {
  EXPECT_EQ(listener.local_port(), server->port);
  const auto loopback_mcp = server::mcp::mcp_endpoint(*server->state->runtime.mcp);
  ASSERT_TRUE(loopback_mcp);
  int ended = 0;
  auto started = listener.start_network_listener([&] { ++ended; });
  ASSERT_TRUE(started) << started.error().to_string();
  // A different port shows that this is a second listener beside the loopback one.
  ASSERT_NE(started->port, server->port);

  const int kept = connect_loopback(started->port);
  ASSERT_GE(kept, 0);
  EXPECT_EQ(ask_descriptor(kept), "HTTP/1.1 200 OK");
  // Only the loopback listener names the agents' MCP endpoint.
  EXPECT_EQ(server::mcp::mcp_endpoint(*server->state->runtime.mcp), loopback_mcp);

  // The connection is left open and idle over the stop, so its end can come only from the server's
  // side.
  started->stop();
  EXPECT_TRUE(closed_within(kept, std::chrono::seconds(5)));
  ::close(kept);
  // The port no longer accepts; the loopback server still answers.
  for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);;) {
    // The stop only posts the acceptor's close to its strand, so a connection may still succeed
    // for a moment. It is tried every 20 ms for up to 5 seconds.
    const int late = connect_loopback(started->port);
    if (late < 0) break;
    ::close(late);
    ASSERT_LT(std::chrono::steady_clock::now(), until) << "the network listener still accepts";
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const int local = connect_loopback(server->port);
  EXPECT_EQ(ask_descriptor(local), "HTTP/1.1 200 OK");
  ::close(local);
  EXPECT_EQ(server::mcp::mcp_endpoint(*server->state->runtime.mcp), loopback_mcp);
  EXPECT_EQ(ended, 0);  // a stop is not an end of its own
}

TEST_F(NetworkListenerTest, TheModeSwitchRunsItAndTheNextStartBringsItBack) {
  const auto dir = server->state_dir;
  {
    desktop::exposure::ExposureHost host({.state_dir = dir,
                                          .local_port = [this] { return listener.local_port(); },
                                          .addresses = [] { return std::vector<desktop::exposure::Ipv4>{{192, 168, 1, 20}}; },
                                          .start_listener = [this](std::function<void()> on_end) {
                                            return listener.start_network_listener(std::move(on_end));
                                          }});
    auto on = host.set_server_exposure_mode("network-accessible");
    ASSERT_TRUE(on) << on.error().to_string();
    const auto port = host.lan_listener_status();
    ASSERT_TRUE(port);
    const int fd = connect_loopback(*port);
    EXPECT_EQ(ask_descriptor(fd), "HTTP/1.1 200 OK");
    ::close(fd);
  }  // the host goes as at the program's end: its listener stops with it
  desktop::exposure::ExposureHost next({.state_dir = dir,
                                        .local_port = [this] { return listener.local_port(); },
                                        .addresses = [] { return std::vector<desktop::exposure::Ipv4>{{192, 168, 1, 20}}; },
                                        .start_listener = [this](std::function<void()> on_end) {
                                          return listener.start_network_listener(std::move(on_end));
                                        }});
  // A new host over the same directory starts nothing by itself; the mode saved there takes effect
  // with the restore call.
  EXPECT_FALSE(next.lan_listener_status());
  next.restore_network_exposure();
  const auto port = next.lan_listener_status();
  ASSERT_TRUE(port);
  const int fd = connect_loopback(*port);
  EXPECT_EQ(ask_descriptor(fd), "HTTP/1.1 200 OK");
  // Switching back has to cut the connection that is still open, not just refuse new ones.
  ASSERT_TRUE(next.set_server_exposure_mode("local-only"));
  EXPECT_TRUE(closed_within(fd, std::chrono::seconds(5)));
  ::close(fd);
}

TEST_F(NetworkListenerTest, RefusesToStartWithoutTheEmbeddedServer) {
  NetworkListener early{[]() -> const EmbeddedServer* { return nullptr; }};
  EXPECT_EQ(early.local_port(), 0);
  // The empty callback is never reached, as the start fails before anything is bound.
  auto started = early.start_network_listener({});
  ASSERT_FALSE(started);
  EXPECT_EQ(started.error().to_string(), "the embedded server is not running");
}

}  // namespace
}  // namespace kavri::desktop_shell
