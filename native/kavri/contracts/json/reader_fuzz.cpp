// Fuzz target over the record reader and the record decoders: any input must decode or fail cleanly,
// never crash, hang or read out of bounds. Also checked on every input:
//  - skipping a value and reading it into memory agree on whether the text is well-formed JSON;
//  - every failure on the JSON-text path carries the reader's position.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "kavri/contracts/decode/enums.hpp"
#include "kavri/contracts/decode/json_values.hpp"
#include "kavri/contracts/decode/model_selection.hpp"
#include "kavri/contracts/decode/plan_activity.hpp"
#include "kavri/contracts/decode/project_records.hpp"
#include "kavri/contracts/decode/session.hpp"
#include "kavri/contracts/decode/thread_refs.hpp"
#include "kavri/contracts/decode/values.hpp"
#include "kavri/contracts/json/content.hpp"

namespace kavri::contracts {
namespace {

[[noreturn]] void violated() { std::abort(); }

template <class F>
void run_text(std::string_view text, F decode) {
  JsonReader r(text);
  auto v = decode(r);
  if (!v) {
    if (!v.error().has_position()) violated();
    return;
  }
  auto end = r.finish();
  if (!end && !end.error().has_position()) violated();
}

template <class F>
void run_content(const Content& value, F decode) {
  auto v = decode(value);
  (void)v;
}

}  // namespace
}  // namespace kavri::contracts

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kavri::contracts;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  JsonReader skipper(text);
  const bool skips = skipper.skip_value() && skipper.finish();
  auto content = parse_content(text);
  if (skips != content.has_value()) violated();

  run_text(text, decode_session_json);
  run_text(text, decode_source_plan_ref_json);
  run_text(text, decode_thread_origin_json);
  run_text(text, decode_qlix_thread_account_json);
  run_text(text, decode_title_regeneration_json);
  run_text(text, decode_chat_attachments_json);
  run_text(text, decode_model_selection_json);
  run_text(text, decode_optional_project_scripts_json);
  run_text(text, decode_optional_repository_identity_json);
  run_text(text, decode_proposed_plan_json);
  run_text(text, decode_thread_activity_json);
  run_text(text, decode_checkpoint_files_json);
  run_text(text, decode_session_status_json);
  run_text(text, decode_u64_json);
  run_text(text, decode_json_map_json);

  if (content) {
    const Content& v = *content;
    run_content(v, decode_session_content);
    run_content(v, decode_source_plan_ref_content);
    run_content(v, decode_thread_origin_content);
    run_content(v, decode_chat_attachments_content);
    run_content(v, decode_model_selection_content);
    run_content(v, decode_project_scripts_content);
    run_content(v, decode_optional_repository_identity_content);
    run_content(v, decode_proposed_plan_content);
    run_content(v, decode_thread_activity_content);
    run_content(v, decode_checkpoint_files_content);
    run_content(v, decode_session_status_content);
    run_content(v, decode_u64_content);
    // what is written reads back as the same value
    std::string written;
    write_json_value(v, written);
    auto again = parse_content(written);
    if (!again || *again != v) {
      // NaN never occurs (the reader has no form for it); anything else is a writer or reader fault
      violated();
    }
  }
  return 0;
}
