// The earlier install's nested records and small payloads, each read into the current contracts record on
// both paths: from JSON text (a reader from legacy_reader(), standing before the value; every error carries
// its position) and from a held value (held.hpp; errors without a position). The records are read from the
// same descriptions as the store's (contracts/encode/stored_fields.hpp); what differs is the held value
// (document order, repeated keys kept) and that unknown members are skipped at any depth.
#pragma once

#include <optional>
#include <vector>

#include "kavri/contracts/identifiers.hpp"
#include "kavri/contracts/orchestration/events.hpp"
#include "kavri/contracts/orchestration/read_model.hpp"
#include "kavri/contracts/project.hpp"
#include "kavri/legacy/held.hpp"

namespace kavri::legacy {

// Identifiers: a string with a character that is not Unicode white space, kept untrimmed; a blank one is
// "<Type> must be a non-empty string". The nullable readers take null as nothing.
Decoded<std::optional<contracts::ProviderInstanceId>> legacy_decode_provider_instance_id_json(JsonReader& r);
Decoded<std::optional<contracts::ProviderInstanceId>> legacy_decode_provider_instance_id_content(const Held& v);
Decoded<std::optional<contracts::TurnId>> legacy_decode_turn_id_json(JsonReader& r);
Decoded<std::optional<contracts::TurnId>> legacy_decode_turn_id_content(const Held& v);
Decoded<std::optional<contracts::ThreadId>> legacy_decode_thread_id_json(JsonReader& r);
Decoded<std::optional<contracts::ThreadId>> legacy_decode_thread_id_content(const Held& v);
Decoded<std::optional<contracts::MessageId>> legacy_decode_message_id_json(JsonReader& r);
Decoded<std::optional<contracts::MessageId>> legacy_decode_message_id_content(const Held& v);
// Read straight after the member name (null is the string reader's type error).
Decoded<contracts::ThreadId> legacy_next_thread_id_value_json(JsonReader& r);
Decoded<contracts::MessageId> legacy_next_message_id_value_json(JsonReader& r);
Decoded<contracts::ProposedPlanId> legacy_next_proposed_plan_id_value_json(JsonReader& r);
Decoded<contracts::ApprovalRequestId> legacy_next_approval_request_id_value_json(JsonReader& r);
Decoded<contracts::ProjectId> legacy_next_project_id_value_json(JsonReader& r);

// The next element of an array being read in positional form: no element (the array ended), nothing
// (null) or the value.
template <class T>
struct NextElement {
  bool present = false;
  std::optional<T> value;
};
// The text form asks the reader for a further element (its separators checked); the held form takes the
// element at `index` of a held array.
Decoded<NextElement<contracts::MessageId>> legacy_next_message_id_element_json(JsonReader& r);
Decoded<NextElement<contracts::MessageId>> legacy_next_message_id_element_content(const Held& array,
                                                                                  std::size_t index);

// The three small thread payloads.
Decoded<contracts::ThreadRequested> legacy_decode_thread_requested_json(JsonReader& r);
Decoded<contracts::ThreadRequested> legacy_decode_thread_requested_content(const Held& v);
Decoded<contracts::ThreadTouched> legacy_decode_thread_touched_json(JsonReader& r);
Decoded<contracts::ThreadTouched> legacy_decode_thread_touched_content(const Held& v);
Decoded<contracts::ThreadUnsettled> legacy_decode_thread_unsettled_json(JsonReader& r);
Decoded<contracts::ThreadUnsettled> legacy_decode_thread_unsettled_content(const Held& v);

// Thread activity and session.
Decoded<contracts::OrchestrationThreadActivity> legacy_decode_thread_activity_json(JsonReader& r);
Decoded<contracts::OrchestrationThreadActivity> legacy_decode_thread_activity_content(const Held& v);
Decoded<contracts::OrchestrationSession> legacy_decode_session_json(JsonReader& r);
Decoded<contracts::OrchestrationSession> legacy_decode_session_content(const Held& v);

// Thread origin, pool account and plan reference: from text null gives nothing; held, the caller has
// already taken null as nothing.
Decoded<std::optional<contracts::ThreadOrigin>> legacy_decode_thread_origin_json(JsonReader& r);
Decoded<contracts::ThreadOrigin> legacy_decode_thread_origin_content(const Held& v);
Decoded<NextElement<contracts::ThreadOrigin>> legacy_next_thread_origin_element_json(JsonReader& r);
Decoded<NextElement<contracts::ThreadOrigin>> legacy_decode_optional_thread_origin_content(const Held& array,
                                                                                          std::size_t index);
Decoded<std::optional<contracts::QlixThreadAccount>> legacy_decode_qlix_thread_account_json(JsonReader& r);
Decoded<contracts::QlixThreadAccount> legacy_decode_qlix_thread_account_content(const Held& v);
Decoded<std::optional<contracts::SourceProposedPlanReference>> legacy_decode_source_plan_ref_json(JsonReader& r);
Decoded<contracts::SourceProposedPlanReference> legacy_decode_source_plan_ref_content(const Held& v);
Decoded<NextElement<contracts::SourceProposedPlanReference>> legacy_next_source_plan_ref_element_json(
    JsonReader& r);

// Proposed plan (null is the invalid-type error), checkpoint file list (an array; null is refused) and
// title regeneration (from text null gives nothing).
Decoded<contracts::OrchestrationProposedPlan> legacy_decode_proposed_plan_json(JsonReader& r);
Decoded<contracts::OrchestrationProposedPlan> legacy_decode_proposed_plan_content(const Held& v);
Decoded<std::vector<contracts::OrchestrationCheckpointFile>> legacy_decode_checkpoint_file_json(JsonReader& r);
Decoded<std::vector<contracts::OrchestrationCheckpointFile>> legacy_decode_checkpoint_file_content(const Held& v);
Decoded<std::optional<contracts::ThreadTitleRegeneration>> legacy_decode_title_regeneration_json(JsonReader& r);
Decoded<contracts::ThreadTitleRegeneration> legacy_decode_title_regeneration_content(const Held& v);
Decoded<std::optional<contracts::ThreadTitleRegeneration>> legacy_decode_optional_title_regeneration_content(
    const Held& v);

// Repository identity and project scripts.
Decoded<std::optional<contracts::RepositoryIdentity>> legacy_decode_optional_repository_identity_json(JsonReader& r);
Decoded<contracts::RepositoryIdentity> legacy_decode_repository_identity_content(const Held& v);
Decoded<std::optional<contracts::RepositoryIdentity>> legacy_decode_optional_repository_identity_content(
    const Held& v);
Decoded<contracts::RepositoryIdentityLocator> legacy_decode_repository_locator_json(JsonReader& r);
Decoded<contracts::RepositoryIdentityLocator> legacy_decode_repository_locator_content(const Held& v);
Decoded<std::vector<contracts::ProjectScript>> legacy_decode_project_script_json(JsonReader& r);
Decoded<std::vector<contracts::ProjectScript>> legacy_decode_project_script_content(const Held& v);
Decoded<std::optional<std::vector<contracts::ProjectScript>>> legacy_decode_optional_project_script_json(
    JsonReader& r);

}  // namespace kavri::legacy
