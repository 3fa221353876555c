// Events decided but not yet stored, and their promotion to stored events once the log has given them a
// sequence and a stream version.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "kavri/contracts/identifiers.hpp"
#include "kavri/contracts/orchestration/events.hpp"
#include "kavri/contracts/orchestration/read_model.hpp"

namespace kavri::core {

// An event with its envelope filled except for what only the store assigns (sequence, stream version,
// correlation id).
struct PendingEvent {
  contracts::EventId event_id;
  contracts::OrchestrationAggregateKind aggregate_kind = contracts::OrchestrationAggregateKind::Thread;
  std::string aggregate_id;
  contracts::IsoDateTime occurred_at;
  contracts::CommandId command_id;
  std::optional<contracts::EventId> causation_event_id;
  contracts::EventMetadata metadata;
  contracts::EventBody body;
  contracts::OrchestrationActorKind actor_kind = contracts::OrchestrationActorKind::Client;

  contracts::OrchestrationEventType type() const { return contracts::event_type_of(body); }
  bool operator==(const PendingEvent&) const = default;
};

// A fresh event id from the process's random source (new_event_id), empty causation and metadata; the
// arguments are taken as given, without checks.
PendingEvent build_pending_event(contracts::OrchestrationAggregateKind aggregate_kind, std::string aggregate_id,
                                 contracts::IsoDateTime occurred_at, contracts::CommandId command_id,
                                 contracts::OrchestrationActorKind actor_kind, contracts::EventBody body);

// A `thread.unarchived` at `at` for an archived thread; nothing for a thread that is not archived.
std::optional<PendingEvent> unarchive_if_archived(const contracts::OrchestrationThread& thread,
                                                  const contracts::IsoDateTime& at,
                                                  const contracts::CommandId& command_id,
                                                  contracts::OrchestrationActorKind actor_kind);

// The stored form: the correlation id is the command id; nothing is validated.
contracts::OrchestrationEvent stored_event_from_pending(PendingEvent&& pending, std::uint64_t sequence,
                                                        std::uint64_t stream_version);

}  // namespace kavri::core
