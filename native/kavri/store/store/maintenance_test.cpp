/*
 * Checks the maintenance operations on real store files: events are appended, one operation runs,
 * and the rows and receipts left are compared with what should survive. Compaction, merging and
 * pruning are first tested one by one, then together through run_store_maintenance, and last the
 * chunked delete on its own. Several tests repeat an operation while a second connection holds the
 * write lock, which proves that a run with nothing to do never starts a write. Rows that the
 * append helpers would not produce are made by editing the tables with SQL.
 */
#include "kavri/store/store/maintenance.hpp"

#include <set>

#include "kavri/store/store/append.hpp"
#include "kavri/store/store/reads.hpp"
#include "kavri/store/store/rows.hpp"
#include "kavri/store/store/test_support.hpp"
#include "kavri/support/log.hpp"

namespace kavri::store {
namespace {

using namespace testing;

// Gives each test a store file of its own. The tests tell rows apart by the sequences that add
// returns and receipts by command id, so the command ids within a test are chosen to be distinct.
class MaintenanceTest : public ::testing::Test {
 protected:
  // Appends one event as its own command; returns its sequence.
  std::int64_t add(c::EventBody body, const std::string& command_id, const std::string& thread = "t1") {
    // The id goes in twice, once on the event row and once as the command of the append. The
    // second is optional: the compaction test passes nullopt there to add another row under a
    // command already used.
    auto stored = append_events(store, {pending(thread, std::move(body), command_id)}, c::CommandId::trusted(command_id));
    EXPECT_TRUE(stored) << store_error_display(stored.error());
    // EXPECT lets the test run on after a failure, so a failed append yields -1 instead of reading
    // a result that is not there.
    return stored ? static_cast<std::int64_t>(stored->back().sequence) : -1;
  }
  std::set<std::int64_t> remaining() {
    std::set<std::int64_t> out;
    auto stmt = store.db().prepare("SELECT sequence FROM events");
    while (stmt->step().value()) out.insert(stmt->column_int64(0).value());
    return out;
  }
  std::int64_t receipts(const std::string& command_id) {
    return query_int(store, "SELECT COUNT(*) FROM command_receipts WHERE command_id = '" + command_id + "'");
  }
  // While alive, another connection holds the write lock: anything that opens a write transaction on
  // `store` fails at once instead of waiting.
  struct WriteLock {
    // Must be a connection of its own: a transaction begun on `store` itself would not lock
    // `store` out.
    explicit WriteLock(const std::string& path) : db(sqlite::Database::open(path).value()) {
      // BEGIN IMMEDIATE takes the write lock at once; a plain BEGIN would wait for the first write
      // and lock nothing yet. Readers can still work.
      EXPECT_TRUE(db.execute("BEGIN IMMEDIATE"));
    }
    ~WriteLock() { (void)db.execute("ROLLBACK"); }
    sqlite::Database db;
  };

