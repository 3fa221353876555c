#include "kavri/store/store/maintenance_bulk.hpp"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <tuple>

#include "kavri/contracts/orchestration/shell.hpp"
#include "kavri/core/projection/apply.hpp"
#include "kavri/core/read_model/read_model.hpp"
#include "kavri/core/shell/shell_lists.hpp"
#include "kavri/core/shell/thread_shell.hpp"
#include "kavri/store/store/generated_log.hpp"
#include "kavri/store/store/maintenance.hpp"
#include "kavri/store/store/reads.hpp"
#include "kavri/store/store/test_support.hpp"

namespace kavri::store {
namespace {

using namespace testing;

// The start-up pass as it ran before it was set-based, thread by thread: the reference result.
MaintenanceReport row_by_row_maintenance(EventStore& store, const std::vector<std::string>& thread_ids) {
  MaintenanceReport report;
  auto stabilized = read_meta(store, kToolRowsStabilizedKey);
  report.rewrite_ran = stabilized && !*stabilized;
  for (const auto& thread : thread_ids) {
    if (report.rewrite_ran) {
      if (auto merged = merge_tool_activities(store, thread)) {
        report.rewritten_rows += *merged;
      } else {
        ++report.failures;
        report.rewrite_failed = true;
      }
    }
    if (auto compacted = compact_thread_events(store, thread))
      report.compacted_rows += *compacted;
    else
      ++report.failures;
  }
  if (report.rewrite_ran && !report.rewrite_failed) {
    report.compacted_rows += report.rewritten_rows;
    EXPECT_TRUE(write_meta(store, kToolRowsStabilizedKey, "1"));
    if (report.rewritten_rows > 0) {
      EXPECT_TRUE(store.db().execute("VACUUM"));
    }
  }
  if (auto pruned = prune_orphan_provider_receipts(store))
    report.pruned_receipts = *pruned;
  else
    ++report.failures;
  return report;
}

// Every stored value of the tables the pass touches, with its storage class.
std::string dump(EventStore& store) {
  std::string out;
  for (std::string sql : {"SELECT * FROM events ORDER BY sequence", "SELECT rowid, * FROM command_receipts ORDER BY rowid",
                          "SELECT * FROM meta ORDER BY key", "SELECT * FROM sqlite_sequence ORDER BY name",
                          "SELECT rowid, * FROM provider_sessions ORDER BY rowid", "PRAGMA user_version",
                          "SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY name"}) {
    auto stmt = store.db().prepare(sql);
    EXPECT_TRUE(stmt) << sql;
    if (!stmt) continue;
    out += sql + "\n";
    while (stmt->step().value_or(false)) {
      for (int i = 0; i < sqlite3_column_count(stmt->handle()); ++i) {
        const unsigned char* text = sqlite3_column_text(stmt->handle(), i);
        out += std::to_string(sqlite3_column_type(stmt->handle(), i)) + ":" +
               (text ? std::string(reinterpret_cast<const char*>(text)) : "") + "|";
      }
      out += "\n";
    }
  }
  return out;
}

// The first line where two dumps differ, or empty when they are equal.
std::string first_difference(const std::string& a, const std::string& b) {
  std::size_t i = 0, line = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i])
    if (a[i++] == '\n') line = i;
  if (i == a.size() && i == b.size()) return {};
  return "want: " + a.substr(line, a.find('\n', line) - line) + "\n got: " + b.substr(line, b.find('\n', line) - line);
}

struct Snapshots {
  std::vector<c::OrchestrationThread> threads;
  std::vector<c::OrchestrationThreadShell> thread_shells;
  c::OrchestrationShellSnapshot live;
  c::OrchestrationShellSnapshot archived;
};

Snapshots replay(EventStore& store) {
  c::OrchestrationReadModel model = core::make_empty_read_model();
  std::int64_t cursor = 0;
  for (;;) {
    auto page = read_events_after(store, cursor, 500);
    EXPECT_TRUE(page) << store_error_display(page.error());
    if (!page || page->empty()) break;
    cursor = static_cast<std::int64_t>(page->back().sequence);
    for (const auto& event : *page) core::apply_event_to_read_model(model, event);
  }
  Snapshots snapshots;
  for (const auto& thread : model.threads) {
    snapshots.threads.push_back(thread);
    snapshots.thread_shells.push_back(core::build_thread_shell(thread));
  }
  snapshots.live = core::build_shell_lists(model, false);
  snapshots.archived = core::build_shell_lists(model, true);
  return snapshots;
}

