#include "kavri/contracts/commands/command_value.hpp"

#include <type_traits>

#include "kavri/contracts/commands/internal/record_values.hpp"
#include "kavri/contracts/json/record_fields.hpp"
#include "kavri/contracts/orchestration/json_value_access.hpp"

namespace kavri::contracts {

using internal::value_of;
using support::Json;

namespace {

// The value form of one member: ids and texts as strings, enums by name, numbers and flags as they are,
// nested records in their stored forms (value_of), lists of records element by element.
template <class V>
Json tree_value(const V& v) {
  if constexpr (requires { value_of(v); }) {
    return value_of(v);
  } else if constexpr (std::is_same_v<V, std::string> || std::is_same_v<V, bool> || std::is_integral_v<V>) {
    return Json(v);
  } else if constexpr (std::is_enum_v<V>) {
    return Json(std::string(to_string(v)));
  } else if constexpr (std::is_same_v<V, JsonObjectMap>) {
    return json_of(v);
  } else if constexpr (requires { v.str(); }) {
    return Json(v.str());
  } else {
    Json out = Json::array();
    for (const auto& item : v) out.push_back(tree_value(item));
    return out;
  }
}

// Members of an object are kept in key order by the value itself, so the described order only mirrors
// the command's field order for the reader.
struct TreeSink {
  Json& out;
  template <class V>
  void value(std::string_view key, const V& v) {
    out[std::string(key)] = tree_value(v);
  }
  void null(std::string_view key) { out[std::string(key)] = nullptr; }
};

// Each command's fields in their stored order: the value form is written from these.
constexpr auto describe(std::type_identity<ProjectCreateCommand>) {
  using T = ProjectCreateCommand;
  return record_fields<T>(field("commandId", &T::command_id), field("projectId", &T::project_id),
                          field("title", &T::title), field("workspaceRoot", &T::workspace_root),
                          field_if("createWorkspaceRootIfMissing", &T::create_workspace_root_if_missing),
                          field("defaultModelSelection", &T::default_model_selection),
                          field("createdAt", &T::created_at));
}

constexpr auto describe(std::type_identity<ProjectMetaUpdateCommand>) {
  using T = ProjectMetaUpdateCommand;
  return record_fields<T>(field("commandId", &T::command_id), field("projectId", &T::project_id),
                          field_if("title", &T::title), field_if("workspaceRoot", &T::workspace_root),
                          field("defaultModelSelection", &T::default_model_selection),
                          field_if("scripts", &T::scripts));
}

constexpr auto describe(std::type_identity<ProjectDeleteCommand>) {
  using T = ProjectDeleteCommand;
  return record_fields<T>(field("commandId", &T::command_id), field("projectId", &T::project_id),
                          field_if("force", &T::force));
}

constexpr auto describe(std::type_identity<ThreadCreateCommand>) {
  using T = ThreadCreateCommand;
  return record_fields<T>(field("commandId", &T::command_id), field("threadId", &T::thread_id),
                          field("projectId", &T::project_id), field("title", &T::title),
                          field("modelSelection", &T::model_selection), field("runtimeMode", &T::runtime_mode),
                          field("interactionMode", &T::interaction_mode), field_or_null("branch", &T::branch),
                          field_or_null("worktreePath", &T::worktree_path), field("createdAt", &T::created_at),
                          field_if("origin", &T::origin));
}

template <class Tag>
constexpr auto describe(std::type_identity<ThreadOnlyCommand<Tag>>) {
  using T = ThreadOnlyCommand<Tag>;
  return record_fields<T>(field("commandId", &T::command_id), field("threadId", &T::thread_id));
}

template <class Tag>
constexpr auto describe(std::type_identity<ThreadUserReasonCommand<Tag>>) {
  using T = ThreadUserReasonCommand<Tag>;
  return record_fields<T>(field("commandId", &T::command_id), field("threadId", &T::thread_id),
                          field("reason", &T::reason));
}

constexpr auto describe(std::type_identity<ThreadSnoozeCommand>) {
  using T = ThreadSnoozeCommand;
  return record_fields<T>(field("commandId", &T::command_id), field("threadId", &T::thread_id),
                          field("snoozedUntil", &T::snoozed_until));
}

constexpr auto describe(std::type_identity<ThreadPinCommand>) {
  using T = ThreadPinCommand;
  return record_fields<T>(field("commandId", &T::command_id), field("threadId", &T::thread_id),
                          field_if("orderKey", &T::order_key));
}

constexpr auto describe(std::type_identity<ThreadPinReorderCommand>) {
  using T = ThreadPinReorderCommand;
  return record_fields<T>(field("commandId", &T::command_id), field("threadId", &T::thread_id),
                          field("orderKey", &T::order_key));
}

constexpr auto describe(std::type_identity<ThreadMetaUpdateCommand>) {
  using T = ThreadMetaUpdateCommand;
  return record_fields<T>(field("commandId", &T::command_id), field("threadId", &T::thread_id),
                          field_if("title", &T::title), field_if("regenerateTitle", &T::regenerate_title),
                          field_if("modelSelection", &T::model_selection), field("branch", &T::branch),
                          field("expectedBranch", &T::expected_branch), field("worktreePath", &T::worktree_path));
}

constexpr auto describe(std::type_identity<ThreadRuntimeModeSetCommand>) {
  using T = ThreadRuntimeModeSetCommand;
  return record_fields<T>(field("commandId", &T::command_id), field("threadId", &T::thread_id),
                          field("runtimeMode", &T::runtime_mode), field("createdAt", &T::created_at));
}

constexpr auto describe(std::type_identity<ThreadInteractionModeSetCommand>) {
  using T = ThreadInteractionModeSetCommand;
  return record_fields<T>(field("commandId", &T::command_id), field("threadId", &T::thread_id),
                          field("interactionMode", &T::interaction_mode), field("createdAt", &T::created_at));
}

constexpr auto describe(std::type_identity<ThreadQlixAccountSetCommand>) {
  using T = ThreadQlixAccountSetCommand;
  return record_fields<T>(field("commandId", &T::command_id), field("threadId", &T::thread_id),
                          field_or_null("account", &T::account), field("createdAt", &T::created_at));
}

constexpr auto describe(std::type_identity<ClientThreadTurnStartCommand>) {
  using T = ClientThreadTurnStartCommand;
  return record_fields<T>(field("commandId", &T::command_id), field("threadId", &T::thread_id),
                          field("message", &T::message), field_if("modelSelection", &T::model_selection),
                          field_if("titleSeed", &T::title_seed), field("runtimeMode", &T::runtime_mode),
                          field("interactionMode", &T::interaction_mode), field_if("bootstrap", &T::bootstrap),
                          field_if("sourceProposedPlan", &T::source_proposed_plan), field("createdAt", &T::created_at));
}

constexpr auto describe(std::type_identity<ThreadTurnInterruptCommand>) {
  using T = ThreadTurnInterruptCommand;
  return record_fields<T>(field("commandId", &T::command_id), field("threadId", &T::thread_id),
                          field_if("turnId", &T::turn_id), field("createdAt", &T::created_at));
}

constexpr auto describe(std::type_identity<ThreadAgentControlCommand>) {
  using T = ThreadAgentControlCommand;
  return record_fields<T>(field("commandId", &T::command_id), field("threadId", &T::thread_id),
                          field("taskId", &T::task_id), field("action", &T::action),
                          field_if("toolUseId", &T::tool_use_id), field("createdAt", &T::created_at));
}

constexpr auto describe(std::type_identity<ThreadMcpControlCommand>) {
  using T = ThreadMcpControlCommand;
  return record_fields<T>(field("commandId", &T::command_id), field("threadId", &T::thread_id),
                          field("serverName", &T::server_name), field("action", &T::action),
                          field("createdAt", &T::created_at));
}

constexpr auto describe(std::type_identity<ThreadApprovalRespondCommand>) {
  using T = ThreadApprovalRespondCommand;
  return record_fields<T>(field("commandId", &T::command_id), field("threadId", &T::thread_id),
                          field("requestId", &T::request_id), field("decision", &T::decision),
                          field("createdAt", &T::created_at));
}

constexpr auto describe(std::type_identity<ThreadUserInputRespondCommand>) {
  using T = ThreadUserInputRespondCommand;
  return record_fields<T>(field("commandId", &T::command_id), field("threadId", &T::thread_id),
                          field("requestId", &T::request_id), field("answers", &T::answers),
                          field("createdAt", &T::created_at));
}

constexpr auto describe(std::type_identity<ThreadCheckpointRevertCommand>) {
  using T = ThreadCheckpointRevertCommand;
  return record_fields<T>(field("commandId", &T::command_id), field("threadId", &T::thread_id),
                          field("turnCount", &T::turn_count), field("createdAt", &T::created_at));
}

template <class Tag>
constexpr auto describe(std::type_identity<ThreadSessionCommand<Tag>>) {
  using T = ThreadSessionCommand<Tag>;
  return record_fields<T>(field("commandId", &T::command_id), field("threadId", &T::thread_id),
                          field("createdAt", &T::created_at));
}

constexpr auto describe(std::type_identity<ThreadHistoryImportCommand>) {
  using T = ThreadHistoryImportCommand;
  return record_fields<T>(
      field("commandId", &T::command_id), field("threadId", &T::thread_id), field("projectId", &T::project_id),
      field("title", &T::title), field("modelSelection", &T::model_selection), field("runtimeMode", &T::runtime_mode),
      field("interactionMode", &T::interaction_mode), field_or_null("branch", &T::branch),
      field_or_null("worktreePath", &T::worktree_path), field("messages", &T::messages), field("session", &T::session),
      field("createdAt", &T::created_at), field("updatedAt", &T::updated_at));
}

constexpr auto describe(std::type_identity<ThreadSessionSetCommand>) {
  using T = ThreadSessionSetCommand;
  return record_fields<T>(field("commandId", &T::command_id), field("threadId", &T::thread_id),
                          field("session", &T::session), field("createdAt", &T::created_at));
}

constexpr auto describe(std::type_identity<ThreadMessageAssistantDeltaCommand>) {
  using T = ThreadMessageAssistantDeltaCommand;
  return record_fields<T>(field("commandId", &T::command_id), field("threadId", &T::thread_id),
                          field("messageId", &T::message_id), field("delta", &T::delta),
                          field_if("turnId", &T::turn_id), field("createdAt", &T::created_at));
}

constexpr auto describe(std::type_identity<ThreadMessageAssistantCompleteCommand>) {
  using T = ThreadMessageAssistantCompleteCommand;
  return record_fields<T>(field("commandId", &T::command_id), field("threadId", &T::thread_id),
                          field("messageId", &T::message_id), field_if("turnId", &T::turn_id),
                          field("createdAt", &T::created_at));
}

constexpr auto describe(std::type_identity<ThreadProposedPlanUpsertCommand>) {
  using T = ThreadProposedPlanUpsertCommand;
  return record_fields<T>(field("commandId", &T::command_id), field("threadId", &T::thread_id),
                          field("proposedPlan", &T::proposed_plan), field("createdAt", &T::created_at));
}

constexpr auto describe(std::type_identity<ThreadTurnDiffCompleteCommand>) {
  using T = ThreadTurnDiffCompleteCommand;
  return record_fields<T>(field("commandId", &T::command_id), field("threadId", &T::thread_id),
                          field("turnId", &T::turn_id), field("completedAt", &T::completed_at),
                          field("checkpointRef", &T::checkpoint_ref), field("status", &T::status),
                          field("files", &T::files), field_if("assistantMessageId", &T::assistant_message_id),
                          field("checkpointTurnCount", &T::checkpoint_turn_count), field("createdAt", &T::created_at));
}

constexpr auto describe(std::type_identity<ThreadActivityAppendCommand>) {
  using T = ThreadActivityAppendCommand;
  return record_fields<T>(field("commandId", &T::command_id), field("threadId", &T::thread_id),
                          field("activity", &T::activity), field("createdAt", &T::created_at));
}

constexpr auto describe(std::type_identity<ThreadRevertCompleteCommand>) {
  using T = ThreadRevertCompleteCommand;
  return record_fields<T>(field("commandId", &T::command_id), field("threadId", &T::thread_id),
                          field("turnCount", &T::turn_count), field("createdAt", &T::created_at));
}

constexpr auto describe(std::type_identity<ThreadTitleRegenerationCompleteCommand>) {
  using T = ThreadTitleRegenerationCompleteCommand;
  return record_fields<T>(field("commandId", &T::command_id), field("threadId", &T::thread_id),
                          field("requestId", &T::request_id), field_if("title", &T::title));
}

template <class Variant>
support::Result<Json> encode(const Variant& command) {
  return std::visit(
      [](const auto& c) -> support::Result<Json> {
        using C = std::decay_t<decltype(c)>;
        Json out = Json::object();
        out["type"] = C::kType;
        TreeSink sink{out};
        write_record_fields(c, describe(std::type_identity<C>{}), sink);
        return out;
      },
      command);
}

}  // namespace

support::Result<Json> command_to_json_value(const OrchestrationCommand& command) { return encode(command); }
support::Result<Json> command_to_json_value(const ClientCommand& command) { return encode(command); }
support::Result<Json> command_to_json_value(const InternalCommand& command) { return encode(command); }

std::string command_type_name_of_value(const support::Result<Json>& value) {
  if (!value || !value->is_object()) return "unknown";
  auto it = value->find("type");
  if (it == value->end() || !it->is_string()) return "unknown";
  return it->get<std::string>();
}

}  // namespace kavri::contracts
