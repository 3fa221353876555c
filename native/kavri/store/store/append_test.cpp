/*
 * Checks the event log's write path on a real database file: numbering, receipts, rollback and
 * import. Each test gets a fresh store from the fixture, writes through the append or import
 * functions, then compares what they return with what the tables hold. Raw SQL is used to count
 * rows and to set up states that the typed functions would not write, such as odd receipt texts or
 * a trigger that refuses an insert.
 */
#include "kavri/store/store/append.hpp"

#include "kavri/store/store/reads.hpp"
#include "kavri/store/store/test_support.hpp"

namespace kavri::store {
namespace {

using namespace testing;
using c::OrchestrationAggregateKind;

// Cuts events down to (sequence, stream version) pairs, so a whole numbering can be compared in
// one expectation.
std::vector<std::pair<std::uint64_t, std::uint64_t>> sequences_and_versions(
    const std::vector<c::OrchestrationEvent>& events) {
  std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
  for (const auto& e : events) out.emplace_back(e.sequence, e.stream_version);
  return out;
}

class AppendTest : public ::testing::Test {
 protected:
  TempDir dir;
  // Must stay below `dir`: members are built in order and destroyed in reverse, so the store opens
  // after the directory exists and is gone before the directory object is.
  EventStore store = open_or_die(dir.file("kavri.sqlite"));
};

TEST_F(AppendTest, NumbersEachAggregateAndReceiptsTheLastEvent) {
  std::vector<core::PendingEvent> batch;
  for (int i = 0; i < 3; ++i) batch.push_back(pending("t1", thread_deleted("t1"), "cmd-1"));
  // Gives the last event a time of its own, so that the receipt can be seen to take its accepted
  // time from that event.
  batch.back().occurred_at = "2026-01-01T00:00:09.000Z";
  // The batch is passed as a copy, since append_events moves out of its argument; the ids in
  // `batch` are still there for the comparison below.
  auto first = append_events(store, batch, c::CommandId::trusted("cmd-1"));
  ASSERT_TRUE(first) << store_error_display(first.error());
  EXPECT_EQ(sequences_and_versions(*first), (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{1, 0}, {2, 1}, {3, 2}}));
  for (std::size_t i = 0; i < first->size(); ++i) {
    EXPECT_EQ((*first)[i].event_id, batch[i].event_id);
    EXPECT_EQ((*first)[i].correlation_id, c::CommandId::trusted("cmd-1"));
  }

  auto receipt = read_command_receipt(store, c::CommandId::trusted("cmd-1"));
  ASSERT_TRUE(receipt && *receipt);
  EXPECT_EQ(**receipt, (CommandReceipt{c::CommandId::trusted("cmd-1"), OrchestrationAggregateKind::Thread, "t1",
                                       "2026-01-01T00:00:09.000Z", 3, OrchestrationCommandReceiptStatus::Accepted,
                                       std::nullopt}));

  // A later call continues the thread's versions; a project in the same call counts on its own.
  std::vector<core::PendingEvent> mixed = {
      pending("t1", thread_deleted("t1"), "cmd-2"),
      pending("p1", c::ProjectDeleted{c::ProjectId::trusted("p1"), "x"}, "cmd-2", OrchestrationAggregateKind::Project),
      pending("t1", thread_deleted("t1"), "cmd-2"),
  };
  auto second = append_events(store, mixed, c::CommandId::trusted("cmd-2"));
  ASSERT_TRUE(second) << store_error_display(second.error());
  // Sequences run on through the whole log, 4 to 6, while versions are counted for each aggregate:
  // t1 goes from 3 to 4 around the project event, which starts at 0.
  EXPECT_EQ(sequences_and_versions(*second), (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{4, 3}, {5, 0}, {6, 4}}));

  auto stored = read_events_after(store, 0, 100);
  ASSERT_TRUE(stored) << store_error_display(stored.error());
  // The rows read back must equal the returned events in full, which shows that the numbers filled
  // in after each insert match what was stored.
  std::vector<c::OrchestrationEvent> expected = *first;
  expected.insert(expected.end(), second->begin(), second->end());
  EXPECT_EQ(*stored, expected);
}