  // The order of these three members matters: path is built from dir and store from path, and on
  // destruction the store closes before dir goes.
  TempDir dir;
  std::string path = dir.file("kavri.sqlite");
  // The timeout of one millisecond is what makes a write under WriteLock fail quickly.
  EventStore store = open_store(path, StoreOpenOptions{.busy_timeout_ms = 1}).value();
};

// Activity A of t1 has three rows, of which only the newest, a3, stays. Message m is complete, so
// its first row m1 and its final row m4 stay while m2 and m3 go. That makes the four deletions:
// a1, a2, m2 and m3.
TEST_F(MaintenanceTest, CompactionKeepsTheNewestActivityRowAndCompletedMessageEnds) {
  auto a1 = add(activity("t1", "A", "task.progress", "{}", "c1"), "provider:1");
  auto b = add(activity("t1", "B", "task.progress", "{}", "c1"), "provider:2");
  auto m1 = add(message_sent("t1", "m", "he", true), "provider:3");
  // Not a provider command, so its receipt must outlive its row.
  auto a2 = add(activity("t1", "A", "task.progress", "{}", "c2"), "client-1");
  auto m2 = add(message_sent("t1", "m", "l", true), "provider:4");
  auto m3 = add(message_sent("t1", "m", "lo", true), "provider:5");
  auto m4 = add(message_sent("t1", "m", "hello", false), "provider:6");
  auto a3 = add(activity("t1", "A", "task.progress", "{}", "c3"), "provider:7");
  // Still streaming, and completed with empty text: both keep every row.
  auto n1 = add(message_sent("t1", "n", "a", true), "provider:8");
  auto n2 = add(message_sent("t1", "n", "b", true), "provider:9");
  auto o1 = add(message_sent("t1", "o", "a", true), "provider:10");
  auto o2 = add(message_sent("t1", "o", "b", true), "provider:11");
  auto o3 = add(message_sent("t1", "o", "", false), "provider:12");
  // The same activity id as A but in thread t2, which the compaction of t1 must not touch.
  auto other = add(activity("t2", "A", "task.progress", "{}", "c1"), "provider:13", "t2");
  // A second row of a deleted provider command keeps its receipt alive.
  ASSERT_TRUE(append_events(store, {pending("t9", thread_deleted("t9"), "provider:1")}, std::nullopt));

  auto deleted = compact_thread_events(store, "t1");
  ASSERT_TRUE(deleted) << store_error_display(deleted.error());
  EXPECT_EQ(*deleted, 4);
  auto left = remaining();
  for (auto gone : {a1, a2, m2, m3}) EXPECT_FALSE(left.count(gone)) << gone;
  for (auto kept : {b, m1, m4, a3, n1, n2, o1, o2, o3, other}) EXPECT_TRUE(left.count(kept)) << kept;
  EXPECT_EQ(receipts("provider:1"), 1) << "another row still carries the command";
  EXPECT_EQ(receipts("client-1"), 1) << "only provider receipts go";
  EXPECT_EQ(receipts("provider:4"), 0);
  EXPECT_EQ(receipts("provider:5"), 0);

  // With nothing left to delete, the repeat must succeed even though it could not get the write
  // lock.
  WriteLock lock(path);
  auto again = compact_thread_events(store, "t1");
  ASSERT_TRUE(again) << store_error_display(again.error());
  EXPECT_EQ(*again, 0);
}

// The last row of a call survives and takes an id made of the thread and the call id, so started,
// updated and completed end as one row, tool:t1:call. Rows without a usable call id, or of a kind
// other than tool, keep their own id.
TEST_F(MaintenanceTest, MergeGivesEachToolCallOneStableRow) {
  auto started = add(activity("t1", "x1", "tool.started", R"({"toolCallId":"call"})", "A"), "provider:s");
  auto updated = add(activity("t1", "x2", "tool.updated", R"({"toolCallId":"call"})", "B"), "provider:u");
  auto completed = add(activity("t1", "x3", "tool.completed", R"({"toolCallId":"call"})", "C"), "provider:c");
  // A call with a single row has nothing to merge but still gets the stable id.
  auto single = add(activity("t1", "y1", "tool.started", R"({"toolCallId":"one"})", "D"), "provider:o");
  // A call id has to be non-empty text: the number 7 here and the empty string below leave their
  // rows as they are.
  auto numeric = add(activity("t1", "z1", "tool.started", R"({"toolCallId":7})", "E"), "provider:n");
  auto empty = add(activity("t1", "z2", "tool.started", R"({"toolCallId":""})", "F"), "provider:e");
  // Shares the call id "call" with the tool rows, but its kind starts with task, so it must not
  // join them.
  auto not_tool = add(activity("t1", "w1", "task.started", R"({"toolCallId":"call"})", "G"), "provider:w");

  auto merged = merge_tool_activities(store, "t1");
  ASSERT_TRUE(merged) << store_error_display(merged.error());
  // Counts the rows removed, started and updated. The rewrite of the single row is not in it.
  EXPECT_EQ(*merged, 2);
  auto left = remaining();
  EXPECT_FALSE(left.count(started));
  EXPECT_FALSE(left.count(updated));
  for (auto kept : {completed, single, numeric, empty, not_tool}) EXPECT_TRUE(left.count(kept)) << kept;
  auto activity_of = [&](std::int64_t sequence) {
    return query_text(store, "SELECT json_extract(payload_json, '$.activity.id') || ' ' || "
                             "json_extract(payload_json, '$.activity.createdAt') FROM events WHERE sequence = " +
                                 std::to_string(sequence));
  };
  // Time B comes from the updated row, the first that is not tool.started, though the surviving
  // row itself was created at C.
  EXPECT_EQ(activity_of(completed), "tool:t1:call B");
  EXPECT_EQ(activity_of(single), "tool:t1:one D");
  EXPECT_EQ(activity_of(numeric), "z1 E");
  EXPECT_EQ(activity_of(empty), "z2 F");
  // The provider receipt goes with its row, while the survivor keeps the receipt of its own
  // command.
  EXPECT_EQ(receipts("provider:s"), 0);
  EXPECT_EQ(receipts("provider:c"), 1);

  // The rewritten rows still decode, and a second merge has nothing to do.
  EXPECT_TRUE(read_events_after(store, 0, 100));
  WriteLock lock(path);
  auto again = merge_tool_activities(store, "t1");
  ASSERT_TRUE(again) << store_error_display(again.error());
  EXPECT_EQ(*again, 0);
}

// Walks through the rule for the survivor's creation time. A surviving started row keeps its own;
// otherwise the first row that is not started gives it, and if that row has none, the survivor's
// own time is used. With no time to be found the survivor's payload stays as it was, id included.
TEST_F(MaintenanceTest, MergeChoosesTheCreationTime) {
  struct Row {
    const char* kind;
    const char* created_at;  // nullptr: no createdAt member
  };
  struct Case {
    const char* name;
    std::vector<Row> rows;
    const char* want;  // id and time of the survivor, or "unchanged"
  };
  const Case cases[] = {
      {"survivor started keeps its own", {{"tool.updated", "A"}, {"tool.started", "B"}}, "tool:t1:k B"},
      {"first non-started row", {{"tool.started", "A"}, {"tool.updated", "B"}, {"tool.completed", "C"}}, "tool:t1:k B"},
      {"only started before", {{"tool.started", "A"}, {"tool.completed", "C"}}, "tool:t1:k C"},
      {"first without time falls back", {{"tool.updated", nullptr}, {"tool.completed", "C"}}, "tool:t1:k C"},
      {"no time at all", {{"tool.updated", nullptr}, {"tool.completed", nullptr}}, "unchanged"},
  };
  // Runs on across the cases, because clearing the events leaves the receipts of earlier commands
  // in place; starting again at 1 would repeat their command ids.
  int n = 0;
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    exec(store, "DELETE FROM events");
    std::int64_t last = 0;
    for (const auto& row : k.rows) {
      ++n;
      // The time "x" is a placeholder that is removed or replaced right below. After the loop,
      // last is the sequence of the newest row, the one that survives the merge.
      last = add(activity("t1", "a" + std::to_string(n), row.kind, R"({"toolCallId":"k"})", "x"), "c" + std::to_string(n));
      if (!row.created_at)
        exec(store, "UPDATE events SET payload_json = json_remove(payload_json, '$.activity.createdAt') WHERE sequence = " +
                        std::to_string(last));
      else
        exec(store, "UPDATE events SET payload_json = json_set(payload_json, '$.activity.createdAt', '" +
                        std::string(row.created_at) + "') WHERE sequence = " + std::to_string(last));
    }
    // Read after the edits above, so that a difference can only come from the merge.
    std::string before = query_text(store, "SELECT payload_json FROM events WHERE sequence = " + std::to_string(last));
    auto merged = merge_tool_activities(store, "t1");
    ASSERT_TRUE(merged) << store_error_display(merged.error());
    // The earlier rows go in every case, also in the one whose survivor is left unchanged.
    EXPECT_EQ(*merged, static_cast<std::int64_t>(k.rows.size() - 1));
    // Compared as a std::string, since comparing two const char pointers would compare addresses.
    if (std::string(k.want) == "unchanged")
      EXPECT_EQ(query_text(store, "SELECT payload_json FROM events WHERE sequence = " + std::to_string(last)), before);
    else
      EXPECT_EQ(query_text(store, "SELECT json_extract(payload_json, '$.activity.id') || ' ' || json_extract(payload_json, "
                                  "'$.activity.createdAt') FROM events WHERE sequence = " + std::to_string(last)),
                k.want);
  }
}

// The two "gone" receipts have no event row. Only the one with the provider prefix may be pruned,
// and only by the first run.
TEST_F(MaintenanceTest, ReceiptPruningRunsOnce) {
  CommandReceipt receipt{c::CommandId::trusted("provider:gone"), c::OrchestrationAggregateKind::Thread, "t1", "x", 1,
                         OrchestrationCommandReceiptStatus::Accepted, std::nullopt};
  ASSERT_TRUE(upsert_command_receipt(store.db(), receipt));
  receipt.command_id = c::CommandId::trusted("client:gone");
  ASSERT_TRUE(upsert_command_receipt(store.db(), receipt));
  // Appending writes both the event and its receipt, so this provider receipt is not an orphan.
  add(thread_deleted("t1"), "provider:kept");

  EXPECT_EQ(prune_orphan_provider_receipts(store).value(), 1);
  EXPECT_EQ(receipts("provider:gone"), 0);
  EXPECT_EQ(receipts("client:gone"), 1);
  EXPECT_EQ(receipts("provider:kept"), 1);
  // This mark is what keeps the pruning from running a second time.
  EXPECT_EQ(read_meta(store, kOrphanProviderReceiptsPrunedKey).value(), "1");

  // A new orphan after the mark stays: the second run reports 0 and, under the lock, must not try
  // to write.
  receipt.command_id = c::CommandId::trusted("provider:later");
  ASSERT_TRUE(upsert_command_receipt(store.db(), receipt));
  WriteLock lock(path);
  EXPECT_EQ(prune_orphan_provider_receipts(store).value(), 0);
}

c::EventBody thread_created(const std::string& thread) {
  c::ThreadCreated t;
  t.thread_id = c::ThreadId::trusted(thread);
  t.project_id = c::ProjectId::trusted("p1");
  t.title = "t";
  t.model_selection = c::ModelSelection{c::ProviderInstanceId::trusted("claude"), "m", std::nullopt};
  t.created_at = t.updated_at = "x";
  return t;
}

c::EventBody session_set(const std::string& thread, c::OrchestrationSessionStatus status) {
  c::ThreadSessionSet s;
  s.thread_id = c::ThreadId::trusted(thread);
  // The thread id stands both on the event and inside the session, and the two have to agree.
  s.session.thread_id = s.thread_id;
  s.session.status = status;
  s.session.updated_at = "x";
  return s;
}

// A thread takes part unless its last session status in the log is running or starting. The pass
// then merges tool rows once for the store, and a later start leaves new tool rows alone.
TEST_F(MaintenanceTest, StartUpPassWorksFromTheLogBeforeReplay) {
  using S = c::OrchestrationSessionStatus;
  add(thread_created("idle"), "c1", "idle");
  add(thread_created("busy"), "c2", "busy");
  add(session_set("busy", S::Running), "c3", "busy");
  add(thread_created("settled"), "c4", "settled");
  add(session_set("settled", S::Running), "c5", "settled");
  // The later Ready outweighs the Running before it, so "settled" is listed while "busy" and
  // "starting" are not.
  add(session_set("settled", S::Ready), "c6", "settled");
  add(thread_created("starting"), "c7", "starting");
  add(session_set("starting", S::Starting), "c8", "starting");
  EXPECT_EQ(maintenance_thread_ids(store).value(), (std::vector<std::string>{"idle", "settled"}));

  // Both threads get the same pair of rows with the same call id, so that being in the list is all
  // that sets them apart. The thread name in the command keeps the command ids distinct.
  for (auto thread : {"idle", "busy"}) {
    add(activity(thread, "x1", "tool.started", R"({"toolCallId":"k"})", "A"), std::string("provider:a-") + thread, thread);
    add(activity(thread, "x2", "tool.completed", R"({"toolCallId":"k"})", "B"), std::string("provider:b-") + thread, thread);
  }
  auto report = run_store_maintenance(store, maintenance_thread_ids(store).value());
  EXPECT_TRUE(report.rewrite_ran);
  EXPECT_FALSE(report.rewrite_failed);
  // Both counts of 1 come from the pair in "idle": "settled" has no activity rows and "busy" is
  // not in the list.
  EXPECT_EQ(report.rewritten_rows, 1);
  EXPECT_EQ(report.compacted_rows, 1);
  EXPECT_EQ(report.failures, 0);
  EXPECT_EQ(read_meta(store, kToolRowsStabilizedKey).value(), "1");
  EXPECT_EQ(query_int(store, "SELECT COUNT(*) FROM events WHERE aggregate_id = 'busy' AND event_type = "
                             "'thread.activity-appended'"),
            2)
      << "a running thread is left alone";
  EXPECT_EQ(query_text(store, "SELECT json_extract(payload_json, '$.activity.id') FROM events WHERE aggregate_id = "
                              "'idle' AND event_type = 'thread.activity-appended'"),
            "tool:idle:k");

  // Once stabilized, later starts do not merge again.
  add(activity("idle", "x3", "tool.started", R"({"toolCallId":"j"})", "A"), "c9", "idle");
  // A merge would have renamed even this single row to tool:idle:j, so finding x3 still there
  // shows that none ran.
  auto later = run_store_maintenance(store, {"idle"});
  EXPECT_FALSE(later.rewrite_ran);
  EXPECT_EQ(query_text(store, "SELECT json_extract(payload_json, '$.activity.id') FROM events WHERE sequence = " +
                                  std::to_string(query_int(store, "SELECT MAX(sequence) FROM events"))),
            "x3");
}

// One unreadable row makes the rewrite of t1 fail. The failure has to be reported and logged, and
// the mark must stay unset, or the next start would skip the rewrite.
TEST_F(MaintenanceTest, AFailedRewriteIsRetriedAtTheNextStart) {
  add(activity("t1", "x1", "tool.started", R"({"toolCallId":"k"})", "A"), "c1");
  add(activity("t1", "x2", "tool.completed", R"({"toolCallId":"k"})", "B"), "c2");
  // An activity id that is not text cannot be read: the thread's merge fails before writing.
  exec(store, "INSERT INTO events (sequence, event_id, aggregate_kind, aggregate_id, stream_version, event_type, "
              "occurred_at, actor_kind, payload_json, metadata_json) SELECT 9, 'bad', 'thread', 't1', 9, event_type, "
              "occurred_at, actor_kind, payload_json, metadata_json FROM events WHERE sequence = 1");
  // The 5 is stored as a JSON number, not as text.
  exec(store, "UPDATE events SET payload_json = json_set(payload_json, '$.activity.id', 5) WHERE sequence = 9");
  // Has to exist before the pass runs, to catch the lines it logs.
  support::log::Capture capture;
  auto report = run_store_maintenance(store, {"t1"});
  EXPECT_TRUE(report.rewrite_failed);
  EXPECT_EQ(read_meta(store, kToolRowsStabilizedKey).value(), std::nullopt);
  bool logged = false;
  for (const auto& line : capture.lines()) logged |= line.find("tool row rewrite failed") != std::string::npos;
  EXPECT_TRUE(logged);
}

// Deletes 1001 rows, two full chunks and one row more, so both the chunk limit and the remainder
// are covered. The store starts empty, so the rows get the sequences 1 to 1001 and row i carries
// command c followed by i.
TEST(DeleteRows, ChunksOfAtMostFiveHundred) {
  TempDir dir;
  auto store = open_or_die(dir.file("kavri.sqlite"));
  exec(store, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1001) INSERT INTO events "
              "(event_id, aggregate_kind, aggregate_id, stream_version, event_type, occurred_at, command_id, actor_kind, "
              "payload_json, metadata_json) SELECT 'e' || i, 'thread', 't', i, 'x', 'x', 'c' || i, 'client', '{}', '{}' "
              "FROM n");
  exec(store, "INSERT INTO command_receipts SELECT 'c' || sequence, 'thread', 't', 'x', sequence, 'accepted', NULL FROM "
              "events");
  // One more row of command c7 stays, and with it c7's receipt.
  exec(store, "INSERT INTO events (event_id, aggregate_kind, aggregate_id, stream_version, event_type, occurred_at, "
              "command_id, actor_kind, payload_json, metadata_json) VALUES ('keep', 'thread', 't', 0, 'x', 'x', 'c7', "
              "'client', '{}', '{}')");
  std::vector<std::int64_t> sequences;
  std::vector<std::string> commands;
  for (int i = 1; i <= 1001; ++i) {
    sequences.push_back(i);
    // These ids lack the provider prefix and their receipts are still deleted: the function takes
    // the list as given, so sparing client receipts is up to whoever builds it.
    commands.push_back("c" + std::to_string(i));
  }
  std::vector<int> placeholders;
  sqlite3_trace_v2(
      store.db().handle(), SQLITE_TRACE_STMT,
      [](unsigned, void* ctx, void* stmt, void*) {
        std::string sql = sqlite3_sql(static_cast<sqlite3_stmt*>(stmt));
        // Records how many parameters each event delete binds, one per sequence. Other statements
        // are passed over.
        if (sql.starts_with("DELETE FROM events"))
          static_cast<std::vector<int>*>(ctx)->push_back(sqlite3_bind_parameter_count(static_cast<sqlite3_stmt*>(stmt)));
        return 0;
      },
      &placeholders);
  auto deleted = delete_events_and_receipts(store.db(), sequences, commands);
  // Ends the tracing before the checks below run statements of their own.
  sqlite3_trace_v2(store.db().handle(), 0, nullptr, nullptr);
  ASSERT_TRUE(deleted);
  EXPECT_EQ(*deleted, 1001);
  EXPECT_EQ(placeholders, (std::vector<int>{500, 500, 1}));
  // All other receipts are gone; c7 is still carried by the row 'keep', which was not in the list.
  EXPECT_EQ(query_text(store, "SELECT group_concat(command_id) FROM command_receipts"), "c7");
  EXPECT_EQ(delete_events_and_receipts(store.db(), {}, {}).value(), 0);
  // The result follows the order of the sequences and keeps repeats: 3, 1, 3 give b, a, b, and 9,
  // which has no command, is left out.
  EXPECT_EQ(command_ids_for_sequences({3, 1, 3, 9}, {{1, "a"}, {3, "b"}}), (std::vector<std::string>{"b", "a", "b"}));
}

}  // namespace
}  // namespace kavri::store
