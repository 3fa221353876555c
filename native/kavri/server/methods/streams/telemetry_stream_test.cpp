/*
 * Runs the telemetry stream as the stream table would and checks what a client receives and who is
 * counted as a subscriber. One io_context is turned by hand, so streams and the live task move
 * only inside pump_until, which also empties each client's queue into its list. Sampling is paced
 * by manual timers and stamped by a manual clock, and the two are advanced separately. A test
 * therefore subscribes, pumps until the expected items are there, advances the time and pumps
 * again.
 */
#include "kavri/server/methods/streams/telemetry_stream.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <chrono>
#include <deque>
#include <stdexcept>

#include "kavri/server/methods/methods_test_support.hpp"
#include "kavri/server/methods/streams/stream_test_support.hpp"
#include "kavri/server/telemetry/process_table.hpp"
#include "kavri/server/telemetry/sampler.hpp"
#include "kavri/support/async/blocking_async.hpp"
#include "kavri/support/async/task_async.hpp"
#include "kavri/support/clock.hpp"
#include "kavri/support/process/default_timers.hpp"

namespace kavri::server::streams {
namespace {

namespace asio = boost::asio;
using support::Json;

constexpr std::int64_t kSampledMs = 1'772'366'400'000;  // 2026-03-01T12:00:00Z

class TelemetryStreamTest : public ::testing::Test {
 protected:
  // One client: the receiving end of its queue, the task that runs its stream, and the items taken
  // from the queue so far.
  struct Subscription {
    StreamItemQueue::Receiver items;
    support::async::TaskHandle task;
    std::vector<StreamItem> got;
  };

  // The streams stop first, then the live task if there is one, whose handle is empty once the
  // last subscriber has left. Sampling still on a blocking pool is waited for, and the last poll
  // lets stopped coroutines unwind while the state and the io_context still exist.
  ~TelemetryStreamTest() override {
    for (auto& subscription : subscriptions_) subscription.task.stop();
    if (auto live = env_.state()->telemetry.live; live && live->task) live->task.stop();
    EXPECT_TRUE(support::async::drain_blocking_pools(std::chrono::seconds(20)));
    io_.restart();
    io_.poll();
  }

  // Through the stream table's own body.
  Subscription& subscribe() {
    auto [sink, items] = StreamItemQueue::create(16);
    StreamBody body = built_in_stream_hooks()->telemetry_stream;
    EXPECT_TRUE(body);
    // The task holds its own reference to the state. The lambda is mutable because state and sink
    // are moved out of it.
    auto task = support::async::TaskHandle::spawn(
        io_.get_executor(), [state = env_.state(), body, sink = std::move(sink)]() mutable -> asio::awaitable<void> {
          co_await run_stream_body(body, std::move(state), "subscribeResourceTelemetry", Json::object(), std::move(sink));
        });
    subscriptions_.push_back({std::move(items), std::move(task), {}});
    return subscriptions_.back();
  }

  // Queues are emptied before each look at the condition, so it sees all that has been sent. The
  // deadline uses the real clock, as the manual one stands still. The restart is needed because an
  // io_context that ran out of work stays stopped.
  template <class Pred>
  bool pump_until(Pred done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    for (;;) {
      for (auto& subscription : subscriptions_)
        while (auto item = subscription.items.try_recv()) subscription.got.push_back(std::move(*item));
      if (done()) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
      io_.restart();
      io_.run_one_for(std::chrono::milliseconds(5));
    }
  }
  // The next live pass: once the live task sleeps, one second on.
  void next_live_sample() {
    // Advancing before the task sleeps would wake nobody, and its sleep would then begin after the
    // step. A failed assertion leaves only this helper, not the calling test.
    ASSERT_TRUE(pump_until([&] { return timers_.sleepers() == 1; }));
    timers_.advance(std::chrono::seconds(1));
  }
  std::size_t subscribers() const {
    std::lock_guard lock(env_.state()->telemetry.live->mutex);
    return env_.state()->telemetry.live->subscribers;
  }
  static std::string read_at(const StreamItem& item) { return testing::item_value(item)["readAt"].get<std::string>(); }