TEST_F(AppendTest, AFailingInsertMidBatchLeavesNothing) {
  ASSERT_TRUE(append_events(store, {pending("t1", thread_deleted("t1"), "cmd-0")}, c::CommandId::trusted("cmd-0")));
  auto existing = read_events_after(store, 0, 10);
  ASSERT_TRUE(existing && existing->size() == 1);

  std::vector<core::PendingEvent> batch = {pending("t2", thread_deleted("t2"), "cmd-1"),
                                           pending("t2", thread_deleted("t2"), "cmd-1"),
                                           pending("t2", thread_deleted("t2"), "cmd-1")};
  // Placing the clash in the middle means one row of the batch is already inserted when the
  // failure comes, so there is something to roll back.
  batch[1].event_id = (*existing)[0].event_id;  // violates the unique event id
  auto result = append_events(store, batch, c::CommandId::trusted("cmd-1"));
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().is<StoreSqlite>()) << store_error_display(result.error());
  // The one row left is the event of cmd-0; neither the first insert of the failed batch nor a
  // receipt for cmd-1 remains.
  EXPECT_EQ(query_int(store, "SELECT COUNT(*) FROM events"), 1);
  EXPECT_EQ(query_int(store, "SELECT COUNT(*) FROM command_receipts WHERE command_id = 'cmd-1'"), 0);
  EXPECT_FALSE(store.db().in_transaction());
}

TEST_F(AppendTest, SequencesAreNeverReusedAfterTheTopRowIsDeleted) {
  ASSERT_TRUE(append_events(store, {pending("t1", thread_deleted("t1"), "a"), pending("t1", thread_deleted("t1"), "a")},
                            c::CommandId::trusted("a")));
  // Removes the newest row, leaving sequence 1 with version 0.
  exec(store, "DELETE FROM events WHERE sequence = 2");
  auto next = append_events(store, {pending("t1", thread_deleted("t1"), "b")}, c::CommandId::trusted("b"));
  ASSERT_TRUE(next);
  // A plain MAX + 1 over the remaining rows would give 2 again; the log has to remember that 2 was
  // used.
  EXPECT_EQ((*next)[0].sequence, 3u);
  // The version, in contrast, is computed from the rows still present: the highest left is 0, so
  // the next is 1 and the deleted event's version is used again.
  EXPECT_EQ((*next)[0].stream_version, 1u);
}

TEST_F(AppendTest, EmptyBatchOrNoCommandIdWritesNoReceipt) {
  auto empty = append_events(store, {}, c::CommandId::trusted("none"));
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
  // The opposite case: an event is stored, but without a command id there is nothing to file a
  // receipt under.
  ASSERT_TRUE(append_events(store, {pending("t1", thread_deleted("t1"), "x")}, std::nullopt));
  EXPECT_EQ(query_int(store, "SELECT COUNT(*) FROM command_receipts"), 0);
  EXPECT_EQ(query_int(store, "SELECT COUNT(*) FROM events"), 1);
}

