// Writing the event log: the events of one decided command with its accepted receipt in one
// immediate transaction, the receipt lookup, and the import of events from another log.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "kavri/contracts/orchestration/events.hpp"
#include "kavri/core/envelope/pending_event.hpp"
#include "kavri/store/store/event_store.hpp"
#include "kavri/store/store/rows.hpp"

namespace kavri::store {

// The receipt of a command id, none when it has none. The kind reads as project only for the exact
// text "project", the status as accepted only for the exact text "accepted".
StoreResult<std::optional<CommandReceipt>> read_command_receipt(EventStore& store, const contracts::CommandId& id);

// Inserts the events that are not yet present (by event id), keeping their own sequence while it
// rises above the log's head and their own stream version unless the aggregate already has it.
// All or nothing; returns the number inserted.
StoreResult<std::int64_t> import_events(EventStore& store, const std::vector<contracts::OrchestrationEvent>& events);

// Stores the events of one decided command, in order, with the next stream version of each
// aggregate and a sequence from SQLite, then (when events were stored and a command id is given)
// the accepted receipt of the last event; all in one immediate transaction, nothing on failure.
StoreResult<std::vector<contracts::OrchestrationEvent>> append_events(
    EventStore& store, std::vector<core::PendingEvent> events,
    const std::optional<contracts::CommandId>& receipt_command_id);

}  // namespace kavri::store
