/*
 * Drives the discovery stream with a scripted machine and hand-moved time, then once against a
 * real listening socket, and finally compares the encoded records with the shared fixtures. In the
 * fixture, subscriptions run as tasks on one io_context that the test pumps itself, while scans
 * run on the blocking pool and post back to it. The number of sleepers on the manual timers is the
 * signal that a pass is over, so a test changes the machine, moves time, waits for the sleepers to
 * return and then reads the queues.
 */
#include "kavri/server/methods/streams/local_server_stream.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <deque>
#include <map>
#include <functional>
#include <mutex>
#include <stdexcept>

#include "kavri/contracts/json/record_codec.hpp"
#include "kavri/contracts/testing/fixtures.hpp"
#include "kavri/server/methods/methods_test_support.hpp"
#include "kavri/server/methods/streams/stream_test_support.hpp"
#include "kavri/support/async/blocking_async.hpp"
#include "kavri/support/async/task_async.hpp"
#include "kavri/support/fd.hpp"

namespace kavri::server::streams {
namespace {

namespace asio = boost::asio;
using support::Json;
using terminal::DiscoveredLocalServer;
using terminal::DiscoveredTerminal;

// Leaves host and terminal at their defaults, which the expected JSON below shows as "localhost"
// and null.
DiscoveredLocalServer served_on(std::uint16_t port, std::string name, std::uint32_t pid) {
  DiscoveredLocalServer server;
  server.port = port;
  server.url = "http://localhost:" + std::to_string(port);
  server.process_name = std::move(name);
  server.pid = pid;
  return server;
}

// What the machine "has" for the next scans, changed by the test between passes; scans run on the
// blocking pool.
class ScriptedMachine {
 public:
  void set(std::vector<DiscoveredLocalServer> servers) {
    std::lock_guard lock(mutex_);
    servers_ = std::move(servers);
    failing_ = false;
  }
  // Stays in force until the next set, so each scan in between throws.
  void fail() {
    std::lock_guard lock(mutex_);
    failing_ = true;
  }
  int scans() const { return scans_.load(); }
  LocalServerDiscovery discovery() {
    // Captures this, so the machine must outlive any scan still running. The count goes up before
    // the throw, so failed scans are counted too.
    return [this](const std::vector<terminal::RunningTerminal>&) {
      ++scans_;
      std::lock_guard lock(mutex_);
      if (failing_) throw std::runtime_error("the scan broke");
      return servers_;
    };
  }

 private:
  std::mutex mutex_;
  std::vector<DiscoveredLocalServer> servers_;
  bool failing_ = false;
  std::atomic<int> scans_{0};
};

class LocalServerStreamTest : public ::testing::Test {
 protected:
  struct Subscription {
    StreamItemQueue::Receiver items;
    support::async::TaskHandle task;
  };

  // The order matters: stopping the tasks first prevents further passes, draining then waits for
  // scans already on the pool, and the last poll runs what those scans posted while the members
  // they use still exist.
  ~LocalServerStreamTest() override {
    for (auto& subscription : subscriptions_) subscription.task.stop();
    // The pools resume their callers on io_: let them hand over before it goes.
    EXPECT_TRUE(support::async::drain_blocking_pools(std::chrono::seconds(20)));
    io_.restart();
    io_.poll();
  }

  Subscription& subscribe() {
    auto [sink, items] = StreamItemQueue::create(16);
    auto task = support::async::TaskHandle::spawn(
        io_.get_executor(), [state = env_.state(), sink = std::move(sink), scans = scans_]() mutable -> asio::awaitable<void> {
          co_await run_discovered_servers_stream(std::move(state), std::move(sink), std::move(scans));
        });
    // A deque keeps references to its elements valid across push_back, so a test can hold the
    // first subscription while adding a second.
    subscriptions_.push_back({std::move(items), std::move(task)});
    return subscriptions_.back();
  }

  template <class Pred>
  bool pump_until(Pred done) {
    // This limit is in real time even though the streams sleep on manual timers, because the
    // blocking pool works on real threads. It turns a hang into a failed assertion.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      // An io_context that has run out of work stays stopped, and run_one_for would then return at
      // once without running handlers posted later by the pool.
      io_.restart();
      io_.run_one_for(std::chrono::milliseconds(5));
    }
    return true;
  }
  // Lets every live subscription finish its pass and go to sleep.
  void settle_asleep(std::size_t sleeping) { ASSERT_TRUE(pump_until([&] { return timers_.sleepers() == sleeping; })); }
  // Moves time on by `d` once `sleeping` subscriptions sleep, and lets those that woke finish their pass.
  // `advance` wakes every sleeper (those not yet due go back to sleep): running what is ready first takes
  // them all off the list, so the count afterwards waits only for real passes.
  void pass(std::chrono::milliseconds d, std::size_t sleeping) {
    settle_asleep(sleeping);
    timers_.advance(d);
    io_.restart();
    while (io_.poll() > 0) io_.restart();
    settle_asleep(sleeping);
  }
  static std::vector<Json> take(Subscription& subscription) {
    // Takes what is queued without waiting, so call it after the passes have settled; an empty
    // result then means nothing was sent.
    std::vector<Json> out;
    while (auto item = subscription.items.try_recv()) out.push_back(testing::item_value(*item));
    return out;
  }

