/*
 * Fills one value with what a turn needs from the read model: working directory, resolved model
 * settings, running totals and the requested message. Thread and project are both looked up first,
 * so a missing one yields no context instead of a partial one. The final walk over the messages
 * gathers the count, the first user text, the reply flag and the requested text together.
 */
#include "kavri/provider/turn_context.hpp"

#include "kavri/contracts/orchestration/json_value_access.hpp"
#include "kavri/core/read_model/read_model.hpp"
#include "kavri/provider/model_facts.hpp"

namespace kavri::provider {

std::optional<TurnContext> query_turn_context(const contracts::OrchestrationReadModel& model,
                                              std::string_view thread_id,
                                              std::optional<std::string_view> message_id) {
  const contracts::OrchestrationThread* thread = core::find_thread(model, thread_id);
  if (!thread) return std::nullopt;
  const contracts::OrchestrationProject* project = core::find_project(model, thread->project_id.str());
  if (!project) return std::nullopt;

  const contracts::ModelSelection& selection = thread->model_selection;
  const bool codex = selection.instance_id.str() == kCodexInstanceId;

  TurnContext context;
  context.cwd = thread->worktree_path ? *thread->worktree_path : project->workspace_root;
  context.title = thread->title;
  context.model = codex ? selection.model : resolve_claude_model_id(selection);
  context.instance_id = selection.instance_id.str();
  context.effort = codex ? get_reasoning_effort_option(selection) : resolve_claude_effort(selection);
  if (codex) context.service_tier = get_service_tier_option(selection);
  if (thread->qlix_account) {
    context.qlix_account_id = thread->qlix_account->account_id;
    context.qlix_account_label = thread->qlix_account->label;
  }
  context.interaction_mode = thread->interaction_mode;
  context.runtime_mode = thread->runtime_mode;

  // Newest first, so the first usable total wins. If the newest entry has no numeric cost and the
  // one before it has 0.42, the result is 0.42.
  for (auto it = thread->activities.rbegin(); it != thread->activities.rend(); ++it) {
    if (it->kind != "turn.stats") continue;
    const support::Json& payload = contracts::json_of(it->payload);
    if (!payload.is_object()) continue;
    const auto total = payload.find("sessionCostUsd");
    if (total != payload.end() && total->is_number()) {
      context.claude_session_cost_usd = total->get<double>();
      break;
    }
  }

  context.thread_totals = mapping::thread_totals_of(thread->activities);

  for (const contracts::OrchestrationMessage& message : thread->messages) {
    if (message.role == contracts::OrchestrationMessageRole::User && ++context.user_message_count == 1)
      context.first_user_message_text = message.text;
    // Once the requested message is found, later ones all land here, so they still count but their
    // replies do not. With user m1, a reply, then user m2, asking for m2 sets replied_before and
    // asking for m1 does not; the user count is 2 either way. Without a requested id, a reply
    // anywhere sets it.
    if (!message_id || context.message_text || message.id.str() != *message_id) {
      if (message.role == contracts::OrchestrationMessageRole::Assistant && !context.message_text)
        context.replied_before = true;
      continue;
    }
    context.message_text = message.text;
    if (message.attachments)
      for (const contracts::ChatAttachment& attachment : *message.attachments)
        context.attachment_ids.push_back(attachment.id);
  }
  return context;
}

}  // namespace kavri::provider