// Appends one row of stored text to a thread, as an older or a foreign writer could have left it.
void add_row(EventStore& store, const std::string& thread, const std::string& type, const std::string& payload,
             const std::string& command_id) {
  auto stmt = store.db().prepare(
      "INSERT INTO events (event_id, aggregate_kind, aggregate_id, stream_version, event_type, occurred_at, command_id, "
      "actor_kind, payload_json, metadata_json) VALUES ('corner-' || (SELECT COALESCE(MAX(sequence), 0) + 1 FROM events), 'thread', ?1, (SELECT "
      "COALESCE(MAX(stream_version), 0) + 1 FROM events WHERE aggregate_kind = 'thread' AND aggregate_id = ?1), ?2, "
      "'2026-06-01T00:00:00.000Z', ?3, 'provider', ?4, '{}')");
  ASSERT_TRUE(stmt);
  ASSERT_TRUE(stmt->bind(1, thread) && stmt->bind(2, type) && stmt->bind(3, command_id) && stmt->bind(4, payload) &&
              stmt->run());
  auto receipt = store.db().prepare(
      "INSERT OR IGNORE INTO command_receipts (command_id, aggregate_kind, aggregate_id, accepted_at, result_sequence, "
      "status) VALUES (?1, 'thread', ?2, '2026-06-01T00:00:00.000Z', last_insert_rowid(), 'accepted')");
  ASSERT_TRUE(receipt);
  ASSERT_TRUE(receipt->bind(1, command_id) && receipt->bind(2, thread) && receipt->run());
}

std::string activity_row(const std::string& thread, const std::string& id, const std::string& kind,
                         const std::string& payload, const std::string& created_at_member) {
  return R"({"threadId":")" + thread + R"(","activity":{"id":)" + id + R"(,"tone":"tool","kind":")" + kind +
         R"(","summary":"s","payload":)" + payload + R"(,"turnId":null)" + created_at_member + "}}";
}

std::string at(const std::string& time) { return R"(,"createdAt":")" + time + "\""; }

std::string message_row(const std::string& thread, const std::string& id, const std::string& text,
                        const std::string& streaming) {
  return R"({"threadId":")" + thread + R"(","messageId":)" + id + R"(,"role":"assistant","text":")" + text +
         R"(","turnId":null,"streaming":)" + streaming +
         R"(,"createdAt":"2026-06-01T00:00:00.000Z","updatedAt":"2026-06-01T00:00:00.000Z"})";
}

// Rows every reader of the log accepts, shaped to reach the corners of the rewrite and the compaction.
void add_decodable_corners(EventStore& store) {
  const std::string t = "thread-2";
  const std::string tool_key = R"("tool:thread-2:k1")";
  // An activity already holding the id a tool call is rewritten to, older than the call's rows.
  add_row(store, t, "thread.activity-appended", activity_row(t, tool_key, "note", "null", at("2026-06-01T00:00:01Z")),
          "provider:corner-1");
  for (auto [kind, time] : {std::pair{"tool.started", "2026-06-01T00:00:02Z"}, {"tool.started", "2026-06-01T00:00:03Z"}})
    add_row(store, t, "thread.activity-appended",
            activity_row(t, R"("k1-)" + std::string(time) + "\"", kind, R"({"toolCallId":"k1"})", at(time)),
            "provider:corner-2");
  // Not grouped: a number and an empty text as toolCallId.
  add_row(store, t, "thread.activity-appended", activity_row(t, R"("n1")", "tool.updated", R"({"toolCallId":5})", at("2026-06-01T00:00:04Z")),
          "provider:corner-3");
  add_row(store, t, "thread.activity-appended", activity_row(t, R"("n2")", "tool.updated", R"({"toolCallId":""})", at("2026-06-01T00:00:05Z")),
          "client:corner-4");
  // A kind in other letter case still belongs to a tool group (SQL LIKE).
  for (auto time : {"2026-06-01T00:00:06Z", "2026-06-01T00:00:07Z"})
    add_row(store, t, "thread.activity-appended",
            activity_row(t, R"("k4-)" + std::string(time) + "\"", "TOOL.Custom", R"({"toolCallId":"k4"})", at(time)),
            "provider:corner-5");
  // A provider command with rows in two threads keeps its receipt while one row stays.
  add_row(store, t, "thread.message-sent", message_row(t, R"("ms")", "a", "true"), "provider:shared");
  add_row(store, t, "thread.message-sent", message_row(t, R"("ms")", "b", "true"), "provider:shared");
  add_row(store, t, "thread.message-sent", message_row(t, R"("ms")", "ab", "false"), "provider:corner-6");
  add_row(store, "thread-3", "thread.message-sent", message_row("thread-3", R"("mt")", "x", "true"), "provider:shared");
  // Completed with empty text, then streaming again: never completed, every row stays.
  for (auto [text, streaming] : {std::pair{"a", "true"}, {"b", "true"}, {"", "false"}, {"c", "true"}})
    add_row(store, t, "thread.message-sent", message_row(t, R"("mx")", text, streaming), "provider:corner-7");
}

