// Writing event payloads in their stored form: compact JSON, members in declaration order, each optional
// member left out or written as null as its record's description says (contracts/encode/stored_fields.hpp).
// One pass into one buffer; no document tree is built.
#include <string>
#include <variant>

#include "kavri/contracts/encode/stored_fields.hpp"
#include "kavri/store/payload/event_payload.hpp"

namespace kavri::store {

std::string_view event_type_name(const contracts::EventBody& body) {
  return contracts::to_string(contracts::event_type_of(body));
}

std::string encode_event_payload(const contracts::EventBody& body) {
  std::string out;
  out.reserve(128);
  contracts::TextWriter w(out);
  std::visit([&](const auto& payload) { contracts::write_record(w, payload); }, body);
  return out;
}

StoredEventBody event_body_to_json(const contracts::EventBody& body) {
  return StoredEventBody{std::string(event_type_name(body)), encode_event_payload(body)};
}

}  // namespace kavri::store
