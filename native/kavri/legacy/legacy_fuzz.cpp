// Fuzz target over the legacy record decoders: any input must decode or fail cleanly, never crash, hang or
// read out of bounds. Also checked on every input:
//  - every failure on the JSON-text path carries the reader's position;
//  - a record that decodes from the text decodes from the held value of the same text to the same value
//    (when the text can be held at all: holding is budgeted, skipping is not).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "kavri/contracts/encode/stored_fields.hpp"
#include "kavri/legacy/attachments.hpp"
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
  if (held) {
    static_cast<void>(legacy_decode_chat_attachment_content(*held));
    static_cast<void>(legacy_decode_thread_origin_content(*held));
    static_cast<void>(legacy_decode_repository_identity_content(*held));
    static_cast<void>(legacy_decode_options_wire_content(*held));
    static_cast<void>(to_json_value(*held));
  }
  return 0;
}
