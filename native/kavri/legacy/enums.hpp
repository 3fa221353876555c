// The closed value sets inside the earlier install's records: a name as a JSON string, or a one-member
// object whose member name is the name and whose value is null (held: also an empty object). Names are
// exact; an unknown one fails with "unknown variant `x`, expected ..." listing the set in order.
#pragma once

#include <cstddef>
#include <string_view>

#include "kavri/contracts/model_selection.hpp"
#include "kavri/contracts/orchestration/events.hpp"
#include "kavri/contracts/orchestration/read_model.hpp"
#include "kavri/contracts/project.hpp"
#include "kavri/legacy/values.hpp"

namespace kavri::legacy {

// The index of `name` in the set of E, or the unknown-name error (no position).
template <class E>
Decoded<E> legacy_match_enum_name(std::string_view name) {
  // The E{} argument serves only to pick the overload that returns this set's names; its value
  // doesn't matter.
  const auto& names = enum_names(E{});
  // The position in the list is cast straight to E, so the list must follow the enumerators'
  // order, counted from 0 without gaps. A name inserted in the wrong place would silently turn
  // stored values into their neighbours.
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return static_cast<E>(i);
  // The caller has to add a position if its error needs one, as there is no reader here to ask.
  return contracts::decode_fail(contracts::unknown_variant(name, names));
}

// Reads the name straight from the text. The reader does the matching and hands back an index,
// which is cast under the same order rule as in legacy_match_enum_name.
template <class E>
Decoded<E> legacy_decode_enum_json(JsonReader& r) {
  auto i = r.read_variant(enum_names(E{}));
  if (!i) return std::unexpected(std::move(i).error());
  return static_cast<E>(*i);
}

// The held counterpart of legacy_decode_enum_json. Both pass the same name list, so a value met
// after being held is matched against the same set as one read directly.
template <class E>
Decoded<E> legacy_decode_enum_content(const Held& v) {
  return read_enum<E>(v, enum_names(E{}));
}

// The sets by name.
using contracts::OrchestrationCheckpointStatus;
using contracts::OrchestrationMessageRole;
using contracts::OrchestrationSessionStatus;
using contracts::OrchestrationThreadActivityTone;
using contracts::ProjectScriptIcon;
using contracts::ProviderAgentControlAction;
using contracts::ProviderApprovalDecision;
using contracts::ProviderInteractionMode;
using contracts::ProviderMcpControlAction;
using contracts::RuntimeMode;
using contracts::ThreadUnsettleReason;

// From here on, plain functions over the templates, one set each. Being ordinary functions they
// can be handed over by name, as the fixture test does when it deduces the value type from the
// _json and _content pair; the two of a pair must therefore return the same type.
inline Decoded<RuntimeMode> legacy_decode_runtime_mode_json(JsonReader& r) {
  return legacy_decode_enum_json<RuntimeMode>(r);
}
inline Decoded<RuntimeMode> legacy_decode_runtime_mode_content(const Held& v) {
  return legacy_decode_enum_content<RuntimeMode>(v);
}
// For a name already taken out of its JSON: it is compared as it stands, without quotes or escapes
// being undone. Only some of the sets have such a form.
inline Decoded<RuntimeMode> legacy_match_runtime_mode_name(std::string_view name) {
  return legacy_match_enum_name<RuntimeMode>(name);
}
// "plan" is one of the names here; "Plan" would fail, as letter case counts.
inline Decoded<ProviderInteractionMode> legacy_decode_interaction_mode_json(JsonReader& r) {
  return legacy_decode_enum_json<ProviderInteractionMode>(r);
}
inline Decoded<ProviderInteractionMode> legacy_decode_interaction_mode_content(const Held& v) {
  return legacy_decode_enum_content<ProviderInteractionMode>(v);
}
// Takes the reader standing before the value, as the other _json functions do.
inline Decoded<OrchestrationMessageRole> legacy_decode_message_role_json(JsonReader& r) {
  return legacy_decode_enum_json<OrchestrationMessageRole>(r);
}
inline Decoded<OrchestrationMessageRole> legacy_decode_message_role_content(const Held& v) {
  return legacy_decode_enum_content<OrchestrationMessageRole>(v);
}
// As with the other sets, a name outside the list is an error and not a default, so a stored
// status can't change its meaning unnoticed.
inline Decoded<OrchestrationCheckpointStatus> legacy_decode_checkpoint_status_json(JsonReader& r) {
  return legacy_decode_enum_json<OrchestrationCheckpointStatus>(r);
}
inline Decoded<OrchestrationCheckpointStatus> legacy_decode_checkpoint_status_content(const Held& v) {
  return legacy_decode_enum_content<OrchestrationCheckpointStatus>(v);
}
// "accept" is a member of this set. The text, held and bare-name forms all draw on one list, so a
// new decision is added there and not here.
inline Decoded<ProviderApprovalDecision> legacy_decode_approval_decision_json(JsonReader& r) {
  return legacy_decode_enum_json<ProviderApprovalDecision>(r);
}
inline Decoded<ProviderApprovalDecision> legacy_decode_approval_decision_content(const Held& v) {
  return legacy_decode_enum_content<ProviderApprovalDecision>(v);
}
inline Decoded<ProviderApprovalDecision> legacy_match_approval_decision_name(std::string_view name) {
  return legacy_match_enum_name<ProviderApprovalDecision>(name);
}
// "reconnect" is one of these names. It is matched against this set alone, so an agent action
// isn't accepted here unless this list has it too.
inline Decoded<ProviderMcpControlAction> legacy_decode_mcp_control_action_json(JsonReader& r) {
  return legacy_decode_enum_json<ProviderMcpControlAction>(r);
}
inline Decoded<ProviderMcpControlAction> legacy_decode_mcp_control_action_content(const Held& v) {
  return legacy_decode_enum_content<ProviderMcpControlAction>(v);
}
// "stop" is one of these names.
inline Decoded<ProviderAgentControlAction> legacy_decode_agent_control_action_json(JsonReader& r) {
  return legacy_decode_enum_json<ProviderAgentControlAction>(r);
}
inline Decoded<ProviderAgentControlAction> legacy_decode_agent_control_action_content(const Held& v) {
  return legacy_decode_enum_content<ProviderAgentControlAction>(v);
}
// Both "user" and "activity" are valid reasons.
inline Decoded<ThreadUnsettleReason> legacy_decode_unsettle_reason_json(JsonReader& r) {
  return legacy_decode_enum_json<ThreadUnsettleReason>(r);
}
inline Decoded<ThreadUnsettleReason> legacy_decode_unsettle_reason_content(const Held& v) {
  return legacy_decode_enum_content<ThreadUnsettleReason>(v);
}
// "info" is a member of this set.
inline Decoded<OrchestrationThreadActivityTone> legacy_decode_activity_tone_json(JsonReader& r) {
  return legacy_decode_enum_json<OrchestrationThreadActivityTone>(r);
}
inline Decoded<OrchestrationThreadActivityTone> legacy_decode_activity_tone_content(const Held& v) {
  return legacy_decode_enum_content<OrchestrationThreadActivityTone>(v);
}
inline Decoded<OrchestrationThreadActivityTone> legacy_match_activity_tone_name(std::string_view name) {
  return legacy_match_enum_name<OrchestrationThreadActivityTone>(name);
}
// An error from the reader comes back as it was, with nothing added.
inline Decoded<OrchestrationSessionStatus> legacy_decode_session_status_json(JsonReader& r) {
  return legacy_decode_enum_json<OrchestrationSessionStatus>(r);
}
inline Decoded<OrchestrationSessionStatus> legacy_decode_session_status_content(const Held& v) {
  return legacy_decode_enum_content<OrchestrationSessionStatus>(v);
}
inline Decoded<OrchestrationSessionStatus> legacy_match_session_status_name(std::string_view name) {
  return legacy_match_enum_name<OrchestrationSessionStatus>(name);
}
// Covers a single icon name; the script record around it is read elsewhere.
inline Decoded<ProjectScriptIcon> legacy_decode_project_script_icon_json(JsonReader& r) {
  return legacy_decode_enum_json<ProjectScriptIcon>(r);
}
inline Decoded<ProjectScriptIcon> legacy_decode_project_script_icon_content(const Held& v) {
  return legacy_decode_enum_content<ProjectScriptIcon>(v);
}
inline Decoded<ProjectScriptIcon> legacy_match_project_script_icon_name(std::string_view name) {
  return legacy_match_enum_name<ProjectScriptIcon>(name);
}

// Event types. The type of an event in array form: a JSON string only ("invalid type: ..., expected variant
// identifier" otherwise). In object form, after the member name "type": read like a value set above.
Decoded<contracts::OrchestrationEventType> legacy_match_event_type(std::string_view name);
// Reads the first element of [type, payload]. An object such as {"thread.deleted":null} is refused
// here, though the member form below takes it.
Decoded<contracts::OrchestrationEventType> legacy_decode_event_type_json(JsonReader& r);
// To be called with the reader just past the "type" key. Keep it apart from the array form:
// swapping the two would change which texts are accepted.
Decoded<contracts::OrchestrationEventType> legacy_decode_event_type_member_json(JsonReader& r);

}  // namespace kavri::legacy
