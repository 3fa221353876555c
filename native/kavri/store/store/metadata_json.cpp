// The metadata text of a stored row and the row insert that goes through the stored payload encoding.
#include "kavri/contracts/orchestration/json_value_access.hpp"
#include "kavri/store/store/rows.hpp"
#include "kavri/support/json.hpp"

namespace kavri::store {

// Both ids are tested before view() is called on them, so an absent id leaves no key in the text.
// The writer's calls must stay paired, with every member between begin_object and end_object.
std::string encode_event_metadata_json(const contracts::EventMetadata& metadata) {
  support::JsonWriter writer;
  writer.begin_object();
  writer.member_if("providerTurnId", metadata.provider_turn_id);
  if (metadata.provider_item_id) writer.member("providerItemId", metadata.provider_item_id->view());
  writer.member_if("adapterKey", metadata.adapter_key);
  if (metadata.request_id) writer.member("requestId", metadata.request_id->view());
  writer.member_if("ingestedAt", metadata.ingested_at);
  // Extra entries follow the named members, in the container's own iteration order.
  for (const auto& [key, value] : metadata.extra) writer.key(key).value(contracts::json_of(value));
  writer.end_object();
  // Taking the text consumes the writer, so this comes last, after the object is closed.
  return std::move(writer).take();
}

// Turns the body into its stored text first; the sequence is passed on unchanged, empty or not.
StoreResult<std::int64_t> insert_event_row(sqlite::Database& db, const contracts::OrchestrationEvent& event,
                                           std::optional<std::int64_t> sequence) {
  return insert_encoded_event_row(db, event, event_body_to_json(event.body), sequence);
}

}  // namespace kavri::store
