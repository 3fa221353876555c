/*
 * Builds event envelopes in two stages: build_pending_event fills in what is known when an event
 * is decided, and stored_event_from_pending later consumes that value together with the two
 * numbers that place it in the log. unarchive_if_archived goes through the same builder, so its
 * events get their ids in the same way. Nothing is kept between calls here.
 */
#include "kavri/core/envelope/pending_event.hpp"

#include <utility>

#include "kavri/core/ids/event_id.hpp"

namespace kavri::core {

using namespace contracts;

PendingEvent build_pending_event(OrchestrationAggregateKind aggregate_kind, std::string aggregate_id,
                                 IsoDateTime occurred_at, CommandId command_id, OrchestrationActorKind actor_kind,
                                 EventBody body) {
  return PendingEvent{
      .event_id = new_event_id(),
      .aggregate_kind = aggregate_kind,
      .aggregate_id = std::move(aggregate_id),
      .occurred_at = std::move(occurred_at),
      .command_id = std::move(command_id),
      .causation_event_id = std::nullopt,
      .metadata = {},
      .body = std::move(body),
      .actor_kind = actor_kind,
  };
}

std::optional<PendingEvent> unarchive_if_archived(const OrchestrationThread& thread, const IsoDateTime& at,
                                                  const CommandId& command_id, OrchestrationActorKind actor_kind) {
  // Tested before anything is built, so a thread that is not archived draws no event id.
  if (!thread.archived_at) return std::nullopt;
  ThreadUnarchivedPayload payload;
  payload.thread_id = thread.id;
  payload.updated_at = at;
  return build_pending_event(OrchestrationAggregateKind::Thread, thread.id.str(), at, command_id, actor_kind,
                             EventBody(std::move(payload)));
}

OrchestrationEvent stored_event_from_pending(PendingEvent&& pending, std::uint64_t sequence,
                                             std::uint64_t stream_version) {
  // Braced initialisers run in written order: command_id is copied, and correlation_id then moves
  // from the same field. Moving at the first use would leave the second with a moved-from id.
  OrchestrationEvent event{
      .sequence = sequence,
      .event_id = std::move(pending.event_id),
      .aggregate_kind = pending.aggregate_kind,
      .aggregate_id = std::move(pending.aggregate_id),
      .stream_version = stream_version,
      .occurred_at = std::move(pending.occurred_at),
      .command_id = pending.command_id,
      .causation_event_id = std::move(pending.causation_event_id),
      .correlation_id = std::move(pending.command_id),
      .actor_kind = pending.actor_kind,
      .metadata = std::move(pending.metadata),
      .body = std::move(pending.body),
  };
  return event;
}

}  // namespace kavri::core
