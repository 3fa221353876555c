#include "kavri/contracts/encode/text.hpp"

#include <optional>
#include <type_traits>
#include <string_view>
#include <utility>
#include <variant>

#include "kavri/contracts/encode/stored_fields.hpp"
#include "kavri/contracts/orchestration/json_value_access.hpp"
#include "kavri/support/json.hpp"

namespace kavri::contracts {

using support::JsonWriter;

namespace {

template <class Tag>
std::string_view text_of(const Identifier<Tag>& id) {
  return id.view();
}
inline std::string_view text_of(const std::string& s) { return s; }

template <class S>
std::optional<std::string_view> view_of(const std::optional<S>& value) {
  return value ? std::optional<std::string_view>(text_of(*value)) : std::nullopt;
}

template <class S>
void str_member(JsonWriter& w, std::string_view key, const S& value) {
  w.member(key, text_of(value));
}
template <class S>
void str_or_null(JsonWriter& w, std::string_view key, const std::optional<S>& value) {
  w.member_or_null(key, view_of(value));
}
template <class S>
void str_if(JsonWriter& w, std::string_view key, const std::optional<S>& value) {
  w.member_if(key, view_of(value));
}
template <class S>
void str_tristate(JsonWriter& w, std::string_view key, const support::Tristate<S>& value) {
  if (value.is_absent()) return;
  w.key(key);
  if (value.is_null()) w.null();
  else w.value(text_of(value.value()));
}
template <class E>
void enum_member(JsonWriter& w, std::string_view key, E value) {
  w.member(key, to_string(value));
}

template <class T, class Write>
void array_member(JsonWriter& w, std::string_view key, const std::vector<T>& items, Write write) {
  w.key(key).begin_array();
  for (const auto& item : items) write(w, item);
  w.end_array();
}

void write_script(JsonWriter& w, const ProjectScript& s) {
  w.begin_object();
  w.member("id", s.id);
  w.member("name", s.name);
  w.member("command", s.command);
  enum_member(w, "icon", s.icon);
  w.member("runOnWorktreeCreate", s.run_on_worktree_create);
  str_if(w, "previewUrl", s.preview_url);
  w.member_if("autoOpenPreview", s.auto_open_preview);
  w.end_object();
}

void write_repository_identity(JsonWriter& w, const RepositoryIdentity& r) {
  w.begin_object();
  w.member("canonicalKey", r.canonical_key);
  w.key("locator").begin_object();
  w.member("source", "git-remote");
  w.member("remoteName", r.locator.remote_name);
  w.member("remoteUrl", r.locator.remote_url);
  w.end_object();
  str_if(w, "rootPath", r.root_path);
  str_if(w, "displayName", r.display_name);
  str_if(w, "provider", r.provider);
  str_if(w, "owner", r.owner);
  str_if(w, "name", r.name);
  w.end_object();
}

void write_session(JsonWriter& w, const OrchestrationSession& s) {
  write_record(w, s);
}

void write_latest_turn(JsonWriter& w, const OrchestrationLatestTurn& t) {
  w.begin_object();
  str_member(w, "turnId", t.turn_id);
  enum_member(w, "state", t.state);
  w.member("requestedAt", t.requested_at);
  str_or_null(w, "startedAt", t.started_at);
  str_or_null(w, "completedAt", t.completed_at);
  str_or_null(w, "assistantMessageId", t.assistant_message_id);
  if (t.source_proposed_plan) {
    w.key("sourceProposedPlan").begin_object();
    str_member(w, "threadId", t.source_proposed_plan->thread_id);
    str_member(w, "planId", t.source_proposed_plan->plan_id);
    w.end_object();
  }
  w.end_object();
}

void write_message(JsonWriter& w, const OrchestrationMessage& m) {
  w.begin_object();
  str_member(w, "id", m.id);
  enum_member(w, "role", m.role);
  w.member("text", m.text);
  if (m.attachments) {
    array_member(w, "attachments", *m.attachments, [](JsonWriter& w, const ChatAttachment& a) {
      w.begin_object();
      w.member("type", "image");
      w.member("id", a.id);
      w.member("name", a.name);
      w.member("mimeType", a.mime_type);
      w.member("sizeBytes", a.size_bytes);
      w.end_object();
    });
  }
  str_or_null(w, "turnId", m.turn_id);
  w.member("streaming", m.streaming);
  w.member("createdAt", m.created_at);
  w.member("updatedAt", m.updated_at);
  w.end_object();
}

void write_plan(JsonWriter& w, const OrchestrationProposedPlan& p) {
  write_record(w, p);
}

void write_activity(JsonWriter& w, const OrchestrationThreadActivity& a) {
  write_record(w, a);
}

void write_checkpoint(JsonWriter& w, const OrchestrationCheckpointSummary& c) {
  w.begin_object();
  str_member(w, "turnId", c.turn_id);
  w.member("checkpointTurnCount", c.checkpoint_turn_count);
  str_member(w, "checkpointRef", c.checkpoint_ref);
  enum_member(w, "status", c.status);
  array_member(w, "files", c.files, [](JsonWriter& w, const OrchestrationCheckpointFile& f) {
    w.begin_object();
    w.member("path", f.path);
    w.member("kind", f.kind);
    w.member("additions", f.additions);
    w.member("deletions", f.deletions);
    w.end_object();
  });
  str_or_null(w, "assistantMessageId", c.assistant_message_id);
  w.member("completedAt", c.completed_at);
  w.end_object();
}

void write_agent(JsonWriter& w, const OrchestrationThreadShellAgent& a) {
  w.begin_object();
  str_member(w, "taskId", a.task_id);
  w.member("title", a.title);
  str_or_null(w, "role", a.role);
  str_or_null(w, "model", a.model);
  enum_member(w, "kind", a.kind);
  w.member("status", a.status);
  str_or_null(w, "parentAgentId", a.parent_agent_id);
  w.member("startedAt", a.started_at);
  str_or_null(w, "endedAt", a.ended_at);
  str_if(w, "effort", a.effort);
  if (a.usage) {
    w.key("usage").begin_object();
    w.member_if("totalTokens", a.usage->total_tokens);
    w.member_if("toolUses", a.usage->tool_uses);
    w.member_if("durationMs", a.usage->duration_ms);
    w.end_object();
  }
  w.end_object();
}

}  // namespace

void server_write_model_selection_json(JsonWriter& w, const ModelSelection& selection) {
  w.begin_object();
  str_member(w, "instanceId", selection.instance_id);
  w.member("model", selection.model);
  if (selection.options) {
    array_member(w, "options", *selection.options, [](JsonWriter& w, const ProviderOptionSelection& o) {
      w.begin_object();
      w.member("id", o.id);
      w.key("value");
      std::visit([&](const auto& v) { w.value(v); }, o.value);
      w.end_object();
    });
  }
  w.end_object();
}

void write_thread_shell_json(JsonWriter& w, const OrchestrationThreadBase& t) {
  str_member(w, "id", t.id);
  str_member(w, "projectId", t.project_id);
  w.member("title", t.title);
  w.key("modelSelection");
  server_write_model_selection_json(w, t.model_selection);
  enum_member(w, "runtimeMode", t.runtime_mode);
  enum_member(w, "interactionMode", t.interaction_mode);
  str_or_null(w, "branch", t.branch);
  str_or_null(w, "worktreePath", t.worktree_path);
  w.key("latestTurn");
  if (t.latest_turn) write_latest_turn(w, *t.latest_turn);
  else w.null();
  w.member("createdAt", t.created_at);
  w.member("updatedAt", t.updated_at);
  str_or_null(w, "archivedAt", t.archived_at);
  w.key("settledOverride");
  if (t.settled_override) w.value(to_string(*t.settled_override));
  else w.null();
  if (t.qlix_account) {
    w.key("qlixAccount").begin_object();
    w.member("accountId", t.qlix_account->account_id);
    str_if(w, "label", t.qlix_account->label);
    w.end_object();
  }
  if (t.origin) {
    w.key("origin").begin_object();
    w.member("kind", t.origin->kind);
    str_if(w, "label", t.origin->label);
    str_if(w, "clientMessageId", t.origin->client_message_id);
    w.end_object();
  }
  str_or_null(w, "settledAt", t.settled_at);
  str_tristate(w, "snoozedUntil", t.snoozed_until);
  str_tristate(w, "snoozedAt", t.snoozed_at);
  str_tristate(w, "pinnedAt", t.pinned_at);
  str_tristate(w, "pinOrderKey", t.pin_order_key);
  if (!t.title_regeneration.is_absent()) {
    w.key("titleRegeneration");
    if (t.title_regeneration.is_null()) {
      w.null();
    } else {
      w.begin_object();
      str_member(w, "requestId", t.title_regeneration.value().request_id);
      w.member("startedAt", t.title_regeneration.value().started_at);
      w.end_object();
    }
  }
  w.key("session");
  if (t.session) write_session(w, *t.session);
  else w.null();
}

void write_project_shell_json(JsonWriter& w, const OrchestrationProjectShell& p) {
  w.begin_object();
  str_member(w, "id", p.id);
  w.member("title", p.title);
  w.member("workspaceRoot", p.workspace_root);
  if (!p.repository_identity.is_absent()) {
    w.key("repositoryIdentity");
    if (p.repository_identity.is_null()) w.null();
    else write_repository_identity(w, p.repository_identity.value());
  }
  w.key("defaultModelSelection");
  if (p.default_model_selection) server_write_model_selection_json(w, *p.default_model_selection);
  else w.null();
  array_member(w, "scripts", p.scripts, write_script);
  w.member("createdAt", p.created_at);
  w.member("updatedAt", p.updated_at);
  w.end_object();
}

void write_thread_shell_row_json(JsonWriter& w, const OrchestrationThreadShell& t) {
  w.begin_object();
  write_thread_shell_json(w, t);
  str_or_null(w, "latestUserMessageAt", t.latest_user_message_at);
  w.member("hasPendingApprovals", t.has_pending_approvals);
  w.member("hasPendingUserInput", t.has_pending_user_input);
  w.member("hasActionableProposedPlan", t.has_actionable_proposed_plan);
  if (!t.background_liveness.is_absent()) {
    w.key("backgroundLiveness");
    if (t.background_liveness.is_null()) w.null();
    else w.value(to_string(t.background_liveness.value()));
  }
  if (!t.plan_progress.is_absent()) {
    w.key("planProgress");
    if (t.plan_progress.is_null()) {
      w.null();
    } else {
      const auto& p = t.plan_progress.value();
      w.begin_object();
      w.member("step", p.step);
      w.member("completedSteps", p.completed_steps);
      w.member("totalSteps", p.total_steps);
      w.end_object();
    }
  }
  if (t.working_phase) {
    w.key("workingPhase").begin_object();
    w.member("phase", t.working_phase->phase);
    w.member("label", t.working_phase->label);
    str_or_null(w, "detail", t.working_phase->detail);
    w.member("since", t.working_phase->since);
    w.end_object();
  }
  if (t.agents) array_member(w, "agents", *t.agents, write_agent);
  w.end_object();
}

void write_thread_json(JsonWriter& w, const OrchestrationThread& t) {
  w.begin_object();
  write_thread_shell_json(w, t);
  str_or_null(w, "deletedAt", t.deleted_at);
  array_member(w, "messages", t.messages, write_message);
  array_member(w, "proposedPlans", t.proposed_plans, write_plan);
  array_member(w, "activities", t.activities, write_activity);
  array_member(w, "checkpoints", t.checkpoints, write_checkpoint);
  w.end_object();
}

void write_shell_snapshot_json(std::string& out, const OrchestrationShellSnapshot& snapshot) {
  JsonWriter w(std::move(out));
  w.begin_object();
  w.member("snapshotSequence", snapshot.snapshot_sequence);
  array_member(w, "projects", snapshot.projects, write_project_shell_json);
  array_member(w, "threads", snapshot.threads, write_thread_shell_row_json);
  w.member("updatedAt", snapshot.updated_at);
  w.end_object();
  out = std::move(w).take();
}

void write_thread_detail_snapshot_json(std::string& out, const OrchestrationThreadDetailSnapshot& snapshot) {
  JsonWriter w(std::move(out));
  w.begin_object();
  w.member("snapshotSequence", snapshot.snapshot_sequence);
  w.key("thread");
  write_thread_json(w, snapshot.thread);
  if (snapshot.page) {
    w.key("page").begin_object();
    str_or_null(w, "beforeCursor", snapshot.page->before_cursor);
    w.member("hasMore", snapshot.page->has_more);
    w.member("snapshotSequence", snapshot.page->snapshot_sequence);
    w.member_if("threadSequence", snapshot.page->thread_sequence);
    w.end_object();
  }
  w.end_object();
  out = std::move(w).take();
}

}  // namespace kavri::contracts
