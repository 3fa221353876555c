/*
 * Checks the path from a decided event to its stored form, and the condition under which an
 * unarchive event arises. The first test builds two events under one command, then promotes one of
 * them and compares its envelope with what went in. The second calls unarchive_if_archived on one
 * thread before and after archived_at is set.
 */
#include "kavri/core/envelope/pending_event.hpp"

#include <gtest/gtest.h>

#include "kavri/core/testing/orchestration_builders.hpp"
#include "kavri/support/random.hpp"

namespace kavri::core {
namespace {

using namespace testing;

TEST(PendingEvent, EventsOfOneCommandShareTheCommandAndDifferInId) {
  // Declared before scoped, so it is destroyed after it and outlives its use as the random source.
  support::DeterministicRandom random(42);
  support::ScopedRandom scoped(random);
  const CommandId command = id<CommandId>("cmd-1");
  auto a = build_pending_event(OrchestrationAggregateKind::Thread, "t1", "2026-01-01T00:00:00.000Z", command,
                               OrchestrationActorKind::Provider, thread_created("t1"));
  auto b = build_pending_event(OrchestrationAggregateKind::Project, "p1", "2026-01-01T00:00:01.000Z", command,
                               OrchestrationActorKind::Provider, project_created("p1"));
  EXPECT_NE(a.event_id, b.event_id);
  EXPECT_EQ(a.event_id.str().size(), 36u);
  EXPECT_FALSE(a.causation_event_id);
  EXPECT_EQ(a.metadata, EventMetadata{});
  EXPECT_EQ(a.type(), OrchestrationEventType::ThreadCreated);

  // Copied now, because the promotion below moves the id out of a.
  const EventId a_id = a.event_id;
  auto stored = stored_event_from_pending(std::move(a), 17, 3);
  EXPECT_EQ(stored.sequence, 17u);
  EXPECT_EQ(stored.stream_version, 3u);
  EXPECT_EQ(stored.event_id, a_id);
  EXPECT_EQ(stored.command_id, command);
  EXPECT_EQ(stored.correlation_id, command);
  EXPECT_FALSE(stored.causation_event_id);
  EXPECT_EQ(stored.actor_kind, OrchestrationActorKind::Provider);
  EXPECT_EQ(stored.aggregate_id, "t1");
  EXPECT_EQ(stored.occurred_at, "2026-01-01T00:00:00.000Z");
  EXPECT_EQ(stored.type(), OrchestrationEventType::ThreadCreated);
}

TEST(PendingEvent, UnarchiveOnlyForAnArchivedThread) {
  OrchestrationThread thread;
  thread.id = id<ThreadId>("t1");
  const CommandId command = id<CommandId>("cmd");
  EXPECT_FALSE(unarchive_if_archived(thread, "2026-02-02T00:00:00.000Z", command, OrchestrationActorKind::Client));

  // The archive time differs from the event time, so the checks below can tell which of the two
  // ended up in the event.
  thread.archived_at = "2026-01-01T00:00:00.000Z";
  auto event = unarchive_if_archived(thread, "2026-02-02T00:00:00.000Z", command, OrchestrationActorKind::Client);
  // Must stop the test on failure, since the lines below dereference event.
  ASSERT_TRUE(event);
  EXPECT_EQ(event->type(), OrchestrationEventType::ThreadUnarchived);
  EXPECT_EQ(event->occurred_at, "2026-02-02T00:00:00.000Z");
  EXPECT_EQ(event->aggregate_kind, OrchestrationAggregateKind::Thread);
  EXPECT_EQ(event->aggregate_id, "t1");
  const auto& payload = std::get<ThreadUnarchivedPayload>(event->body);
  EXPECT_EQ(payload.thread_id, thread.id);
  EXPECT_EQ(payload.updated_at, "2026-02-02T00:00:00.000Z");
}

}  // namespace
}  // namespace kavri::core