TEST_F(AppendTest, ReceiptsAreReadExactlyAndReplacedWhole) {
  auto none = read_command_receipt(store, c::CommandId::trusted("missing"));
  ASSERT_TRUE(none);
  // A missing receipt is a successful read with an empty value, not an error.
  EXPECT_FALSE(*none);

  CommandReceipt rejected{c::CommandId::trusted("c1"), OrchestrationAggregateKind::Project, "p1", "t0", 7,
                          OrchestrationCommandReceiptStatus::Rejected, "command invariant failed (x): y"};
  ASSERT_TRUE(upsert_command_receipt(store.db(), rejected));
  // Differs from the rejected receipt in every field but the id, including the error that goes
  // back to none, so a column left over from the first write would break the comparison.
  CommandReceipt accepted{c::CommandId::trusted("c1"), OrchestrationAggregateKind::Thread, "t1", "t1", 9,
                          OrchestrationCommandReceiptStatus::Accepted, std::nullopt};
  ASSERT_TRUE(upsert_command_receipt(store.db(), accepted));
  EXPECT_EQ(read_command_receipt(store, c::CommandId::trusted("c1")).value(), accepted);

  struct Case {
    const char* kind;
    const char* status;
    OrchestrationAggregateKind want_kind;
    OrchestrationCommandReceiptStatus want_status;
  };
  // Matching is exact and case-sensitive: "Project" reads as a thread and "Accepted" as rejected,
  // the same fallback that unknown or empty texts get.
  const Case cases[] = {
      {"project", "accepted", OrchestrationAggregateKind::Project, OrchestrationCommandReceiptStatus::Accepted},
      {"Project", "Accepted", OrchestrationAggregateKind::Thread, OrchestrationCommandReceiptStatus::Rejected},
      {"thread", "rejected", OrchestrationAggregateKind::Thread, OrchestrationCommandReceiptStatus::Rejected},
      {"other", "", OrchestrationAggregateKind::Thread, OrchestrationCommandReceiptStatus::Rejected},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.kind) + "/" + k.status);
    // Written as raw SQL because a CommandReceipt holds enums and could not carry texts such as
    // "other".
    exec(store, std::string("INSERT OR REPLACE INTO command_receipts VALUES ('c2', '") + k.kind + "', 'a', 't', 1, '" +
                    k.status + "', NULL)");
    auto r = read_command_receipt(store, c::CommandId::trusted("c2"));
    ASSERT_TRUE(r && *r);
    EXPECT_EQ((*r)->aggregate_kind, k.want_kind);
    EXPECT_EQ((*r)->status, k.want_status);
  }
  // The accepted time is a BLOB here, which SQLite keeps as a BLOB even in a text column. The
  // strict reader refuses it, and the whole receipt fails rather than coming back with a part
  // missing.
  exec(store, "INSERT OR REPLACE INTO command_receipts VALUES ('c3', 'thread', 'a', x'00', 1, 'accepted', NULL)");
  auto broken = read_command_receipt(store, c::CommandId::trusted("c3"));
  ASSERT_FALSE(broken);
  EXPECT_TRUE(broken.error().is<StoreSqlite>());
}

// Builds an event as another log would hold it, with its sequence and version already set. The
// import test counts on each call giving a different event id, as import skips ids it has already
// stored.
c::OrchestrationEvent stored_event(std::uint64_t sequence, const std::string& thread, std::uint64_t version) {
  auto p = pending(thread, thread_deleted(thread), "imp");
  return core::stored_event_from_pending(std::move(p), sequence, version);
}

TEST_F(AppendTest, ImportKeepsRisingSequencesSkipsPresentEventsAndAvoidsVersionClashes) {
  // The head moves 0, 10, 20, 21, 30 over these four events. The last one keeps 30 because that is
  // still above the 21 given to the event before it.
  std::vector<c::OrchestrationEvent> log = {stored_event(10, "t1", 0), stored_event(20, "t1", 1),
                                            stored_event(15, "t2", 0), stored_event(30, "t1", 1)};
  auto first = import_events(store, log);
  ASSERT_TRUE(first) << store_error_display(first.error());
  EXPECT_EQ(*first, 4);
  auto rows = read_events_after(store, 0, 10);
  ASSERT_TRUE(rows);
  std::vector<std::pair<std::uint64_t, std::uint64_t>> got;
  for (const auto& e : *rows) got.emplace_back(e.sequence, e.stream_version);
  // 15 is not above the head 20, so it gets 21; the second version 1 of t1 becomes 2.
  EXPECT_EQ(got, (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{10, 0}, {20, 1}, {21, 0}, {30, 2}}));

  // Presence is judged by event id alone, so the event numbered 15 is recognised although it was
  // stored as 21.
  auto again = import_events(store, log);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, 0);
  EXPECT_EQ(query_int(store, "SELECT COUNT(*) FROM events"), 4);
}

TEST_F(AppendTest, ImportIsAllOrNothing) {
  auto good = stored_event(1, "t1", 0);
  auto clash = stored_event(2, "t1", 1);
  // The marker that the trigger looks for, so only the second event is refused, after the first
  // has been inserted.
  clash.occurred_at = "x";
  exec(store, "CREATE TRIGGER refuse BEFORE INSERT ON events WHEN NEW.occurred_at = 'x' BEGIN SELECT RAISE(ABORT, "
              "'refused'); END");
  auto result = import_events(store, {good, clash});
  ASSERT_FALSE(result);
  EXPECT_EQ(store_error_display(result.error()), "sqlite: refused");
  // Zero rows, not one: the good event was undone together with the refused one.
  EXPECT_EQ(query_int(store, "SELECT COUNT(*) FROM events"), 0);
}

}  // namespace
}  // namespace kavri::store
