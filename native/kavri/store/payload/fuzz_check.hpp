// The properties every input must keep through the stored payload decoding, checked by the fuzz target
// (payload_fuzz.cpp) and by its seeded smoke run in the tests (payload_fuzz_test.cpp). A broken
// property aborts, so that a fuzzer records the input.
//
// - The input as the payload of each of the 33 types, and as a whole event text, decodes or fails
//   cleanly, and every failure carries a position.
// - What decodes is written again, and that text reads back as the same body and writes the same bytes.
// - A payload read from text reads the same when held in memory first (the road of a payload that came
//   before its type).
#pragma once

#include <cstdlib>
#include <string>
#include <string_view>

#include "kavri/contracts/json/content.hpp"
#include "kavri/store/payload/event_payload.hpp"

namespace kavri::store::fuzz {

[[noreturn]] inline void violated() { std::abort(); }

inline void check_event_payload_input(std::string_view input) {
  const auto content = contracts::parse_content(input);
  for (std::size_t i = 0; i < contracts::kOrchestrationEventTypeCount; ++i) {
    const auto type = static_cast<contracts::OrchestrationEventType>(i);
    const auto name = contracts::to_string(type);
    auto body = decode_stored_event_body(name, input);
    if (!body) {
      if (!body.error().has_position()) violated();
      continue;
    }
    const std::string written = encode_event_payload(*body);
    auto again = decode_stored_event_body(name, written);
    if (!again || *again != *body || encode_event_payload(*again) != written) violated();
    if (!content) violated();  // text that decodes is well-formed JSON
    auto held = decode_event_body_content(type, *content);
    if (!held || *held != *body) violated();
  }
  auto whole = decode_event_text(input);
  if (!whole && !whole.error().has_position()) violated();
}

}  // namespace kavri::store::fuzz