  methods::testing::MethodsTestState env_;
  asio::io_context io_;
  support::process::ManualTimers timers_;
  support::process::ScopedTimers timers_scope_{timers_};
  // Milliseconds times 1'000'000 gives nanoseconds, about 1.77e18, which still fits a signed
  // 64-bit integer.
  support::ManualClock clock_{kSampledMs * 1'000'000};
  support::ScopedClock clock_scope_{clock_};
  // A deque, because subscribe() hands out references that must stay valid when another client is
  // added at the end.
  std::deque<Subscription> subscriptions_;
};

TEST_F(TelemetryStreamTest, SendsTheCachedSampleThenLiveOnesFromOneSharedTask) {
  const telemetry::TelemetrySampler& sampler = env_.state()->telemetry;
  // Sampled an hour before anybody subscribes: the cached sample is sent as it is, however old.
  const auto cached = methods::testing::run_call(telemetry::collect_telemetry_sample(sampler.state));
  ASSERT_TRUE(cached.has_value()) << cached.error().message;
  clock_.advance_millis(3'600'000);

  Subscription& first = subscribe();
  Subscription& second = subscribe();
  ASSERT_TRUE(pump_until([&] { return first.got.size() == 1 && second.got.size() == 1; }));
  EXPECT_EQ(testing::item_value(first.got[0]), *cached);
  EXPECT_EQ(testing::item_value(second.got[0]), *cached);
  EXPECT_EQ(subscribers(), 2u);
  // A copy of the handle: the sampler's own is empty after the last client leaves, and the end of
  // the task is still to be seen then.
  const support::async::TaskHandle live_task = sampler.live->task;
  ASSERT_TRUE(live_task);

  next_live_sample();
  ASSERT_TRUE(pump_until([&] { return first.got.size() == 2 && second.got.size() == 2; }));
  // The clock moved one hour, from 12:00 to 13:00; the second added by next_live_sample() moves
  // the timers only.
  EXPECT_EQ(read_at(first.got[1]), "2026-03-01T13:00:00.000Z");
  EXPECT_EQ(testing::item_value(second.got[1]), testing::item_value(first.got[1]));

  // The first leaves: the task keeps sampling for the second.
  first.task.stop();
  ASSERT_TRUE(pump_until([&] { return first.task.finished(); }));
  EXPECT_EQ(subscribers(), 1u);
  EXPECT_FALSE(live_task.finished());
  clock_.advance_millis(1'000);
  next_live_sample();
  ASSERT_TRUE(pump_until([&] { return second.got.size() == 3; }));
  EXPECT_EQ(read_at(second.got[2]), "2026-03-01T13:00:01.000Z");

  // The second leaves: nobody listens, so nothing samples.
  second.task.stop();
  // The live task ends in a step of its own after the last stream, so both are waited for.
  ASSERT_TRUE(pump_until([&] { return second.task.finished() && live_task.finished(); }));
  EXPECT_EQ(subscribers(), 0u);
  EXPECT_FALSE(sampler.live->task);

  // A client that is gone ends its stream at the next sample and is counted out.
  Subscription& third = subscribe();
  ASSERT_TRUE(pump_until([&] { return third.got.size() == 1; }));
  // Closing the queue does not wake the stream. It notices when its next send fails, which takes
  // another sample.
  third.items.stop();
  next_live_sample();
  ASSERT_TRUE(pump_until([&] { return third.task.finished(); }));
  EXPECT_EQ(subscribers(), 0u);
}

// A process table that cannot be read.
class UnreadableTable final : public telemetry::ProcessTable {
 public:
  // The throw does not reach the client as an error: the sample made from it is an item with no
  // fields.
  void refresh_all() override { throw std::runtime_error("the process table is gone"); }
  std::size_t count() const override { return 0; }
  void for_each(const std::function<void(const telemetry::ProcessEntry&)>&) const override {}
  const telemetry::ProcessEntry* find(std::uint32_t) override { return nullptr; }
};

TEST_F(TelemetryStreamTest, AFailedSampleIsSentAsTheEmptyObjectAndTheStreamGoesOn) {
  // Replaced before subscribing, since a stream copies the sampler when it starts. The fixture's
  // destructor looks it up through the state and so stops the new one's task.
  env_.state()->telemetry =
      telemetry::new_telemetry_sampler(std::make_unique<UnreadableTable>(), static_cast<std::uint32_t>(::getpid()));
  Subscription& sub = subscribe();
  ASSERT_TRUE(pump_until([&] { return sub.got.size() == 1; }));
  EXPECT_EQ(testing::describe(sub.got), std::vector<std::string>{"{}"});
  EXPECT_FALSE(sub.task.finished());
  EXPECT_EQ(subscribers(), 1u);
}

}  // namespace
}  // namespace kavri::server::streams
