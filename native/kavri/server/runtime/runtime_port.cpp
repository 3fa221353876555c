#include "kavri/server/runtime/runtime_port.hpp"

#include "kavri/contracts/orchestration/json_value_access.hpp"
#include "kavri/core/read_model/read_model.hpp"
#include "kavri/core/time/time.hpp"
#include "kavri/store/store/reads.hpp"
#include "kavri/support/json.hpp"
#include "kavri/support/log.hpp"
#include "kavri/support/unicode.hpp"

namespace kavri::server {

namespace {

using contracts::OrchestrationSessionStatus;
using contracts::OrchestrationThread;

constexpr std::string_view kLogTarget = "kavri_server::runtime";

bool status_busy(OrchestrationSessionStatus status) {
  return status == OrchestrationSessionStatus::Starting || status == OrchestrationSessionStatus::Running;
}

bool session_busy(const contracts::OrchestrationSession& session) {
  return status_busy(session.status) || session.active_turn_id.has_value();
}

}  // namespace

store::StoreResult<std::vector<contracts::OrchestrationEvent>> fetch_events_after(const ServerRuntime& runtime,
                                                                                  std::int64_t after,
                                                                                  std::int64_t page_size) {
  return runtime.engine->with(
      [&](CommandEngine& engine) { return store::read_events_after(engine.store, after, page_size); });
}

store::StoreResult<ThreadEventsPage> fetch_thread_events_after(const ServerRuntime& runtime, std::string_view thread_id,
                                                               std::int64_t after, std::int64_t page_size) {
  return runtime.engine->with([&](CommandEngine& engine) -> store::StoreResult<ThreadEventsPage> {
    auto head = store::read_head_sequence(engine.store);
    if (!head) return std::unexpected(std::move(head.error()));
    auto events = store::read_thread_events_after(engine.store, thread_id, after, page_size);
    if (!events) return std::unexpected(std::move(events.error()));
    return ThreadEventsPage{*head, std::move(*events)};
  });
}

std::optional<std::string> lookup_provider_session_thread(const ServerRuntime& runtime, std::string_view provider_name,
                                                          std::string_view provider_session_id) {
  auto found = runtime.engine->with([&](CommandEngine& engine) {
    return store::find_provider_session_thread(engine.store, provider_name, provider_session_id);
  });
  if (!found || !*found || support::is_blank(**found)) return std::nullopt;
  return std::move(**found);
}

std::optional<std::string> dispatch_via_port(const ServerRuntime& runtime,
                                             const contracts::OrchestrationCommand& command) {
  auto result = dispatch_command(runtime, command, contracts::OrchestrationActorKind::Server);
  if (result) return std::nullopt;
  return store::engine_error_display(result.error());
}

std::optional<std::string> dispatch_internal_via_port(const ServerRuntime& runtime,
                                                      const contracts::InternalCommand& command) {
  auto wrapped = std::visit([](const auto& c) { return contracts::OrchestrationCommand(c); }, command);
  auto result = dispatch_command(runtime, wrapped, contracts::OrchestrationActorKind::Provider);
  if (result) return std::nullopt;
  return store::engine_error_display(result.error());
}

std::optional<ProviderCursor> read_provider_cursor(const ServerRuntime& runtime, std::string_view thread_id) {
  auto cursor = runtime.engine->with(
      [&](CommandEngine& engine) { return store::read_provider_session(engine.store, thread_id); });
  if (!cursor || !*cursor) return std::nullopt;
  return ProviderCursor{std::move((*cursor)->provider_name), std::move((*cursor)->provider_session_id),
                        std::move((*cursor)->resume_at)};
}

void save_provider_cursor(const ServerRuntime& runtime, std::string_view thread_id, std::string_view provider_name,
                          std::string_view provider_session_id, std::optional<std::string> resume_at) {
  store::ProviderSessionCursor cursor{std::string(thread_id), std::string(provider_name),
                                      std::string(provider_session_id), std::move(resume_at), core::now_iso()};
  auto saved =
      runtime.engine->with([&](CommandEngine& engine) { return store::upsert_provider_session(engine.store, cursor); });
  if (!saved)
    support::log::warn(kLogTarget, "saving provider cursor failed",
                       {{"error", store::store_error_display(saved.error())}, {"thread", thread_id}});
}

std::optional<contracts::OrchestrationSession> query_thread_session(const OrchestrationReadModel& model,
                                                                    std::string_view thread_id) {
  const OrchestrationThread* thread = core::find_thread(model, thread_id);
  if (!thread || !thread->session) return std::nullopt;
  return *thread->session;
}

bool query_thread_busy(const OrchestrationReadModel& model, std::string_view thread_id) {
  const OrchestrationThread* thread = core::find_thread(model, thread_id);
  return thread && thread->session && session_busy(*thread->session);
}

std::vector<std::pair<std::string, bool>> query_stale_busy_threads(const OrchestrationReadModel& model,
                                                                   const std::set<std::string, std::less<>>& known,
                                                                   std::int64_t cutoff_ms) {
  std::vector<std::pair<std::string, bool>> stale;
  for (const OrchestrationThread& thread : model.threads) {
    if (thread.deleted_at || !thread.session || !session_busy(*thread.session)) continue;
    const auto updated = core::parse_timestamp_ms(thread.session->updated_at);
    if (!updated || cutoff_ms < *updated) continue;
    stale.emplace_back(thread.id.str(), known.contains(thread.id.str()));
  }
  return stale;
}

std::vector<std::string> query_busy_threads(const OrchestrationReadModel& model,
                                            const std::set<std::string, std::less<>>& known) {
  std::vector<std::string> busy;
  for (const OrchestrationThread& thread : model.threads) {
    if (thread.deleted_at || known.contains(thread.id.str())) continue;
    const bool turn_running =
        thread.latest_turn && thread.latest_turn->state == contracts::OrchestrationLatestTurnState::Running;
    const bool session_running =
        thread.session && thread.session->active_turn_id && status_busy(thread.session->status);
    if (turn_running || session_running) busy.push_back(thread.id.str());
  }
  return busy;
}

std::optional<std::string> query_task_tool_use(const OrchestrationReadModel& model, std::string_view thread_id,
                                               std::string_view task_id) {
  const OrchestrationThread* thread = core::find_thread(model, thread_id);
  if (!thread) return std::nullopt;
  for (auto it = thread->activities.rbegin(); it != thread->activities.rend(); ++it) {
    if (!it->kind.starts_with("task.")) continue;
    const support::Json& payload = contracts::json_of(it->payload);
    if (!payload.is_object()) continue;
    const support::Json* task = support::find_member(payload, "taskId");
    if (!task || !task->is_string() || task->get_ref<const std::string&>() != task_id) continue;
    const support::Json* tool = support::find_member(payload, "toolUseId");
    if (!tool || !tool->is_string()) continue;
    const std::string_view trimmed = support::trim_unicode_white_space(tool->get_ref<const std::string&>());
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return std::nullopt;
}

std::optional<std::string> query_title_transcript(const OrchestrationReadModel& model, std::string_view thread_id) {
  const OrchestrationThread* thread = core::find_thread(model, thread_id);
  if (!thread) return std::nullopt;
  std::string transcript;
  for (const auto& message : thread->messages) {
    if (&message != &thread->messages.front()) transcript += "\n\n";
    transcript += message.role == contracts::OrchestrationMessageRole::User ? "User: " : "Assistant: ";
    transcript += message.text;
  }
  return transcript;
}

std::optional<std::string> query_active_turn_id(const OrchestrationReadModel& model, std::string_view thread_id) {
  const OrchestrationThread* thread = core::find_thread(model, thread_id);
  if (!thread || !thread->session || !thread->session->active_turn_id) return std::nullopt;
  return thread->session->active_turn_id->str();
}

}  // namespace kavri::server
