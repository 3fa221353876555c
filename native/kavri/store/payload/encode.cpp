// Writing event payloads in their stored form: compact JSON, members in declaration order, each optional
// member left out or written as null as its record says (see event_payload.hpp). One pass into one
// buffer; no document tree is built.
#include <charconv>
#include <string>
#include <type_traits>
#include <variant>

#include "kavri/contracts/decode/json_values.hpp"
#include "kavri/contracts/decode/model_selection.hpp"
#include "kavri/contracts/decode/project_records.hpp"
#include "kavri/store/payload/event_payload.hpp"
#include "kavri/support/json.hpp"

namespace kavri::store {

namespace {

using namespace kavri::contracts;

// Appends members and elements with their separators. One flag serves every level: opening a container
// sets it, closing one clears it (the parent then holds at least that member).
class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}

  Writer& key(std::string_view name) {
    separate();
    support::append_json_string(out_, name);
    out_ += ':';
    return *this;
  }
  Writer& item() {
    separate();
    return *this;
  }
  void begin_object() { open('{'); }
  void end_object() { close('}'); }
  void begin_array() { open('['); }
  void end_array() { close(']'); }

  void string(std::string_view text) { support::append_json_string(out_, text); }
  void null() { out_ += "null"; }
  void boolean(bool b) { out_ += b ? "true" : "false"; }
  void number(std::uint64_t n) {
    char digits[20];
    out_.append(digits, std::to_chars(digits, digits + sizeof digits, n).ptr);
  }
  std::string& raw() { return out_; }

  void member(std::string_view name, std::string_view text) { key(name).string(text); }
  template <class E>
    requires std::is_enum_v<E>
  void member(std::string_view name, E value) {
    key(name).string(to_string(value));
  }
  // L: left out when missing.
  void member_if(std::string_view name, const std::optional<std::string>& text) {
    if (text) member(name, *text);
  }
  // N: null when empty.
  void member_or_null(std::string_view name, const std::optional<std::string>& text) {
    key(name);
    text ? string(*text) : null();
  }
  template <class Tag>
  void member_or_null(std::string_view name, const std::optional<Identifier<Tag>>& id) {
    key(name);
    id ? string(id->view()) : null();
  }

 private:
  void separate() {
    if (!first_) out_ += ',';
    first_ = false;
  }
  void open(char c) {
    out_ += c;
    first_ = true;
  }
  void close(char c) {
    out_ += c;
    first_ = false;
  }

  std::string& out_;
  bool first_ = true;
};

// The nested records, members in their stored order.

void write_value(Writer& w, const ModelSelection& m) { write_model_selection_json(m, w.raw()); }

void write_value(Writer& w, const RepositoryIdentity& r) {
  w.begin_object();
  w.member("canonicalKey", r.canonical_key);
  w.key("locator").begin_object();
  w.member("source", "git-remote");
  w.member("remoteName", r.locator.remote_name);
  w.member("remoteUrl", r.locator.remote_url);
  w.end_object();
  w.member_if("rootPath", r.root_path);
  w.member_if("displayName", r.display_name);
  w.member_if("provider", r.provider);
  w.member_if("owner", r.owner);
  w.member_if("name", r.name);
  w.end_object();
}

void write_value(Writer& w, const ThreadOrigin& o) {
  w.begin_object();
  w.member("kind", o.kind);
  w.member_if("label", o.label);
  w.member_if("clientMessageId", o.client_message_id);
  w.end_object();
}

void write_value(Writer& w, const ThreadTitleRegeneration& t) {
  w.begin_object();
  w.member("requestId", t.request_id.view());
  w.member("startedAt", t.started_at);
  w.end_object();
}

void write_value(Writer& w, const QlixThreadAccount& a) {
  w.begin_object();
  w.member("accountId", a.account_id);
  w.member_if("label", a.label);
  w.end_object();
}

void write_value(Writer& w, const SourceProposedPlanReference& r) {
  w.begin_object();
  w.member("threadId", r.thread_id.view());
  w.member("planId", r.plan_id.view());
  w.end_object();
}

void write_value(Writer& w, const ChatAttachment& a) {
  w.begin_object();
  w.member("type", "image");
  w.member("id", a.id);
  w.member("name", a.name);
  w.member("mimeType", a.mime_type);
  w.key("sizeBytes").number(a.size_bytes);
  w.end_object();
}

