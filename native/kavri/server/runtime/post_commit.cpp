/*
 * Walks the events of one commit in order and turns three kinds of them into hook calls, queued
 * session pins and, once a turn settles, compaction of the thread's stored rows. The events are
 * already folded into the read model by then, so the helpers look up the thread and its project
 * there. Nothing is returned to the caller: a missing thread, session or start time quietly ends
 * that effect, and a failed compaction is only logged. Pins are merely collected in follow_ups;
 * publish_committed passes them to the hooks afterwards, still under the engine lock.
 */
#include "kavri/server/runtime/post_commit.hpp"

#include "kavri/contracts/orchestration/json_value_access.hpp"
#include "kavri/core/read_model/read_model.hpp"
#include "kavri/core/time/time.hpp"
#include "kavri/store/store/maintenance.hpp"
#include "kavri/store/store/reads.hpp"
#include "kavri/support/json.hpp"
#include "kavri/support/log.hpp"
#include "kavri/support/unicode.hpp"

namespace kavri::server {

namespace {

using contracts::OrchestrationThread;
constexpr std::string_view kPostCommitLogTarget = "kavri_server::runtime";

// Payloads have no guaranteed shape, so one that is not an object, or lacks the key, counts as 0
// instead of failing the heartbeat.
std::uint64_t counter(const support::Json& payload, std::string_view key) {
  if (!payload.is_object()) return 0;
  const support::Json* value = support::find_member(payload, key);
  // The type test comes before the read: 1200 passes, while -1, 1.5, 1e3 and the string "2" become
  // 0 rather than being converted.
  return value && value->is_number_unsigned() ? value->get<std::uint64_t>() : 0;
}

// Gives an empty name when the read model holds no project for the thread.
std::string thread_project_name(const contracts::OrchestrationReadModel& model, const OrchestrationThread& thread) {
  const auto* project = core::find_project(model, thread.project_id.str());
  return project ? project_name_of(project->workspace_root) : std::string();
}

void usage_heartbeat(CommandEngine& engine, RuntimeHooks& hooks, UsageMemory& usage,
                     const contracts::ThreadActivityAppended& appended) {
  const OrchestrationThread* thread = core::find_thread(engine.read_model, appended.thread_id.str());
  if (!thread) return;
  const support::Json& payload = contracts::json_of(appended.activity.payload);
  hooks.send_time_heartbeat(usage, UsageHeartbeat{.thread_id = thread->id.str(),
                                                  .project = thread_project_name(engine.read_model, *thread),
                                                  .model = thread->model_selection.model,
                                                  .branch = thread->branch,
                                                  .input_tokens = counter(payload, "inputTokens"),
                                                  .output_tokens = counter(payload, "outputTokens"),
                                                  .api_calls = counter(payload, "apiCalls"),
                                                  .tool_calls = counter(payload, "toolCalls")});
}

void queue_session_pin(CommandEngine& engine, const contracts::ThreadQlixAccountSet& set,
                       std::vector<SessionPinUpdate>& follow_ups) {
  // The result is two layers deep: the outer one is empty when the read failed, the inner one when
  // the thread has no stored session. Both must be tested before the provider name is reached, and
  // either one means there is nothing to pin.
  auto row = store::read_provider_session(engine.store, set.thread_id.str());
  if (!row || !*row || (*row)->provider_name != "claudeAgent") return;
  // The account may be absent; the pin is queued all the same, carrying no account.
  follow_ups.push_back(SessionPinUpdate{(*row)->provider_session_id, set.account});
}

void turn_finished_notice(CommandEngine& engine, RuntimeHooks& hooks, const contracts::ThreadSessionSet& set) {
  const OrchestrationThread* thread = core::find_thread(engine.read_model, set.thread_id.str());
  // Without a recorded start there is no duration to report, so no notice goes out.
  if (!thread || !thread->latest_turn || !thread->latest_turn->started_at) return;
  const auto start = core::parse_timestamp_ms(*thread->latest_turn->started_at);
  if (!start) return;
  // The turn ends at the time stamped on the session update; the current clock stands in only when
  // that stamp does not parse.
  const std::int64_t end = core::parse_timestamp_ms(set.session.updated_at).value_or(core::now_ms());
  std::string summary;
  // Searches from the newest message back for the last assistant text that is not blank, and keeps
  // it untrimmed. If there is none, the notice goes out with an empty summary.
  for (auto it = thread->messages.rbegin(); it != thread->messages.rend(); ++it)
    if (it->role == contracts::OrchestrationMessageRole::Assistant && !support::is_blank(it->text)) {
      summary = it->text;
      break;
    }
  hooks.send_turn_finished_notice(TurnFinishedNotice{.project = thread_project_name(engine.read_model, *thread),
                                                     .branch = thread->branch,
                                                     .duration_seconds = clamp_elapsed_seconds(*start, end),
                                                     .summary = std::move(summary)});
}

void settled_turn(CommandEngine& engine, RuntimeHooks& hooks, const contracts::ThreadSessionSet& set) {
  turn_finished_notice(engine, hooks, set);
  // Runs even when the notice above was left out for want of a thread, turn or start time.
  hooks.trigger_claude_sync("a turn settled");
  const std::string& thread_id = set.thread_id.str();
  // Changes stored rows only. The read model needs no refold, since replaying what compaction
  // leaves gives the same model.
  auto compacted = store::compact_thread_events(engine.store, thread_id);
  if (!compacted)
    support::log::warn(kPostCommitLogTarget, "compaction failed",
                       {{"thread", thread_id}, {"e", store::store_error_display(compacted.error())}});
  else if (*compacted > 0)
    support::log::debug(kPostCommitLogTarget, "compacted settled turn", {{"thread", thread_id}, {"rows", *compacted}});
}

}  // namespace

// Both kinds of slash separate on every platform. Trailing ones are dropped first, so "/work/app/"
// becomes "/work/app" and yields "app". The size test keeps the last character, so "/" survives
// the loop and yields the empty text after its slash; it also keeps back() off an empty root.
std::string project_name_of(std::string_view root) {
  while (root.size() > 1 && (root.back() == '/' || root.back() == '\\')) root.remove_suffix(1);
  const auto slash = root.find_last_of("/\\");
  std::string_view last = slash == std::string_view::npos ? root : root.substr(slash + 1);
  if (last.size() == 2 && last[1] == ':') return {};  // a drive root such as "C:\"
  return std::string(last);
}

void run_post_commit_effects(CommandEngine& engine, RuntimeHooks& hooks, UsageMemory& usage,
                             const std::vector<contracts::OrchestrationEvent>& events,
                             std::vector<SessionPinUpdate>& follow_ups) {
  using contracts::OrchestrationSessionStatus;
  for (const auto& event : events) {
    if (const auto* appended = std::get_if<contracts::ThreadActivityAppended>(&event.body)) {
      if (appended->activity.kind == "turn.stats") usage_heartbeat(engine, hooks, usage, *appended);
    } else if (const auto* pin = std::get_if<contracts::ThreadQlixAccountSet>(&event.body)) {
      queue_session_pin(engine, *pin, follow_ups);
    } else if (const auto* session = std::get_if<contracts::ThreadSessionSet>(&event.body)) {
      const auto status = session->session.status;
      // Settled means any status but these two, so Ready, Idle and Error all count. The previous
      // status is not consulted: two such events in one batch run the effects twice.
      if (status != OrchestrationSessionStatus::Starting && status != OrchestrationSessionStatus::Running)
        settled_turn(engine, hooks, *session);
    }
  }
}

}  // namespace kavri::server
