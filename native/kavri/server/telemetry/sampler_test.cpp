/*
 * Drives the live stream and the sample cache over a scripted process table instead of the
 * machine's own. Each test builds a fixture holding the table contents and a sampler on top of
 * them, then runs a coroutine that subscribes, receives and releases, or asks for samples
 * directly. The table contents are shared with the sampler, so a test can add a process or order a
 * failure between two samples. The stream test depends on release order: the last subscriber to
 * leave stops the shared task.
 */
#include "kavri/server/telemetry/sampler.hpp"

#include <gtest/gtest.h>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <memory>

#include "kavri/server/runtime/broadcast_async.hpp"
#include "kavri/server/runtime/coroutine_test_support.hpp"
#include "kavri/server/telemetry/sampling.hpp"
#include "kavri/server/telemetry/testing/fake_process_table.hpp"
#include "kavri/support/process/default_timers.hpp"

namespace kavri::server::telemetry {
namespace {

using testing::FakeProcessTable;
using testing::FakeTableContents;
using testing::fake_process;

struct LiveFixture {
  LiveFixture() : contents(std::make_shared<FakeTableContents>()) {
    // Pid 100 is the server and 30 its child, started later, so a sample of this table lists two
    // processes.
    contents->processes = {fake_process(100, 1, 50), fake_process(30, 100, 60)};
    sampler = new_telemetry_sampler(std::make_unique<FakeProcessTable>(contents), 100);
    // The refresh gap is covered by the sampling tests; here it would only slow the live loop down.
    sampler.state->state->sleep = [](std::chrono::nanoseconds) {};
  }
  std::size_t subscribers() const {
    std::lock_guard lock(sampler.live->mutex);
    return sampler.live->subscribers;
  }
  // Returns its own handle, so a test can still watch a task after the last release has cleared
  // the one in the live state.
  support::async::TaskHandle task() const {
    std::lock_guard lock(sampler.live->mutex);
    return sampler.live->task;
  }
  std::shared_ptr<FakeTableContents> contents;
  TelemetrySampler sampler;
};

// Waits (bounded) until a stopped task has ended.
boost::asio::awaitable<bool> live_task_ends(support::async::TaskHandle task) {
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor);
  // At most 500 waits of 10 ms, so about 5 s. Awaiting the timer instead of sleeping leaves the
  // executor free to run the task being waited for.
  for (int i = 0; i < 500 && !task.finished(); ++i) {
    timer.expires_after(std::chrono::milliseconds(10));
    co_await timer.async_wait(boost::asio::use_awaitable);
  }
  co_return task.finished();
}

// Any other outcome of a receive becomes a null sample, which the truth checks in the tests then
// report.
LiveSample live_item(RecvResult<LiveSample> received) {
  if (auto* sample = std::get_if<LiveSample>(&received)) return *sample;
  return nullptr;
}

TEST(TelemetryLive, SubscribersShareOneTaskTheLastStopsItAndANewOneStartsAgain) {
  support::process::FastTimers fast(20);
  // Destruction runs in reverse order: the fixture goes first, then this scope, then the timers it
  // was given.
  support::process::ScopedTimers scoped(fast);
  LiveFixture f;
  server::testing::run_coroutine([&]() -> boost::asio::awaitable<void> {
    const auto executor = co_await boost::asio::this_coro::executor;
    auto first = spawn_telemetry_live_task(f.sampler, executor);
    auto second = spawn_telemetry_live_task(f.sampler, executor);
    EXPECT_EQ(f.subscribers(), 2u);
    const auto shared_task = f.task();
    // One task: both receivers get the very same samples.
    auto got_a = co_await async_recv<LiveSample>(first.receiver());
    auto got_b = co_await async_recv<LiveSample>(second.receiver());
    LiveSample a = live_item(std::move(got_a));
    LiveSample b = live_item(std::move(got_b));
    EXPECT_TRUE(a && a == b && a->has_value());

    first.release();
    first.release();  // once only
    // The repeated release must not take away the second subscriber's place: the count goes from 2
    // to 1, not to 0.
    EXPECT_EQ(f.subscribers(), 1u);
    auto got_later = co_await async_recv<LiveSample>(second.receiver());
    LiveSample later = live_item(std::move(got_later));
    EXPECT_TRUE(later && later != a);
    EXPECT_FALSE(shared_task.finished());

    second.release();
    EXPECT_EQ(f.subscribers(), 0u);
    // The live state drops its handle at once, while the task itself may need a moment to end.
    // That is why the handle saved earlier is polled.
    EXPECT_FALSE(f.task());
    const bool shared_ended = co_await live_task_ends(shared_task);
    EXPECT_TRUE(shared_ended);

    auto third = spawn_telemetry_live_task(f.sampler, executor);
    EXPECT_TRUE(f.task() && !f.task().finished());
    auto got_third = co_await async_recv<LiveSample>(third.receiver());
    EXPECT_TRUE(live_item(std::move(got_third)));
    const auto third_task = f.task();
    third.release();
    const bool third_ended = co_await live_task_ends(third_task);
    EXPECT_TRUE(third_ended);
    // A release with nobody left stays at 0.
    release_telemetry_subscriber(f.sampler.live);
    EXPECT_EQ(f.subscribers(), 0u);
  }());
}

TEST(TelemetryLive, TheCacheAnswersUntilAFreshSampleReplacesIt) {
  LiveFixture f;
  server::testing::run_coroutine([&]() -> boost::asio::awaitable<void> {
    const TelemetrySampleResult first = co_await get_telemetry_sample(f.sampler);
    EXPECT_TRUE(first.has_value());
    // The ASSERT macros use a plain return, which a coroutine does not allow, so the test checks
    // and leaves by hand before it reads the value.
    if (!first) co_return;
    // The first sample also primes the table, so the count is saved here and compared rather than
    // expected to be 1.
    const auto refreshes = f.contents->refreshes;
    const TelemetrySampleResult cached = co_await get_telemetry_sample(f.sampler);
    EXPECT_EQ(cached, first);
    EXPECT_EQ(f.contents->refreshes, refreshes);  // no sample taken

    f.contents->processes.push_back(fake_process(31, 100, 70));
    // Samples directly and does not ask the cache, so the added child shows up: 100, 30 and 31
    // make three.
    const TelemetrySampleResult fresh = co_await collect_telemetry_sample(f.sampler.state);
    EXPECT_TRUE(fresh.has_value());
    if (!fresh) co_return;
    EXPECT_EQ((*fresh)["processes"].size(), 3u);
    const TelemetrySampleResult again = co_await get_telemetry_sample(f.sampler);
    EXPECT_EQ(again, fresh);
  }());
}

TEST(TelemetryLive, AFailedSampleIsTheEmptyObjectAndTheNextOneWorks) {
  LiveFixture f;
  server::testing::run_coroutine([&]() -> boost::asio::awaitable<void> {
    // The failure hits the very first refresh, so there is no earlier snapshot to fall back on.
    f.contents->fail_next_refresh = "table unreadable";
    const TelemetrySampleResult failed = co_await collect_telemetry_sample(f.sampler.state);
    EXPECT_EQ(failed, TelemetrySampleResult(support::Json::object()));
    // Nothing cached: a failure is never handed out as a sample later either.
    const TelemetrySampleResult next = co_await get_telemetry_sample(f.sampler);
    EXPECT_TRUE(next.has_value());
    if (!next) co_return;
    // The good sample still carries the error recorded by the failed one.
    EXPECT_EQ((*next)["health"]["native"]["status"], "degraded");
    EXPECT_EQ((*next)["health"]["native"]["lastError"]["value"], "table unreadable");
    EXPECT_EQ((*next)["processes"].size(), 2u);
  }());
}

}  // namespace
}  // namespace kavri::server::telemetry
