// Decoders of the closed vocabularies of stored records: exact names only (no other case, no trimming),
// as a string or as a single-member object naming the value; anything else fails with the reader's
// texts ("unknown variant `Ready`, expected one of `idle`, ...", "expected value" on the text path,
// "invalid type: null, expected string or map" on the buffered path).
#pragma once

#include <array>
#include <string_view>

#include "kavri/contracts/json/error.hpp"
#include "kavri/contracts/json/reader.hpp"
#include "kavri/contracts/model_selection.hpp"
#include "kavri/contracts/orchestration/events.hpp"
#include "kavri/contracts/orchestration/read_model.hpp"
#include "kavri/contracts/project.hpp"

namespace kavri::contracts {

// The only source of a repository locator.
enum class RepositoryIdentityLocatorSource { GitRemote };
inline constexpr std::array<std::string_view, 1> kRepositoryIdentityLocatorSourceNames = {"git-remote"};
// The tag of a chat attachment.
inline constexpr std::array<std::string_view, 1> kChatAttachmentTagNames = {"image"};

#define KAVRI_ENUM_DECODERS(Type, stem)                                  \
  Decoded<Type> decode_##stem##_json(JsonReader& r);                     \
  Decoded<Type> decode_##stem##_content(const Content& v);               \
  Decoded<Type> match_##stem##_variant(std::string_view name);

KAVRI_ENUM_DECODERS(OrchestrationMessageRole, message_role)
KAVRI_ENUM_DECODERS(RuntimeMode, runtime_mode)
KAVRI_ENUM_DECODERS(ProviderInteractionMode, interaction_mode)
KAVRI_ENUM_DECODERS(OrchestrationSessionStatus, session_status)
KAVRI_ENUM_DECODERS(OrchestrationCheckpointStatus, checkpoint_status)
KAVRI_ENUM_DECODERS(OrchestrationThreadActivityTone, activity_tone)
KAVRI_ENUM_DECODERS(ProviderApprovalDecision, approval_decision)
KAVRI_ENUM_DECODERS(ProviderMcpControlAction, mcp_control_action)
KAVRI_ENUM_DECODERS(ProviderAgentControlAction, agent_control_action)
KAVRI_ENUM_DECODERS(ProjectScriptIcon, script_icon)
KAVRI_ENUM_DECODERS(ThreadUnsettleReason, unsettled_reason)
KAVRI_ENUM_DECODERS(RepositoryIdentityLocatorSource, locator_source)

#undef KAVRI_ENUM_DECODERS

// The event type named exactly `name`; otherwise "unknown variant `x`, expected one of" the 33 types, without
// a position. The one matcher of event type names: the reader below and the store's payload reader use it.
Decoded<OrchestrationEventType> match_event_type_variant(std::string_view name);

// An event type given as a JSON string: "unknown variant `x`, expected one of" the 33 types, or
// "invalid type: ..., expected variant identifier" for any other value.
Decoded<OrchestrationEventType> decode_event_type_json(JsonReader& r);

}  // namespace kavri::contracts
