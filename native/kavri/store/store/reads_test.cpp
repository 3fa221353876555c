/*
 * Checks the paged event reads, sync marks and counters, and the provider sessions and meta values
 * kept in the same store, against an SQLite file in a temporary directory. The fixture appends
 * seven events one at a time to a fresh store for each of its tests, so expected pages can be
 * written as literal sequences from 1 to 7. Tests outside the fixture start from an empty store.
 * Raw SQL goes around the store's functions where a test needs a state such as gaps in the
 * sequence or a column of the wrong type.
 */
#include "kavri/store/store/reads.hpp"

#include "kavri/store/store/append.hpp"
#include "kavri/store/store/test_support.hpp"

namespace kavri::store {
namespace {

using namespace testing;

// Reduces a page to its sequences for comparison. A failed read records a test failure with the
// store's error text and yields an empty list, so the error is not dereferenced.
std::vector<std::uint64_t> sequences(const StoreResult<std::vector<c::OrchestrationEvent>>& page) {
  EXPECT_TRUE(page) << (page ? "" : store_error_display(page.error()));
  std::vector<std::uint64_t> out;
  if (page)
    for (const auto& e : *page) out.push_back(e.sequence);
  return out;
}

class ReadsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // 1..3 thread t1, 4 project p1, 5..6 thread t2, 7 thread t1
    auto add = [&](const std::string& id, c::OrchestrationAggregateKind kind, c::EventBody body) {
      // A fatal assertion returns from this lambda only; SetUp itself goes on with the next
      // append.
      ASSERT_TRUE(append_events(store, {pending(id, std::move(body), "c-" + id, kind)}, std::nullopt));
    };
    for (int i = 0; i < 3; ++i) add("t1", c::OrchestrationAggregateKind::Thread, thread_deleted("t1"));
    add("t1", c::OrchestrationAggregateKind::Project, c::ProjectDeleted{c::ProjectId::trusted("t1"), "x"});
    add("t2", c::OrchestrationAggregateKind::Thread, thread_deleted("t2"));
    add("t2", c::OrchestrationAggregateKind::Thread, thread_deleted("t2"));
    add("t1", c::OrchestrationAggregateKind::Thread, thread_deleted("t1"));
  }
  TempDir dir;
  EventStore store = open_or_die(dir.file("kavri.sqlite"));
};

TEST_F(ReadsTest, PagesFollowTheSequenceAndSkipDeletedRows) {
  // Leaves 1, 3, 4, 6 and 7, so a read that took sequences for row offsets would give wrong pages.
  exec(store, "DELETE FROM events WHERE sequence IN (2, 5)");
  struct Case {
    std::int64_t after, limit;
    std::vector<std::uint64_t> want;
  };
  // The limit counts rows, not a span of sequences: after 0 with limit 3 gives 1, 3, 4, although 4
  // is past 0 + 3. The lower bound is exclusive, so after 7 nothing is left.
  const Case cases[] = {{0, 3, {1, 3, 4}}, {4, 3, {6, 7}}, {7, 3, {}}, {0, 100, {1, 3, 4, 6, 7}}};
  for (const auto& k : cases) EXPECT_EQ(sequences(read_events_after(store, k.after, k.limit)), k.want) << k.after;
  // Only thread events of that id, never the project that happens to share it.
  EXPECT_EQ(sequences(read_thread_events_after(store, "t1", 0, 10)), (std::vector<std::uint64_t>{1, 3, 7}));
  // After 3, the read passes over the project event 4, the deleted 5 and t2's event 6, and its
  // single row is 7.
  EXPECT_EQ(sequences(read_thread_events_after(store, "t1", 3, 1)), (std::vector<std::uint64_t>{7}));
  // Deleting rows in the middle leaves the head at 7, while the count drops from 7 to 5.
  EXPECT_EQ(read_head_sequence(store).value(), 7);
  EXPECT_EQ(count_events(store).value(), 5);
}

