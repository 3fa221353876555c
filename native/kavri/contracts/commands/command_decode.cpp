#include "kavri/contracts/commands/command_decode.hpp"

#include <type_traits>
#include <utility>

#include "kavri/contracts/commands/internal/fields.hpp"
#include "kavri/contracts/commands/payload_decode.hpp"
#include "kavri/contracts/json/content.hpp"

namespace kavri::contracts {

using namespace internal;

namespace {

// Presence at the command level: an object may leave out every key that is not required; an array may
// stop before any field that is not required, except where a field is marked `kReached`.
constexpr Presence kRequired = Presence::Required;
constexpr Presence kMayLack = Presence::Defaulted;
constexpr Presence kReached = Presence::Optional;

#define KAVRI_FIELD(T, key, presence, body) \
  Field<T> { key, presence, [](T& c, Content& v) -> DecodeStatus { return body; } }

DecodeStatus take_tristate_model(support::Tristate<ModelSelection>& out, Content& v) {
  if (v.is_null()) {
    out = support::Tristate<ModelSelection>::null();
    return {};
  }
  auto selection = server_decode_model_selection_content(v);
  if (!selection) return std::unexpected(std::move(selection).error());
  out = std::move(*selection);
  return {};
}

template <class T>
const auto& command_fields(std::type_identity<T>) = delete;

const auto& command_fields(std::type_identity<ProjectCreateCommand>) {
  using T = ProjectCreateCommand;
  static const std::array<Field<T>, 7> table = {{
      KAVRI_FIELD(T, "commandId", kRequired, take_id(c.command_id, v)),
      KAVRI_FIELD(T, "projectId", kRequired, take_id(c.project_id, v)),
      KAVRI_FIELD(T, "title", kRequired, take_text(c.title, v)),
      KAVRI_FIELD(T, "workspaceRoot", kRequired, take_text(c.workspace_root, v)),
      KAVRI_FIELD(T, "createWorkspaceRootIfMissing", kMayLack,
                  take_optional_bool(c.create_workspace_root_if_missing, v)),
      KAVRI_FIELD(T, "defaultModelSelection", kMayLack, take_tristate_model(c.default_model_selection, v)),
      KAVRI_FIELD(T, "createdAt", kRequired, take_text(c.created_at, v)),
  }};
  return table;
}

const auto& command_fields(std::type_identity<ProjectMetaUpdateCommand>) {
  using T = ProjectMetaUpdateCommand;
  static const std::array<Field<T>, 6> table = {{
      KAVRI_FIELD(T, "commandId", kRequired, take_id(c.command_id, v)),
      KAVRI_FIELD(T, "projectId", kRequired, take_id(c.project_id, v)),
      KAVRI_FIELD(T, "title", kMayLack, take_optional_text(c.title, v)),
      KAVRI_FIELD(T, "workspaceRoot", kMayLack, take_optional_text(c.workspace_root, v)),
      KAVRI_FIELD(T, "defaultModelSelection", kMayLack, take_tristate_model(c.default_model_selection, v)),
      KAVRI_FIELD(T, "scripts", kMayLack,
                  take_optional_record(c.scripts, v, server_decode_project_scripts_content)),
  }};
  return table;
}

const auto& command_fields(std::type_identity<ProjectDeleteCommand>) {
  using T = ProjectDeleteCommand;
  static const std::array<Field<T>, 3> table = {{
      KAVRI_FIELD(T, "commandId", kRequired, take_id(c.command_id, v)),
      KAVRI_FIELD(T, "projectId", kRequired, take_id(c.project_id, v)),
      KAVRI_FIELD(T, "force", kMayLack, take_optional_bool(c.force, v)),
  }};
  return table;
}

const auto& command_fields(std::type_identity<ThreadCreateCommand>) {
  using T = ThreadCreateCommand;
  static const std::array<Field<T>, 11> table = {{
      KAVRI_FIELD(T, "commandId", kRequired, take_id(c.command_id, v)),
      KAVRI_FIELD(T, "threadId", kRequired, take_id(c.thread_id, v)),
      KAVRI_FIELD(T, "projectId", kRequired, take_id(c.project_id, v)),
      KAVRI_FIELD(T, "title", kRequired, take_text(c.title, v)),
      KAVRI_FIELD(T, "modelSelection", kRequired, assign(c.model_selection, server_decode_model_selection_content(v))),
      KAVRI_FIELD(T, "runtimeMode", kRequired, assign(c.runtime_mode, server_decode_runtime_mode_content(v))),
      // absent: "default"; null is refused like any other value that is no mode
      KAVRI_FIELD(T, "interactionMode", kMayLack,
                  assign(c.interaction_mode, server_decode_interaction_mode_content(v))),
      KAVRI_FIELD(T, "branch", kReached, take_optional_text(c.branch, v)),
      KAVRI_FIELD(T, "worktreePath", kReached, take_optional_text(c.worktree_path, v)),
      KAVRI_FIELD(T, "createdAt", kRequired, take_text(c.created_at, v)),
      KAVRI_FIELD(T, "origin", kMayLack, take_optional_record(c.origin, v, server_decode_thread_origin_content)),
  }};
  return table;
}

template <class Tag>
const auto& command_fields(std::type_identity<ThreadOnlyCommand<Tag>>) {
  using T = ThreadOnlyCommand<Tag>;
  static const std::array<Field<T>, 2> table = {{
      KAVRI_FIELD(T, "commandId", kRequired, take_id(c.command_id, v)),
      KAVRI_FIELD(T, "threadId", kRequired, take_id(c.thread_id, v)),
  }};
  return table;
}

template <class Tag>
const auto& command_fields(std::type_identity<ThreadUserReasonCommand<Tag>>) {
  using T = ThreadUserReasonCommand<Tag>;
  static const std::array<Field<T>, 3> table = {{
      KAVRI_FIELD(T, "commandId", kRequired, take_id(c.command_id, v)),
      KAVRI_FIELD(T, "threadId", kRequired, take_id(c.thread_id, v)),
      KAVRI_FIELD(T, "reason", kRequired, assign(c.reason, server_decode_user_reason_content(v))),
  }};
  return table;
}

const auto& command_fields(std::type_identity<ThreadSnoozeCommand>) {
  using T = ThreadSnoozeCommand;
  static const std::array<Field<T>, 3> table = {{
      KAVRI_FIELD(T, "commandId", kRequired, take_id(c.command_id, v)),
      KAVRI_FIELD(T, "threadId", kRequired, take_id(c.thread_id, v)),
      KAVRI_FIELD(T, "snoozedUntil", kRequired, take_text(c.snoozed_until, v)),
  }};
  return table;
}

const auto& command_fields(std::type_identity<ThreadPinCommand>) {
  using T = ThreadPinCommand;
  static const std::array<Field<T>, 3> table = {{
      KAVRI_FIELD(T, "commandId", kRequired, take_id(c.command_id, v)),
      KAVRI_FIELD(T, "threadId", kRequired, take_id(c.thread_id, v)),
      KAVRI_FIELD(T, "orderKey", kMayLack, take_optional_text(c.order_key, v)),
  }};
  return table;
}

const auto& command_fields(std::type_identity<ThreadPinReorderCommand>) {
  using T = ThreadPinReorderCommand;
  static const std::array<Field<T>, 3> table = {{
      KAVRI_FIELD(T, "commandId", kRequired, take_id(c.command_id, v)),
      KAVRI_FIELD(T, "threadId", kRequired, take_id(c.thread_id, v)),
      KAVRI_FIELD(T, "orderKey", kRequired, take_text(c.order_key, v)),
  }};
  return table;
}

const auto& command_fields(std::type_identity<ThreadMetaUpdateCommand>) {
  using T = ThreadMetaUpdateCommand;
  static const std::array<Field<T>, 8> table = {{
      KAVRI_FIELD(T, "commandId", kRequired, take_id(c.command_id, v)),
      KAVRI_FIELD(T, "threadId", kRequired, take_id(c.thread_id, v)),
      KAVRI_FIELD(T, "title", kMayLack, take_optional_text(c.title, v)),
      KAVRI_FIELD(T, "regenerateTitle", kMayLack, take_optional_bool(c.regenerate_title, v)),
      KAVRI_FIELD(T, "modelSelection", kMayLack,
                  take_optional_record(c.model_selection, v, server_decode_model_selection_content)),
      KAVRI_FIELD(T, "branch", kMayLack, take_tristate_text(c.branch, v)),
      KAVRI_FIELD(T, "expectedBranch", kMayLack, take_tristate_text(c.expected_branch, v)),
      KAVRI_FIELD(T, "worktreePath", kMayLack, take_tristate_text(c.worktree_path, v)),
  }};
  return table;
}

const auto& command_fields(std::type_identity<ThreadRuntimeModeSetCommand>) {
  using T = ThreadRuntimeModeSetCommand;
  static const std::array<Field<T>, 4> table = {{
      KAVRI_FIELD(T, "commandId", kRequired, take_id(c.command_id, v)),
      KAVRI_FIELD(T, "threadId", kRequired, take_id(c.thread_id, v)),
      KAVRI_FIELD(T, "runtimeMode", kRequired, assign(c.runtime_mode, server_decode_runtime_mode_content(v))),
      KAVRI_FIELD(T, "createdAt", kRequired, take_text(c.created_at, v)),
  }};
  return table;
}

const auto& command_fields(std::type_identity<ThreadInteractionModeSetCommand>) {
  using T = ThreadInteractionModeSetCommand;
  static const std::array<Field<T>, 4> table = {{
      KAVRI_FIELD(T, "commandId", kRequired, take_id(c.command_id, v)),
      KAVRI_FIELD(T, "threadId", kRequired, take_id(c.thread_id, v)),
      KAVRI_FIELD(T, "interactionMode", kRequired,
                  assign(c.interaction_mode, server_decode_interaction_mode_content(v))),
      KAVRI_FIELD(T, "createdAt", kRequired, take_text(c.created_at, v)),
  }};
  return table;
}

const auto& command_fields(std::type_identity<ThreadQlixAccountSetCommand>) {
  using T = ThreadQlixAccountSetCommand;
  static const std::array<Field<T>, 4> table = {{
      KAVRI_FIELD(T, "commandId", kRequired, take_id(c.command_id, v)),
      KAVRI_FIELD(T, "threadId", kRequired, take_id(c.thread_id, v)),
      // absent is taken as null: the thread follows the pool
      KAVRI_FIELD(T, "account", kMayLack,
                  take_optional_record(c.account, v, server_decode_qlix_thread_account_content)),
      KAVRI_FIELD(T, "createdAt", kRequired, take_text(c.created_at, v)),
  }};
  return table;
}

const auto& command_fields(std::type_identity<ClientThreadTurnStartCommand>) {
  using T = ClientThreadTurnStartCommand;
  static const std::array<Field<T>, 10> table = {{
      KAVRI_FIELD(T, "commandId", kRequired, take_id(c.command_id, v)),
      KAVRI_FIELD(T, "threadId", kRequired, take_id(c.thread_id, v)),
      KAVRI_FIELD(T, "message", kRequired, assign(c.message, server_decode_turn_start_message_content(v))),
      KAVRI_FIELD(T, "modelSelection", kMayLack,
                  take_optional_record(c.model_selection, v, server_decode_model_selection_content)),
      KAVRI_FIELD(T, "titleSeed", kMayLack, take_optional_text(c.title_seed, v)),
      KAVRI_FIELD(T, "runtimeMode", kRequired, assign(c.runtime_mode, server_decode_runtime_mode_content(v))),
      KAVRI_FIELD(T, "interactionMode", kRequired,
                  assign(c.interaction_mode, server_decode_interaction_mode_content(v))),
      KAVRI_FIELD(T, "bootstrap", kMayLack,
                  take_optional_record(c.bootstrap, v, server_decode_turn_start_bootstrap_content)),
      KAVRI_FIELD(T, "sourceProposedPlan", kMayLack,
                  take_optional_record(c.source_proposed_plan, v, server_decode_source_plan_ref_content)),
      KAVRI_FIELD(T, "createdAt", kRequired, take_text(c.created_at, v)),
  }};
  return table;
}

const auto& command_fields(std::type_identity<ThreadTurnInterruptCommand>) {
  using T = ThreadTurnInterruptCommand;
  static const std::array<Field<T>, 4> table = {{
      KAVRI_FIELD(T, "commandId", kRequired, take_id(c.command_id, v)),
      KAVRI_FIELD(T, "threadId", kRequired, take_id(c.thread_id, v)),
      KAVRI_FIELD(T, "turnId", kMayLack, take_optional_id(c.turn_id, v)),
      KAVRI_FIELD(T, "createdAt", kRequired, take_text(c.created_at, v)),
  }};
  return table;
}

const auto& command_fields(std::type_identity<ThreadAgentControlCommand>) {
  using T = ThreadAgentControlCommand;
  static const std::array<Field<T>, 6> table = {{
      KAVRI_FIELD(T, "commandId", kRequired, take_id(c.command_id, v)),
      KAVRI_FIELD(T, "threadId", kRequired, take_id(c.thread_id, v)),
      KAVRI_FIELD(T, "taskId", kRequired, take_id(c.task_id, v)),
      KAVRI_FIELD(T, "action", kRequired, assign(c.action, server_decode_agent_control_action_content(v))),
      KAVRI_FIELD(T, "toolUseId", kMayLack, take_optional_text(c.tool_use_id, v)),
      KAVRI_FIELD(T, "createdAt", kRequired, take_text(c.created_at, v)),
  }};
  return table;
}

const auto& command_fields(std::type_identity<ThreadMcpControlCommand>) {
  using T = ThreadMcpControlCommand;
  static const std::array<Field<T>, 5> table = {{
      KAVRI_FIELD(T, "commandId", kRequired, take_id(c.command_id, v)),
      KAVRI_FIELD(T, "threadId", kRequired, take_id(c.thread_id, v)),
      KAVRI_FIELD(T, "serverName", kRequired, take_text(c.server_name, v)),
      KAVRI_FIELD(T, "action", kRequired, assign(c.action, server_decode_mcp_control_action_content(v))),
      KAVRI_FIELD(T, "createdAt", kRequired, take_text(c.created_at, v)),
  }};
  return table;
}

const auto& command_fields(std::type_identity<ThreadApprovalRespondCommand>) {
  using T = ThreadApprovalRespondCommand;
  static const std::array<Field<T>, 5> table = {{
      KAVRI_FIELD(T, "commandId", kRequired, take_id(c.command_id, v)),
      KAVRI_FIELD(T, "threadId", kRequired, take_id(c.thread_id, v)),
      KAVRI_FIELD(T, "requestId", kRequired, take_id(c.request_id, v)),
      KAVRI_FIELD(T, "decision", kRequired, assign(c.decision, server_decode_approval_decision_content(v))),
      KAVRI_FIELD(T, "createdAt", kRequired, take_text(c.created_at, v)),
  }};
  return table;
}

const auto& command_fields(std::type_identity<ThreadUserInputRespondCommand>) {
  using T = ThreadUserInputRespondCommand;
  static const std::array<Field<T>, 5> table = {{
      KAVRI_FIELD(T, "commandId", kRequired, take_id(c.command_id, v)),
      KAVRI_FIELD(T, "threadId", kRequired, take_id(c.thread_id, v)),
      KAVRI_FIELD(T, "requestId", kRequired, take_id(c.request_id, v)),
      KAVRI_FIELD(T, "answers", kRequired, assign(c.answers, server_decode_json_map_content(v))),
      KAVRI_FIELD(T, "createdAt", kRequired, take_text(c.created_at, v)),
  }};
  return table;
}

const auto& command_fields(std::type_identity<ThreadCheckpointRevertCommand>) {
  using T = ThreadCheckpointRevertCommand;
  static const std::array<Field<T>, 4> table = {{
      KAVRI_FIELD(T, "commandId", kRequired, take_id(c.command_id, v)),
      KAVRI_FIELD(T, "threadId", kRequired, take_id(c.thread_id, v)),
      KAVRI_FIELD(T, "turnCount", kRequired, take_u64(c.turn_count, v)),
      KAVRI_FIELD(T, "createdAt", kRequired, take_text(c.created_at, v)),
  }};
  return table;
}

template <class Tag>
const auto& command_fields(std::type_identity<ThreadSessionCommand<Tag>>) {
  using T = ThreadSessionCommand<Tag>;
  static const std::array<Field<T>, 3> table = {{
      KAVRI_FIELD(T, "commandId", kRequired, take_id(c.command_id, v)),
      KAVRI_FIELD(T, "threadId", kRequired, take_id(c.thread_id, v)),
      KAVRI_FIELD(T, "createdAt", kRequired, take_text(c.created_at, v)),
  }};
  return table;
}

#undef KAVRI_FIELD

// Decodes the fields (the whole object, whose "type" member is skipped as an unknown key, or the array
// without its tag) as command T.
template <class T>
Decoded<ClientCommand> decode_as(Content& fields) {
  T out{};
  const std::string expecting = std::string("struct variant ClientCommand::").append(T::kVariant);
  if (auto st = decode_fields(fields, expecting, command_fields(std::type_identity<T>{}), out); !st)
    return std::unexpected(st.error());
  return ClientCommand(std::in_place_type<T>, std::move(out));
}

using CommandDecoder = Decoded<ClientCommand> (*)(Content&);

template <std::size_t... I>
constexpr std::array<CommandDecoder, sizeof...(I)> make_decoders(std::index_sequence<I...>) {
  return {&decode_as<std::variant_alternative_t<I, ClientCommand>>...};
}
constexpr auto kDecoders = make_decoders(std::make_index_sequence<kClientCommandCount>{});

// The tag must name one of the client command types exactly.
Decoded<std::size_t> command_index(const Content& tag) {
  if (!tag.is_string()) return decode_fail(invalid_type(describe_content(tag), "variant identifier"));
  const auto& name = tag.get_ref<const std::string&>();
  for (std::size_t i = 0; i < kClientCommandTypeNames.size(); ++i)
    if (kClientCommandTypeNames[i] == name) return i;
  return decode_fail(unknown_variant(name, kClientCommandTypeNames));
}

}  // namespace

Decoded<ClientCommand> decode_client_command_value(Content value) {
  if (value.is_object()) {
    auto tag = value.find("type");
    if (tag == value.end()) return decode_fail(missing_field("type"));
    auto index = command_index(*tag);
    if (!index) return std::unexpected(std::move(index).error());
    return kDecoders[*index](value);
  }
  if (value.is_array()) {
    if (value.empty()) return decode_fail(missing_field("type"));
    auto index = command_index(value.front());
    if (!index) return std::unexpected(std::move(index).error());
    value.erase(value.begin());
    return kDecoders[*index](value);
  }
  return decode_fail(invalid_type(describe_content(value), "internally tagged enum ClientCommand"));
}

Decoded<ClientCommand> decode_client_command_text(std::string_view text) {
  auto value = parse_content(text);
  if (!value) return std::unexpected(std::move(value).error());
  return decode_client_command_value(std::move(*value));
}

}  // namespace kavri::contracts