  methods::testing::MethodsTestState env_;
  asio::io_context io_;
  support::process::ManualTimers timers_;
  ScriptedMachine machine_;
  // Declared after timers_ and machine_ because it points at both; members are destroyed in
  // reverse order, so it goes before them.
  std::shared_ptr<LocalServerScans> scans_ =
      std::make_shared<LocalServerScans>(machine_.discovery(), &timers_, kLocalServerRescanPeriod);
  std::deque<Subscription> subscriptions_;
};

TEST_F(LocalServerStreamTest, SendsTheFirstScanAtOnceThenOnlyChanges) {
  Subscription& sub = subscribe();
  // A stream sleeps only after its scan and any send, so one sleeper means the first item is
  // already queued.
  settle_asleep(1);
  std::vector<Json> items = take(sub);
  ASSERT_EQ(items.size(), 1u);  // nothing found, sent all the same
  EXPECT_EQ(items[0]["servers"], Json::array());
  EXPECT_TRUE(items[0]["scannedAt"].is_string());

  machine_.set({served_on(5173, "node", 40)});
  // Moving exactly one period is enough: the kept scan is then 3000 ms old, which is no longer
  // under the limit, so the stream scans again.
  pass(kLocalServerRescanPeriod, 1);
  items = take(sub);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0]["servers"], Json::parse(R"([{"host":"localhost","pid":40,"port":5173,"processName":"node",
                                                  "terminal":null,"url":"http://localhost:5173"}])"));

  pass(kLocalServerRescanPeriod, 1);
  EXPECT_TRUE(take(sub).empty());  // unchanged

  // The steps build on each other, each differing from the list before it in one respect: node
  // becomes vite, then vite gains a terminal, then the failure empties the list. A comparison that
  // skipped the name or the terminal would send nothing for that step.
  struct Change {
    const char* what;
    std::function<void()> make;
    Json servers;
  };
  const Change changes[] = {
      {"only the name", [&] { machine_.set({served_on(5173, "vite", 40)}); },
       Json::parse(R"([{"host":"localhost","pid":40,"port":5173,"processName":"vite","terminal":null,
                        "url":"http://localhost:5173"}])")},
      {"only the terminal",
       [&] {
         DiscoveredLocalServer in_terminal = served_on(5173, "vite", 40);
         in_terminal.terminal = DiscoveredTerminal{"t1", "term-1"};
         machine_.set({in_terminal});
       },
       Json::parse(R"([{"host":"localhost","pid":40,"port":5173,"processName":"vite",
                        "terminal":{"terminalId":"term-1","threadId":"t1"},"url":"http://localhost:5173"}])")},
      {"a failed scan", [&] { machine_.fail(); }, Json::array()},
  };
  for (const auto& change : changes) {
    change.make();
    pass(kLocalServerRescanPeriod, 1);
    items = take(sub);
    ASSERT_EQ(items.size(), 1u) << change.what;
    EXPECT_EQ(items[0]["servers"], change.servers) << change.what;
  }
  pass(kLocalServerRescanPeriod, 1);
  EXPECT_TRUE(take(sub).empty());  // failing again: still the empty list
}

TEST_F(LocalServerStreamTest, SubscriptionsDueWithinOnePeriodShareAScan) {
  machine_.set({served_on(3000, "node", 7)});
  Subscription& first = subscribe();
  settle_asleep(1);
  EXPECT_EQ(machine_.scans(), 1);
  // Time is now 1 s. The first subscription sleeps until 3 s, and the second, joining now, will
  // sleep until 4 s.
  pass(std::chrono::seconds(1), 1);
  Subscription& second = subscribe();
  settle_asleep(2);
  EXPECT_EQ(machine_.scans(), 1);  // one second old: taken as it is
  ASSERT_EQ(take(first).size(), 1u);
  std::vector<Json> items = take(second);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0]["servers"][0]["port"], 3000);

  // The first is due at 3 s and scans; the second, due at 4 s, takes that scan. Each compares with what it
  // sent itself.
  machine_.set({served_on(3000, "node", 7), served_on(8080, "python3", 9)});
  pass(std::chrono::seconds(2), 2);
  EXPECT_EQ(machine_.scans(), 2);
  EXPECT_EQ(take(first).size(), 1u);
  EXPECT_TRUE(take(second).empty());
  // At 4 s the kept scan started at 3 s, so it is 1 s old and the count stays at 2. The second
  // last sent one server, so the two-server list is a change for it.
  pass(std::chrono::seconds(1), 2);
  EXPECT_EQ(machine_.scans(), 2);
  items = take(second);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0]["servers"].size(), 2u);
}