TEST_F(ReadsTest, SyncMarksAreSetOnce) {
  // The bound is inclusive and the result counts newly marked rows: 1 to 3 the first time, none
  // the second, so T1 stays in place.
  EXPECT_EQ(mark_events_synced(store, "T1", 3).value(), 3);
  EXPECT_EQ(mark_events_synced(store, "T2", 3).value(), 0);
  EXPECT_EQ(query_text(store, "SELECT synced_at FROM events WHERE sequence = 2"), "T1");
  EXPECT_EQ(sequences(read_unsynced_events(store, 2)), (std::vector<std::uint64_t>{4, 5}));
  // A bound past the head is accepted; only the unmarked rows 4 to 7 are counted.
  EXPECT_EQ(mark_events_synced(store, "T3", 100).value(), 4);
  EXPECT_EQ(sequences(read_unsynced_events(store, 10)), (std::vector<std::uint64_t>{}));
}

TEST(StoreCounters, EmptyLog) {
  TempDir dir;
  auto store = open_or_die(dir.file("kavri.sqlite"));
  EXPECT_EQ(read_head_sequence(store).value(), 0);
  EXPECT_EQ(count_events(store).value(), 0);
  EXPECT_TRUE(read_events_after(store, 0, 10).value().empty());
  EXPECT_TRUE(read_unsynced_events(store, 10).value().empty());
}

TEST(ProviderSessions, SavedPerThreadAndReplacedWhole) {
  TempDir dir;
  auto store = open_or_die(dir.file("kavri.sqlite"));
  EXPECT_EQ(read_provider_session(store, "t1").value(), std::nullopt);
  EXPECT_EQ(find_provider_session_thread(store, "claudeAgent", "s1").value(), std::nullopt);

  ProviderSessionCursor first{"t1", "claudeAgent", "s1", "r1", "u1"};
  // Same thread as the first cursor but with one optional value absent, so a write that merged
  // columns would keep "r1" and fail the comparison below.
  ProviderSessionCursor second{"t1", "claudeAgent", "s2", std::nullopt, "u2"};
  ProviderSessionCursor other{"t2", "codex", "s3", std::nullopt, "u3"};
  ASSERT_TRUE(upsert_provider_session(store, first));
  ASSERT_TRUE(upsert_provider_session(store, second));
  ASSERT_TRUE(upsert_provider_session(store, other));
  EXPECT_EQ(read_provider_session(store, "t1").value(), second);
  EXPECT_EQ(query_int(store, "SELECT COUNT(*) FROM provider_sessions WHERE resume_at IS NULL"), 2);
  EXPECT_EQ(list_provider_sessions(store, "claudeAgent").value(), std::vector<ProviderSessionCursor>{second});
  EXPECT_EQ(find_provider_session_thread(store, "claudeAgent", "s2").value(), "t1");
  // Session s2 exists, but under the other provider: both values have to match.
  EXPECT_EQ(find_provider_session_thread(store, "codex", "s2").value(), std::nullopt);

  // A blob where text is expected has to surface as an SQLite error, not as an absent session or a
  // shortened list.
  exec(store, "UPDATE provider_sessions SET updated_at = x'00' WHERE thread_id = 't2'");
  EXPECT_TRUE(read_provider_session(store, "t2").error().is<StoreSqlite>());
  EXPECT_TRUE(list_provider_sessions(store, "codex").error().is<StoreSqlite>());
}

TEST(Meta, ReadsAndReplacesValues) {
  TempDir dir;
  auto store = open_or_die(dir.file("kavri.sqlite"));
  EXPECT_EQ(read_meta(store, "k").value(), std::nullopt);
  ASSERT_TRUE(write_meta(store, "k", "1"));
  ASSERT_TRUE(write_meta(store, "k", "2"));
  EXPECT_EQ(read_meta(store, "k").value(), "2");
}

}  // namespace
}  // namespace kavri::store
