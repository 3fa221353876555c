// Discovery over this machine's own /proc, with listening sockets made here.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "kavri/server/terminal/discovery.hpp"
#include "kavri/support/fd.hpp"

namespace kavri::server::terminal {
namespace {

// A TCP listener on `address` (IPv4 or IPv6 text) and `port` (0: one the system picks); IPv6 ones take IPv6
// only, so that 0.0.0.0 and :: can share a port.
support::Fd listen_on(const char* address, std::uint16_t port, int backlog = 16) {
  // A colon occurs in IPv6 text but not in dotted IPv4 text, so it is enough to pick the family.
  const bool ipv6 = std::string_view(address).find(':') != std::string_view::npos;
  support::Fd fd(::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (fd.get() < 0) return fd;
  const int on = 1;
  ::setsockopt(fd.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  // Starts as a failure, so the check below passes only after one of the two branches has really
  // bound the socket.
  int bound = -1;
  if (ipv6) {
    ::setsockopt(fd.get(), IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    sockaddr_in6 a{};
    a.sin6_family = AF_INET6;
    a.sin6_port = htons(port);
    ::inet_pton(AF_INET6, address, &a.sin6_addr);
    bound = ::bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a);
  } else {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    ::inet_pton(AF_INET, address, &a.sin_addr);
    bound = ::bind(fd.get(), reinterpret_cast<sockaddr*>(&a), sizeof a);
  }
  // If either call fails, the caller gets a default Fd, which the tests' ASSERT_GE on get() turns
  // into a failure.
  if (bound != 0 || ::listen(fd.get(), backlog) != 0) return support::Fd();
  return fd;
}

// Asks the kernel which address the socket was really given, which is how a port requested as 0
// becomes known. Returns 0 on failure.
std::uint16_t port_of(const support::Fd& fd) {
  // Large enough for either family; ss_family, filled in by the kernel, tells which cast below is
  // right.
  sockaddr_storage a{};
  socklen_t length = sizeof a;
  if (::getsockname(fd.get(), reinterpret_cast<sockaddr*>(&a), &length) != 0) return 0;
  if (a.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&a)->sin6_port);
  return ntohs(reinterpret_cast<sockaddr_in*>(&a)->sin_port);
}

// Runs a full discovery and keeps the entries for one port, so other listeners on the machine
// don't disturb the tests. It returns a list rather than one entry so that a port reported twice
// shows up in the size.
std::vector<DiscoveredLocalServer> on_port(std::uint16_t port) {
  std::vector<DiscoveredLocalServer> out;
  for (auto& server : discover_local_servers({})) if (server.port == port) out.push_back(std::move(server));
  return out;
}

std::string own_name() {
  // The kernel's thread names take at most 16 bytes with their terminator; the zeroed array keeps
  // the text terminated.
  char name[17] = {};
  ::prctl(PR_GET_NAME, name);
  return name;
}

TEST(LocalServerDiscoveryHere, FindsThisProcessOnLoopbackAndOnceForBothWildcards) {
  const support::Fd loopback = listen_on("127.0.0.1", 0);
  ASSERT_GE(loopback.get(), 0);
  const std::uint16_t port = port_of(loopback);
  auto found = on_port(port);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].host, "localhost");
  EXPECT_EQ(found[0].url, "http://localhost:" + std::to_string(port));
  EXPECT_EQ(found[0].pid, static_cast<std::uint32_t>(::getpid()));
  EXPECT_EQ(found[0].process_name, own_name());
  EXPECT_EQ(found[0].terminal, std::nullopt);

  const support::Fd any4 = listen_on("0.0.0.0", 0);
  ASSERT_GE(any4.get(), 0);
  const std::uint16_t shared = port_of(any4);
  // The system picked this port for IPv4 alone, so another process may already hold it on ::,
  // hence the message on the check.
  const support::Fd any6 = listen_on("::", shared);
  ASSERT_GE(any6.get(), 0) << "port " << shared << " is taken on ::";
  found = on_port(shared);
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].pid, static_cast<std::uint32_t>(::getpid()));

  // The whole list is in ascending port order.
  const std::vector<DiscoveredLocalServer> all = discover_local_servers({});
  // is_sorted accepts equal neighbours, so this proves the order but not that ports are unique.
  EXPECT_TRUE(std::is_sorted(all.begin(), all.end(), [](const auto& a, const auto& b) { return a.port < b.port; }));
}

TEST(LocalServerDiscoveryHere, AForkedChildSharingTheSocketLeavesItToTheLowerPid) {
  const support::Fd listener = listen_on("127.0.0.1", 0);
  ASSERT_GE(listener.get(), 0);
  // Two pipes order the steps: `ready` tells the parent that the child has its new name, and
  // `hold` keeps the child alive until the scan is done.
  int ready[2];
  int hold[2];
  ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(hold, O_CLOEXEC), 0);
  // The child inherits the listening descriptor, so both processes have a link to the same socket
  // inode.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Only system calls here: the parent has threads.
    ::prctl(PR_SET_NAME, "kv-forked-kid");
    ::close(hold[1]);  // so that the parent's close is the end of the pipe
    char byte = 1;
    (void)!::write(ready[1], &byte, 1);
    (void)!::read(hold[0], &byte, 1);
    ::_exit(0);
  }
  ::close(ready[1]);
  ::close(hold[0]);
  char byte = 0;
  // Waits for the child's byte; scanning earlier could still see the old name. As the parent has
  // closed its own write end, a child that dies early gives 0 here instead of a hang.
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  // Must come before hold[1] is closed, or the child could be gone from /proc.
  const auto found = on_port(port_of(listener));
  ::close(hold[1]);  // lets the child end
  int status = 0;
  ::waitpid(child, &status, 0);
  ::close(ready[0]);

  const std::uint32_t parent = static_cast<std::uint32_t>(::getpid());
  // Process numbers wrap around, so the child's can be below the parent's; the expected owner and
  // name are worked out for both cases.
  const std::uint32_t lower = std::min(parent, static_cast<std::uint32_t>(child));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].pid, lower);
  EXPECT_EQ(found[0].process_name, lower == parent ? own_name() : std::string("kv-forked-kid"));
}

TEST(LocalServerDiscoveryHere, KnocksWithinItsLimit) {
  support::Fd open = listen_on("127.0.0.1", 0);
  ASSERT_GE(open.get(), 0);
  const std::uint16_t port = port_of(open);
  EXPECT_TRUE(connects_within(port, std::chrono::milliseconds(150)));
  // A listener whose queue is full drops further handshakes: without the limit the knock would hang.
  support::Fd full = listen_on("127.0.0.1", 0, 0);
  ASSERT_GE(full.get(), 0);
  const std::uint16_t full_port = port_of(full);
  std::vector<support::Fd> queued;
  // Linux still queues a connection for a backlog of 0, so one client would not be enough to fill
  // the queue. Nobody accepts here, so it stays full.
  for (int i = 0; i < 2; ++i) {
    // Non-blocking, so that a connect whose handshake gets no answer does not stall the test
    // itself.
    support::Fd client(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(full_port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    (void)::connect(client.get(), reinterpret_cast<sockaddr*>(&a), sizeof a);
    // Keeps the clients open until the knock below is over.
    queued.push_back(std::move(client));
  }
  EXPECT_FALSE(connects_within(full_port, std::chrono::milliseconds(50)));
  open.reset();
  EXPECT_FALSE(connects_within(port, std::chrono::milliseconds(150)));  // refused at once
}

}  // namespace
}  // namespace kavri::server::terminal
