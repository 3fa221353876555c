// The server's one resource telemetry sampler (kept in AppState): the sampler state behind the "telemetry"
// lock, the broadcast of live samples, and the live state that counts subscribers and holds the one task
// that samples every second while anybody listens.
//
// A live stream body: `auto sub = spawn_telemetry_live_task(sampler, executor);` then sends
// `co_await get_telemetry_sample(sampler)` as its first item and every sample `async_recv(sub.receiver())`
// gives after it (runtime/broadcast_async.hpp); dropping the subscription releases it. A sample that fails
// is the empty object {}, sent and answered like any sample; the next good sample's health names the failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>

#include "kavri/server/app/rpc_error.hpp"
#include "kavri/server/runtime/broadcast.hpp"
#include "kavri/support/async/awaitable_fwd.hpp"
#include "kavri/support/async/task.hpp"
#include "kavri/support/json.hpp"

namespace kavri::server::telemetry {

struct SamplerState;
class ProcessTable;

inline constexpr std::size_t kLiveSampleCapacity = 16;

// The sampler state behind the lock named "telemetry".
struct TelemetryShared {
  explicit TelemetryShared(std::unique_ptr<SamplerState> s);
  ~TelemetryShared();
  std::mutex mutex;
  std::unique_ptr<SamplerState> state;
};

// Behind the lock named "telemetry live state".
struct TelemetryLiveState {
  std::mutex mutex;
  std::size_t subscribers = 0;
  support::async::TaskHandle task;  // empty when no live task runs
};

// A sample ({} when sampling failed); the error side is never produced by the sampler itself.
using TelemetrySampleResult = std::expected<support::Json, RpcError>;
// Live samples are shared between the receivers, not copied.
using LiveSample = std::shared_ptr<const TelemetrySampleResult>;
using LiveSamples = Broadcast<LiveSample>;

struct TelemetrySampler {
  std::shared_ptr<TelemetryShared> state;
  std::shared_ptr<LiveSamples> live_tx;
  std::shared_ptr<TelemetryLiveState> live;
};

// The sampler of this server: the /proc table, rooted at the own process.
TelemetrySampler new_telemetry_sampler();
// A sampler over any table (tests, benchmarks).
TelemetrySampler new_telemetry_sampler(std::unique_ptr<ProcessTable> table, std::uint32_t server_pid);

// One fresh sample, taken on the blocking pool under the "telemetry" lock; it also becomes the cached sample.
support::async::Awaitable<TelemetrySampleResult> collect_telemetry_sample(std::shared_ptr<TelemetryShared> state);

// The cached latest sample whatever its age, or a fresh one when none is cached yet.
support::async::Awaitable<TelemetrySampleResult> get_telemetry_sample(TelemetrySampler sampler);

// One live subscriber: receives the live task's samples sent after it was made. Releases itself once when
// dropped (or earlier through `release`).
class TelemetrySubscription {
 public:
  TelemetrySubscription(LiveSamples::Receiver receiver, std::shared_ptr<TelemetryLiveState> live);
  ~TelemetrySubscription();
  TelemetrySubscription(TelemetrySubscription&& other) noexcept;
  TelemetrySubscription& operator=(TelemetrySubscription&&) = delete;
  TelemetrySubscription(const TelemetrySubscription&) = delete;
  TelemetrySubscription& operator=(const TelemetrySubscription&) = delete;

  LiveSamples::Receiver& receiver() { return receiver_; }
  void release();

 private:
  LiveSamples::Receiver receiver_;
  std::shared_ptr<TelemetryLiveState> live_;
};

// Counts one subscriber and starts the live task on a strand of `executor` when none runs. Call it from a
// task of the server's runtime.
TelemetrySubscription spawn_telemetry_live_task(const TelemetrySampler& sampler,
                                                const boost::asio::any_io_executor& executor);

// Ends one subscription; the last one stops the live task (a sample already running finishes and is kept in
// the cache and history, but is not broadcast). A release at 0 subscribers stays at 0.
void release_telemetry_subscriber(const std::shared_ptr<TelemetryLiveState>& live);

// The live task: every second (from the end of the previous pass) one fresh sample, good or failed, sent to
// the subscribers.
support::async::Awaitable<void> run_telemetry_live_loop(TelemetrySampler sampler);

}  // namespace kavri::server::telemetry
