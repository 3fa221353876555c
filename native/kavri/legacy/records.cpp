/*
 * Reads identifiers, nested records and lists into the contracts types, through entry points that
 * mostly just name a type and forward to a few templates. Both sources, text and held values, end
 * in read_as, so what a record accepts is decided by its type and not here. Null is handled
 * differently on the two paths: from text, a std::optional as the requested type lets it through,
 * while for held values nullable_held tests for it first. Array elements are wrapped in
 * NextElement, and event types go through enum matching instead. No state is kept between calls
 * except the position of the text reader, so text must be read in document order.
 */
#include "kavri/legacy/records.hpp"

#include <utility>

#include "kavri/contracts/decode/enums.hpp"
#include "kavri/contracts/encode/stored_fields.hpp"
#include "kavri/legacy/enums.hpp"
#include "kavri/legacy/values.hpp"

namespace kavri::legacy {

namespace {

using namespace contracts;

// Each record from its one description, on either path.
template <class T>
Decoded<T> text(JsonReader& r) {
  // The type argument decides what null means: text<ThreadId> refuses it, while
  // text<std::optional<ThreadId>> gives an empty optional.
  return read_as<T>(r);
}
// Does not treat null specially. A caller that may meet null either tests for it first or uses
// nullable_held.
template <class T>
Decoded<T> held(const Held& v) {
  return read_as<T>(v);
}

// The held counterpart of text<std::optional<T>>. For a turn id, a held null gives an empty
// optional and succeeds, while a blank string is still the identifier's error and not nothing.
template <class T>
Decoded<std::optional<T>> nullable_held(const Held& v) {
  if (v.is_unit()) return std::optional<T>();
  auto value = held<T>(v);
  if (!value) return std::unexpected(std::move(value).error());
  return std::optional<T>(std::move(*value));
}

// Keeps three outcomes apart. For ["m1",null], successive calls give present with "m1", present
// with no value, and then not present. A caller must test `present` and not `value`, or it would
// take a null element for the end of the array.
template <class T>
Decoded<NextElement<T>> next_element_json(JsonReader& r) {
  // Moves the reader on, so it has to be called once for each element, with the value read
  // straight after it.
  auto more = r.next_element();
  if (!more) return std::unexpected(more.error());
  if (!*more) return NextElement<T>{};
  // Read as an optional so that a null element is a value to report and not a type error.
  auto value = text<std::optional<T>>(r);
  if (!value) return std::unexpected(std::move(value).error());
  return NextElement<T>{true, std::move(*value)};
}

// The caller keeps the position: it starts at 0 and adds one until `present` is false. With two
// elements, index 2 is the first to give not present. The array is not changed, so an index can be
// read again.
template <class T>
Decoded<NextElement<T>> next_element_held(const Held& array, std::size_t index) {
  // A held value that is not an array also reads as ended, without an error, so a caller that must
  // refuse other kinds has to check beforehand. The kind is tested first because elements() is
  // only meant for arrays.
  if (!array.is_array() || index >= array.elements().size()) return NextElement<T>{};
  auto value = nullable_held<T>(array.elements()[index]);
  if (!value) return std::unexpected(std::move(value).error());
  return NextElement<T>{true, std::move(*value)};
}

}  // namespace

Decoded<std::optional<ProviderInstanceId>> legacy_decode_provider_instance_id_json(JsonReader& r) {
  return text<std::optional<ProviderInstanceId>>(r);
}
// Identifiers go through nullable_held, so callers can pass a held null directly, unlike the held
// record readers further down that return a bare type.
Decoded<std::optional<ProviderInstanceId>> legacy_decode_provider_instance_id_content(const Held& v) {
  return nullable_held<ProviderInstanceId>(v);
}
Decoded<std::optional<TurnId>> legacy_decode_turn_id_json(JsonReader& r) { return text<std::optional<TurnId>>(r); }
Decoded<std::optional<TurnId>> legacy_decode_turn_id_content(const Held& v) { return nullable_held<TurnId>(v); }
Decoded<std::optional<ThreadId>> legacy_decode_thread_id_json(JsonReader& r) {
  return text<std::optional<ThreadId>>(r);
}
Decoded<std::optional<ThreadId>> legacy_decode_thread_id_content(const Held& v) { return nullable_held<ThreadId>(v); }
Decoded<std::optional<MessageId>> legacy_decode_message_id_json(JsonReader& r) {
  return text<std::optional<MessageId>>(r);
}
Decoded<std::optional<MessageId>> legacy_decode_message_id_content(const Held& v) {
  return nullable_held<MessageId>(v);
}

// These ask for the bare type, which is what makes null an error here; wrapping it in
// std::optional would quietly accept null.
Decoded<ThreadId> legacy_next_thread_id_value_json(JsonReader& r) { return text<ThreadId>(r); }
Decoded<MessageId> legacy_next_message_id_value_json(JsonReader& r) { return text<MessageId>(r); }
Decoded<ProposedPlanId> legacy_next_proposed_plan_id_value_json(JsonReader& r) { return text<ProposedPlanId>(r); }
Decoded<ApprovalRequestId> legacy_next_approval_request_id_value_json(JsonReader& r) {
  return text<ApprovalRequestId>(r);
}
Decoded<ProjectId> legacy_next_project_id_value_json(JsonReader& r) { return text<ProjectId>(r); }

Decoded<NextElement<MessageId>> legacy_next_message_id_element_json(JsonReader& r) {
  return next_element_json<MessageId>(r);
}
// Differs from the text form in who keeps the place: here the caller passes the index, there the
// reader remembers it.
Decoded<NextElement<MessageId>> legacy_next_message_id_element_content(const Held& array, std::size_t index) {
  return next_element_held<MessageId>(array, index);
}

// Both forms return the bare record, so there is no empty result for a caller to handle: it gets a
// payload or an error.
Decoded<ThreadRequested> legacy_decode_thread_requested_json(JsonReader& r) { return text<ThreadRequested>(r); }
Decoded<ThreadRequested> legacy_decode_thread_requested_content(const Held& v) { return held<ThreadRequested>(v); }
Decoded<ThreadTouched> legacy_decode_thread_touched_json(JsonReader& r) { return text<ThreadTouched>(r); }
Decoded<ThreadTouched> legacy_decode_thread_touched_content(const Held& v) { return held<ThreadTouched>(v); }
Decoded<ThreadUnsettled> legacy_decode_thread_unsettled_json(JsonReader& r) { return text<ThreadUnsettled>(r); }
Decoded<ThreadUnsettled> legacy_decode_thread_unsettled_content(const Held& v) { return held<ThreadUnsettled>(v); }

Decoded<OrchestrationThreadActivity> legacy_decode_thread_activity_json(JsonReader& r) {
  return text<OrchestrationThreadActivity>(r);
}
Decoded<OrchestrationThreadActivity> legacy_decode_thread_activity_content(const Held& v) {
  return held<OrchestrationThreadActivity>(v);
}
Decoded<OrchestrationSession> legacy_decode_session_json(JsonReader& r) { return text<OrchestrationSession>(r); }
Decoded<OrchestrationSession> legacy_decode_session_content(const Held& v) { return held<OrchestrationSession>(v); }

// The return types of this pair differ: the text form can give nothing, the held form cannot. Code
// moved from one path to the other has to add or drop the null test itself.
Decoded<std::optional<ThreadOrigin>> legacy_decode_thread_origin_json(JsonReader& r) {
  return text<std::optional<ThreadOrigin>>(r);
}
Decoded<ThreadOrigin> legacy_decode_thread_origin_content(const Held& v) { return held<ThreadOrigin>(v); }
Decoded<NextElement<ThreadOrigin>> legacy_next_thread_origin_element_json(JsonReader& r) {
  return next_element_json<ThreadOrigin>(r);
}
// Despite its name this is the held partner of legacy_next_thread_origin_element_json: it takes an
// array and an index, not the origin itself, and reports the end through `present`.
Decoded<NextElement<ThreadOrigin>> legacy_decode_optional_thread_origin_content(const Held& array,
                                                                               std::size_t index) {
  return next_element_held<ThreadOrigin>(array, index);
}
Decoded<std::optional<QlixThreadAccount>> legacy_decode_qlix_thread_account_json(JsonReader& r) {
  return text<std::optional<QlixThreadAccount>>(r);
}
Decoded<QlixThreadAccount> legacy_decode_qlix_thread_account_content(const Held& v) {
  return held<QlixThreadAccount>(v);
}
Decoded<std::optional<SourceProposedPlanReference>> legacy_decode_source_plan_ref_json(JsonReader& r) {
  return text<std::optional<SourceProposedPlanReference>>(r);
}
Decoded<SourceProposedPlanReference> legacy_decode_source_plan_ref_content(const Held& v) {
  return held<SourceProposedPlanReference>(v);
}
// A null element is given as present without a value, so positions in the array are kept.
Decoded<NextElement<SourceProposedPlanReference>> legacy_next_source_plan_ref_element_json(JsonReader& r) {
  return next_element_json<SourceProposedPlanReference>(r);
}

Decoded<OrchestrationProposedPlan> legacy_decode_proposed_plan_json(JsonReader& r) {
  return text<OrchestrationProposedPlan>(r);
}
Decoded<OrchestrationProposedPlan> legacy_decode_proposed_plan_content(const Held& v) {
  return held<OrchestrationProposedPlan>(v);
}
// The whole list is requested as one type, so the caller gets either the full vector or an error,
// never the elements read before a failure.
Decoded<std::vector<OrchestrationCheckpointFile>> legacy_decode_checkpoint_file_json(JsonReader& r) {
  return text<std::vector<OrchestrationCheckpointFile>>(r);
}
Decoded<std::vector<OrchestrationCheckpointFile>> legacy_decode_checkpoint_file_content(const Held& v) {
  return held<std::vector<OrchestrationCheckpointFile>>(v);
}
Decoded<std::optional<ThreadTitleRegeneration>> legacy_decode_title_regeneration_json(JsonReader& r) {
  return text<std::optional<ThreadTitleRegeneration>>(r);
}
Decoded<ThreadTitleRegeneration> legacy_decode_title_regeneration_content(const Held& v) {
  return held<ThreadTitleRegeneration>(v);
}
// For callers that have not looked at null yet; the reader just above is for those that have.
Decoded<std::optional<ThreadTitleRegeneration>> legacy_decode_optional_title_regeneration_content(const Held& v) {
  return nullable_held<ThreadTitleRegeneration>(v);
}

Decoded<std::optional<RepositoryIdentity>> legacy_decode_optional_repository_identity_json(JsonReader& r) {
  return text<std::optional<RepositoryIdentity>>(r);
}
Decoded<RepositoryIdentity> legacy_decode_repository_identity_content(const Held& v) {
  return held<RepositoryIdentity>(v);
}
// Separates null from a bad record: null gives an empty optional, while a record that cannot be
// read is still an error.
Decoded<std::optional<RepositoryIdentity>> legacy_decode_optional_repository_identity_content(const Held& v) {
  return nullable_held<RepositoryIdentity>(v);
}
Decoded<RepositoryIdentityLocator> legacy_decode_repository_locator_json(JsonReader& r) {
  return text<RepositoryIdentityLocator>(r);
}
Decoded<RepositoryIdentityLocator> legacy_decode_repository_locator_content(const Held& v) {
  return held<RepositoryIdentityLocator>(v);
}
Decoded<std::vector<ProjectScript>> legacy_decode_project_script_json(JsonReader& r) {
  return text<std::vector<ProjectScript>>(r);
}
Decoded<std::vector<ProjectScript>> legacy_decode_project_script_content(const Held& v) {
  return held<std::vector<ProjectScript>>(v);
}
// Keeps null and [] apart: null gives an empty optional, [] an optional holding an empty list. The
// plain list reader above has no way to express the first.
Decoded<std::optional<std::vector<ProjectScript>>> legacy_decode_optional_project_script_json(JsonReader& r) {
  return text<std::optional<std::vector<ProjectScript>>>(r);
}

// Works from a name already in hand, without a reader, so an error carries no position unless the
// caller adds one.
Decoded<OrchestrationEventType> legacy_match_event_type(std::string_view name) {
  return match_event_type_variant(name);
}
Decoded<OrchestrationEventType> legacy_decode_event_type_json(JsonReader& r) {
  auto type = decode_event_type_json(r);
  // The shared event type reader's error is given its position here; without this step it would be
  // returned as it came.
  if (!type) return std::unexpected(r.locate(std::move(type).error()));
  return type;
}
// Uses this component's own enum reader instead of the shared one above and returns its result
// unchanged.
Decoded<OrchestrationEventType> legacy_decode_event_type_member_json(JsonReader& r) {
  return legacy_decode_enum_json<OrchestrationEventType>(r);
}

}  // namespace kavri::legacy