void write_value(Writer& w, const OrchestrationSession& s) {
  w.begin_object();
  w.member("threadId", s.thread_id.view());
  w.member("status", s.status);
  w.member_or_null("providerName", s.provider_name);
  if (s.provider_instance_id) w.member("providerInstanceId", s.provider_instance_id->view());
  w.member("runtimeMode", s.runtime_mode);
  w.member_or_null("activeTurnId", s.active_turn_id);
  w.member_or_null("lastError", s.last_error);
  w.member("updatedAt", s.updated_at);
  w.end_object();
}

void write_value(Writer& w, const OrchestrationProposedPlan& p) {
  w.begin_object();
  w.member("id", p.id.view());
  w.member_or_null("turnId", p.turn_id);
  w.member("planMarkdown", p.plan_markdown);
  w.member_or_null("implementedAt", p.implemented_at);
  w.member_or_null("implementationThreadId", p.implementation_thread_id);
  w.member("createdAt", p.created_at);
  w.member("updatedAt", p.updated_at);
  w.end_object();
}

void write_value(Writer& w, const OrchestrationCheckpointFile& f) {
  w.begin_object();
  w.member("path", f.path);
  w.member("kind", f.kind);
  w.key("additions").number(f.additions);
  w.key("deletions").number(f.deletions);
  w.end_object();
}

void write_value(Writer& w, const OrchestrationThreadActivity& a) {
  w.begin_object();
  w.member("id", a.id.view());
  w.member("tone", a.tone);
  w.member("kind", a.kind);
  w.member("summary", a.summary);
  w.key("payload");
  write_json_value(a.payload, w.raw());  // members in key order at every depth
  w.member_or_null("turnId", a.turn_id);
  if (a.sequence) w.key("sequence").number(*a.sequence);
  w.member("createdAt", a.created_at);
  w.end_object();
}

template <class T>
void write_list(Writer& w, std::string_view key, const std::vector<T>& items) {
  w.key(key).begin_array();
  for (const auto& item : items) write_value(w.item(), item);
  w.end_array();
}

void write_list(Writer& w, std::string_view key, const std::vector<ProjectScript>& scripts) {
  write_project_scripts_json(scripts, w.key(key).raw());
}

template <class T>
void record_if(Writer& w, std::string_view key, const std::optional<T>& v) {
  if (v) write_value(w.key(key), *v);
}
template <class T>
void record_or_null(Writer& w, std::string_view key, const std::optional<T>& v) {
  w.key(key);
  v ? write_value(w, *v) : w.null();
}
// LN: left out when absent, null when null.
template <class T>
void record_tristate(Writer& w, std::string_view key, const support::Tristate<T>& v) {
  if (v.is_absent()) return;
  w.key(key);
  v.is_null() ? w.null() : write_value(w, v.value());
}
void string_tristate(Writer& w, std::string_view key, const support::Tristate<std::string>& v) {
  if (v.is_absent()) return;
  w.key(key);
  v.is_null() ? w.null() : w.string(v.value());
}

// The payloads, one writer per record.

void write_payload(Writer& w, const ProjectCreated& p) {
  w.member("projectId", p.project_id.view());
  w.member("title", p.title);
  w.member("workspaceRoot", p.workspace_root);
  record_tristate(w, "repositoryIdentity", p.repository_identity);
  record_or_null(w, "defaultModelSelection", p.default_model_selection);
  write_list(w, "scripts", p.scripts);
  w.member("createdAt", p.created_at);
  w.member("updatedAt", p.updated_at);
}

void write_payload(Writer& w, const ProjectMetaUpdated& p) {
  w.member("projectId", p.project_id.view());
  w.member_if("title", p.title);
  w.member_if("workspaceRoot", p.workspace_root);
  record_tristate(w, "repositoryIdentity", p.repository_identity);
  record_tristate(w, "defaultModelSelection", p.default_model_selection);
  if (p.scripts) write_list(w, "scripts", *p.scripts);
  w.member("updatedAt", p.updated_at);
}

void write_payload(Writer& w, const ProjectDeleted& p) {
  w.member("projectId", p.project_id.view());
  w.member("deletedAt", p.deleted_at);
}

