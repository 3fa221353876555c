// Internal to the payload decoding: the nested records of payloads, as readers over both sources that
// give the record itself (a null has already been taken by the caller where the field allows it).
#pragma once

#include <optional>
#include <utility>

#include "kavri/contracts/decode/json_values.hpp"
#include "kavri/contracts/decode/model_selection.hpp"
#include "kavri/contracts/decode/plan_activity.hpp"
#include "kavri/contracts/decode/project_records.hpp"
#include "kavri/contracts/decode/session.hpp"
#include "kavri/contracts/decode/thread_refs.hpp"
#include "kavri/contracts/json/reader.hpp"

namespace kavri::store::payload_detail {

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};

// The text readers of some records also accept null; the callers take a null before them, so their
// "none" does not occur here (and is refused rather than trusted if it ever did).
template <class T>
contracts::Decoded<T> present(contracts::Decoded<std::optional<T>> value) {
  if (!value) return std::unexpected(std::move(value).error());
  if (!*value) return contracts::decode_fail(contracts::invalid_type(contracts::Unexpected::null(), "a value"));
  return std::move(**value);
}

#define KAVRI_NESTED_READER(name, json_call, content_call)                                       \
  inline constexpr Overloaded name{[](contracts::JsonReader& r) { return json_call; },          \
                                   [](const contracts::Content& v) { return content_call; }};

KAVRI_NESTED_READER(model_selection, contracts::decode_model_selection_json(r),
                    contracts::decode_model_selection_content(v))
KAVRI_NESTED_READER(repository_identity, contracts::decode_repository_identity_json(r),
                    contracts::decode_repository_identity_content(v))
KAVRI_NESTED_READER(project_scripts, contracts::decode_project_scripts_json(r),
                    contracts::decode_project_scripts_content(v))
KAVRI_NESTED_READER(thread_origin, present(contracts::decode_thread_origin_json(r)),
                    contracts::decode_thread_origin_content(v))
KAVRI_NESTED_READER(title_regeneration, present(contracts::decode_title_regeneration_json(r)),
                    contracts::decode_title_regeneration_content(v))
KAVRI_NESTED_READER(qlix_account, present(contracts::decode_qlix_thread_account_json(r)),
                    contracts::decode_qlix_thread_account_content(v))
KAVRI_NESTED_READER(source_plan_ref, present(contracts::decode_source_plan_ref_json(r)),
                    contracts::decode_source_plan_ref_content(v))
KAVRI_NESTED_READER(chat_attachments, present(contracts::decode_chat_attachments_json(r)),
                    contracts::decode_chat_attachments_content(v))
KAVRI_NESTED_READER(session, contracts::decode_session_json(r), contracts::decode_session_content(v))
KAVRI_NESTED_READER(proposed_plan, contracts::decode_proposed_plan_json(r), contracts::decode_proposed_plan_content(v))
KAVRI_NESTED_READER(thread_activity, contracts::decode_thread_activity_json(r),
                    contracts::decode_thread_activity_content(v))
KAVRI_NESTED_READER(checkpoint_files, contracts::decode_checkpoint_files_json(r),
                    contracts::decode_checkpoint_files_content(v))
KAVRI_NESTED_READER(json_map, contracts::decode_json_map_json(r), contracts::decode_json_map_content(v))

#undef KAVRI_NESTED_READER

}  // namespace kavri::store::payload_detail