// The corners, and a receipt without a command id, as an older writer could have left one: no pass
// takes it for the receipt of a deleted row.
void add_first_start_corners(EventStore& store) {
  add_decodable_corners(store);
  // For the one-time pruning: a provider receipt no row refers to, and one whose only row goes, under a
  // command id that is a provider's only to SQL's LIKE.
  for (auto [text, streaming, command] : {std::tuple{"a", "true", "PROVIDER:upper-1"}, {"b", "true", "PROVIDER:upper-2"},
                                          {"ab", "false", "provider:upper-3"}})
    add_row(store, "thread-2", "thread.message-sent", message_row("thread-2", R"("mu")", text, streaming), command);
  ASSERT_TRUE(store.db().execute(
      "INSERT INTO command_receipts (command_id, aggregate_kind, aggregate_id, accepted_at, result_sequence, status) "
      "VALUES ('provider:orphan', 'thread', 'thread-2', '2026-06-01T00:00:00.000Z', 1, 'accepted')"));
  ASSERT_TRUE(store.db().execute(
      "INSERT INTO command_receipts (command_id, aggregate_kind, aggregate_id, accepted_at, result_sequence, status) "
      "VALUES (NULL, 'thread', 'thread-2', '2026-06-01T00:00:00.000Z', 1, 'accepted')"));
}

class BulkMaintenanceTest : public ::testing::Test {
 protected:
  // Two stores holding the same log: one for the reference pass, one for the set-based pass.
  void build(const std::function<void(EventStore&)>& extra, std::int64_t events = 4000) {
    for (EventStore* store : {&reference, &bulk}) {
      GeneratedLogOptions options;
      options.events = events;
      options.threads = 6;
      options.payload_scale = 5;
      auto figures = generate_log(*store, options);
      ASSERT_TRUE(figures) << store_error_display(figures.error());
      if (extra) extra(*store);
    }
    ASSERT_EQ(first_difference(dump(reference), dump(bulk)), "");
  }
  std::vector<std::string> threads(EventStore& store) { return maintenance_thread_ids(store).value(); }

  TempDir dir;
  EventStore reference = open_or_die(dir.file("reference.sqlite"));
  EventStore bulk = open_or_die(dir.file("bulk.sqlite"));
};

void expect_same_report(const MaintenanceReport& a, const MaintenanceReport& b) {
  EXPECT_EQ(a.rewrite_ran, b.rewrite_ran);
  EXPECT_EQ(a.rewrite_failed, b.rewrite_failed);
  EXPECT_EQ(a.rewritten_rows, b.rewritten_rows);
  EXPECT_EQ(a.compacted_rows, b.compacted_rows);
  EXPECT_EQ(a.pruned_receipts, b.pruned_receipts);
  EXPECT_EQ(a.failures, b.failures);
}