void write_payload(Writer& w, const ThreadCreated& p) {
  w.member("threadId", p.thread_id.view());
  w.member("projectId", p.project_id.view());
  w.member("title", p.title);
  write_value(w.key("modelSelection"), p.model_selection);
  w.member("runtimeMode", p.runtime_mode);
  w.member("interactionMode", p.interaction_mode);
  w.member_or_null("branch", p.branch);
  w.member_or_null("worktreePath", p.worktree_path);
  w.member("createdAt", p.created_at);
  w.member("updatedAt", p.updated_at);
  record_if(w, "origin", p.origin);
}

void write_payload(Writer& w, const ThreadDeleted& p) {
  w.member("threadId", p.thread_id.view());
  w.member("deletedAt", p.deleted_at);
}

void write_payload(Writer& w, const ThreadArchived& p) {
  w.member("threadId", p.thread_id.view());
  w.member("archivedAt", p.archived_at);
  w.member("updatedAt", p.updated_at);
}

void write_payload(Writer& w, const ThreadTouched& p) {
  w.member("threadId", p.thread_id.view());
  w.member("updatedAt", p.updated_at);
}

void write_payload(Writer& w, const ThreadSettled& p) {
  w.member("threadId", p.thread_id.view());
  w.member("settledAt", p.settled_at);
  w.member("updatedAt", p.updated_at);
}

void write_payload(Writer& w, const ThreadUnsettled& p) {
  w.member("threadId", p.thread_id.view());
  w.member("reason", p.reason);
  w.member("updatedAt", p.updated_at);
}

void write_payload(Writer& w, const ThreadSnoozed& p) {
  w.member("threadId", p.thread_id.view());
  w.member("snoozedUntil", p.snoozed_until);
  w.member("snoozedAt", p.snoozed_at);
  w.member("updatedAt", p.updated_at);
}

void write_payload(Writer& w, const ThreadPinned& p) {
  w.member("threadId", p.thread_id.view());
  w.member("pinnedAt", p.pinned_at);
  w.member_if("pinOrderKey", p.pin_order_key);
  w.member("updatedAt", p.updated_at);
}

void write_payload(Writer& w, const ThreadPinReordered& p) {
  w.member("threadId", p.thread_id.view());
  w.member("orderKey", p.order_key);
  w.member("updatedAt", p.updated_at);
}

void write_payload(Writer& w, const ThreadMetaUpdated& p) {
  w.member("threadId", p.thread_id.view());
  w.member_if("title", p.title);
  if (p.regenerate_title) w.key("regenerateTitle").boolean(*p.regenerate_title);
  w.member_if("previousTitle", p.previous_title);
  record_tristate(w, "titleRegeneration", p.title_regeneration);
  record_if(w, "modelSelection", p.model_selection);
  string_tristate(w, "branch", p.branch);
  string_tristate(w, "worktreePath", p.worktree_path);
  w.member("updatedAt", p.updated_at);
}

void write_payload(Writer& w, const ThreadRuntimeModeSet& p) {
  w.member("threadId", p.thread_id.view());
  w.member("runtimeMode", p.runtime_mode);
  w.member("updatedAt", p.updated_at);
}

void write_payload(Writer& w, const ThreadInteractionModeSet& p) {
  w.member("threadId", p.thread_id.view());
  w.member("interactionMode", p.interaction_mode);
  w.member("updatedAt", p.updated_at);
}

void write_payload(Writer& w, const ThreadQlixAccountSet& p) {
  w.member("threadId", p.thread_id.view());
  record_or_null(w, "account", p.account);
  w.member("updatedAt", p.updated_at);
}

void write_payload(Writer& w, const ThreadMessageSent& p) {
  w.member("threadId", p.thread_id.view());
  w.member("messageId", p.message_id.view());
  w.member("role", p.role);
  w.member("text", p.text);
  if (p.attachments) write_list(w, "attachments", *p.attachments);
  w.member_or_null("turnId", p.turn_id);
  w.key("streaming").boolean(p.streaming);
  w.member("createdAt", p.created_at);
  w.member("updatedAt", p.updated_at);
}

