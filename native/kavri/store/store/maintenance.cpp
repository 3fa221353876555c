#include "kavri/store/store/maintenance.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <unordered_set>
#include <utility>

#include "kavri/core/ids/tool_key.hpp"
#include "kavri/store/store/log_stretches.hpp"
#include "kavri/store/store/maintenance_bulk.hpp"
#include "kavri/store/store/reads.hpp"
#include "kavri/store/store/rows.hpp"
#include "kavri/support/log.hpp"

namespace kavri::store {

namespace {

constexpr std::string_view kRuntimeTarget = "kavri_server::runtime";

bool is_provider_command(const std::optional<std::string>& command_id) {
  return command_id && command_id->starts_with(kProviderCommandPrefix);
}

template <class T>
StoreResult<T> lift(sqlite::SqlResult<T> r) {
  if (!r) return std::unexpected(StoreError(r.error()));
  return std::move(*r);
}

struct ToolRow {
  std::int64_t sequence;
  std::optional<std::string> activity_id;
  std::string kind;
  std::optional<std::string> created_at;
};

struct ToolGroup {
  std::string tool_call_id;
  std::vector<ToolRow> rows;
};

StoreResult<std::int64_t> delete_in_transaction(EventStore& store, const std::vector<std::int64_t>& sequences,
                                                const std::map<std::int64_t, std::string>& candidates) {
  auto receipts = command_ids_for_sequences(sequences, candidates);
  return sqlite::with_immediate_transaction(store.db(), [&]() -> StoreResult<std::int64_t> {
    return delete_events_and_receipts(store.db(), sequences, receipts);
  });
}

}  // namespace

StoreResult<std::int64_t> merge_tool_activities(EventStore& store, std::string_view thread_id) {
  auto& db = store.db();
  auto stmt = db.prepare(
      "SELECT sequence, json_extract(payload_json, '$.activity.id'), json_extract(payload_json, '$.activity.kind'), "
      "CASE WHEN json_type(payload_json, '$.activity.payload.toolCallId') = 'text' THEN json_extract(payload_json, "
      "'$.activity.payload.toolCallId') END, json_extract(payload_json, '$.activity.createdAt'), command_id FROM events "
      "WHERE aggregate_kind = 'thread' AND aggregate_id = ?1 AND event_type = 'thread.activity-appended' AND "
      "json_extract(payload_json, '$.activity.kind') LIKE 'tool.%' ORDER BY sequence ASC");
  if (!stmt) return std::unexpected(StoreError(stmt.error()));
  if (auto r = stmt->bind(1, thread_id); !r) return std::unexpected(StoreError(r.error()));

  std::vector<ToolGroup> groups;
  std::map<std::string, std::size_t, std::less<>> group_index;
  std::map<std::int64_t, std::string> candidates;
  for (;;) {
    auto row = lift(stmt->step());
    if (!row) return std::unexpected(row.error());
    if (!*row) break;
    auto sequence = lift(stmt->column_int64(0));
    if (!sequence) return std::unexpected(sequence.error());
    auto activity_id = lift(stmt->column_optional_string(1));
    if (!activity_id) return std::unexpected(activity_id.error());
    auto kind = lift(stmt->column_string(2));
    if (!kind) return std::unexpected(kind.error());
    auto tool_call_id = lift(stmt->column_optional_string(3));
    if (!tool_call_id) return std::unexpected(tool_call_id.error());
    auto created_at = lift(stmt->column_optional_string(4));
    if (!created_at) return std::unexpected(created_at.error());
    auto command_id = lift(stmt->column_optional_string(5));
    if (!command_id) return std::unexpected(command_id.error());
    if (!*tool_call_id || (*tool_call_id)->empty()) continue;
    if (is_provider_command(*command_id)) candidates.emplace(*sequence, **command_id);
    auto [it, fresh] = group_index.try_emplace(**tool_call_id, groups.size());
    if (fresh) groups.push_back({**tool_call_id, {}});
    groups[it->second].rows.push_back({*sequence, std::move(*activity_id), std::move(*kind), std::move(*created_at)});
  }
  stmt = sqlite::Statement();  // the read is done before anything is written

  struct Rewrite {
    std::int64_t sequence;
    std::string activity_id;
    std::string created_at;
  };
  std::vector<std::int64_t> to_delete;
  std::vector<Rewrite> rewrites;
  for (const auto& group : groups) {
    const ToolRow& survivor = group.rows.back();
    for (std::size_t i = 0; i + 1 < group.rows.size(); ++i) to_delete.push_back(group.rows[i].sequence);
    std::string new_id = core::format_tool_key(thread_id, group.tool_call_id);
    std::optional<std::string> chosen;
    if (survivor.kind == "tool.started") {
      chosen = survivor.created_at;
    } else {
      const ToolRow* first = &survivor;
      for (const auto& row : group.rows)
        if (row.kind != "tool.started") {
          first = &row;
          break;
        }
      chosen = first->created_at ? first->created_at : survivor.created_at;
    }
    if (!chosen) continue;
    if (survivor.activity_id == new_id && survivor.created_at == chosen) continue;
    rewrites.push_back({survivor.sequence, std::move(new_id), std::move(*chosen)});
  }
  if (to_delete.empty() && rewrites.empty()) return 0;

  auto receipts = command_ids_for_sequences(to_delete, candidates);
  return sqlite::with_immediate_transaction(db, [&]() -> StoreResult<std::int64_t> {
    for (const auto& rewrite : rewrites) {
      auto update = db.prepare_cached(
          "UPDATE events SET payload_json = json_set(payload_json, '$.activity.id', ?1, '$.activity.createdAt', ?2) "
          "WHERE sequence = ?3");
      if (!update) return std::unexpected(StoreError(update.error()));
      sqlite::SqlResult<void> status = update->bind(1, rewrite.activity_id);
      if (status) status = update->bind(2, rewrite.created_at);
      if (status) status = update->bind(3, rewrite.sequence);
      if (status) status = update->run();
      if (!status) return std::unexpected(StoreError(status.error()));
    }
    return delete_events_and_receipts(db, to_delete, receipts);
  });
}

StoreResult<std::int64_t> compact_thread_events(EventStore& store, std::string_view thread_id) {
  auto& db = store.db();
  std::vector<std::int64_t> to_delete;
  std::map<std::int64_t, std::string> candidates;
  {
    auto stmt = db.prepare_cached(
        "SELECT sequence, json_extract(payload_json, '$.activity.id'), command_id FROM events WHERE aggregate_kind = "
        "'thread' AND aggregate_id = ?1 AND event_type = 'thread.activity-appended' ORDER BY sequence DESC");
    if (!stmt) return std::unexpected(StoreError(stmt.error()));
    if (auto r = stmt->bind(1, thread_id); !r) return std::unexpected(StoreError(r.error()));
    std::map<std::string, bool, std::less<>> seen;
    for (;;) {
      auto row = lift(stmt->step());
      if (!row) return std::unexpected(row.error());
      if (!*row) break;
      auto sequence = lift(stmt->column_int64(0));
      if (!sequence) return std::unexpected(sequence.error());
      auto activity_id = lift(stmt->column_optional_string(1));
      if (!activity_id) return std::unexpected(activity_id.error());
      auto command_id = lift(stmt->column_optional_string(2));
      if (!command_id) return std::unexpected(command_id.error());
      if (!*activity_id) continue;
      if (seen.emplace(**activity_id, true).second) continue;
      to_delete.push_back(*sequence);
      if (is_provider_command(*command_id)) candidates.emplace(*sequence, **command_id);
    }
  }
  {
    auto stmt = db.prepare_cached(
        "SELECT sequence, json_extract(payload_json, '$.messageId'), json_extract(payload_json, '$.streaming'), "
        "length(json_extract(payload_json, '$.text')), command_id FROM events WHERE aggregate_kind = 'thread' AND "
        "aggregate_id = ?1 AND event_type = 'thread.message-sent' ORDER BY sequence ASC");
    if (!stmt) return std::unexpected(StoreError(stmt.error()));
    if (auto r = stmt->bind(1, thread_id); !r) return std::unexpected(StoreError(r.error()));
    struct Run {
      std::int64_t first_sequence;
      bool completed = false;
      std::vector<std::int64_t> collected;
    };
    std::vector<Run> runs;
    std::map<std::string, std::size_t, std::less<>> run_index;
    for (;;) {
      auto row = lift(stmt->step());
      if (!row) return std::unexpected(row.error());
      if (!*row) break;
      auto sequence = lift(stmt->column_int64(0));
      if (!sequence) return std::unexpected(sequence.error());
      auto message_id = lift(stmt->column_optional_string(1));
      if (!message_id) return std::unexpected(message_id.error());
      auto streaming = stmt->column_int64(2);  // JSON true reads as 1; anything else is not true
      bool is_streaming = streaming && *streaming == 1;
      std::optional<std::int64_t> text_length;
      if (!stmt->column_is_null(3)) {
        auto length = lift(stmt->column_int64(3));
        if (!length) return std::unexpected(length.error());
        text_length = *length;
      }
      auto command_id = lift(stmt->column_optional_string(4));
      if (!command_id) return std::unexpected(command_id.error());
      if (!*message_id) continue;
      if (is_provider_command(*command_id)) candidates.emplace(*sequence, **command_id);
      auto [it, fresh] = run_index.try_emplace(**message_id, runs.size());
      if (fresh) runs.push_back({*sequence, false, {}});
      Run& run = runs[it->second];
      if (run.completed) continue;
      if (is_streaming) {
        if (*sequence != run.first_sequence) run.collected.push_back(*sequence);
      } else if (text_length && *text_length > 0) {
        run.completed = true;
      }
    }
    for (const auto& run : runs)
      if (run.completed) to_delete.insert(to_delete.end(), run.collected.begin(), run.collected.end());
  }
  if (to_delete.empty()) return 0;
  return delete_in_transaction(store, to_delete, candidates);
}

StoreResult<std::int64_t> prune_orphan_provider_receipts(EventStore& store) {
  auto flag = read_meta(store, kOrphanProviderReceiptsPrunedKey);
  if (!flag) return std::unexpected(flag.error());
  if (*flag) return 0;
  auto& db = store.db();
  return sqlite::with_immediate_transaction(db, [&]() -> StoreResult<std::int64_t> {
    auto del = db.prepare(
        "DELETE FROM command_receipts WHERE command_id LIKE ?1 AND NOT EXISTS (SELECT 1 FROM events e WHERE "
        "e.command_id = command_receipts.command_id)");
    if (!del) return std::unexpected(StoreError(del.error()));
    if (auto r = del->bind(1, std::string(kProviderCommandPrefix) + "%"); !r) return std::unexpected(StoreError(r.error()));
    if (auto r = del->run(); !r) return std::unexpected(StoreError(r.error()));
    std::int64_t pruned = db.changes();
    auto mark = db.prepare("INSERT INTO meta (key, value) VALUES (?1, '1') ON CONFLICT (key) DO NOTHING");
    if (!mark) return std::unexpected(StoreError(mark.error()));
    if (auto r = mark->bind(1, kOrphanProviderReceiptsPrunedKey); !r) return std::unexpected(StoreError(r.error()));
    if (auto r = mark->run(); !r) return std::unexpected(StoreError(r.error()));
    return pruned;
  });
}

namespace {

// Whether a thread's last recorded session is still starting or running; shared by both scopes, so that
// they choose alike.
#define KAVRI_THREAD_RUNNING(id)                                                                                \
  "COALESCE((SELECT json_extract(s.payload_json, '$.session.status') FROM events s WHERE s.aggregate_kind = " \
  "'thread' AND s.aggregate_id = " id " AND s.event_type = 'thread.session-set' ORDER BY s.sequence DESC "      \
  "LIMIT 1), '') IN ('starting', 'running')"

// Every created thread, in creation order: one read of the log.
constexpr std::string_view kAllThreads =
    "SELECT c.aggregate_id, " KAVRI_THREAD_RUNNING("c.aggregate_id") ", c.sequence FROM events c WHERE c.aggregate_kind = "
    "'thread' AND c.event_type = 'thread.created' ORDER BY c.sequence ASC";

// The created threads among those with rows after ?1 and those the mark ?2 names by their creation row,
// in creation order; each looked up through the index of its own rows.
constexpr std::string_view kThreadsSinceMark =
    "WITH candidates(id) AS (SELECT aggregate_id FROM events WHERE sequence > ?1 AND aggregate_kind = 'thread' "
    "UNION SELECT aggregate_id FROM events WHERE sequence IN (SELECT value FROM json_each(?2, '$.revisit') WHERE "
    "type = 'integer') AND aggregate_kind = 'thread'), chosen(id, created, running) AS "
    "(SELECT k.id, (SELECT c.sequence FROM events c WHERE c.aggregate_kind = 'thread' AND c.aggregate_id = k.id AND "
    "c.event_type = 'thread.created' ORDER BY c.sequence ASC LIMIT 1), " KAVRI_THREAD_RUNNING("k.id")
    " FROM candidates k) SELECT id, running, created FROM chosen WHERE created IS NOT NULL ORDER BY created ASC";

// The same, of the threads created in the stretch of sequences ?1..?2, read in table order (the unary plus
// keeps SQLite from walking the index of every thread row for each stretch).
constexpr std::string_view kThreadsInStretch =
    "SELECT c.aggregate_id, " KAVRI_THREAD_RUNNING("c.aggregate_id") ", c.sequence FROM events c WHERE +c.aggregate_kind = "
    "'thread' AND c.event_type = 'thread.created' AND c.sequence BETWEEN ?1 AND ?2 ORDER BY c.sequence ASC";

// The first thread id after ?1 (or the first of all without it), along the index of the thread rows.
constexpr std::string_view kFirstThreadId =
    "SELECT aggregate_id FROM events WHERE aggregate_kind = 'thread' ORDER BY aggregate_kind, aggregate_id LIMIT 1";
constexpr std::string_view kNextThreadId =
    "SELECT aggregate_id FROM events WHERE aggregate_kind = 'thread' AND aggregate_id > ?1 ORDER BY aggregate_kind, "
    "aggregate_id LIMIT 1";
// The first creation row of the thread ?1, found along the thread's rows in sequence order (it is
// nearly always the first), and whether the thread is running.
constexpr std::string_view kThreadCreation =
    "SELECT c.sequence, " KAVRI_THREAD_RUNNING("c.aggregate_id") " FROM events c WHERE c.aggregate_kind = 'thread' AND "
    "c.aggregate_id = ?1 AND c.event_type = 'thread.created' ORDER BY c.sequence ASC LIMIT 1";

#undef KAVRI_THREAD_RUNNING

// One created thread the scope statements give, in creation order: each once, to work on or, while
// running, to revisit.
void add_thread(MaintenanceScope& scope, std::unordered_set<std::string>& seen, std::string id, bool running,
                std::int64_t created) {
  // A thread created twice under one id is still one thread.
  if (!seen.insert(id).second) return;
  if (running) {
    scope.revisit.push_back(created);
  } else {
    scope.thread_ids.push_back(std::move(id));
    scope.created.push_back(created);
  }
}

// Every created thread of a large log, read in stretches on a few connections at once: the search for
// the creation rows reads the whole table. False when it could not be read so; the one statement then
// says why.
constexpr std::int64_t kScopeStretchRows = 1024;
constexpr std::size_t kMaxScopeStretches = 16;
constexpr unsigned kMaxScopeReaders = 4;
bool collect_all_threads_in_stretches(EventStore& store, MaintenanceScope& scope) {
  std::int64_t low = 0, high = 0;
  if (!detail::sequence_bounds(store.db(), low, high)) return false;
  const auto stretches =
      static_cast<std::size_t>(std::clamp<std::int64_t>((high - low) / kScopeStretchRows, 1, kMaxScopeStretches));
  if (stretches <= 1) return false;
  const char* file = sqlite3_db_filename(store.db().handle(), "main");
  const std::string path = file ? file : "";
  struct Created {
    std::string id;
    bool running;
    std::int64_t created;
  };
  auto read = [](sqlite::Database& db, detail::Stretch stretch, std::vector<Created>& chunk) {
    auto stmt = db.prepare(kThreadsInStretch);
    if (!stmt || !stmt->bind(1, stretch.from) || !stmt->bind(2, stretch.to)) return false;
    for (;;) {
      auto row = stmt->step();
      if (!row) return false;
      if (!*row) return true;
      auto id = stmt->column_string(0);
      auto running = stmt->column_int64(1);
      auto created = stmt->column_int64(2);
      if (!id || !running || !created) return false;
      chunk.push_back({std::move(*id), *running != 0, *created});
    }
  };
  MaintenanceScope found = scope;
  std::unordered_set<std::string> seen;
  auto consume = [&](std::vector<Created>& chunk) {
    for (auto& row : chunk) add_thread(found, seen, std::move(row.id), row.running, row.created);
  };
  if (!detail::read_in_stretches<std::vector<Created>>(store.db(), path, low, high, stretches, kMaxScopeReaders, read,
                                                       consume))
    return false;
  scope = std::move(found);
  return true;
}

// Every created thread, found thread by thread along the index of the thread rows: a few lookups per
// thread instead of a read of the whole table in search of the creation rows. False when it could not
// be read so; the reads of the whole table then say why.
bool collect_all_threads_by_index(EventStore& store, MaintenanceScope& scope) {
  auto& db = store.db();
  auto first = db.prepare(kFirstThreadId);
  auto next = db.prepare(kNextThreadId);
  auto creation = db.prepare(kThreadCreation);
  if (!first || !next || !creation) return false;
  struct Created {
    std::string id;
    bool running;
    std::int64_t created;
  };
  std::vector<Created> found;
  struct FreeValue {
    void operator()(sqlite3_value* v) const { sqlite3_value_free(v); }
  };
  sqlite3_stmt* at = first->handle();
  for (;;) {
    const int step = sqlite3_step(at);
    if (step == SQLITE_DONE) break;
    if (step != SQLITE_ROW) return false;
    // The id as SQLite holds it, whatever its type, so that the next one is the next in the index.
    std::unique_ptr<sqlite3_value, FreeValue> id(sqlite3_value_dup(sqlite3_column_value(at, 0)));
    if (!id) return false;
    sqlite3_stmt* c = creation->handle();
    sqlite3_reset(c);
    if (sqlite3_bind_value(c, 1, id.get()) != SQLITE_OK) return false;
    const int created = sqlite3_step(c);
    if (created == SQLITE_ROW) {
      const auto* text = sqlite3_value_text(id.get());
      if (!text) return false;
      const auto size = static_cast<std::size_t>(sqlite3_value_bytes(id.get()));
      found.push_back({std::string(reinterpret_cast<const char*>(text), size), sqlite3_column_int64(c, 1) != 0,
                       sqlite3_column_int64(c, 0)});
    } else if (created != SQLITE_DONE) {
      return false;
    }
    sqlite3_reset(at);
    at = next->handle();
    sqlite3_reset(at);
    if (sqlite3_bind_value(at, 1, id.get()) != SQLITE_OK) return false;
  }
  std::stable_sort(found.begin(), found.end(), [](const Created& a, const Created& b) { return a.created < b.created; });
  MaintenanceScope result = scope;
  std::unordered_set<std::string> seen;
  for (auto& row : found) add_thread(result, seen, std::move(row.id), row.running, row.created);
  scope = std::move(result);
  return true;
}

// Runs a scope statement: each created thread once, to work on or, while running, to revisit.
StoreResult<void> collect_threads(sqlite::Statement& stmt, MaintenanceScope& scope) {
  std::unordered_set<std::string> seen;
  for (;;) {
    auto row = lift(stmt.step());
    if (!row) return std::unexpected(row.error());
    if (!*row) return {};
    auto id = lift(stmt.column_string(0));
    if (!id) return std::unexpected(id.error());
    auto running = lift(stmt.column_int64(1));
    if (!running) return std::unexpected(running.error());
    auto created = lift(stmt.column_int64(2));
    if (!created) return std::unexpected(created.error());
    add_thread(scope, seen, std::move(*id), *running != 0, *created);
  }
}

// The mark of the last pass, when it can be used: its sequence, and the whole value for the statement.
StoreResult<std::optional<std::pair<std::int64_t, std::string>>> read_mark(EventStore& store) {
  auto mark = read_meta(store, kMaintenanceMarkKey);
  if (!mark) return std::unexpected(mark.error());
  if (!*mark) return std::nullopt;
  auto stmt = store.db().prepare(
      "SELECT CASE WHEN json_valid(?1) THEN CASE WHEN json_type(?1, '$.sequence') = 'integer' THEN json_extract(?1, "
      "'$.sequence') END END");
  if (!stmt) return std::unexpected(StoreError(stmt.error()));
  if (auto r = stmt->bind(1, **mark); !r) return std::unexpected(StoreError(r.error()));
  auto row = lift(stmt->step());
  if (!row) return std::unexpected(row.error());
  if (!*row || stmt->column_is_null(0)) return std::nullopt;
  auto sequence = lift(stmt->column_int64(0));
  if (!sequence) return std::unexpected(sequence.error());
  return std::pair{*sequence, std::move(**mark)};
}

}  // namespace

StoreResult<MaintenanceScope> maintenance_scope(EventStore& store) {
  MaintenanceScope scope;
  auto head = read_head_sequence(store);
  if (!head) return std::unexpected(head.error());
  scope.through_sequence = *head;
  // The rewrite runs over every thread at once, so a scope while it is still due is a full one.
  auto stabilized = read_meta(store, kToolRowsStabilizedKey);
  const bool rewrite_due = stabilized && !*stabilized;
  std::optional<std::pair<std::int64_t, std::string>> mark;
  if (!rewrite_due) {
    auto read = read_mark(store);
    if (!read) return std::unexpected(read.error());
    mark = std::move(*read);
  }
  // A mark beyond the newest row means rows were taken away since: rows added later could then sit
  // below the mark, so nothing is assumed.
  scope.incremental = mark && mark->first >= 0 && mark->first <= *head;
  if (!scope.incremental &&
      (collect_all_threads_by_index(store, scope) || collect_all_threads_in_stretches(store, scope)))
    return scope;
  auto stmt = store.db().prepare(scope.incremental ? kThreadsSinceMark : kAllThreads);
  if (!stmt) return std::unexpected(StoreError(stmt.error()));
  if (scope.incremental) {
    sqlite::SqlResult<void> bound = stmt->bind(1, mark->first);
    if (bound) bound = stmt->bind(2, mark->second);
    if (!bound) return std::unexpected(StoreError(bound.error()));
  }
  if (auto r = collect_threads(*stmt, scope); !r) return std::unexpected(r.error());
  return scope;
}

StoreResult<std::vector<std::string>> maintenance_thread_ids(EventStore& store) {
  auto stmt = store.db().prepare(kAllThreads);
  if (!stmt) return std::unexpected(StoreError(stmt.error()));
  MaintenanceScope scope;
  if (auto r = collect_threads(*stmt, scope); !r) return std::unexpected(r.error());
  return std::move(scope.thread_ids);
}

namespace {

// The pass thread by thread: each operation in its own transaction, failures logged per thread.
void run_per_thread(EventStore& store, const std::vector<std::string>& thread_ids, MaintenanceReport& report) {
  namespace log = support::log;
  for (const auto& thread : thread_ids) {
    if (report.rewrite_ran) {
      if (auto merged = merge_tool_activities(store, thread)) {
        report.rewritten_rows += *merged;
      } else {
        ++report.failures;
        report.rewrite_failed = true;
        report.failed_threads.push_back(thread);
        log::warn(kRuntimeTarget, "tool row rewrite failed",
                  {{"thread", thread}, {"e", store_error_display(merged.error())}});
      }
    }
    if (auto compacted = compact_thread_events(store, thread)) {
      report.compacted_rows += *compacted;
    } else {
      ++report.failures;
      if (report.failed_threads.empty() || report.failed_threads.back() != thread) report.failed_threads.push_back(thread);
      log::warn(kRuntimeTarget, "compaction failed", {{"thread", thread}, {"e", store_error_display(compacted.error())}});
    }
  }
}

void finish_store_maintenance(EventStore& store, MaintenanceReport& report, bool fresh_file,
                              std::optional<std::int64_t> pruned_by_rebuild) {
  namespace log = support::log;
  if (report.rewrite_ran && !report.rewrite_failed) {
    report.compacted_rows += report.rewritten_rows;
    log::info(kRuntimeTarget, "rewrote tool rows to one row per tool call", {{"rows", report.rewritten_rows}});
    if (auto written = write_meta(store, kToolRowsStabilizedKey, "1"); !written)
      log::warn(kRuntimeTarget, "could not record the tool row rewrite", {{"e", store_error_display(written.error())}});
    // A store rebuilt into a fresh file is compact already.
    if (report.rewritten_rows > 0 && !fresh_file)
      if (auto vacuumed = store.db().execute("VACUUM"); !vacuumed)
        log::warn(kRuntimeTarget, "vacuum after the tool row rewrite failed", {{"e", vacuumed.error().message}});
  }
  // A rebuilt store was pruned while its receipts were copied.
  auto pruned = pruned_by_rebuild ? StoreResult<std::int64_t>(*pruned_by_rebuild) : prune_orphan_provider_receipts(store);
  if (pruned) {
    report.pruned_receipts = *pruned;
    if (*pruned > 0) log::info(kRuntimeTarget, "pruned receipts of compacted provider rows", {{"receipts", *pruned}});
  } else {
    ++report.failures;
    log::warn(kRuntimeTarget, "receipt pruning failed", {{"e", store_error_display(pruned.error())}});
  }
  if (report.compacted_rows > 0)
    log::info("kavri_desktop_lib::embedded", "compacted the event log", {{"rows", report.compacted_rows}});
}

MaintenanceReport maintain(EventStore& store, const std::vector<std::string>& thread_ids, bool incremental) {
  MaintenanceReport report;
  // An incremental scope was chosen with the rewrite done (or its flag unreadable, which counts the same);
  // the rewrite covers every thread, so it never runs over such a scope.
  auto stabilized = read_meta(store, kToolRowsStabilizedKey);
  report.rewrite_ran = !incremental && stabilized && !*stabilized;
  if (!incremental) remove_rebuild_leftover(store);
  bool fresh_file = false;
  std::optional<std::int64_t> pruned_by_rebuild;
  // Set-based first; a log it will not take is maintained thread by thread, failures logged there.
  if (!thread_ids.empty()) {
    if (auto bulk = run_bulk_maintenance(store, thread_ids, report.rewrite_ran,
                                         incremental ? BulkScan::ByThread : BulkScan::WholeLog)) {
      report.rewritten_rows = bulk->rewritten_rows;
      report.compacted_rows = bulk->compacted_rows;
      fresh_file = bulk->fresh_file;
      pruned_by_rebuild = bulk->pruned_receipts;
    } else {
      run_per_thread(store, thread_ids, report);
    }
  }
  finish_store_maintenance(store, report, fresh_file, pruned_by_rebuild);
  return report;
}

}  // namespace

MaintenanceReport run_store_maintenance(EventStore& store, const std::vector<std::string>& thread_ids) {
  return maintain(store, thread_ids, false);
}

MaintenanceReport run_store_maintenance(EventStore& store, const MaintenanceScope& scope) {
  MaintenanceReport report = maintain(store, scope.thread_ids, scope.incremental);
  // The threads failed on are visited again like the running ones, so the next pass still does what a
  // full one would.
  std::vector<std::int64_t> revisit = scope.revisit;
  bool named = true;
  for (const auto& thread : report.failed_threads) {
    auto at = std::find(scope.thread_ids.begin(), scope.thread_ids.end(), thread);
    named = named && at != scope.thread_ids.end() && scope.created.size() == scope.thread_ids.size();
    if (named) revisit.push_back(scope.created[static_cast<std::size_t>(at - scope.thread_ids.begin())]);
  }
  std::string mark = "{}";  // a thread that cannot be named: the next pass is a full one
  if (named) {
    mark = "{\"sequence\":" + std::to_string(scope.through_sequence) + ",\"revisit\":[";
    for (std::size_t i = 0; i < revisit.size(); ++i) mark += (i ? "," : "") + std::to_string(revisit[i]);
    mark += "]}";
  }
  if (auto written = write_meta(store, kMaintenanceMarkKey, mark); !written)
    support::log::warn(kRuntimeTarget, "could not record the maintenance mark",
                       {{"e", store_error_display(written.error())}});
  return report;
}

}  // namespace kavri::store