TEST_F(LocalServerStreamTest, EndsWhenTheClientIsGone) {
  Subscription& sub = subscribe();
  settle_asleep(1);
  sub.items.stop();
  // The stream notices a closed receiver only when it sends, so the list has to change; with the
  // same list it would go back to sleep instead of ending.
  machine_.set({served_on(4200, "ng", 12)});
  // Moves the clock directly because pass waits for a sleeper at the end, and here none should be
  // left.
  timers_.advance(kLocalServerRescanPeriod);
  ASSERT_TRUE(pump_until([&] { return sub.task.finished(); }));
  EXPECT_EQ(timers_.sleepers(), 0u);
}

TEST(LocalServerStreamHook, ReportsARealListenerWithThisProcess) {
  support::Fd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  ASSERT_GE(listener.get(), 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  // The port stays zero, so the kernel picks a free one at bind; getsockname reads it back below,
  // in network byte order.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(listener.get(), 4), 0);
  socklen_t length = sizeof address;
  ASSERT_EQ(::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length), 0);
  const int port = ntohs(address.sin_port);

  methods::testing::MethodsTestState env;
  StreamBody body = built_in_stream_hooks()->local_server_stream;
  ASSERT_TRUE(body);
  auto [sink, items] = StreamItemQueue::create(4);
  std::optional<Json> first;
  {
    // The inner scope ends the io_context before the checks, so the task has to be stopped, the
    // pools drained and the last handlers polled inside it. The queue and the state are declared
    // outside and outlive the task.
    asio::io_context io;
    auto task = support::async::TaskHandle::spawn(
        io.get_executor(), [&, sink = std::move(sink)]() mutable -> asio::awaitable<void> {
          co_await run_stream_body(body, env.state(), "subscribeDiscoveredLocalServers", Json::object(), std::move(sink));
        });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The first item goes out before any sleep, so this normally ends without waiting for a rescan
    // period.
    while (!first && std::chrono::steady_clock::now() < deadline) {
      io.restart();
      io.run_one_for(std::chrono::milliseconds(5));
      if (auto item = items.try_recv()) first = testing::item_value(*item);
    }
    task.stop();
    EXPECT_TRUE(support::async::drain_blocking_pools(std::chrono::seconds(20)));
    io.restart();
    io.poll();
  }
  ASSERT_TRUE(first.has_value());
  const Json* mine = nullptr;
  // Other servers may be listening on the machine, so the test looks for its own port instead of
  // expecting a single entry. The pointer refers into first, which stays unchanged from here on.
  for (const Json& server : (*first)["servers"])
    if (server["port"] == port) mine = &server;
  ASSERT_NE(mine, nullptr) << *first;
  EXPECT_EQ((*mine)["pid"], ::getpid());
  EXPECT_EQ((*mine)["url"], "http://localhost:" + std::to_string(port));
  EXPECT_EQ((*mine)["terminal"], nullptr);
}

// The shared wire fixtures hold texts the interface decodes; the server writes exactly those.
TEST(LocalServerRecords, WriteTheTextsTheInterfaceReads) {
  DiscoveredLocalServer scanned = served_on(5173, "node", 4242);
  scanned.terminal = DiscoveredTerminal{"thread-1", "term-1"};
  DiscoveredLocalServer probed;
  probed.port = 3000;
  probed.url = "http://localhost:3000";
  // Keys must equal the case names in the fixture files, since the loop below looks each case up
  // by name.
  const std::map<std::string, Json> written = {
      {"a scanned server started from a terminal", contracts::value_tree(scanned)},
      {"a probed server: host, port and url only", contracts::value_tree(probed)},
      {"the stream item of two servers", local_server_list_item({probed, scanned}, "2026-03-01T12:00:00.000Z")},
  };
  std::size_t compared = 0;
  for (const char* path : {"wire/preview/DiscoveredLocalServer.json", "wire/preview/DiscoveredLocalServerList.json"}) {
    auto fixture = contracts::testing::load_wire_fixture(path);
    ASSERT_TRUE(fixture.has_value()) << fixture.error().message();
    for (const auto& c : fixture->cases) {
      if (!c.server_encoded) continue;
      ASSERT_TRUE(written.contains(c.name)) << c.name;
      // Compares text rather than parsed values, so key order and number formatting count as well.
      EXPECT_EQ(support::to_json_text(written.at(c.name)), *c.server_encoded) << c.name;
      ++compared;
    }
  }
  // The loop proves that each encoded case has a written text; the count covers the other
  // direction. With three texts written, a case dropped from the fixtures leaves compared at 2 and
  // fails here.
  EXPECT_EQ(compared, written.size());
}

}  // namespace
}  // namespace kavri::server::streams
