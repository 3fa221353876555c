#include "kavri/contracts/decode/enums.hpp"

#include <utility>

#include "kavri/contracts/decode/values.hpp"

namespace kavri::contracts {

#define KAVRI_ENUM_DECODERS(Type, stem, names)                                                   \
  Decoded<Type> decode_##stem##_json(JsonReader& r) { return read_enum<Type>(r, names); }         \
  Decoded<Type> decode_##stem##_content(const Content& v) { return read_enum<Type>(v, names); }   \
  Decoded<Type> match_##stem##_variant(std::string_view name) {                                  \
    for (std::size_t i = 0; i < std::size(names); ++i)                                            \
      if (names[i] == name) return static_cast<Type>(i);                                          \
    return decode_fail(unknown_variant(name, names));                                             \
  }

KAVRI_ENUM_DECODERS(OrchestrationMessageRole, message_role, kOrchestrationMessageRoleNames)
KAVRI_ENUM_DECODERS(RuntimeMode, runtime_mode, kRuntimeModeNames)
KAVRI_ENUM_DECODERS(ProviderInteractionMode, interaction_mode, kProviderInteractionModeNames)
KAVRI_ENUM_DECODERS(OrchestrationSessionStatus, session_status, kOrchestrationSessionStatusNames)
KAVRI_ENUM_DECODERS(OrchestrationCheckpointStatus, checkpoint_status, kOrchestrationCheckpointStatusNames)
KAVRI_ENUM_DECODERS(OrchestrationThreadActivityTone, activity_tone, kOrchestrationThreadActivityToneNames)
KAVRI_ENUM_DECODERS(ProviderApprovalDecision, approval_decision, kProviderApprovalDecisionNames)
KAVRI_ENUM_DECODERS(ProviderMcpControlAction, mcp_control_action, kProviderMcpControlActionNames)
KAVRI_ENUM_DECODERS(ProviderAgentControlAction, agent_control_action, kProviderAgentControlActionNames)
KAVRI_ENUM_DECODERS(ProjectScriptIcon, script_icon, kProjectScriptIconNames)
KAVRI_ENUM_DECODERS(ThreadUnsettleReason, unsettled_reason, kThreadUnsettleReasonNames)
KAVRI_ENUM_DECODERS(RepositoryIdentityLocatorSource, locator_source, kRepositoryIdentityLocatorSourceNames)

#undef KAVRI_ENUM_DECODERS

Decoded<OrchestrationEventType> match_event_type_variant(std::string_view name) {
  for (std::size_t i = 0; i < kOrchestrationEventTypeNames.size(); ++i)
    if (kOrchestrationEventTypeNames[i] == name) return static_cast<OrchestrationEventType>(i);
  return decode_fail(unknown_variant(name, kOrchestrationEventTypeNames));
}

Decoded<OrchestrationEventType> decode_event_type_json(JsonReader& r) {
  auto name = r.read_string_view("variant identifier");
  if (!name) return std::unexpected(name.error());
  auto type = match_event_type_variant(*name);
  if (!type) return std::unexpected(r.locate(std::move(type).error()));  // just after the name
  return type;
}

}  // namespace kavri::contracts
