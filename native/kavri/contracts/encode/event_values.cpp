#include <utility>
#include <variant>

#include "kavri/contracts/encode/put.hpp"
#include "kavri/contracts/encode/stored_fields.hpp"
#include "kavri/contracts/encode/values.hpp"
#include "kavri/contracts/orchestration/json_value_access.hpp"

namespace kavri::contracts {

using namespace encode_detail;

namespace {

Json encode_metadata_value(const EventMetadata& metadata) {
  Json object = Json::object();
  put_str_if(object, "providerTurnId", metadata.provider_turn_id);
  put_str_if(object, "providerItemId", metadata.provider_item_id);
  put_str_if(object, "adapterKey", metadata.adapter_key);
  put_str_if(object, "requestId", metadata.request_id);
  put_str_if(object, "ingestedAt", metadata.ingested_at);
  for (const auto& [key, value] : metadata.extra) put(object, key, json_of(value));
  return object;
}

}  // namespace

// Each payload from its description in stored_fields.hpp, the same one the store writes its text from.
Json encode_event_payload_value(const EventBody& body) {
  return std::visit([](const auto& payload) { return value_tree(payload); }, body);
}

void put_event_body_entries(Json& object, const EventBody& body) {
  put_str(object, "type", to_string(event_type_of(body)));
  put(object, "payload", encode_event_payload_value(body));
}

Json encode_event_value(const OrchestrationEvent& event) {
  Json object = Json::object();
  put_u64(object, "sequence", event.sequence);
  put_str(object, "eventId", event.event_id);
  put_enum(object, "aggregateKind", event.aggregate_kind);
  put_str(object, "aggregateId", event.aggregate_id);
  put_u64(object, "streamVersion", event.stream_version);
  put_str(object, "occurredAt", event.occurred_at);
  put_str_or_null(object, "commandId", event.command_id);
  put_str_or_null(object, "causationEventId", event.causation_event_id);
  put_str_or_null(object, "correlationId", event.correlation_id);
  put_enum(object, "actorKind", event.actor_kind);
  put(object, "metadata", encode_metadata_value(event.metadata));
  put_event_body_entries(object, event.body);
  return object;
}

namespace {

Json kind_object(std::string_view kind) {
  Json object = Json::object();
  put_str(object, "kind", kind);
  return object;
}

struct ShellItemEncoder {
  Json operator()(const StreamSynchronized&) const { return kind_object("synchronized"); }
  Json operator()(const ShellStreamSnapshot& item) const {
    Json object = kind_object("snapshot");
    put(object, "snapshot", encode_shell_snapshot_value(item.snapshot));
    return object;
  }
  Json operator()(const ShellProjectUpserted& item) const {
    Json object = kind_object("project-upserted");
    put_u64(object, "sequence", item.sequence);
    put(object, "project", encode_project_shell_value(item.project));
    return object;
  }
  Json operator()(const ShellProjectRemoved& item) const {
    Json object = kind_object("project-removed");
    put_u64(object, "sequence", item.sequence);
    put_str(object, "projectId", item.project_id);
    return object;
  }
  Json operator()(const ShellThreadUpserted& item) const {
    Json object = kind_object("thread-upserted");
    put_u64(object, "sequence", item.sequence);
    put(object, "thread", encode_thread_shell_value(item.thread));
    return object;
  }
  Json operator()(const ShellThreadRemoved& item) const {
    Json object = kind_object("thread-removed");
    put_u64(object, "sequence", item.sequence);
    put_str(object, "threadId", item.thread_id);
    return object;
  }
};

struct ThreadItemEncoder {
  Json operator()(const StreamSynchronized&) const { return kind_object("synchronized"); }
  Json operator()(const ThreadStreamSnapshot& item) const {
    Json object = kind_object("snapshot");
    put(object, "snapshot", encode_thread_detail_snapshot_value(item.snapshot));
    return object;
  }
  Json operator()(const ThreadStreamEvent& item) const {
    Json object = kind_object("event");
    put(object, "event", encode_event_value(item.event));
    return object;
  }
};

}  // namespace

Json encode_shell_stream_item_value(const OrchestrationShellStreamItem& item) {
  return std::visit(ShellItemEncoder{}, item);
}

Json encode_thread_stream_item_value(const OrchestrationThreadStreamItem& item) {
  return std::visit(ThreadItemEncoder{}, item);
}

}  // namespace kavri::contracts