TEST_F(BulkMaintenanceTest, FirstStartLeavesWhatTheRowByRowPassLeaves) {
  build(add_first_start_corners);
  const auto ids = threads(reference);
  ASSERT_EQ(ids, threads(bulk));
  ASSERT_EQ(ids.size(), 5u);  // the generator leaves the first thread running

  {  // the set-based pass takes this log itself, rather than handing it to the per-thread operations
    TempDir other;
    EventStore third = open_or_die(other.file("third.sqlite"));
    GeneratedLogOptions options;
    options.events = 4000;
    options.threads = 6;
    options.payload_scale = 5;
    ASSERT_TRUE(generate_log(third, options));
    add_decodable_corners(third);
    EXPECT_TRUE(run_bulk_maintenance(third, ids, true));
  }
  auto expected = row_by_row_maintenance(reference, ids);
  auto report = run_store_maintenance(bulk, ids);
  expect_same_report(expected, report);
  EXPECT_GE(report.pruned_receipts, 2);
  EXPECT_GT(report.rewritten_rows, 100);
  EXPECT_GT(report.compacted_rows, 1000);
  EXPECT_EQ(first_difference(dump(reference), dump(bulk)), "");

  Snapshots want = replay(reference), got = replay(bulk);
  EXPECT_EQ(want.threads, got.threads);
  EXPECT_EQ(want.thread_shells, got.thread_shells);
  EXPECT_EQ(want.live, got.live);
  EXPECT_EQ(want.archived, got.archived);
  EXPECT_FALSE(got.threads.empty());
}

// The store a first start rebuilds is a well-formed, compact file in the store's own page size, whatever
// pages the pass builds it in.
TEST_F(BulkMaintenanceTest, ARebuiltStoreKeepsItsPageSizeAndIsCompact) {
  build(add_first_start_corners);
  auto pragma = [](EventStore& store, const std::string& name) {
    auto stmt = store.db().prepare("PRAGMA " + name);
    EXPECT_TRUE(stmt && stmt->step().value_or(false)) << name;
    return stmt ? std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt->handle(), 0))) : std::string();
  };
  const std::string page_size = pragma(bulk, "page_size");
  auto counts = run_bulk_maintenance(bulk, threads(bulk), true);
  ASSERT_TRUE(counts);
  EXPECT_TRUE(counts->fresh_file);
  EXPECT_EQ(pragma(bulk, "page_size"), page_size);
  EXPECT_EQ(pragma(bulk, "freelist_count"), "0");
  EXPECT_EQ(pragma(bulk, "integrity_check"), "ok");
}

TEST_F(BulkMaintenanceTest, LaterStartsCompactOnlyWhatIsNew) {
  build(nullptr, 1500);
  expect_same_report(row_by_row_maintenance(reference, threads(reference)), run_store_maintenance(bulk, threads(bulk)));
  // Rows written since, left uncompacted (a crash before the settled-turn compaction): a small share,
  // so the rows are deleted in place.
  for (EventStore* store : {&reference, &bulk}) add_decodable_corners(*store);
  auto expected = row_by_row_maintenance(reference, threads(reference));
  auto report = run_store_maintenance(bulk, threads(bulk));
  expect_same_report(expected, report);
  EXPECT_FALSE(report.rewrite_ran);
  EXPECT_EQ(report.compacted_rows, 1);  // the middle row of the completed message "ms"
  EXPECT_EQ(first_difference(dump(reference), dump(bulk)), "");
  EXPECT_EQ(replay(reference).threads, replay(bulk).threads);
}

std::int64_t created_sequence(EventStore& store, const std::string& thread) {
  auto stmt = store.db().prepare(
      "SELECT MIN(sequence) FROM events WHERE aggregate_id = ?1 AND event_type = 'thread.created'");
  EXPECT_TRUE(stmt && stmt->bind(1, thread) && stmt->step().value_or(false));
  return stmt ? stmt->column_int64(0).value_or(-1) : -1;
}

