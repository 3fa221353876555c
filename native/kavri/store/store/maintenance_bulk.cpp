#include "kavri/store/store/maintenance_bulk.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <charconv>
#include <string_view>
#include <utility>

#include "kavri/store/store/maintenance_plan.hpp"
#include "kavri/store/store/maintenance_rebuild.hpp"
#include "kavri/store/store/maintenance_sql.hpp"
#include "kavri/support/json.hpp"

namespace kavri::store {

namespace bulk {
namespace {

// Deleting most of a large table row by row rewrites the pages of every index many times over, so past
// this share the kept rows are copied out and put back instead, and the indexes built afresh.
constexpr std::int64_t kRebuildShareDivisor = 4;

// The plan as three temporary tables: the rows to delete, the provider commands they carried, and the
// activity ids and times to write.
StoreResult<void> load_plan(sqlite::Database& db, const Plan& plan) {
  if (auto r = run_sql(db,
                       "CREATE TEMP TABLE maintenance_doomed (seq INTEGER PRIMARY KEY);\n"
                       "CREATE TEMP TABLE maintenance_commands (command_id TEXT PRIMARY KEY) WITHOUT ROWID;\n"
                       "CREATE TEMP TABLE maintenance_rewrites (seq INTEGER PRIMARY KEY, activity_id TEXT NOT NULL, "
                       "created_at TEXT NOT NULL)");
      !r)
    return std::unexpected(r.error());
  // Each table is filled by one statement from one JSON array text: hundreds of thousands of single-row
  // inserts cost far more than the parse.
  // The lists and texts are sized up front: grown step by step they were copied over and over.
  const std::size_t doomed = plan.merged.size() + plan.compacted.size();
  std::vector<std::int64_t> sequences;
  std::vector<std::string_view> commands;
  sequences.reserve(doomed);
  commands.reserve(doomed);
  std::size_t command_bytes = 0;
  for (const auto* list : {&plan.merged, &plan.compacted})
    for (const Doomed& row : *list) {
      sequences.push_back(row.sequence);
      if (row.provider_command.size) {
        commands.push_back(plan.command(row.provider_command));
        command_bytes += row.provider_command.size;
      }
    }
  std::sort(sequences.begin(), sequences.end());  // appended in key order
  std::sort(commands.begin(), commands.end());
  auto append_integer = [](std::string& out, std::int64_t value) {
    char digits[24];
    out.append(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
  };
  std::string doomed_json = "[";
  doomed_json.reserve(sequences.size() * 21 + 2);
  for (std::size_t i = 0; i < sequences.size(); ++i) {
    if (i) doomed_json += ',';
    append_integer(doomed_json, sequences[i]);
  }
  doomed_json += ']';
  std::string commands_json = "[";
  commands_json.reserve(command_bytes + commands.size() * 3 + 2);
  for (std::size_t i = 0; i < commands.size(); ++i) {
    if (i) commands_json += ',';
    support::append_json_string(commands_json, commands[i]);
  }
  commands_json += ']';
  std::string rewrites_json = "[";
  for (std::size_t i = 0; i < plan.rewrites.size(); ++i) {
    const Rewrite& w = plan.rewrites[i];
    rewrites_json += i ? ",[" : "[";
    append_integer(rewrites_json, w.sequence);
    rewrites_json += ',';
    support::append_json_string(rewrites_json, w.activity_id);
    rewrites_json += ',';
    support::append_json_string(rewrites_json, w.created_at);
    rewrites_json += ']';
  }
  rewrites_json += ']';
  for (auto [sql, json] :
       {std::pair{"INSERT OR IGNORE INTO temp.maintenance_doomed (seq) SELECT value FROM json_each(?1)", &doomed_json},
        std::pair{"INSERT OR IGNORE INTO temp.maintenance_commands (command_id) SELECT value FROM json_each(?1)",
                  &commands_json},
        std::pair{"INSERT INTO temp.maintenance_rewrites (seq, activity_id, created_at) SELECT value ->> 0, value ->> 1, "
                  "value ->> 2 FROM json_each(?1)",
                  &rewrites_json}}) {
    auto stmt = db.prepare(sql);
    if (!stmt) return std::unexpected(StoreError(stmt.error()));
    // Bound in place: the text outlives the statement, and a copy of tens of megabytes is not needed.
    if (sqlite3_bind_text64(stmt->handle(), 1, json->data(), json->size(), SQLITE_STATIC, SQLITE_UTF8) != SQLITE_OK)
      return std::unexpected(StoreError::sqlite(sqlite3_errmsg(db.handle())));
    if (auto r = stmt->run(); !r) return std::unexpected(StoreError(r.error()));
  }
  return {};
}

// The kept rows of the events table, rewritten, in sequence order; `from` names the schema read.
std::string kept_events_select(std::string_view from) {
  return "SELECT e.sequence, e.event_id, e.aggregate_kind, e.aggregate_id, e.stream_version, e.event_type, "
         "e.occurred_at, e.command_id, e.causation_event_id, e.correlation_id, e.actor_kind, CASE WHEN r.seq IS NULL "
         "THEN e.payload_json ELSE json_set(e.payload_json, '$.activity.id', r.activity_id, '$.activity.createdAt', "
         "r.created_at) END AS payload_json, e.metadata_json, e.synced_at FROM " +
         std::string(from) +
         ".events e LEFT JOIN temp.maintenance_rewrites r ON r.seq = e.sequence WHERE e.sequence NOT IN (SELECT seq "
         "FROM temp.maintenance_doomed) ORDER BY e.sequence";
}

// The provider commands whose rows went lose their receipts unless another row still carries them.
constexpr std::string_view kDeleteOrphanedReceipts =
    "DELETE FROM command_receipts WHERE command_id IN (SELECT c.command_id FROM temp.maintenance_commands c WHERE NOT "
    "EXISTS (SELECT 1 FROM events e WHERE e.command_id = c.command_id))";

// `rebuild`: most of the table goes, so the kept rows are put back instead of the others deleted.
StoreResult<BulkMaintenanceCounts> apply_plan(sqlite::Database& db, const Plan& plan, bool rebuild) {
  BulkMaintenanceCounts counts;
  counts.rewritten_rows = static_cast<std::int64_t>(plan.merged.size());
  counts.compacted_rows = static_cast<std::int64_t>(plan.compacted.size());
  if (auto r = load_plan(db, plan); !r) return std::unexpected(r.error());

  if (rebuild) {
    // One delete and one insert: the kept rows, rewritten, wait in a temporary table while the events
    // table is emptied at once; put back in sequence order, then each index is built in one sorted pass.
    std::vector<std::pair<std::string, std::string>> indexes;
    {
      auto stmt = db.prepare(
          "SELECT name, sql FROM sqlite_master WHERE type = 'index' AND tbl_name = 'events' AND sql IS NOT NULL ORDER "
          "BY rowid");
      if (!stmt) return std::unexpected(StoreError(stmt.error()));
      for (;;) {
        auto row = stmt->step();
        if (!row) return std::unexpected(StoreError(row.error()));
        if (!*row) break;
        auto name = stmt->column_string(0);
        auto sql = stmt->column_string(1);
        if (!name || !sql) return std::unexpected(StoreError(!name ? name.error() : sql.error()));
        indexes.emplace_back(std::move(*name), std::move(*sql));
      }
    }
    std::vector<std::string> steps = {"CREATE TEMP TABLE maintenance_kept AS " + kept_events_select("main")};
    for (const auto& [name, sql] : indexes) steps.push_back("DROP INDEX main.\"" + name + "\"");
    steps.push_back("DELETE FROM events");
    steps.push_back(
        "INSERT INTO events (sequence, event_id, aggregate_kind, aggregate_id, stream_version, event_type, occurred_at, "
        "command_id, causation_event_id, correlation_id, actor_kind, payload_json, metadata_json, synced_at) SELECT * "
        "FROM temp.maintenance_kept ORDER BY sequence");
    steps.push_back("DROP TABLE temp.maintenance_kept");
    for (const auto& [name, sql] : indexes) steps.push_back(sql);
    for (const auto& sql : steps)
      if (auto r = run_sql(db, sql); !r) return std::unexpected(r.error());
  } else {
    for (std::string_view sql :
         {std::string_view("DELETE FROM events WHERE sequence IN (SELECT seq FROM temp.maintenance_doomed)"),
          std::string_view("UPDATE events SET payload_json = json_set(payload_json, '$.activity.id', r.activity_id, "
                           "'$.activity.createdAt', r.created_at) FROM temp.maintenance_rewrites r WHERE "
                           "events.sequence = r.seq")})
      if (auto r = run_sql(db, sql); !r) return std::unexpected(r.error());
  }

  if (auto r = run_sql(db, kDeleteOrphanedReceipts); !r) return std::unexpected(r.error());
  if (auto r = run_sql(db,
                       "DROP TABLE temp.maintenance_doomed; DROP TABLE temp.maintenance_rewrites; DROP TABLE "
                       "temp.maintenance_commands");
      !r)
    return std::unexpected(r.error());
  return counts;
}

// Gives the pass a larger page cache and puts the connection's own size back afterwards.
class CacheScope {
 public:
  explicit CacheScope(sqlite::Database& db) : db_(db) {
    auto size = single_int(db, "PRAGMA main.cache_size");
    auto temp = single_int(db, "PRAGMA temp.cache_size");
    auto pages = single_int(db, "PRAGMA main.page_count");
    auto page_size = single_int(db, "PRAGMA main.page_size");
    if (size && temp && pages && page_size) {
      main_ = *size;
      temp_ = *temp;
      const std::int64_t kib = std::clamp<std::int64_t>(*pages * *page_size / 1024 / 8, 2048, kMaintenanceCacheMaxKib);
      (void)db.execute("PRAGMA main.cache_size = -" + std::to_string(kib));
      (void)db.execute("PRAGMA temp.cache_size = -" + std::to_string(kib / 4));
    }
  }
  ~CacheScope() {
    if (main_) (void)db_.execute("PRAGMA main.cache_size = " + std::to_string(*main_));
    if (temp_) (void)db_.execute("PRAGMA temp.cache_size = " + std::to_string(*temp_));
  }
  CacheScope(const CacheScope&) = delete;
  CacheScope& operator=(const CacheScope&) = delete;

 private:
  sqlite::Database& db_;
  std::optional<std::int64_t> main_, temp_;
};

}  // namespace
}  // namespace bulk

std::optional<BulkMaintenanceCounts> run_bulk_maintenance(EventStore& store, const std::vector<std::string>& thread_ids,
                                                          bool rewrite_tool_rows, BulkScan scan) {
  auto plan = bulk::make_plan(store, thread_ids, rewrite_tool_rows, scan);
  if (!plan) return std::nullopt;
  if (plan->merged.empty() && plan->compacted.empty() && plan->rewrites.empty()) return BulkMaintenanceCounts{};
  auto& db = store.db();
  // A few threads of a large log delete in place, without counting the whole table.
  bool rebuild = false;
  if (scan == BulkScan::WholeLog) {
    auto total = bulk::single_int(db, "SELECT COUNT(*) FROM events");
    if (!total) return std::nullopt;
    const auto doomed = static_cast<std::int64_t>(plan->merged.size() + plan->compacted.size());
    rebuild = doomed * bulk::kRebuildShareDivisor >= *total;
    // Most of the table goes: the kept rows are written once, into a fresh file, instead of through the log.
    if (rebuild)
      if (auto rebuilt = bulk::rebuild_in_fresh_file(store, *plan)) return rebuilt;
    if (!store.db().handle()) return std::nullopt;
  }
  bulk::CacheScope cache(db);
  auto applied = sqlite::with_immediate_transaction(db, [&] { return bulk::apply_plan(db, *plan, rebuild); });
  if (!applied) {
    // The rollback dropped the temporary tables with everything else.
    return std::nullopt;
  }
  return *applied;
}

}  // namespace kavri::store
