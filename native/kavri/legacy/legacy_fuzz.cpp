// Fuzz target over the legacy record decoders: any input must decode or fail cleanly, never crash, hang or
// read out of bounds. Also checked on every input:
//  - every failure on the JSON-text path carries the reader's position;
//  - a record that decodes from the text decodes from the held value of the same text to the same value
//    (when the text can be held at all: holding is budgeted, skipping is not);
//  - the same for the event payload of a type picked from the input, and a whole event row built around the
//    input converts or fails with a message naming its sequence.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "kavri/contracts/encode/stored_fields.hpp"
#include "kavri/contracts/encode/values.hpp"
#include "kavri/legacy/attachments.hpp"
#include "kavri/legacy/convert.hpp"
#include "kavri/legacy/events.hpp"
#include "kavri/legacy/enums.hpp"
#include "kavri/legacy/options.hpp"
#include "kavri/legacy/records.hpp"

namespace kavri::legacy {
namespace {

[[noreturn]] void violated() { std::abort(); }

template <class T>
void both(std::string_view text, const Decoded<Held>& held, Decoded<T> (*from_text)(JsonReader&),
          Decoded<T> (*from_held)(const Held&)) {
  auto r = legacy_reader(text);
  auto got = from_text(r);
  if (!got) {
    if (!got.error().has_position()) violated();
    return;
  }
  if (auto end = r.finish(); !end) {
    if (!end.error().has_position()) violated();
    return;
  }
  if (!held) return;
  auto again = from_held(*held);
  if (!again) violated();
  if (contracts::value_tree(*got) != contracts::value_tree(*again)) violated();
}

template <class T>
void text_only(std::string_view text, Decoded<T> (*from_text)(JsonReader&)) {
  auto r = legacy_reader(text);
  auto got = from_text(r);
  if (!got && !got.error().has_position()) violated();
}

void event_payload(std::string_view text, const Decoded<Held>& held) {
  const auto type = static_cast<contracts::OrchestrationEventType>(
      text.empty() ? 0 : static_cast<unsigned char>(text.back()) % contracts::kOrchestrationEventTypeCount);
  auto r = legacy_reader(text);
  auto got = legacy_decode_event_body_json(type, r);
  if (!got) {
    if (!got.error().has_position()) violated();
    return;
  }
  if (auto end = r.finish(); !end || !held) return;
  auto again = legacy_decode_event_body_content(type, *held);
  if (!again) violated();
  if (contracts::encode_event_payload_value(*got) != contracts::encode_event_payload_value(*again)) violated();
}

void whole_texts(std::string_view text) {
  if (auto body = legacy_decode_tagged_event_json(text); !body && !body.error().has_position()) violated();
  if (auto metadata = legacy_decode_event_metadata_json(text); !metadata && !metadata.error().has_position())
    violated();
  LegacyEventRow row;
  row.sequence = 7;
  row.event_id = "e";
  row.aggregate_kind = "thread";
  row.actor_kind = "server";
  row.event_type = text.empty() ? "thread.deleted"
                                : std::string(contracts::kOrchestrationEventTypeNames[static_cast<unsigned char>(
                                                  text.front()) % contracts::kOrchestrationEventTypeCount]);
  row.payload_json = std::string(text);
  row.metadata_json = std::string(text);
  if (auto event = convert_legacy_event(row); !event && event.error().to_string().rfind("event 7", 0) != 0)
    violated();
}

}  // namespace
}  // namespace kavri::legacy

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kavri::legacy;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto held = hold_text(text);

  both(text, held, legacy_decode_thread_requested_json, legacy_decode_thread_requested_content);
  both(text, held, legacy_decode_thread_unsettled_json, legacy_decode_thread_unsettled_content);
  both(text, held, legacy_decode_thread_activity_json, legacy_decode_thread_activity_content);
  both(text, held, legacy_decode_session_json, legacy_decode_session_content);
  both(text, held, legacy_decode_proposed_plan_json, legacy_decode_proposed_plan_content);
  both(text, held, legacy_decode_checkpoint_file_json, legacy_decode_checkpoint_file_content);
  both(text, held, legacy_decode_model_selection_json, legacy_decode_model_selection_content);
  both(text, held, legacy_decode_repository_locator_json, legacy_decode_repository_locator_content);
  both(text, held, legacy_decode_project_script_json, legacy_decode_project_script_content);
  both(text, held, legacy_decode_runtime_mode_json, legacy_decode_runtime_mode_content);
  text_only(text, legacy_decode_chat_attachment_json);
  text_only(text, legacy_decode_thread_origin_json);
  text_only(text, legacy_decode_optional_repository_identity_json);
  text_only(text, legacy_decode_title_regeneration_json);
  text_only(text, legacy_decode_event_type_member_json);
  event_payload(text, held);
  whole_texts(text);
  if (held) {
    static_cast<void>(legacy_decode_chat_attachment_content(*held));
    static_cast<void>(legacy_decode_thread_origin_content(*held));
    static_cast<void>(legacy_decode_repository_identity_content(*held));
    static_cast<void>(legacy_decode_options_wire_content(*held));
    static_cast<void>(to_json_value(*held));
  }
  return 0;
}
