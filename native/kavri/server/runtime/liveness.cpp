#include "kavri/server/runtime/liveness.hpp"

#include <algorithm>
#include <array>

#include "kavri/contracts/orchestration/json_value_access.hpp"
#include "kavri/support/json.hpp"

namespace kavri::server {

namespace {

std::optional<std::string> string_member(const support::Json& object, std::string_view key) {
  const support::Json* value = support::find_member(object, key);
  if (!value || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

std::string ascii_lower(std::string text) {
  std::ranges::transform(text, text.begin(), [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; });
  return text;
}

bool terminal_status(const std::string& status) {
  static constexpr std::array<std::string_view, 6> kTerminal = {"idle",      "failed",    "stopped",
                                                                "completed", "cancelled", "interrupted"};
  const std::string lower = ascii_lower(status);
  return std::ranges::find(kTerminal, lower) != kTerminal.end();
}

void apply_task_report(LivenessMap& liveness, const contracts::ThreadActivityAppendCommand& command,
                       LivenessClock::time_point now) {
  const std::string& kind = command.activity.kind;
  if (kind != "task.started" && kind != "task.updated" && kind != "task.progress" && kind != "task.completed") return;
  const support::Json& payload = contracts::json_of(command.activity.payload);
  if (!payload.is_object()) return;
  const auto task_id = string_member(payload, "taskId");
  if (!task_id) return;
  const auto task_type = string_member(payload, "taskType");
  const auto status = string_member(payload, "status");
  const std::string& thread_id = command.thread_id.str();

  std::lock_guard lock(liveness.mutex);
  auto& threads = liveness.threads;
  if ((task_type && (*task_type == "dream" || *task_type == "plan")) || kind == "task.completed" ||
      (status && terminal_status(*status))) {
    remove_liveness_task(threads, thread_id, *task_id);
    return;
  }
  if (kind == "task.progress" && !status) {
    const auto found = threads.find(thread_id);
    if (!liveness_knows_task(found == threads.end() ? nullptr : &found->second, *task_id)) return;
  }
  remove_liveness_task(threads, thread_id, *task_id);
  ThreadLiveness& entry = threads[thread_id];
  if (string_member(payload, "agentKind") == "background")
    entry.monitoring[*task_id] = now;
  else
    entry.working.insert(*task_id);
}

}  // namespace

std::string_view to_string(BackgroundLiveness liveness) {
  return liveness == BackgroundLiveness::Working ? "working" : "monitoring";
}

void remove_liveness_task(std::map<std::string, ThreadLiveness, std::less<>>& threads, std::string_view thread_id,
                          std::string_view task_id) {
  const auto found = threads.find(thread_id);
  if (found == threads.end()) return;
  if (auto w = found->second.working.find(task_id); w != found->second.working.end()) found->second.working.erase(w);
  if (auto m = found->second.monitoring.find(task_id); m != found->second.monitoring.end())
    found->second.monitoring.erase(m);
  if (found->second.working.empty() && found->second.monitoring.empty()) threads.erase(found);
}

bool liveness_knows_task(const ThreadLiveness* entry, std::string_view task_id) {
  return entry && (entry->working.contains(task_id) || entry->monitoring.contains(task_id));
}

void prune_monitoring_tasks(ThreadLiveness& entry, LivenessClock::time_point now) {
  std::erase_if(entry.monitoring, [&](const auto& task) {
    return task.second <= now && std::chrono::duration_cast<std::chrono::seconds>(now - task.second) >= kMonitoringExpiry;
  });
}

void update_background_liveness(LivenessMap& liveness, const contracts::OrchestrationCommand& command,
                                LivenessClock::time_point now) {
  if (const auto* append = std::get_if<contracts::ThreadActivityAppendCommand>(&command)) {
    apply_task_report(liveness, *append, now);
  } else if (const auto* session = std::get_if<contracts::ThreadSessionSetCommand>(&command)) {
    using contracts::OrchestrationSessionStatus;
    const auto status = session->session.status;
    if (status != OrchestrationSessionStatus::Interrupted && status != OrchestrationSessionStatus::Stopped &&
        status != OrchestrationSessionStatus::Error)
      return;
    std::lock_guard lock(liveness.mutex);
    if (auto found = liveness.threads.find(session->thread_id.str()); found != liveness.threads.end())
      liveness.threads.erase(found);
  }
}

std::optional<BackgroundLiveness> read_thread_liveness(LivenessMap& liveness, std::string_view thread_id,
                                                       LivenessClock::time_point now) {
  std::lock_guard lock(liveness.mutex);
  const auto found = liveness.threads.find(thread_id);
  if (found == liveness.threads.end()) return std::nullopt;
  prune_monitoring_tasks(found->second, now);
  if (!found->second.working.empty()) return BackgroundLiveness::Working;
  if (!found->second.monitoring.empty()) return BackgroundLiveness::Monitoring;
  liveness.threads.erase(found);
  return std::nullopt;
}

}  // namespace kavri::server