// A first start finds the threads of a large log thread by thread along their index: each thread once,
// in creation order, as the one statement over the whole log names them; a thread created again later
// counts from its first creation, one whose rows begin before its creation row from that row, and one
// without a creation row is left out.
TEST_F(BulkMaintenanceTest, AFullScopeNamesEachThreadOnceInCreationOrder) {
  build([](EventStore& store) {
    add_row(store, "thread-2", "thread.created", "{}", "client:created-again");
    add_row(store, "a-thread", "thread.message-sent", message_row("a-thread", R"("m0")", "early", "false"), "client:early");
    add_row(store, "a-thread", "thread.created", "{}", "client:created-late");
    add_row(store, "thread-never-created", "thread.message-sent",
            message_row("thread-never-created", R"("m1")", "x", "false"), "client:uncreated");
  });
  auto scope = maintenance_scope(bulk).value();
  EXPECT_FALSE(scope.incremental);
  EXPECT_EQ(scope.thread_ids, threads(bulk));
  EXPECT_EQ(scope.thread_ids.size(), 6u);
  EXPECT_EQ(scope.thread_ids.back(), "a-thread");
  EXPECT_EQ(scope.revisit, std::vector<std::int64_t>{created_sequence(bulk, "thread-1")});  // running
  ASSERT_EQ(scope.created.size(), scope.thread_ids.size());
  for (std::size_t i = 0; i < scope.thread_ids.size(); ++i)
    EXPECT_EQ(scope.created[i], created_sequence(bulk, scope.thread_ids[i])) << scope.thread_ids[i];
}

