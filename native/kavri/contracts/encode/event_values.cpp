#include <variant>

#include "kavri/contracts/encode/read_model_fields.hpp"

namespace kavri::contracts {

using support::Json;

// The envelope and each payload from their descriptions, the payload's the one the store writes its text from.
Json encode_event_value(const OrchestrationEvent& event) { return value_tree(event); }

Json encode_event_payload_value(const EventBody& body) {
  return std::visit([](const auto& payload) { return value_tree(payload); }, body);
}

Json encode_shell_stream_item_value(const OrchestrationShellStreamItem& item) { return value_tree(item); }
Json encode_thread_stream_item_value(const OrchestrationThreadStreamItem& item) { return value_tree(item); }

}  // namespace kavri::contracts
