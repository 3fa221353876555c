// Background liveness: the background tasks and sub-agents a thread's agent has reported as running,
// shown in each thread row as "working", "monitoring" or nothing. Kept in memory only.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "kavri/contracts/commands/commands.hpp"
#include "kavri/server/runtime/engine_lock.hpp"

namespace kavri::server {

using LivenessClock = std::chrono::steady_clock;

struct ThreadLiveness {
  std::set<std::string, std::less<>> working;                         // keep the thread busy
  std::map<std::string, LivenessClock::time_point, std::less<>> monitoring;  // last reported
  bool operator==(const ThreadLiveness&) const = default;
};

enum class BackgroundLiveness { Working, Monitoring };
std::string_view to_string(BackgroundLiveness liveness);

inline constexpr std::chrono::seconds kMonitoringExpiry{1800};

// The liveness map and its lock (first come, first served; coroutines wait for it without holding a
// thread, see runtime_async.hpp). Lock order: engine lock, then this one; never the other way round.
struct LivenessMap {
  FifoLock lock;
  std::map<std::string, ThreadLiveness, std::less<>> threads;
};

// Removes the task from both collections, and the thread's entry once both are empty.
void remove_liveness_task(std::map<std::string, ThreadLiveness, std::less<>>& threads, std::string_view thread_id,
                          std::string_view task_id);
bool liveness_knows_task(const ThreadLiveness* entry, std::string_view task_id);
// Drops background tasks last reported kMonitoringExpiry or more before `now`.
void prune_monitoring_tasks(ThreadLiveness& entry, LivenessClock::time_point now);

// What a command does to the liveness map, worked out before the lock is taken: a task report
// (`thread.activity.append`) or a session that ended (`thread.session.set`); nothing for other commands.
struct LivenessChange {
  enum class Kind { RemoveTask, RecordTask, RefreshKnownTask, ClearThread } kind;
  std::string thread_id;
  std::string task_id;
  bool background = false;
  LivenessClock::time_point reported_at;
};
std::optional<LivenessChange> liveness_change_of(const contracts::OrchestrationCommand& command,
                                                 LivenessClock::time_point now);
// Applies a change to the map; the caller holds the liveness lock.
void apply_liveness_change(std::map<std::string, ThreadLiveness, std::less<>>& threads, const LivenessChange& change);
// The answer of a read; the caller holds the liveness lock.
std::optional<BackgroundLiveness> read_liveness_locked(std::map<std::string, ThreadLiveness, std::less<>>& threads,
                                                       std::string_view thread_id, LivenessClock::time_point now);

// Applies a task report or a session change under the liveness lock (blocking; coroutines use
// async_update_background_liveness).
void update_background_liveness(LivenessMap& liveness, const contracts::OrchestrationCommand& command,
                                LivenessClock::time_point now = LivenessClock::now());
std::optional<BackgroundLiveness> read_thread_liveness(LivenessMap& liveness, std::string_view thread_id,
                                                       LivenessClock::time_point now = LivenessClock::now());

}  // namespace kavri::server