// A start after the first visits only the threads with rows since the last pass, and those the last pass
// left to revisit, and leaves every table as a full pass over the same log does (the mark included).
TEST_F(BulkMaintenanceTest, LaterPassesVisitOnlyNewWorkAndMatchAFullPass) {
  const std::string settled = R"({"threadId":"thread-1","session":{"threadId":"thread-1","status":"ready",)"
                              R"("providerName":"codex","runtimeMode":"full-access","activeTurnId":null,)"
                              R"("lastError":null,"updatedAt":"2026-06-01T00:00:00.000Z"}})";
  struct Case {
    const char* name;
    std::function<void(EventStore&)> change;
    std::vector<std::string> visited;  // the threads the later pass works on
    bool compacts;
  };
  const std::vector<Case> cases = {
      {"nothing new", [](EventStore&) {}, {}, false},
      {"rows written since", add_decodable_corners, {"thread-2", "thread-3"}, true},
      // Left alone while it ran, with every streamed row; its settling row brings it back in whole.
      {"the running thread settled",
       [&](EventStore& store) { add_row(store, "thread-1", "thread.session-set", settled, "provider:settle"); },
       {"thread-1"}, true},
      // Named by the mark itself (as after a failed compaction), with no row after the mark.
      {"a thread the mark names to revisit",
       [](EventStore& store) {
         add_decodable_corners(store);
         auto head = read_head_sequence(store).value();
         ASSERT_TRUE(write_meta(store, kMaintenanceMarkKey,
                                R"({"sequence":)" + std::to_string(head) + R"(,"revisit":[)" +
                                    std::to_string(created_sequence(store, "thread-1")) + "," +
                                    std::to_string(created_sequence(store, "thread-2")) + "]}"));
       },
       {"thread-2"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir case_dir;
    EventStore full = open_or_die(case_dir.file("full.sqlite"));
    EventStore later = open_or_die(case_dir.file("later.sqlite"));
    for (EventStore* store : {&full, &later}) {
      GeneratedLogOptions options;
      options.events = 1500;
      options.threads = 6;
      options.payload_scale = 5;
      ASSERT_TRUE(generate_log(*store, options));
      auto first = maintenance_scope(*store).value();
      EXPECT_FALSE(first.incremental);
      EXPECT_EQ(first.thread_ids.size(), 5u);
      EXPECT_EQ(first.revisit, std::vector<std::int64_t>{created_sequence(*store, "thread-1")});  // running
      run_store_maintenance(*store, first);
      c.change(*store);
    }
    // The reference forgets the mark, so that its pass is a full one.
    exec(full, "DELETE FROM meta WHERE key = 'maintenance_mark'");
    auto full_scope = maintenance_scope(full).value();
    ASSERT_FALSE(full_scope.incremental);
    auto scope = maintenance_scope(later).value();
    ASSERT_TRUE(scope.incremental);
    EXPECT_EQ(scope.thread_ids, c.visited);
    EXPECT_EQ(scope.through_sequence, full_scope.through_sequence);
    auto expected = run_store_maintenance(full, full_scope);
    auto report = run_store_maintenance(later, scope);
    expect_same_report(expected, report);
    EXPECT_EQ(report.compacted_rows > 0, c.compacts);
    EXPECT_EQ(first_difference(dump(full), dump(later)), "");
    EXPECT_EQ(replay(full).threads, replay(later).threads);
  }
}

// A mark the pass cannot rely on gives a full pass.
TEST_F(BulkMaintenanceTest, AnUnusableMarkGivesAFullPass) {
  build(nullptr, 600);
  run_store_maintenance(bulk, maintenance_scope(bulk).value());
  const std::int64_t head = read_head_sequence(bulk).value();
  ASSERT_TRUE(maintenance_scope(bulk).value().incremental);
  for (const std::string& mark : std::vector<std::string>{"{}", "not json", R"({"sequence":"12"})",
                                                          R"({"sequence":)" + std::to_string(head + 1) + "}"}) {
    SCOPED_TRACE(mark);
    ASSERT_TRUE(write_meta(bulk, kMaintenanceMarkKey, mark));
    auto scope = maintenance_scope(bulk).value();
    EXPECT_FALSE(scope.incremental);
    EXPECT_EQ(scope.thread_ids, threads(bulk));
  }
  // While the tool-row rewrite is still due, every thread is visited whatever the mark says.
  ASSERT_TRUE(write_meta(bulk, kMaintenanceMarkKey, R"({"sequence":)" + std::to_string(head) + "}"));
  exec(bulk, "DELETE FROM meta WHERE key = 'tool_rows_stabilized'");
  EXPECT_FALSE(maintenance_scope(bulk).value().incremental);
}

// Rows the readers refuse or read differently take the per-thread path, with the same outcome.
TEST_F(BulkMaintenanceTest, CornerValuesGiveTheSameTables) {
  struct Case {
    const char* name;
    std::string type;
    std::string payload;
    bool refused = false;  // the set-based pass leaves such a log to the per-thread operations
  };
  const std::string t = "thread-4";
  const std::vector<Case> cases = {
      {"tool row without creation times", "thread.activity-appended",
       activity_row(t, R"("z1")", "tool.updated", R"({"toolCallId":"z"})", "")},
      {"single completed row without creation time", "thread.activity-appended",
       activity_row(t, R"("y1")", "tool.completed", R"({"toolCallId":"y"})", "")},
      {"streaming given as the number 1", "thread.message-sent", message_row(t, R"("m1")", "a", "1")},
      {"streaming given as 1.0", "thread.message-sent", message_row(t, R"("m1")", "b", "1.0")},
      {"text that is a number", "thread.message-sent",
       R"({"threadId":"thread-4","messageId":"m1","text":0,"streaming":false})"},
      {"an escaped activity id", "thread.activity-appended",
       activity_row(t, R"("z\u0031")", "tool.completed", R"({"toolCallId":"z"})", at("2026-06-01T00:00:09Z")), true},
      {"a numeric activity id", "thread.activity-appended",
       activity_row(t, "7", "tool.completed", R"({"toolCallId":"x"})", at("2026-06-01T00:00:09Z")), true},
      {"an escaped tool kind", "thread.activity-appended",
       activity_row(t, R"("v1")", R"(\u0074ool.started)", R"({"toolCallId":"v"})", at("2026-06-01T00:00:08Z")), true},
      {"an object as toolCallId", "thread.activity-appended",
       activity_row(t, R"("u1")", "tool.started", R"({"toolCallId":{"a":1}})", R"(,"createdAt":13)"), true},
      {"malformed payload", "thread.activity-appended", R"({"threadId":"thread-4","activity":{)", true},
      {"a numeric creation time", "thread.activity-appended",
       activity_row(t, R"("w1")", "tool.completed", R"({"toolCallId":"w"})", R"(,"createdAt":12)"), true},
  };
  for (std::size_t n = 1; n <= cases.size(); ++n) {
    SCOPED_TRACE(cases[n - 1].name);
    TempDir case_dir;
    EventStore a = open_or_die(case_dir.file("a.sqlite"));
    EventStore b = open_or_die(case_dir.file("b.sqlite"));
    EventStore probe = open_or_die(case_dir.file("probe.sqlite"));
    for (EventStore* store : {&a, &b, &probe}) {
      GeneratedLogOptions options;
      options.events = 600;
      options.threads = 5;
      options.payload_scale = 5;
      ASSERT_TRUE(generate_log(*store, options));
      // Each case after the accepted ones before it, so that every value sits among accepted corners.
      for (std::size_t i = 0; i < n; ++i)
        if (!cases[i].refused || i == n - 1)
          add_row(*store, t, cases[i].type, cases[i].payload, "provider:case-" + std::to_string(i));
      add_row(*store, t, "thread.activity-appended",
              activity_row(t, R"("z2")", "tool.completed", R"({"toolCallId":"z"})", at("2026-06-01T00:00:10Z")),
              "provider:after");
    }
    auto expected = row_by_row_maintenance(a, threads(a));
    // Whether the set-based pass takes the log itself or leaves it to the per-thread operations.
    EXPECT_EQ(run_bulk_maintenance(probe, threads(probe), true).has_value(), !cases[n - 1].refused);
    auto report = run_store_maintenance(b, threads(b));
    expect_same_report(expected, report);
    EXPECT_EQ(first_difference(dump(a), dump(b)), "");
  }
}

TEST_F(BulkMaintenanceTest, RefusesALogThePerThreadReadersWouldRefuse) {
  build([](EventStore& store) {
    add_row(store, "thread-2", "thread.activity-appended",
            activity_row("thread-2", "7", "tool.completed", R"({"toolCallId":"x"})", at("2026-06-01T00:00:09Z")),
            "provider:numeric");
  });
  const std::string before = dump(bulk);
  EXPECT_FALSE(run_bulk_maintenance(bulk, threads(bulk), true));
  EXPECT_EQ(first_difference(before, dump(bulk)), "");
}

// The pass is killed with SIGKILL at each of its statements in turn, and once more while the statement
// runs; the next start must end where an uninterrupted start ends.
class MaintenanceKillTest : public ::testing::Test {
 protected:
  static constexpr std::int64_t kEvents = 1500;

  static void generate(EventStore& store) {
    GeneratedLogOptions options;
    options.events = kEvents;
    options.threads = 5;
    options.payload_scale = 20;
    ASSERT_TRUE(generate_log(store, options));
  }

  // The start as the server runs it: the maintenance pass, then the replay.
  static Snapshots start(EventStore& store) {
    auto scope = maintenance_scope(store);
    EXPECT_TRUE(scope);
    if (scope) run_store_maintenance(store, *scope);
    return replay(store);
  }

  // The statements the pass runs itself (not the rows it feeds to prepared inserts), reported to the
  // parent one by one; the child waits for a byte before each runs.
  struct Channel {
    int report = -1, resume = -1;
  };
  static int on_statement(unsigned, void* context, void* statement, void*) {
    const auto* channel = static_cast<const Channel*>(context);
    const char* sql = sqlite3_sql(static_cast<sqlite3_stmt*>(statement));
    std::string_view text = sql ? sql : "";
    if (text.starts_with("INSERT OR IGNORE INTO temp.") || text.starts_with("INSERT INTO temp.")) return 0;
    // 'w' for a statement that writes: those are also killed while they run. A DETACH ends the building of
    // a fresh file, so a kill shortly into it lands while the file is flushed and renamed.
    const bool writes = text.starts_with("DELETE") || text.starts_with("INSERT") || text.starts_with("UPDATE") ||
                        text.starts_with("CREATE") || text.starts_with("DROP") || text.starts_with("COMMIT") ||
                        text.starts_with("VACUUM") || text.starts_with("DETACH") ||
                        text.find("wal_checkpoint") != std::string_view::npos;
    char go = 0;
    if (write(channel->report, writes ? "w" : "s", 1) != 1 || read(channel->resume, &go, 1) != 1) _exit(5);
    return 0;
  }

  // Every connection the child opens is traced, the pass's own connections to a fresh file and to the
  // store reopened after a rename included.
  static Channel& child_channel() {
    static Channel channel;
    return channel;
  }
  static int trace_connection(sqlite3* db, const char**, const sqlite3_api_routines*) {
    sqlite3_trace_v2(db, SQLITE_TRACE_STMT, &MaintenanceKillTest::on_statement, &child_channel());
    return SQLITE_OK;
  }

  [[noreturn]] static void maintain_in_child(const std::string& path, Channel channel) {
    child_channel() = channel;
    auto store = open_store(path);
    if (!store) _exit(2);
    trace_connection(store->db().handle(), nullptr, nullptr);
    sqlite3_auto_extension(reinterpret_cast<void (*)()>(&MaintenanceKillTest::trace_connection));
    auto scope = maintenance_scope(*store);
    if (!scope) _exit(3);
    run_store_maintenance(*store, *scope);
    _exit(0);
  }

  enum class Outcome { Ended, Passed, Killed };
  // Runs the pass in a child and kills it at statement `kill_at`, before it runs or `delay_us` into a
  // statement that writes (Passed: the statement does not write, so it runs to its end).
  static Outcome kill_during_pass(const std::string& path, int kill_at, int delay_us) {
    int report[2], resume[2];
    if (pipe(report) != 0 || pipe(resume) != 0) return Outcome::Ended;
    pid_t child = fork();
    if (child == 0) {
      close(report[0]);
      close(resume[1]);
      maintain_in_child(path, Channel{report[1], resume[0]});
    }
    close(report[1]);
    close(resume[0]);
    Outcome outcome = Outcome::Ended;
    char kind = 0;
    for (int n = 0; read(report[0], &kind, 1) == 1; ++n) {
      if (n == kill_at && delay_us == 0) {
        kill(child, SIGKILL);
        outcome = Outcome::Killed;
        break;
      }
      if (n == kill_at && kind != 'w') {
        kill(child, SIGKILL);
        outcome = Outcome::Passed;
        break;
      }
      if (write(resume[1], "g", 1) != 1) break;
      if (n == kill_at) {
        usleep(static_cast<useconds_t>(delay_us));
        kill(child, SIGKILL);
        outcome = Outcome::Killed;
        break;
      }
    }
    close(report[0]);
    close(resume[1]);
    int status = 0;
    waitpid(child, &status, 0);
    if (outcome == Outcome::Killed && !WIFSIGNALED(status)) return Outcome::Ended;
    return outcome;
  }
};

TEST_F(MaintenanceKillTest, ASigkillDuringThePassLosesNothing) {
  TempDir dir;
  const std::string pristine = dir.file("pristine.sqlite");
  {
    EventStore log = open_or_die(pristine);
    generate(log);
    exec(log, "PRAGMA wal_checkpoint(TRUNCATE)");
  }
  Snapshots want;
  std::string want_dump;
  {
    std::filesystem::copy_file(pristine, dir.file("reference.sqlite"));
    EventStore reference = open_or_die(dir.file("reference.sqlite"));
    want = start(reference);
    want_dump = dump(reference);
  }
  ASSERT_FALSE(want.threads.empty());
  int kills = 0;
  for (int point = 0;; ++point) {
    bool reached = false;
    for (int delay_us : {0, 3000}) {
      SCOPED_TRACE("statement " + std::to_string(point) + ", " + std::to_string(delay_us) + " us into it");
      TempDir run_dir;
      const std::string path = run_dir.file("kavri.sqlite");
      std::filesystem::copy_file(pristine, path);
      const Outcome outcome = kill_during_pass(path, point, delay_us);
      if (outcome == Outcome::Ended) continue;
      reached = true;
      if (outcome == Outcome::Passed) continue;
      ++kills;
      EventStore store = open_or_die(path);
      Snapshots got = start(store);
      EXPECT_EQ(first_difference(want_dump, dump(store)), "");
      EXPECT_FALSE(std::filesystem::exists(path + "-rebuild"));
      EXPECT_FALSE(std::filesystem::exists(path + "-rebuild-scratch"));
      EXPECT_FALSE(std::filesystem::exists(path + "-rebuild-receipts"));
      EXPECT_EQ(want.threads, got.threads);
      EXPECT_EQ(want.live, got.live);
      EXPECT_EQ(want.archived, got.archived);
    }
    if (!reached) break;
  }
  EXPECT_GE(kills, 20);  // the pass reaches its bulk statements, the commit and the vacuum
}

}  // namespace
}  // namespace kavri::store