void write_payload(Writer& w, const ThreadTurnStartRequested& p) {
  w.member("threadId", p.thread_id.view());
  w.member("messageId", p.message_id.view());
  record_if(w, "modelSelection", p.model_selection);
  w.member_if("titleSeed", p.title_seed);
  w.member("runtimeMode", p.runtime_mode);
  w.member("interactionMode", p.interaction_mode);
  record_if(w, "sourceProposedPlan", p.source_proposed_plan);
  w.member("createdAt", p.created_at);
}

void write_payload(Writer& w, const ThreadTurnInterruptRequested& p) {
  w.member("threadId", p.thread_id.view());
  if (p.turn_id) w.member("turnId", p.turn_id->view());
  w.member("createdAt", p.created_at);
}

void write_payload(Writer& w, const ThreadAgentControlRequested& p) {
  w.member("threadId", p.thread_id.view());
  w.member("taskId", p.task_id.view());
  w.member("action", p.action);
  w.member_if("toolUseId", p.tool_use_id);
  w.member("createdAt", p.created_at);
}

void write_payload(Writer& w, const ThreadMcpControlRequested& p) {
  w.member("threadId", p.thread_id.view());
  w.member("serverName", p.server_name);
  w.member("action", p.action);
  w.member("createdAt", p.created_at);
}

void write_payload(Writer& w, const ThreadApprovalResponseRequested& p) {
  w.member("threadId", p.thread_id.view());
  w.member("requestId", p.request_id.view());
  w.member("decision", p.decision);
  w.member("createdAt", p.created_at);
}

void write_payload(Writer& w, const ThreadUserInputResponseRequested& p) {
  w.member("threadId", p.thread_id.view());
  w.member("requestId", p.request_id.view());
  // The map is ordered by key bytes, and every nested object is written in key order too.
  // The map is ordered by key bytes; nested objects are written in key order too.
  w.key("answers").begin_object();
  for (const auto& [key, value] : p.answers) write_json_value(value, w.key(key).raw());
  w.end_object();
  w.member("createdAt", p.created_at);
}

void write_payload(Writer& w, const ThreadCheckpointRevertRequested& p) {
  w.member("threadId", p.thread_id.view());
  w.key("turnCount").number(p.turn_count);
  w.member("createdAt", p.created_at);
}

void write_payload(Writer& w, const ThreadReverted& p) {
  w.member("threadId", p.thread_id.view());
  w.key("turnCount").number(p.turn_count);
}

void write_payload(Writer& w, const ThreadRequested& p) {
  w.member("threadId", p.thread_id.view());
  w.member("createdAt", p.created_at);
}

void write_payload(Writer& w, const ThreadSessionSet& p) {
  w.member("threadId", p.thread_id.view());
  write_value(w.key("session"), p.session);
}

void write_payload(Writer& w, const ThreadProposedPlanUpserted& p) {
  w.member("threadId", p.thread_id.view());
  write_value(w.key("proposedPlan"), p.proposed_plan);
}

void write_payload(Writer& w, const ThreadTurnDiffCompleted& p) {
  w.member("threadId", p.thread_id.view());
  w.member("turnId", p.turn_id.view());
  w.key("checkpointTurnCount").number(p.checkpoint_turn_count);
  w.member("checkpointRef", p.checkpoint_ref.view());
  w.member("status", p.status);
  write_list(w, "files", p.files);
  w.member_or_null("assistantMessageId", p.assistant_message_id);
  w.member("completedAt", p.completed_at);
}

void write_payload(Writer& w, const ThreadActivityAppended& p) {
  w.member("threadId", p.thread_id.view());
  write_value(w.key("activity"), p.activity);
}

}  // namespace

std::string_view event_type_name(const contracts::EventBody& body) {
  return contracts::to_string(contracts::event_type_of(body));
}

std::string encode_event_payload(const contracts::EventBody& body) {
  std::string out;
  out.reserve(128);
  Writer w(out);
  w.begin_object();
  std::visit([&](const auto& payload) { write_payload(w, payload); }, body);
  w.end_object();
  return out;
}

StoredEventBody event_body_to_json(const contracts::EventBody& body) {
  return StoredEventBody{std::string(event_type_name(body)), encode_event_payload(body)};
}

}  // namespace kavri::store
