#include "kavri/store/store/maintenance_bulk.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <string_view>
#include <unordered_map>
#include <iterator>
#include <utility>

#include "kavri/core/ids/tool_key.hpp"
#include "kavri/store/store/maintenance.hpp"

namespace kavri::store {

namespace {

// One read of every thread activity and message row, in table order (the unary plus keeps SQLite from
// walking an index and sorting). Each row's members come from one json_extract with several paths, so
// the payload is parsed once; the result is a JSON array of the raw values.
constexpr std::string_view kScan =
    "SELECT sequence, aggregate_id, event_type = 'thread.message-sent', CASE WHEN event_type = "
    "'thread.activity-appended' THEN json_extract(payload_json, '$.activity.id', '$.activity.kind', "
    "'$.activity.payload.toolCallId', '$.activity.createdAt') ELSE json_extract(payload_json, '$.messageId', "
    "'$.streaming', '$.text') END, command_id FROM events WHERE +aggregate_kind = 'thread' AND event_type IN "
    "('thread.activity-appended', 'thread.message-sent') ORDER BY sequence ASC";

// The same columns of one thread's rows (?1), through the index of the thread's rows, in sequence order.
constexpr std::string_view kThreadScan =
    "SELECT sequence, aggregate_id, event_type = 'thread.message-sent', CASE WHEN event_type = "
    "'thread.activity-appended' THEN json_extract(payload_json, '$.activity.id', '$.activity.kind', "
    "'$.activity.payload.toolCallId', '$.activity.createdAt') ELSE json_extract(payload_json, '$.messageId', "
    "'$.streaming', '$.text') END, command_id FROM events WHERE aggregate_kind = 'thread' AND aggregate_id = ?1 AND "
    "event_type IN ('thread.activity-appended', 'thread.message-sent') ORDER BY sequence ASC";

// Why the bulk pass gives way to the per-thread operations; never shown.
struct Refused {};

// One element of the array json_extract returns, as raw text.
struct Value {
  enum class Kind { Null, String, Literal } kind = Kind::Null;
  std::string_view raw;  // a string's bytes between the quotes, escapes unresolved; a literal's token
  bool escaped = false;
};

// Splits the minified array text SQLite rendered; the values come from JSON that SQLite already parsed.
bool split_array(std::string_view text, std::array<Value, 4>& out, std::size_t count) {
  std::size_t i = 0;
  auto skip_ws = [&] {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
  };
  skip_ws();
  if (i >= text.size() || text[i] != '[') return false;
  ++i;
  for (std::size_t n = 0; n < count; ++n) {
    skip_ws();
    if (n > 0) {
      if (i >= text.size() || text[i] != ',') return false;
      ++i;
      skip_ws();
    }
    if (i >= text.size()) return false;
    Value& v = out[n];
    v = Value{};
    char c = text[i];
    if (c == '"') {
      std::size_t start = ++i;
      while (i < text.size() && text[i] != '"') {
        if (text[i] == '\\') {
          v.escaped = true;
          ++i;
        }
        ++i;
      }
      if (i >= text.size()) return false;
      v.kind = Value::Kind::String;
      v.raw = text.substr(start, i - start);
      ++i;
    } else if (c == '{' || c == '[') {
      return false;  // an object or array where a member is read: left to the per-thread operations
    } else {
      std::size_t start = i;
      while (i < text.size() && text[i] != ',' && text[i] != ']' && text[i] != ' ') ++i;
      v.raw = text.substr(start, i - start);
      v.kind = v.raw == "null" ? Value::Kind::Null : Value::Kind::Literal;
    }
  }
  skip_ws();
  return i < text.size() && text[i] == ']';
}

// A value read as optional text the way the per-thread operations read it; anything they would refuse,
// or read differently from its raw form, refuses the bulk pass.
std::expected<std::optional<std::string_view>, Refused> plain_text(const Value& v) {
  if (v.kind == Value::Kind::Null) return std::optional<std::string_view>{};
  if (v.kind == Value::Kind::String && !v.escaped) return std::optional<std::string_view>{v.raw};
  return std::unexpected(Refused{});
}

// SQL's LIKE 'tool.%': the prefix compared with ASCII case folding.
bool like_tool_prefix(std::string_view kind) {
  constexpr std::string_view prefix = "tool.";
  if (kind.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = kind[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

struct PairHash {
  std::size_t operator()(const std::pair<std::uint32_t, std::string>& key) const noexcept {
    return std::hash<std::string>{}(key.second) * 31 + key.first;
  }
};
using ThreadKeyed = std::pair<std::uint32_t, std::string>;

// A row to delete, with its command id when a provider command wrote it (else empty): the receipts
// of those commands go with the rows.
struct Doomed {
  std::int64_t sequence;
  std::string provider_command_id;
};

struct ActivityRow {
  std::int64_t sequence;
  std::uint32_t thread;
  bool deleted = false;
  std::optional<std::string> id;  // after the rewrite
  std::string provider_command_id;
};

struct BulkToolGroup {
  std::uint32_t thread;
  std::string tool_call_id;
  std::vector<std::size_t> rows;  // indexes into the activity rows, in sequence order
  std::string survivor_kind;
  std::optional<std::string> survivor_created_at;
  bool found_first_not_started = false;
  std::optional<std::string> first_not_started_created_at;
};

struct MessageRun {
  std::int64_t first_sequence;
  bool completed = false;
  std::vector<Doomed> collected;
};

struct Rewrite {
  std::int64_t sequence;
  std::string activity_id;
  std::string created_at;
};

struct Plan {
  std::vector<Doomed> merged;     // deleted by the rewrite
  std::vector<Doomed> compacted;  // deleted by the compaction
  std::vector<Rewrite> rewrites;
};

std::string provider_command(const std::optional<std::string_view>& command_id) {
  if (command_id && command_id->starts_with(kProviderCommandPrefix)) return std::string(*command_id);
  return {};
}

std::expected<Plan, Refused> make_plan(EventStore& store, const std::vector<std::string>& thread_ids, bool rewrite,
                                       BulkScan scan) {
  std::unordered_map<std::string_view, std::uint32_t> thread_index;
  for (std::uint32_t i = 0; i < thread_ids.size(); ++i) thread_index.try_emplace(thread_ids[i], i);

  std::vector<ActivityRow> activities;
  std::vector<BulkToolGroup> groups;
  std::unordered_map<ThreadKeyed, std::size_t, PairHash> group_index;
  std::unordered_map<ThreadKeyed, MessageRun, PairHash> runs;
  Plan plan;
  std::array<Value, 4> values;
  // Rows arrive in sequence order within each thread, which is all the plan needs: its state is per thread.
  auto read_rows = [&](sqlite::Statement& stmt) -> std::expected<void, Refused> {
    for (;;) {
      auto row = stmt.step();
      if (!row) return std::unexpected(Refused{});
      if (!*row) return {};
      auto thread_text = stmt.column_text(1);
      if (!thread_text) return std::unexpected(Refused{});
      auto found = thread_index.find(*thread_text);
      if (found == thread_index.end()) continue;
      const std::uint32_t thread = found->second;
      auto sequence = stmt.column_int64(0);
      auto is_message = stmt.column_int64(2);
      auto members = stmt.column_text(3);
      auto command_id = stmt.column_optional_text(4);
      if (!sequence || !is_message || !members || !command_id) return std::unexpected(Refused{});

      if (*is_message) {
        if (!split_array(*members, values, 3)) return std::unexpected(Refused{});
        auto message_id = plain_text(values[0]);
        if (!message_id) return std::unexpected(Refused{});
        if (!*message_id) continue;
        const Value& text = values[2];
        // length() of the extracted text stops at a NUL, which an escape can produce.
        if (text.kind == Value::Kind::String && text.raw.starts_with("\\u0000")) return std::unexpected(Refused{});
        const bool streaming = values[1].kind == Value::Kind::Literal && (values[1].raw == "true" || values[1].raw == "1");
        const bool has_text = text.kind != Value::Kind::Null && !(text.kind == Value::Kind::String && text.raw.empty());
        auto [it, fresh] = runs.try_emplace(ThreadKeyed{thread, std::string(**message_id)}, MessageRun{*sequence, false, {}});
        MessageRun& run = it->second;
        if (run.completed) continue;
        if (streaming) {
          if (*sequence != run.first_sequence) run.collected.push_back({*sequence, provider_command(*command_id)});
        } else if (has_text) {
          run.completed = true;
          std::move(run.collected.begin(), run.collected.end(), std::back_inserter(plan.compacted));
          run.collected = {};
        }
        continue;
      }

      if (!split_array(*members, values, 4)) return std::unexpected(Refused{});
      auto activity_id = plain_text(values[0]);
      if (!activity_id) return std::unexpected(Refused{});
      activities.push_back({*sequence, thread, false,
                            *activity_id ? std::optional<std::string>(**activity_id) : std::nullopt,
                            provider_command(*command_id)});
      // SQL unescapes the kind before its LIKE, so an escaped kind is left to the per-thread operations.
      if (rewrite && values[1].kind == Value::Kind::String && values[1].escaped) return std::unexpected(Refused{});
      if (!rewrite || values[1].kind != Value::Kind::String || !like_tool_prefix(values[1].raw)) continue;
      auto created_at = plain_text(values[3]);
      if (!created_at) return std::unexpected(Refused{});
      if (values[2].kind != Value::Kind::String) continue;  // a toolCallId that is not a JSON string
      if (values[2].escaped) return std::unexpected(Refused{});
      if (values[2].raw.empty()) continue;
      auto [it, fresh] = group_index.try_emplace(ThreadKeyed{thread, std::string(values[2].raw)}, groups.size());
      if (fresh) groups.push_back({thread, std::string(values[2].raw), {}, {}, {}, false, {}});
      BulkToolGroup& group = groups[it->second];
      group.rows.push_back(activities.size() - 1);
      group.survivor_kind.assign(values[1].raw);
      group.survivor_created_at = *created_at ? std::optional<std::string>(**created_at) : std::nullopt;
      if (!group.found_first_not_started && values[1].raw != "tool.started") {
        group.found_first_not_started = true;
        group.first_not_started_created_at = group.survivor_created_at;
      }
    }
  };
  if (scan == BulkScan::WholeLog) {
    auto stmt = store.db().prepare(kScan);
    if (!stmt) return std::unexpected(Refused{});
    if (auto r = read_rows(*stmt); !r) return std::unexpected(r.error());
  } else {
    auto stmt = store.db().prepare(kThreadScan);
    if (!stmt) return std::unexpected(Refused{});
    for (std::uint32_t i = 0; i < thread_ids.size(); ++i) {
      if (thread_index.at(thread_ids[i]) != i) continue;  // named twice
      sqlite3_reset(stmt->handle());
      if (!stmt->bind(1, thread_ids[i])) return std::unexpected(Refused{});
      if (auto r = read_rows(*stmt); !r) return std::unexpected(r.error());
    }
  }
  runs.clear();

  for (const BulkToolGroup& group : groups) {
    ActivityRow& survivor = activities[group.rows.back()];
    for (std::size_t i = 0; i + 1 < group.rows.size(); ++i) {
      ActivityRow& row = activities[group.rows[i]];
      row.deleted = true;
      plan.merged.push_back({row.sequence, std::move(row.provider_command_id)});
    }
    std::string new_id = core::format_tool_key(thread_ids[group.thread], group.tool_call_id);
    std::optional<std::string> chosen;
    if (group.survivor_kind == "tool.started")
      chosen = group.survivor_created_at;
    else
      chosen = group.first_not_started_created_at ? group.first_not_started_created_at : group.survivor_created_at;
    if (!chosen) continue;
    if (survivor.id == new_id && group.survivor_created_at == chosen) continue;
    plan.rewrites.push_back({survivor.sequence, new_id, std::move(*chosen)});
    survivor.id = std::move(new_id);
  }
  groups.clear();

  // Newest first: an activity keeps only its newest row.
  std::unordered_map<ThreadKeyed, bool, PairHash> seen;
  for (auto it = activities.rbegin(); it != activities.rend(); ++it) {
    if (it->deleted || !it->id) continue;
    if (!seen.try_emplace(ThreadKeyed{it->thread, std::move(*it->id)}, true).second)
      plan.compacted.push_back({it->sequence, std::move(it->provider_command_id)});
  }
  return plan;
}

StoreResult<void> run_sql(sqlite::Database& db, std::string_view sql) {
  if (auto r = db.execute(sql); !r) return std::unexpected(StoreError(r.error()));
  return {};
}

StoreResult<std::int64_t> single_int(sqlite::Database& db, std::string_view sql) {
  auto stmt = db.prepare(sql);
  if (!stmt) return std::unexpected(StoreError(stmt.error()));
  auto row = stmt->step();
  if (!row) return std::unexpected(StoreError(row.error()));
  if (!*row) return std::unexpected(StoreError::sqlite("query returned no rows"));
  auto value = stmt->column_int64(0);
  if (!value) return std::unexpected(StoreError(value.error()));
  return *value;
}

template <class Each>
StoreResult<void> insert_each(sqlite::Database& db, std::string_view sql, std::size_t count, Each&& bind_row) {
  auto stmt = db.prepare(sql);
  if (!stmt) return std::unexpected(StoreError(stmt.error()));
  for (std::size_t i = 0; i < count; ++i) {
    sqlite::SqlResult<void> status = bind_row(*stmt, i);
    if (status) status = stmt->run();
    if (!status) return std::unexpected(StoreError(status.error()));
    sqlite3_reset(stmt->handle());
  }
  return {};
}

// Deleting most of a large table row by row rewrites the pages of every index many times over, so past
// this share the kept rows are copied out and put back instead, and the indexes built afresh.
constexpr std::int64_t kRebuildShareDivisor = 4;
// The page cache of the pass: an eighth of the file, at most 64 MiB, so that the indexes it changes stay
// in memory instead of spilling while a small log does not make the pass outgrow the replay.
constexpr std::int64_t kMaintenanceCacheMaxKib = 65536;

StoreResult<BulkMaintenanceCounts> apply_plan(sqlite::Database& db, const Plan& plan, BulkScan scan) {
  BulkMaintenanceCounts counts{static_cast<std::int64_t>(plan.merged.size()),
                               static_cast<std::int64_t>(plan.compacted.size())};
  if (auto r = run_sql(db,
                       "CREATE TEMP TABLE maintenance_doomed (seq INTEGER PRIMARY KEY);\n"
                       "CREATE TEMP TABLE maintenance_commands (command_id TEXT PRIMARY KEY) WITHOUT ROWID;\n"
                       "CREATE TEMP TABLE maintenance_rewrites (seq INTEGER PRIMARY KEY, activity_id TEXT NOT NULL, "
                       "created_at TEXT NOT NULL)");
      !r)
    return std::unexpected(r.error());
  for (const auto* list : {&plan.merged, &plan.compacted}) {
    if (auto r = insert_each(db, "INSERT OR IGNORE INTO temp.maintenance_doomed (seq) VALUES (?1)", list->size(),
                             [&](sqlite::Statement& stmt, std::size_t i) { return stmt.bind(1, (*list)[i].sequence); });
        !r)
      return std::unexpected(r.error());
  }
  std::vector<std::string_view> commands;
  for (const auto* list : {&plan.merged, &plan.compacted})
    for (const Doomed& row : *list)
      if (!row.provider_command_id.empty()) commands.push_back(row.provider_command_id);
  if (auto r = insert_each(db, "INSERT OR IGNORE INTO temp.maintenance_commands (command_id) VALUES (?1)",
                           commands.size(),
                           [&](sqlite::Statement& stmt, std::size_t i) { return stmt.bind(1, commands[i]); });
      !r)
    return std::unexpected(r.error());
  if (auto r = insert_each(db, "INSERT INTO temp.maintenance_rewrites (seq, activity_id, created_at) VALUES (?1, ?2, ?3)",
                           plan.rewrites.size(),
                           [&](sqlite::Statement& stmt, std::size_t i) {
                             const Rewrite& w = plan.rewrites[i];
                             auto status = stmt.bind(1, w.sequence);
                             if (status) status = stmt.bind(2, w.activity_id);
                             if (status) status = stmt.bind(3, w.created_at);
                             return status;
                           });
      !r)
    return std::unexpected(r.error());

  // A few threads of a large log delete in place, without counting the whole table.
  bool rebuild = false;
  if (scan == BulkScan::WholeLog) {
    auto total = single_int(db, "SELECT COUNT(*) FROM events");
    if (!total) return std::unexpected(total.error());
    const auto doomed = static_cast<std::int64_t>(plan.merged.size() + plan.compacted.size());
    rebuild = doomed * kRebuildShareDivisor >= *total;
  }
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
    std::vector<std::string> steps = {
        "CREATE TEMP TABLE maintenance_kept AS SELECT e.sequence, e.event_id, e.aggregate_kind, e.aggregate_id, "
        "e.stream_version, e.event_type, e.occurred_at, e.command_id, e.causation_event_id, e.correlation_id, "
        "e.actor_kind, CASE WHEN r.seq IS NULL THEN e.payload_json ELSE json_set(e.payload_json, '$.activity.id', "
        "r.activity_id, '$.activity.createdAt', r.created_at) END AS payload_json, e.metadata_json, e.synced_at FROM "
        "events e LEFT JOIN temp.maintenance_rewrites r ON r.seq = e.sequence WHERE e.sequence NOT IN (SELECT seq FROM "
        "temp.maintenance_doomed) ORDER BY e.sequence"};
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

  // The provider commands whose rows went lose their receipts unless another row still carries them.
  if (auto r = run_sql(db,
                       "DELETE FROM command_receipts WHERE command_id IN (SELECT c.command_id FROM "
                       "temp.maintenance_commands c WHERE NOT EXISTS (SELECT 1 FROM events e WHERE e.command_id = "
                       "c.command_id))");
      !r)
    return std::unexpected(r.error());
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

std::optional<BulkMaintenanceCounts> run_bulk_maintenance(EventStore& store, const std::vector<std::string>& thread_ids,
                                                          bool rewrite_tool_rows, BulkScan scan) {
  auto plan = make_plan(store, thread_ids, rewrite_tool_rows, scan);
  if (!plan) return std::nullopt;
  if (plan->merged.empty() && plan->compacted.empty() && plan->rewrites.empty()) return BulkMaintenanceCounts{};
  auto& db = store.db();
  CacheScope cache(db);
  auto applied = sqlite::with_immediate_transaction(db, [&] { return apply_plan(db, *plan, scan); });
  if (!applied) {
    // The rollback dropped the temporary tables with everything else.
    return std::nullopt;
  }
  return *applied;
}

}  // namespace kavri::store
