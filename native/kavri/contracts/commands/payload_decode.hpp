// Decoders of the records nested in client commands, on the parsed value of a command: the turn-start
// message with its image uploads, the turn-start bootstrap, the plan reference, scripts, origin, pool
// account, answers and the command vocabularies. Each takes over the value it is given (strings such as
// image data are moved out, not copied) and returns the record or one error in the JSON reader's wording.
// A caller maps an absent key or null to none before calling a record decoder; the record decoders
// themselves refuse null like any value that is neither an object nor an array.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kavri/contracts/commands/records.hpp"
#include "kavri/contracts/json/error.hpp"
#include "kavri/contracts/json/reader.hpp"
#include "kavri/contracts/orchestration/events.hpp"
#include "kavri/contracts/orchestration/read_model.hpp"
#include "kavri/contracts/project.hpp"

namespace kavri::contracts {

Decoded<TurnStartMessage> server_decode_turn_start_message_content(Content& value);
Decoded<std::vector<UploadChatAttachment>> server_decode_upload_attachments_content(Content& value);
Decoded<TurnStartBootstrap> server_decode_turn_start_bootstrap_content(Content& value);
Decoded<BootstrapCreateThread> server_decode_bootstrap_create_thread_content(Content& value);
Decoded<BootstrapPrepareWorktree> server_decode_bootstrap_prepare_worktree_content(Content& value);
Decoded<SourceProposedPlanReference> server_decode_source_plan_ref_content(const Content& value);
Decoded<std::vector<ProjectScript>> server_decode_project_scripts_content(const Content& value);
Decoded<ThreadOrigin> server_decode_thread_origin_content(const Content& value);
Decoded<QlixThreadAccount> server_decode_qlix_thread_account_content(const Content& value);
// A JSON object as a map ordered by key bytes; any value per key, null included.
Decoded<ProviderUserInputAnswers> server_decode_json_map_content(const Content& value);

Decoded<RuntimeMode> server_decode_runtime_mode_content(const Content& value);
Decoded<ProviderInteractionMode> server_decode_interaction_mode_content(const Content& value);
Decoded<ProviderApprovalDecision> server_decode_approval_decision_content(const Content& value);
Decoded<ProviderMcpControlAction> server_decode_mcp_control_action_content(const Content& value);
Decoded<ProviderAgentControlAction> server_decode_agent_control_action_content(const Content& value);
Decoded<ProjectScriptIcon> server_decode_project_script_icon_content(const Content& value);
// The literal "user": the role of a turn-start message.
DecodeStatus server_decode_user_role_content(const Content& value);
// The literal "user": the reason of an unsettle or unsnooze.
Decoded<UserReason> server_decode_user_reason_content(const Content& value);

// Any JSON string, moved out of the value; null gives none in the optional form.
Decoded<std::string> server_decode_string_content(Content& value);
Decoded<std::optional<std::string>> server_decode_optional_string_content(Content& value);

// A thread id made outside command decoding: any text with a character that is not white space,
// kept as given; the error names `ThreadId`.
std::expected<ThreadId, IdentifierError> thread_id_new(std::string text);
std::expected<ThreadId, IdentifierError> thread_id_from_str(std::string_view text);

}  // namespace kavri::contracts
