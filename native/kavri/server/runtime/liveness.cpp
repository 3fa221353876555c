/*
 * Turns orchestration commands into changes of a per-thread record of running tasks, and answers
 * whether a thread is working, monitoring or neither. An update runs in two stages: the command is
 * first reduced to a LivenessChange without the lock, then the change is applied under it. Reads
 * also take the lock because they prune expired background tasks and may erase a thread's entry.
 * The blocking and coroutine forms share the same helpers and differ in how they wait for the
 * lock.
 */
#include "kavri/server/runtime/liveness.hpp"

#include <algorithm>
#include <array>

#include "kavri/contracts/orchestration/json_value_access.hpp"
#include "kavri/server/runtime/runtime_async.hpp"
#include "kavri/support/ascii.hpp"
#include "kavri/support/json.hpp"

namespace kavri::server {

namespace {

// A member of another type counts as missing, so a report with "taskId": 7 is ignored and does not
// throw.
std::optional<std::string> string_member(const support::Json& object, std::string_view key) {
  const support::Json* value = support::find_member(object, key);
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

// Compares in lower case, so "Completed" and "CANCELLED" match. Entries added to the table must be
// lower case.
bool terminal_status(const std::string& status) {
  static constexpr std::array<std::string_view, 6> kTerminal = {"idle",      "failed",    "stopped",
                                                                "completed", "cancelled", "interrupted"};
  const std::string lower = support::ascii_lower(status);
  return std::ranges::find(kTerminal, lower) != kTerminal.end();
}

// Yields nothing for other activity kinds, for a payload that is not an object, and for a report
// without a string task id.
std::optional<LivenessChange> task_report_change(const contracts::ThreadActivityAppendCommand& command,
                                                 LivenessClock::time_point now) {
  const std::string& kind = command.activity.kind;
  if (kind != "task.started" && kind != "task.updated" && kind != "task.progress" && kind != "task.completed")
    return std::nullopt;
  const support::Json& payload = contracts::json_of(command.activity.payload);
  if (!payload.is_object()) return std::nullopt;
  auto task_id = string_member(payload, "taskId");
  if (!task_id) return std::nullopt;
  const auto task_type = string_member(payload, "taskType");
  const auto status = string_member(payload, "status");

  // Starts as RecordTask, which the tests below may replace. Without an agentKind of "background"
  // the task counts as working.
  LivenessChange change{.kind = LivenessChange::Kind::RecordTask,
                        .thread_id = command.thread_id.str(),
                        .task_id = std::move(*task_id),
                        .background = string_member(payload, "agentKind") == "background",
                        .reported_at = now};
  // Removal is tested first, so a progress report with status "completed" removes the task.
  // Progress without a status only refreshes; progress with a status outside the table, such as
  // "running", stays RecordTask and can add the task.
  if ((task_type && (*task_type == "dream" || *task_type == "plan")) || kind == "task.completed" ||
      (status && terminal_status(*status)))
    change.kind = LivenessChange::Kind::RemoveTask;
  else if (kind == "task.progress" && !status)
    change.kind = LivenessChange::Kind::RefreshKnownTask;  // a progress report never brings a task back
  return change;
}

}  // namespace

std::string_view to_string(BackgroundLiveness liveness) {
  return liveness == BackgroundLiveness::Working ? "working" : "monitoring";
}

// Unknown threads and tasks are ignored. The less<> comparators let find take a string_view
// without building a string.
void remove_liveness_task(std::map<std::string, ThreadLiveness, std::less<>>& threads, std::string_view thread_id,
                          std::string_view task_id) {
  const auto found = threads.find(thread_id);
  if (found == threads.end()) return;
  if (auto w = found->second.working.find(task_id); w != found->second.working.end()) found->second.working.erase(w);
  if (auto m = found->second.monitoring.find(task_id); m != found->second.monitoring.end())
    found->second.monitoring.erase(m);
  // Keeps the rule that a thread without tasks has no entry. This comes last because it destroys
  // the entry the lines above use.
  if (found->second.working.empty() && found->second.monitoring.empty()) threads.erase(found);
}

// Accepts a null entry, which stands for a thread that is not in the map.
bool liveness_knows_task(const ThreadLiveness* entry, std::string_view task_id) {
  return entry && (entry->working.contains(task_id) || entry->monitoring.contains(task_id));
}

// Working tasks do not expire. A report time later than now is kept: the first test guards against
// a negative age. An age of 1799.5 s truncates to 1799 and stays, while 1800 s is dropped.
void prune_monitoring_tasks(ThreadLiveness& entry, LivenessClock::time_point now) {
  std::erase_if(entry.monitoring, [&](const auto& task) {
    return task.second <= now && std::chrono::duration_cast<std::chrono::seconds>(now - task.second) >= kMonitoringExpiry;
  });
}

// Reads only the command and the given time, so it needs no lock.
std::optional<LivenessChange> liveness_change_of(const contracts::OrchestrationCommand& command,
                                                 LivenessClock::time_point now) {
  if (const auto* append = std::get_if<contracts::ThreadActivityAppendCommand>(&command))
    return task_report_change(*append, now);
  if (const auto* session = std::get_if<contracts::ThreadSessionSetCommand>(&command)) {
    using contracts::OrchestrationSessionStatus;
    const auto status = session->session.status;
    // Only these three statuses clear the thread; any other, such as Ready or Idle, leaves its
    // tasks in place.
    if (status != OrchestrationSessionStatus::Interrupted && status != OrchestrationSessionStatus::Stopped &&
        status != OrchestrationSessionStatus::Error)
      return std::nullopt;
    return LivenessChange{.kind = LivenessChange::Kind::ClearThread,
                          .thread_id = session->thread_id.str(),
                          .task_id = {},
                          .background = false,
                          .reported_at = now};
  }
  return std::nullopt;
}

// Clearing and removing return from inside the switch. Recording and an accepted refresh break out
// of it and share the code below.
void apply_liveness_change(std::map<std::string, ThreadLiveness, std::less<>>& threads, const LivenessChange& change) {
  switch (change.kind) {
    case LivenessChange::Kind::ClearThread:
      if (auto found = threads.find(change.thread_id); found != threads.end()) threads.erase(found);
      return;
    case LivenessChange::Kind::RemoveTask:
      remove_liveness_task(threads, change.thread_id, change.task_id);
      return;
    case LivenessChange::Kind::RefreshKnownTask: {
      const auto found = threads.find(change.thread_id);
      // A refresh for an unknown task stops here, before the code below could create an entry for
      // it.
      if (!liveness_knows_task(found == threads.end() ? nullptr : &found->second, change.task_id)) return;
      break;
    }
    case LivenessChange::Kind::RecordTask:
      break;
  }
  // Removing first keeps a task in one collection at a time: a monitored task reported again
  // without agentKind moves to working. This may erase the thread's entry, so the reference is
  // taken only afterwards, when operator[] creates the entry again if needed.
  remove_liveness_task(threads, change.thread_id, change.task_id);
  ThreadLiveness& entry = threads[change.thread_id];
  // Background tasks store the report time, so each accepted report restarts their expiry.
  if (change.background)
    entry.monitoring[change.task_id] = change.reported_at;
  else
    entry.working.insert(change.task_id);
}

// Changes the map although it is a read, so the lock is needed here as well.
std::optional<BackgroundLiveness> read_liveness_locked(std::map<std::string, ThreadLiveness, std::less<>>& threads,
                                                       std::string_view thread_id, LivenessClock::time_point now) {
  const auto found = threads.find(thread_id);
  if (found == threads.end()) return std::nullopt;
  prune_monitoring_tasks(found->second, now);
  // One working task outweighs any number of monitored ones.
  if (!found->second.working.empty()) return BackgroundLiveness::Working;
  if (!found->second.monitoring.empty()) return BackgroundLiveness::Monitoring;
  // Reached when pruning removed the last task; erasing keeps empty entries out of the map.
  threads.erase(found);
  return std::nullopt;
}

void update_background_liveness(LivenessMap& liveness, const contracts::OrchestrationCommand& command,
                                LivenessClock::time_point now) {
  // Commands that change nothing return without contending for the lock.
  const auto change = liveness_change_of(command, now);
  if (!change) return;
  std::lock_guard lock(liveness.lock);
  apply_liveness_change(liveness.threads, *change);
}

std::optional<BackgroundLiveness> read_thread_liveness(LivenessMap& liveness, std::string_view thread_id,
                                                       LivenessClock::time_point now) {
  std::lock_guard lock(liveness.lock);
  return read_liveness_locked(liveness.threads, thread_id, now);
}

}  // namespace kavri::server

// Coroutine forms, beside their blocking counterparts above.
namespace kavri::server {

// Takes shared ownership of the map and its own copy of the command, because the coroutine may be
// suspended while it waits and the caller's objects could be gone by then.
boost::asio::awaitable<void> async_update_background_liveness(std::shared_ptr<LivenessMap> liveness,
                                                              contracts::OrchestrationCommand command,
                                                              LivenessClock::time_point now) {
  // The report time is the caller's now, so waiting for the lock does not make a report look
  // newer.
  const auto change = liveness_change_of(command, now);
  if (!change) co_return;
  std::unique_lock<FifoLock> held = co_await co_lock(liveness->lock);
  apply_liveness_change(liveness->threads, *change);
}

boost::asio::awaitable<std::optional<BackgroundLiveness>> async_read_thread_liveness(
    std::shared_ptr<LivenessMap> liveness, std::string thread_id, LivenessClock::time_point now) {
  // held lives until the result has been computed, so pruning and reading happen under one hold of
  // the lock.
  std::unique_lock<FifoLock> held = co_await co_lock(liveness->lock);
  co_return read_liveness_locked(liveness->threads, thread_id, now);
}

}  // namespace kavri::server
