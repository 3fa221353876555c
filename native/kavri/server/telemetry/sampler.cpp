/*
 * Runs resource sampling for the server, on request and once a second for live subscribers.
 * Requests and the live loop meet in collect_telemetry_sample, which moves the work to the
 * blocking pool and takes one sample at a time under the telemetry mutex. A second mutex guards
 * the subscriber count and the loop's task handle, so that the first subscription starts the loop
 * and the last release stops it.
 */
#include "kavri/server/telemetry/sampler.hpp"

#include <unistd.h>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <chrono>
#include <exception>
#include <utility>

#include "kavri/server/telemetry/sampling.hpp"
#include "kavri/support/async/blocking_async.hpp"
#include "kavri/support/async/task_async.hpp"
#include "kavri/support/process/default_timers.hpp"

namespace kavri::server::telemetry {

// Constructor and destructor are defined here because the header only forward-declares
// SamplerState, and unique_ptr needs the complete type to delete it.
TelemetryShared::TelemetryShared(std::unique_ptr<SamplerState> s) : state(std::move(s)) {}
TelemetryShared::~TelemetryShared() = default;

TelemetrySampler new_telemetry_sampler(std::unique_ptr<ProcessTable> table, std::uint32_t server_pid) {
  TelemetrySampler sampler;
  sampler.state = std::make_shared<TelemetryShared>(
      std::make_unique<SamplerState>(make_sampler_state(std::move(table), server_pid)));
  sampler.live_tx = std::make_shared<LiveSamples>(kLiveSampleCapacity);
  sampler.live = std::make_shared<TelemetryLiveState>();
  return sampler;
}

TelemetrySampler new_telemetry_sampler() {
  return new_telemetry_sampler(make_linux_process_table(), static_cast<std::uint32_t>(::getpid()));
}

namespace {

// Runs on the blocking pool. A failure is kept for the next good sample's health and yields the empty sample
// {}; the lock is released either way, so the next sample works.
TelemetrySampleResult sample_under_lock(TelemetryShared& shared) {
  // Held for the whole sample, since take_resource_sample works on the shared state and the
  // handlers below write to it.
  std::lock_guard lock(shared.mutex);
  try {
    return take_resource_sample(*shared.state);
  } catch (const std::exception& e) {
    shared.state->failed_sample_error = e.what();
  } catch (...) {
    shared.state->failed_sample_error = "unknown failure";
  }
  return support::Json::object();
}

}  // namespace

boost::asio::awaitable<TelemetrySampleResult> collect_telemetry_sample(std::shared_ptr<TelemetryShared> state) {
  // The job holds its own shared_ptr, so the state stays alive until the job has run.
  auto job = [state] { return sample_under_lock(*state); };
  TelemetrySampleResult result = co_await support::async::run_blocking(std::move(job));
  co_return result;
}

boost::asio::awaitable<TelemetrySampleResult> get_telemetry_sample(TelemetrySampler sampler) {
  std::optional<support::Json> cached;
  {
    // The lock covers only the copy. It must be gone before the co_await below: the sampling job
    // locks the same mutex on another thread and would wait for this coroutine.
    std::lock_guard lock(sampler.state->mutex);
    cached = sampler.state->state->latest_snapshot;
  }
  if (cached) co_return TelemetrySampleResult(std::move(*cached));
  TelemetrySampleResult fresh = co_await collect_telemetry_sample(sampler.state);
  co_return fresh;
}

TelemetrySubscription::TelemetrySubscription(LiveSamples::Receiver receiver, std::shared_ptr<TelemetryLiveState> live)
    : receiver_(std::move(receiver)), live_(std::move(live)) {}

// Moving leaves the source's live_ null, so its destructor releases nothing and the subscriber is
// counted down once.
TelemetrySubscription::TelemetrySubscription(TelemetrySubscription&& other) noexcept
    : receiver_(std::move(other.receiver_)), live_(std::move(other.live_)) {}

TelemetrySubscription::~TelemetrySubscription() { release(); }

void TelemetrySubscription::release() {
  // Emptying live_ first makes a second release(), or the destructor after an explicit one, do
  // nothing.
  if (auto live = std::move(live_)) release_telemetry_subscriber(live);
}

TelemetrySubscription spawn_telemetry_live_task(const TelemetrySampler& sampler,
                                                const boost::asio::any_io_executor& executor) {
  // Subscribing before the loop can start means its first sample already reaches this receiver.
  LiveSamples::Receiver receiver = sampler.live_tx->subscribe();
  {
    std::lock_guard lock(sampler.live->mutex);
    // Counting and checking the task happen under one lock, so a concurrent release cannot stop
    // the loop between the two steps.
    ++sampler.live->subscribers;
    if (!sampler.live->task || sampler.live->task.finished()) {
      // A strand of its own: the stop that the last subscriber asks for is serialised with the loop.
      boost::asio::any_io_executor strand = boost::asio::make_strand(executor);
      // The closure copies the sampler, whose shared pointers keep state, broadcast and live state
      // alive.
      sampler.live->task = support::async::TaskHandle::spawn(
          strand, [sampler]() -> boost::asio::awaitable<void> { co_await run_telemetry_live_loop(sampler); });
    }
  }
  return TelemetrySubscription(std::move(receiver), sampler.live);
}

void release_telemetry_subscriber(const std::shared_ptr<TelemetryLiveState>& live) {
  support::async::TaskHandle stopping;
  {
    std::lock_guard lock(live->mutex);
    const std::size_t n = live->subscribers;
    live->subscribers = n == 0 ? 0 : n - 1;
    // With n at 2 or more somebody still listens. Otherwise the handle is taken out under the
    // lock, so a subscriber arriving now finds it empty and starts a new loop.
    if (n < 2) stopping = std::exchange(live->task, support::async::TaskHandle());
  }
  // Runs after the mutex is released; stopping an empty handle is the usual case when others
  // remain.
  stopping.stop();
}

boost::asio::awaitable<void> run_telemetry_live_loop(TelemetrySampler sampler) {
  for (;;) {
    // The wait comes first, so a new loop sends its first sample only after a second, plus the
    // sampling time.
    co_await support::process::default_timers().sleep_for(std::chrono::seconds(1));
    TelemetrySampleResult sample = co_await collect_telemetry_sample(sampler.state);
    // A stop asked for while the sample ran: the sample stays in the cache and history, but goes to nobody.
    const auto cancelled = (co_await boost::asio::this_coro::cancellation_state).cancelled();
    if (cancelled != boost::asio::cancellation_type::none) co_return;
    sampler.live_tx->send(std::make_shared<const TelemetrySampleResult>(std::move(sample)));
  }
}

}  // namespace kavri::server::telemetry
