#include "kavri/store/store/maintenance_bulk.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>
#include <cstdio>
#include <filesystem>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <iterator>
#include <limits>
#include <memory>
#include <optional>
#include <thread>
#include <utility>

#include "kavri/core/ids/tool_key.hpp"
#include "kavri/store/store/log_stretches.hpp"
#include "kavri/store/store/maintenance.hpp"
#include "kavri/store/store/payload_members.hpp"
#include "kavri/support/json.hpp"

namespace kavri::store {

namespace {

// One read of every thread activity and message row, in table order (the unary plus keeps SQLite from
// walking an index and sorting). The members the plan needs are read from the payload text here.
constexpr std::string_view kScan =
    "SELECT sequence, aggregate_id, event_type = 'thread.message-sent', payload_json, command_id FROM events "
    "WHERE +aggregate_kind = 'thread' AND event_type IN ('thread.activity-appended', 'thread.message-sent') "
    "ORDER BY sequence ASC";

// The same columns of one thread's rows (?1), through the index of the thread's rows, in sequence order.
constexpr std::string_view kThreadScan =
    "SELECT sequence, aggregate_id, event_type = 'thread.message-sent', payload_json, command_id FROM events "
    "WHERE aggregate_kind = 'thread' AND aggregate_id = ?1 AND event_type IN ('thread.activity-appended', "
    "'thread.message-sent') ORDER BY sequence ASC";

// The members of a row whose payload the reader above leaves to SQLite, as one json_extract of several
// paths, so the payload is parsed once; the result is a JSON array of the raw values.
constexpr std::string_view kMessageMembers = "SELECT json_extract(?1, '$.messageId', '$.streaming', '$.text')";
constexpr std::string_view kActivityMembers =
    "SELECT json_extract(?1, '$.activity.id', '$.activity.kind', '$.activity.payload.toolCallId', "
    "'$.activity.createdAt')";

constexpr std::array<detail::MemberPath, 3> kMessagePaths{{
    {{"messageId"}, 1},
    {{"streaming"}, 1},
    {{"text"}, 1},
}};
constexpr std::array<detail::MemberPath, 4> kActivityPaths{{
    {{"activity", "id"}, 2},
    {{"activity", "kind"}, 2},
    {{"activity", "payload", "toolCallId"}, 3},
    {{"activity", "createdAt"}, 2},
}};

// Why the bulk pass gives way to the per-thread operations; never shown.
struct Refused {};

using Value = detail::MemberValue;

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

// SQL's LIKE '<prefix>%' for a prefix in lower case without wildcards: compared with ASCII case folding.
bool like_prefix(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

using ThreadKeyed = std::pair<std::uint32_t, std::string>;
// Looks a key up without making a string of it: most rows name a message or a call seen before.
using ThreadKeyView = std::pair<std::uint32_t, std::string_view>;
struct PairHash {
  using is_transparent = void;
  std::size_t operator()(const ThreadKeyView& key) const noexcept {
    return std::hash<std::string_view>{}(key.second) * 31 + key.first;
  }
  std::size_t operator()(const ThreadKeyed& key) const noexcept { return (*this)(ThreadKeyView(key.first, key.second)); }
};
struct PairEqual {
  using is_transparent = void;
  template <class A, class B>
  bool operator()(const A& a, const B& b) const noexcept {
    return a.first == b.first && std::string_view(a.second) == std::string_view(b.second);
  }
};
template <class Value>
using ThreadKeyedMap = std::unordered_map<ThreadKeyed, Value, PairHash, PairEqual>;

// The map's entry for the key, made from `make()` when there is none.
template <class Value, class Make>
Value& find_or_add(ThreadKeyedMap<Value>& map, std::uint32_t thread, std::string_view id, Make make) {
  if (auto found = map.find(ThreadKeyView(thread, id)); found != map.end()) return found->second;
  return map.emplace(ThreadKeyed(thread, std::string(id)), make()).first->second;
}

// A provider command id kept in the plan's one text of them (none when empty): a plan over a large log
// holds one for most of hundreds of thousands of rows.
struct CommandRef {
  std::size_t offset = 0;
  std::size_t size = 0;
};

// A row to delete, with its command id when a provider command wrote it: the receipts of those commands
// go with the rows.
struct Doomed {
  std::int64_t sequence;
  CommandRef provider_command;
};

struct ActivityRow {
  std::int64_t sequence;
  std::uint32_t thread;
  bool deleted = false;
  std::optional<std::string> id;  // after the rewrite
  CommandRef provider_command;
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
  std::string commands;  // the provider command ids the rows refer to

  CommandRef provider_command(const std::optional<std::string_view>& command_id) {
    if (!command_id || !command_id->starts_with(kProviderCommandPrefix)) return {};
    CommandRef ref{commands.size(), command_id->size()};
    commands.append(*command_id);
    return ref;
  }
  std::string_view command(CommandRef ref) const { return std::string_view(commands).substr(ref.offset, ref.size); }
};

// A piece of text kept in a chunk's one text of them.
struct TextRef {
  std::uint32_t offset = 0;
  std::uint32_t size = 0;
};

// What the plan needs of one row, read off the row where it is scanned.
struct RowFacts {
  std::int64_t sequence = 0;
  std::uint32_t thread = 0;
  bool is_message = false;
  bool has_id = false;           // the message id, or the activity id
  bool streaming = false;  // a message: streamed
  bool has_text = false;   // a message: text that is not empty
  bool grouped = false;    // an activity: a tool row with a tool call id
  bool has_created_at = false;
  bool has_command = false;  // a provider command id
  TextRef id, kind, tool_call_id, created_at, command;
};

// The rows of one stretch of the log, in sequence order, with their texts.
struct ScanChunk {
  std::vector<RowFacts> rows;
  std::string texts;

  TextRef keep(std::string_view text) {
    TextRef ref{static_cast<std::uint32_t>(texts.size()), static_cast<std::uint32_t>(text.size())};
    texts.append(text);
    return ref;
  }
  std::string_view text(TextRef ref) const { return std::string_view(texts).substr(ref.offset, ref.size); }
};

using ThreadIndex = std::unordered_map<std::string_view, std::uint32_t>;

// Reads the facts of every row `stmt` gives into `chunk`; refused where the per-thread operations would
// refuse a row or read it differently.
std::expected<void, Refused> scan_rows(sqlite::Statement& stmt, const ThreadIndex& thread_index, bool rewrite,
                                       ScanChunk& chunk) {
  std::array<Value, 4> values;
  // Asks SQLite for the members of a payload the reader leaves to it, on the scan's own connection.
  struct Finalize {
    void operator()(sqlite3_stmt* s) const { sqlite3_finalize(s); }
  };
  std::unique_ptr<sqlite3_stmt, Finalize> message_members, activity_members;
  for (;;) {
    auto row = stmt.step();
    if (!row) return std::unexpected(Refused{});
    if (!*row) return {};
    auto is_message = stmt.column_int64(2);
    if (!is_message) return std::unexpected(Refused{});
    const bool message = *is_message != 0;
    const std::size_t count = message ? kMessagePaths.size() : kActivityPaths.size();
    // Read here when the payload is plain JSON text; otherwise by json_extract, whose error refuses the
    // pass for any row, as it did when the scan itself extracted the members.
    bool read = false;
    std::optional<std::string_view> members;
    if (sqlite3_column_type(stmt.handle(), 3) == SQLITE_TEXT) {
      auto payload = stmt.column_text(3);
      read = payload && detail::read_payload_members(*payload, message ? kMessagePaths.data() : kActivityPaths.data(),
                                                     count, values);
    }
    if (!read) {
      auto& cached = message ? message_members : activity_members;
      if (!cached) {
        const std::string_view sql = message ? kMessageMembers : kActivityMembers;
        sqlite3_stmt* prepared = nullptr;
        if (sqlite3_prepare_v2(sqlite3_db_handle(stmt.handle()), sql.data(), static_cast<int>(sql.size()), &prepared,
                               nullptr) != SQLITE_OK) {
          sqlite3_finalize(prepared);
          return std::unexpected(Refused{});
        }
        cached.reset(prepared);
      }
      sqlite3_reset(cached.get());
      if (sqlite3_bind_value(cached.get(), 1, sqlite3_column_value(stmt.handle(), 3)) != SQLITE_OK ||
          sqlite3_step(cached.get()) != SQLITE_ROW)
        return std::unexpected(Refused{});
      if (const auto* text = sqlite3_column_text(cached.get(), 0))
        members = std::string_view(reinterpret_cast<const char*>(text),
                                   static_cast<std::size_t>(sqlite3_column_bytes(cached.get(), 0)));
    }
    auto thread_text = stmt.column_text(1);
    if (!thread_text) return std::unexpected(Refused{});
    auto found = thread_index.find(*thread_text);
    if (found == thread_index.end()) continue;
    auto sequence = stmt.column_int64(0);
    auto command_id = stmt.column_optional_text(4);
    if (!sequence || !command_id || (!read && !members)) return std::unexpected(Refused{});
    if (!read && !split_array(*members, values, count)) return std::unexpected(Refused{});
    RowFacts facts{};
    facts.sequence = *sequence;
    facts.thread = found->second;
    facts.is_message = message;
    if (*command_id && (*command_id)->starts_with(kProviderCommandPrefix)) {
      facts.has_command = true;
      facts.command = chunk.keep(**command_id);
    }

    if (facts.is_message) {
      auto message_id = plain_text(values[0]);
      if (!message_id) return std::unexpected(Refused{});
      if (!*message_id) continue;
      const Value& text = values[2];
      // length() of the extracted text stops at a NUL, which an escape can produce.
      if (text.kind == Value::Kind::String && text.raw.starts_with("\\u0000")) return std::unexpected(Refused{});
      facts.has_id = true;
      facts.id = chunk.keep(**message_id);
      facts.streaming = values[1].kind == Value::Kind::Literal && (values[1].raw == "true" || values[1].raw == "1");
      facts.has_text = text.kind != Value::Kind::Null && !(text.kind == Value::Kind::String && text.raw.empty());
      chunk.rows.push_back(facts);
      continue;
    }

    auto activity_id = plain_text(values[0]);
    if (!activity_id) return std::unexpected(Refused{});
    if (*activity_id) {
      facts.has_id = true;
      facts.id = chunk.keep(**activity_id);
    }
    // SQL unescapes the kind before its LIKE, so an escaped kind is left to the per-thread operations.
    if (rewrite && values[1].kind == Value::Kind::String && values[1].escaped) return std::unexpected(Refused{});
    if (rewrite && values[1].kind == Value::Kind::String && like_prefix(values[1].raw, "tool.")) {
      auto created_at = plain_text(values[3]);
      if (!created_at) return std::unexpected(Refused{});
      // Grouped only by a tool call id that is a JSON string, and not an empty one.
      if (values[2].kind == Value::Kind::String) {
        if (values[2].escaped) return std::unexpected(Refused{});
        if (!values[2].raw.empty()) {
          facts.grouped = true;
          facts.tool_call_id = chunk.keep(values[2].raw);
          facts.kind = chunk.keep(values[1].raw);
          if (*created_at) {
            facts.has_created_at = true;
            facts.created_at = chunk.keep(**created_at);
          }
        }
      }
    }
    chunk.rows.push_back(facts);
  }
}

// The store's file, or empty for a store in memory.
std::string store_file_path(EventStore& store) {
  const char* name = store.db().handle() ? sqlite3_db_filename(store.db().handle(), "main") : nullptr;
  return name ? std::string(name) : std::string();
}

// Rows per stretch of the log read on its own connection, and the connections read at once.
constexpr std::int64_t kScanStretchRows = 1024;
constexpr std::size_t kMaxScanStretches = 32;
constexpr unsigned kMaxScanReaders = 4;

// The whole-log read split into stretches of sequences, each read on a connection of its own by a few
// reader threads (parsing the JSON of every row is most of the work), and handed to `consume` in sequence
// order as each is complete.
template <class Consume>
std::expected<void, Refused> scan_whole_log(EventStore& store, const ThreadIndex& thread_index, bool rewrite,
                                            Consume consume) {
  // An empty log, or one whose bounds cannot be read, is read in one stretch, which then says which.
  std::int64_t low = std::numeric_limits<std::int64_t>::min(), high = std::numeric_limits<std::int64_t>::max();
  std::size_t stretches = 1;
  if (detail::sequence_bounds(store.db(), low, high))
    stretches = static_cast<std::size_t>(std::clamp<std::int64_t>((high - low) / kScanStretchRows, 1, kMaxScanStretches));
  const std::string sql = std::string(kScan.substr(0, kScan.find(" ORDER BY"))) +
                          " AND sequence BETWEEN ?1 AND ?2 ORDER BY sequence ASC";
  auto read = [&](sqlite::Database& db, detail::Stretch stretch, ScanChunk& chunk) {
    auto stmt = db.prepare(sql);
    return stmt && stmt->bind(1, stretch.from) && stmt->bind(2, stretch.to) &&
           scan_rows(*stmt, thread_index, rewrite, chunk).has_value();
  };
  if (!detail::read_in_stretches<ScanChunk>(store.db(), store_file_path(store), low, high, stretches,
                                            kMaxScanReaders, read, consume))
    return std::unexpected(Refused{});
  return {};
}

// The rows a plan is sized for up front at most, and the bytes of command id it expects per row.
constexpr std::int64_t kReservedPlanRows = std::int64_t{1} << 22;
constexpr std::size_t kReservedCommandBytes = 48;

std::expected<Plan, Refused> make_plan(EventStore& store, const std::vector<std::string>& thread_ids, bool rewrite,
                                       BulkScan scan) {
  ThreadIndex thread_index;
  for (std::uint32_t i = 0; i < thread_ids.size(); ++i) thread_index.try_emplace(thread_ids[i], i);

  std::vector<ActivityRow> activities;
  std::vector<BulkToolGroup> groups;
  ThreadKeyedMap<std::size_t> group_index;
  ThreadKeyedMap<MessageRun> runs;
  Plan plan;
  // Rows arrive in sequence order within each thread, which is all the plan needs: its state is per thread.
  auto consume = [&](const ScanChunk& chunk) {
    for (const RowFacts& row : chunk.rows) {
      auto command = [&] {
        return row.has_command ? plan.provider_command(std::optional<std::string_view>(chunk.text(row.command))) : CommandRef{};
      };
      if (row.is_message) {
        MessageRun& run = find_or_add(runs, row.thread, chunk.text(row.id), [&] { return MessageRun{row.sequence, false, {}}; });
        if (run.completed) continue;
        if (row.streaming) {
          if (row.sequence != run.first_sequence) run.collected.push_back({row.sequence, command()});
        } else if (row.has_text) {
          run.completed = true;
          std::move(run.collected.begin(), run.collected.end(), std::back_inserter(plan.compacted));
          run.collected = {};
        }
        continue;
      }
      activities.push_back({row.sequence, row.thread, false,
                            row.has_id ? std::optional<std::string>(chunk.text(row.id)) : std::nullopt,
                            command()});
      if (!row.grouped) continue;
      const std::string_view call = chunk.text(row.tool_call_id);
      const std::string_view kind = chunk.text(row.kind);
      const std::size_t at = find_or_add(group_index, row.thread, call, [&] {
        groups.push_back({row.thread, std::string(call), {}, {}, {}, false, {}});
        return groups.size() - 1;
      });
      BulkToolGroup& group = groups[at];
      group.rows.push_back(activities.size() - 1);
      group.survivor_kind.assign(kind);
      group.survivor_created_at =
          row.has_created_at ? std::optional<std::string>(chunk.text(row.created_at)) : std::nullopt;
      if (!group.found_first_not_started && kind != "tool.started") {
        group.found_first_not_started = true;
        group.first_not_started_created_at = group.survivor_created_at;
      }
    }
  };
  if (scan == BulkScan::WholeLog) {
    // Sized for the log up front: grown step by step, these lists were copied over and over into fresh
    // pages, a third of the folding thread's time on a large log. Pages never written are never touched.
    std::int64_t low = 0, high = 0;
    if (detail::sequence_bounds(store.db(), low, high)) {
      const auto rows = static_cast<std::size_t>(
          std::clamp<__int128>(static_cast<__int128>(high) - low + 1, 0, kReservedPlanRows));
      plan.compacted.reserve(rows);
      plan.commands.reserve(rows * kReservedCommandBytes);
      activities.reserve(rows / 4);
    }
    if (auto r = scan_whole_log(store, thread_index, rewrite, consume); !r) return std::unexpected(r.error());
  } else {
    auto stmt = store.db().prepare(kThreadScan);
    if (!stmt) return std::unexpected(Refused{});
    for (std::uint32_t i = 0; i < thread_ids.size(); ++i) {
      if (thread_index.at(thread_ids[i]) != i) continue;  // named twice
      sqlite3_reset(stmt->handle());
      if (!stmt->bind(1, thread_ids[i])) return std::unexpected(Refused{});
      ScanChunk chunk;
      if (auto r = scan_rows(*stmt, thread_index, rewrite, chunk); !r) return std::unexpected(r.error());
      consume(chunk);
    }
  }
  runs.clear();

  for (const BulkToolGroup& group : groups) {
    ActivityRow& survivor = activities[group.rows.back()];
    for (std::size_t i = 0; i + 1 < group.rows.size(); ++i) {
      ActivityRow& row = activities[group.rows[i]];
      row.deleted = true;
      plan.merged.push_back({row.sequence, row.provider_command});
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
  ThreadKeyedMap<bool> seen;
  for (auto it = activities.rbegin(); it != activities.rend(); ++it) {
    if (it->deleted || !it->id) continue;
    if (!seen.try_emplace(ThreadKeyed{it->thread, std::move(*it->id)}, true).second)
      plan.compacted.push_back({it->sequence, it->provider_command});
  }
  return plan;
}

StoreResult<void> run_sql(sqlite::Database& db, std::string_view sql) {
  if (auto r = db.execute(sql); !r) return std::unexpected(StoreError(r.error()));
  return {};
}

// The first column of the first row of `sql`, read by `read` (a column reader of the statement).
template <class Read>
auto single_value(sqlite::Database& db, std::string_view sql, Read read)
    -> StoreResult<typename std::invoke_result_t<Read, sqlite::Statement&>::value_type> {
  auto stmt = db.prepare(sql);
  if (!stmt) return std::unexpected(StoreError(stmt.error()));
  auto row = stmt->step();
  if (!row) return std::unexpected(StoreError(row.error()));
  if (!*row) return std::unexpected(StoreError::sqlite("query returned no rows"));
  auto value = read(*stmt);
  if (!value) return std::unexpected(StoreError(value.error()));
  return std::move(*value);
}

StoreResult<std::int64_t> single_int(sqlite::Database& db, std::string_view sql) {
  return single_value(db, sql, [](sqlite::Statement& stmt) { return stmt.column_int64(0); });
}

StoreResult<std::string> single_text(sqlite::Database& db, std::string_view sql) {
  return single_value(db, sql, [](sqlite::Statement& stmt) { return stmt.column_string(0); });
}

// Deleting most of a large table row by row rewrites the pages of every index many times over, so past
// this share the kept rows are copied out and put back instead, and the indexes built afresh.
constexpr std::int64_t kRebuildShareDivisor = 4;
// The page cache of the pass: an eighth of the file, at most 64 MiB, so that the indexes it changes stay
// in memory instead of spilling while a small log does not make the pass outgrow the replay.
constexpr std::int64_t kMaintenanceCacheMaxKib = 65536;
// SQLite's largest page size.
constexpr std::int64_t kScratchPageSize = 65536;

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

// The receipts a fresh file leaves out, by row number in the source, in order; `orphans` of them are
// taken by the one-time pruning (not receipts of deleted rows).
struct DroppedReceipts {
  std::vector<std::int64_t> rows;
  std::int64_t orphans = 0;
  std::optional<StoreError> error;
};

// The plan's deletions as SQL asks for them: maintenance_doomed_command(command_id) and
// maintenance_doomed_row(sequence).
// Sorted lists rather than hash sets: they are built while the copy holds its page cache, and half the size.
struct DoomedLookup {
  std::vector<std::string_view> commands;  // sorted, each once; filled by add_commands
  std::vector<std::int64_t> sequences;     // sorted; empty while the bits answer

  explicit DoomedLookup(const Plan& plan) {
    const std::size_t doomed = plan.merged.size() + plan.compacted.size();
    std::int64_t low = std::numeric_limits<std::int64_t>::max(), high = std::numeric_limits<std::int64_t>::min();
    for (const auto* list : {&plan.merged, &plan.compacted})
      for (const Doomed& row : *list) {
        low = std::min(low, row.sequence);
        high = std::max(high, row.sequence);
      }
    // The rows of a log are numbered densely, so a bit per sequence answers every row of the copy at
    // the cost of a few hundred kilobytes, without sorting; a sorted list answers for sparse numbers.
    if (doomed > 0 && static_cast<unsigned __int128>(static_cast<__int128>(high) - low) + 1 <=
                          static_cast<unsigned __int128>(doomed) * 64) {
      first = low;
      bits.assign(static_cast<std::size_t>((static_cast<std::uint64_t>(high) - static_cast<std::uint64_t>(low)) / 64 + 1), 0);
      for (const auto* list : {&plan.merged, &plan.compacted})
        for (const Doomed& row : *list) {
          const auto at = static_cast<std::uint64_t>(row.sequence) - static_cast<std::uint64_t>(first);
          bits[at / 64] |= std::uint64_t{1} << (at % 64);
        }
      return;
    }
    sequences.reserve(doomed);
    for (const auto* list : {&plan.merged, &plan.compacted})
      for (const Doomed& row : *list) sequences.push_back(row.sequence);
    std::sort(sequences.begin(), sequences.end());
  }
  // The provider commands of the deleted rows, sorted: only the receipts need them, so they are sorted
  // on the receipts' own thread while the rows are copied.
  void add_commands(const Plan& plan) {
    commands.reserve(plan.merged.size() + plan.compacted.size());
    for (const auto* list : {&plan.merged, &plan.compacted})
      for (const Doomed& row : *list)
        if (row.provider_command.size) commands.push_back(plan.command(row.provider_command));
    std::sort(commands.begin(), commands.end());
    commands.erase(std::unique(commands.begin(), commands.end()), commands.end());
    commands.shrink_to_fit();
  }
  bool doomed(std::int64_t sequence) const {
    if (bits.empty()) return std::binary_search(sequences.begin(), sequences.end(), sequence);
    if (sequence < first) return false;
    const auto at = static_cast<std::uint64_t>(sequence) - static_cast<std::uint64_t>(first);
    return at / 64 < bits.size() && (bits[at / 64] >> (at % 64) & 1) != 0;
  }
  static void command(sqlite3_context* context, int, sqlite3_value** args) {
    const auto* self = static_cast<const DoomedLookup*>(sqlite3_user_data(context));
    bool found = false;
    if (sqlite3_value_type(args[0]) == SQLITE_TEXT) {
      const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(args[0]));
      found = std::binary_search(self->commands.begin(), self->commands.end(),
                                 std::string_view(text, static_cast<std::size_t>(sqlite3_value_bytes(args[0]))));
    }
    sqlite3_result_int(context, found ? 1 : 0);
  }
  static void row(sqlite3_context* context, int, sqlite3_value** args) {
    const auto* self = static_cast<const DoomedLookup*>(sqlite3_user_data(context));
    const bool found = sqlite3_value_type(args[0]) == SQLITE_INTEGER && self->doomed(sqlite3_value_int64(args[0]));
    sqlite3_result_int(context, found ? 1 : 0);
  }

 private:
  std::int64_t first = 0;
  std::vector<std::uint64_t> bits;  // bit i: sequence first + i goes
};

// The receipts the fresh file leaves out, read as two ordered walks side by side: the receipts along
// their command index, and the events along theirs, each command's rows met right where its receipt is.
// Asking the events' index once per receipt instead took seconds on a large log. None when the store's
// text does not sort as its UTF-8 bytes or a receipt is keyed by a blob (whose LIKE this does not
// mirror): the lookups run then.
std::optional<DroppedReceipts> merge_dropped_receipts(sqlite::Database& db, const DoomedLookup& doomed, bool prune_due) {
  auto encoding = single_text(db, "PRAGMA encoding");
  if (!encoding || *encoding != "UTF-8") return std::nullopt;
  auto receipts = db.prepare("SELECT command_id, rowid FROM command_receipts WHERE command_id IS NOT NULL ORDER BY command_id");
  auto events = db.prepare("SELECT command_id, sequence FROM events WHERE command_id IS NOT NULL ORDER BY command_id");
  if (!receipts || !events) return std::nullopt;
  sqlite3_stmt* r = receipts->handle();
  sqlite3_stmt* e = events->handle();
  auto text = [](sqlite3_stmt* stmt) {
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(stmt, 0));
    return std::string_view(bytes ? bytes : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt, 0)));
  };
  DroppedReceipts found;
  int event_step = sqlite3_step(e);
  std::size_t next_command = 0;
  const auto& commands = doomed.commands;
  for (;;) {
    const int receipt_step = sqlite3_step(r);
    if (receipt_step == SQLITE_DONE) break;
    if (receipt_step != SQLITE_ROW) return std::nullopt;
    if (sqlite3_column_type(r, 0) != SQLITE_TEXT) return std::nullopt;
    const std::string_view command = text(r);
    while (next_command < commands.size() && commands[next_command] < command) ++next_command;
    const bool doomed_command = next_command < commands.size() && commands[next_command] == command;
    const bool due = doomed_command || (prune_due && like_prefix(command, kProviderCommandPrefix));
    // The events before this command carry commands without a receipt; those of this command tell
    // whether a kept row still carries it. Blobs sort after every text and never equal one.
    bool carried = false;
    while (event_step == SQLITE_ROW && sqlite3_column_type(e, 0) != SQLITE_BLOB) {
      const int order = sqlite3_column_type(e, 0) == SQLITE_TEXT ? text(e).compare(command) : -1;
      if (order > 0) break;
      if (order == 0 && due && !carried) carried = !doomed.doomed(sqlite3_column_int64(e, 1));
      event_step = sqlite3_step(e);
    }
    if (event_step != SQLITE_ROW && event_step != SQLITE_DONE) return std::nullopt;
    if (!due || carried) continue;
    found.rows.push_back(sqlite3_column_int64(r, 1));
    found.orphans += doomed_command ? 0 : 1;
  }
  std::sort(found.rows.begin(), found.rows.end());
  return found;
}

// Finds, on a connection of its own to the source store, the receipts the fresh file leaves out: those of
// the provider commands whose rows went and that no kept row carries, and, while the one-time pruning is
// due, every provider receipt no kept row carries. It reads the source only, so it runs while the kept
// rows are copied: one read of the receipts in their own order, each command looked up in the command
// index of the events, whose deleted rows are told apart by the plan.
DroppedReceipts find_dropped_receipts(const std::string& source_path, const DoomedLookup& doomed, bool prune_due) {
  DroppedReceipts found;
  auto fail = [&](std::string message) {
    found.error = StoreError::sqlite(std::move(message));
    return std::move(found);
  };
  auto opened = sqlite::Database::open(source_path);
  if (!opened) return fail(opened.error().message);
  if (auto merged = merge_dropped_receipts(*opened, doomed, prune_due)) return std::move(*merged);
  sqlite3* db = opened->handle();
  constexpr int kFlags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_DIRECTONLY;
  auto* self = const_cast<DoomedLookup*>(&doomed);
  if (sqlite3_create_function_v2(db, "maintenance_doomed_command", 1, kFlags, self, &DoomedLookup::command, nullptr,
                                 nullptr, nullptr) != SQLITE_OK ||
      sqlite3_create_function_v2(db, "maintenance_doomed_row", 1, kFlags, self, &DoomedLookup::row, nullptr, nullptr,
                                 nullptr) != SQLITE_OK)
    return fail(sqlite3_errmsg(db));
  auto stmt = opened->prepare(
      std::string("SELECT r.rowid, NOT maintenance_doomed_command(r.command_id) FROM command_receipts r WHERE (") +
      (prune_due ? "r.command_id LIKE 'provider:%' OR " : "") +
      "maintenance_doomed_command(r.command_id)) AND NOT EXISTS (SELECT 1 FROM events e WHERE e.command_id = "
      "r.command_id AND NOT maintenance_doomed_row(e.sequence)) ORDER BY r.rowid");
  if (!stmt) return fail(stmt.error().message);
  for (;;) {
    auto row = stmt->step();
    if (!row) return fail(row.error().message);
    if (!*row) break;
    auto rowid = stmt->column_int64(0);
    auto orphan = stmt->column_int64(1);
    if (!rowid || !orphan) return fail("unreadable receipt row");
    found.rows.push_back(*rowid);
    found.orphans += *orphan ? 1 : 0;
  }
  return found;
}

// The plan's rewrites as SQL asks for them: maintenance_rewrite_id(sequence) and
// maintenance_rewrite_time(sequence), NULL for a row not rewritten.
struct RewriteLookup {
  std::vector<std::pair<std::int64_t, const Rewrite*>> rows;  // sorted by sequence

  explicit RewriteLookup(const Plan& plan) {
    rows.reserve(plan.rewrites.size());
    for (const Rewrite& w : plan.rewrites) rows.emplace_back(w.sequence, &w);
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  }
  const Rewrite* find(sqlite3_value* sequence) const {
    if (sqlite3_value_type(sequence) != SQLITE_INTEGER) return nullptr;
    const std::int64_t wanted = sqlite3_value_int64(sequence);
    auto at = std::lower_bound(rows.begin(), rows.end(), wanted, [](const auto& row, std::int64_t s) { return row.first < s; });
    return at != rows.end() && at->first == wanted ? at->second : nullptr;
  }
  template <std::string Rewrite::*Member>
  static void text(sqlite3_context* context, int, sqlite3_value** args) {
    const Rewrite* w = static_cast<const RewriteLookup*>(sqlite3_user_data(context))->find(args[0]);
    if (!w) return sqlite3_result_null(context);
    // The plan outlives the statement.
    sqlite3_result_text64(context, (w->*Member).data(), (w->*Member).size(), SQLITE_STATIC, SQLITE_UTF8);
  }
};

// maintenance_dropped_receipt(rowid) over the sorted row numbers found.
void dropped_receipt_function(sqlite3_context* context, int, sqlite3_value** args) {
  const auto* rows = static_cast<const std::vector<std::int64_t>*>(sqlite3_user_data(context));
  const bool found = sqlite3_value_type(args[0]) == SQLITE_INTEGER &&
                     std::binary_search(rows->begin(), rows->end(), sqlite3_value_int64(args[0]));
  sqlite3_result_int(context, found ? 1 : 0);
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

// The name of the file a whole-table rewrite is built in, beside the store so that the rename is atomic.
std::string fresh_file_of(const std::string& store_path) { return store_path + "-rebuild"; }
std::string scratch_file_of(const std::string& store_path) { return store_path + "-rebuild-scratch"; }
std::string receipts_file_of(const std::string& store_path) { return store_path + "-rebuild-receipts"; }

std::string sql_name(std::string_view name) {
  std::string out = "\"";
  for (char c : name) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

// The column list that copies a table row for row, its rowid included unless a column is that rowid or
// the table has none.
StoreResult<std::string> copied_columns(sqlite::Database& fresh, const std::string& table) {
  auto stmt = fresh.prepare("SELECT name, type, pk FROM pragma_table_info(?1, 'maintenance_source') ORDER BY cid");
  if (!stmt) return std::unexpected(StoreError(stmt.error()));
  if (auto r = stmt->bind(1, table); !r) return std::unexpected(StoreError(r.error()));
  std::string columns;
  int key_columns = 0;
  bool integer_key = false;
  for (;;) {
    auto row = stmt->step();
    if (!row) return std::unexpected(StoreError(row.error()));
    if (!*row) break;
    auto name = stmt->column_string(0);
    auto type = stmt->column_string(1);
    auto pk = stmt->column_int64(2);
    if (!name || !type || !pk) return std::unexpected(StoreError::sqlite("unreadable table layout"));
    if (*pk > 0) {
      ++key_columns;
      std::string upper = *type;
      for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
      integer_key = upper == "INTEGER";
    }
    columns += (columns.empty() ? "" : ", ") + sql_name(*name);
  }
  if (columns.empty()) return std::unexpected(StoreError::sqlite("table without columns"));
  const bool has_rowid = static_cast<bool>(fresh.prepare("SELECT rowid FROM maintenance_source." + sql_name(table)));
  if (has_rowid && !(key_columns == 1 && integer_key)) columns = "rowid, " + columns;
  return columns;
}

// While it lives, starts the writing back of a file's written pages every few milliseconds, without
// waiting for it (Linux only; elsewhere it does nothing).
class EarlyWriteback {
 public:
  explicit EarlyWriteback(const std::string& path) {
#ifdef __linux__
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd_ < 0) return;
    thread_ = std::jthread([fd = fd_](std::stop_token stop) {
      std::mutex mutex;
      std::condition_variable_any woken;
      std::unique_lock lock(mutex);
      while (!stop.stop_requested()) {
        (void)::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
        woken.wait_for(lock, stop, std::chrono::milliseconds(50), [] { return false; });
      }
    });
#else
    (void)path;
#endif
  }
  ~EarlyWriteback() {
    if (thread_.joinable()) {
      thread_.request_stop();
      thread_.join();
    }
    if (fd_ >= 0) ::close(fd_);
  }
  EarlyWriteback(const EarlyWriteback&) = delete;
  EarlyWriteback& operator=(const EarlyWriteback&) = delete;

 private:
  int fd_ = -1;
  std::jthread thread_;
};

// The name of the receipts table, whose kept rows are copied into a scratch file of their own.
constexpr std::string_view kReceiptsTable = "command_receipts";

// Opens a scratch file for a copy from the store at `source_path` (attached as maintenance_source):
// written without a journal in the largest pages, in the store's text encoding.
StoreResult<sqlite::Database> open_scratch(const std::string& path, const std::string& source_path, std::int64_t cache_kib) {
  auto opened = sqlite::Database::open(path);
  if (!opened) return std::unexpected(StoreError(opened.error()));
  sqlite::Database db = std::move(*opened);
  auto attach = db.prepare("ATTACH ?1 AS maintenance_source");
  if (!attach) return std::unexpected(StoreError(attach.error()));
  if (auto r = attach->bind(1, source_path); !r) return std::unexpected(StoreError(r.error()));
  if (auto r = attach->run(); !r) return std::unexpected(StoreError(r.error()));
  auto auto_vacuum = single_int(db, "PRAGMA maintenance_source.auto_vacuum");
  if (!auto_vacuum) return std::unexpected(auto_vacuum.error());
  if (auto r = run_sql(db, "PRAGMA main.page_size = " + std::to_string(kScratchPageSize) +
                               "; PRAGMA main.auto_vacuum = " + std::to_string(*auto_vacuum));
      !r)
    return std::unexpected(r.error());
  auto encoding = single_text(db, "PRAGMA maintenance_source.encoding");
  if (!encoding) return std::unexpected(encoding.error());
  if (auto r = run_sql(db, "PRAGMA main.encoding = '" + *encoding + "'"); !r) return std::unexpected(r.error());
  for (std::string_view pragma : {"PRAGMA main.journal_mode = OFF", "PRAGMA main.synchronous = OFF"}) {
    auto stmt = db.prepare(pragma);  // answers with a row
    if (!stmt) return std::unexpected(StoreError(stmt.error()));
    if (auto r = stmt->run(); !r) return std::unexpected(StoreError(r.error()));
  }
  if (auto r = run_sql(db, "PRAGMA main.cache_size = -" + std::to_string(cache_kib)); !r) return std::unexpected(r.error());
  return db;
}

// The kept receipts, copied on a thread of their own while the events are copied: into a scratch file
// holding the receipts table and its indexes as the store declares them, from which the fresh file
// takes them over in order, as a vacuum copies a table. `ddl` creates the table and its indexes.
struct KeptReceipts {
  std::int64_t orphans = 0;  // of the receipts left out, those the one-time pruning takes
  std::optional<StoreError> error;
};
KeptReceipts copy_kept_receipts(const std::string& source_path, const std::string& receipts_path, const Plan& plan,
                                DoomedLookup& doomed, bool prune_due, const std::vector<std::string>& ddl) {
  KeptReceipts kept;
  auto fail = [&](StoreError error) {
    kept.error = std::move(error);
    return std::move(kept);
  };
  doomed.add_commands(plan);
  DroppedReceipts dropped = find_dropped_receipts(source_path, doomed, prune_due);
  if (dropped.error) return fail(*dropped.error);
  kept.orphans = dropped.orphans;
  // A sixteenth of the events' cache: the receipts and their indexes are small beside the events.
  auto opened = open_scratch(receipts_path, source_path, kMaintenanceCacheMaxKib / 4);
  if (!opened) return fail(opened.error());
  sqlite::Database db = std::move(*opened);
  if (auto r = run_sql(db, "BEGIN"); !r) return fail(r.error());
  for (const auto& sql : ddl)
    if (auto r = run_sql(db, sql); !r) return fail(r.error());
  auto columns = copied_columns(db, std::string(kReceiptsTable));
  if (!columns) return fail(columns.error());
  if (sqlite3_create_function_v2(db.handle(), "maintenance_dropped_receipt", 1,
                                 SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_DIRECTONLY, &dropped.rows,
                                 &dropped_receipt_function, nullptr, nullptr, nullptr) != SQLITE_OK)
    return fail(StoreError::sqlite(sqlite3_errmsg(db.handle())));
  const std::string table = sql_name(kReceiptsTable);
  if (auto r = run_sql(db, "INSERT INTO main." + table + " (" + *columns + ") SELECT " + *columns +
                               " FROM maintenance_source." + table +
                               " AS maintenance_row WHERE NOT maintenance_dropped_receipt(maintenance_row.rowid)");
      !r)
    return fail(r.error());
  if (auto r = run_sql(db, "COMMIT"); !r) return fail(r.error());
  return kept;
}

// Copies the receipts table of the scratch file at `receipts_path` into the empty one of the fresh file
// at `fresh_path`, both declared alike, so that SQLite transfers the rows and index entries as they lie.
StoreResult<void> take_over_receipts(const std::string& fresh_path, const std::string& receipts_path) {
  auto opened = sqlite::Database::open(fresh_path);
  if (!opened) return std::unexpected(StoreError(opened.error()));
  sqlite::Database db = std::move(*opened);
  for (std::string_view pragma : {"PRAGMA main.journal_mode = OFF", "PRAGMA main.synchronous = OFF"}) {
    auto stmt = db.prepare(pragma);  // answers with a row
    if (!stmt) return std::unexpected(StoreError(stmt.error()));
    if (auto r = stmt->run(); !r) return std::unexpected(StoreError(r.error()));
  }
  auto attach = db.prepare("ATTACH ?1 AS maintenance_receipts");
  if (!attach) return std::unexpected(StoreError(attach.error()));
  if (auto r = attach->bind(1, receipts_path); !r) return std::unexpected(StoreError(r.error()));
  if (auto r = attach->run(); !r) return std::unexpected(StoreError(r.error()));
  const std::string table = sql_name(kReceiptsTable);
  // Only this form of the statement is transferred as it lies.
  if (auto r = run_sql(db, "INSERT INTO main." + table + " SELECT * FROM maintenance_receipts." + table); !r)
    return std::unexpected(r.error());
  return run_sql(db, "DETACH maintenance_receipts");
}

// Builds at `fresh_path` the store the in-place rewrite would leave, from the store at `source_path`:
// the same schema and header values, every other table copied, the kept events rewritten. The rows go
// into a scratch file first, without a journal (both files are thrown away unless complete); the fresh
// file is its compacted copy, as a vacuum would leave it (rows inserted in sequence order fill the
// unique id indexes in random order, half-full), flushed to disk.
StoreResult<void> build_fresh_file(const std::string& source_path, const std::string& scratch_path,
                                   const std::string& receipts_path, const std::string& fresh_path, const Plan& plan,
                                   std::optional<std::int64_t>& pruned_receipts) {
  // The header values are set before the first table. The scratch file itself is written in the largest
  // pages, a sixteenth of the reads and writes of the store's own; the copy made from it takes the
  // store's page size again.
  auto opened = open_scratch(scratch_path, source_path, kMaintenanceCacheMaxKib);
  if (!opened) return std::unexpected(opened.error());
  sqlite::Database fresh = std::move(*opened);
  auto page_size = single_int(fresh, "PRAGMA maintenance_source.page_size");
  if (!page_size) return std::unexpected(page_size.error());

  struct SchemaRow {
    std::string type, name, table, sql;
  };
  std::vector<SchemaRow> schema;
  {
    auto stmt = fresh.prepare(
        "SELECT type, name, tbl_name, sql FROM maintenance_source.sqlite_master WHERE sql IS NOT NULL AND name NOT "
        "LIKE 'sqlite\\_%' ESCAPE '\\' ORDER BY rowid");
    if (!stmt) return std::unexpected(StoreError(stmt.error()));
    for (;;) {
      auto row = stmt->step();
      if (!row) return std::unexpected(StoreError(row.error()));
      if (!*row) break;
      auto type = stmt->column_string(0);
      auto name = stmt->column_string(1);
      auto table = stmt->column_string(2);
      auto sql = stmt->column_string(3);
      if (!type || !name || !table || !sql) return std::unexpected(StoreError::sqlite("unreadable schema row"));
      schema.push_back({std::move(*type), std::move(*name), std::move(*table), std::move(*sql)});
    }
  }
  auto header = [&](std::string_view pragma) { return single_int(fresh, "PRAGMA maintenance_source." + std::string(pragma)); };
  auto user_version = header("user_version");
  auto application_id = header("application_id");
  if (!user_version || !application_id) return std::unexpected(!user_version ? user_version.error() : application_id.error());

  // Whether the store's orphaned provider receipts are still to be pruned once.
  bool prune_due = false;
  {
    auto stmt = fresh.prepare("SELECT NOT EXISTS (SELECT 1 FROM maintenance_source.meta WHERE key = ?1)");
    if (!stmt) return std::unexpected(StoreError(stmt.error()));
    if (auto r = stmt->bind(1, kOrphanProviderReceiptsPrunedKey); !r) return std::unexpected(StoreError(r.error()));
    auto row = stmt->step();
    if (!row || !*row) return std::unexpected(StoreError::sqlite("cannot read the meta table"));
    prune_due = stmt->column_int64(0).value_or(0) != 0;
  }
  // The kept receipts are found and copied into a file of their own on another thread while the kept
  // rows are copied here.
  DoomedLookup doomed(plan);
  // Taken over as a whole table only when nothing else of the schema acts on it (a trigger would).
  std::vector<std::string> receipts_ddl;
  bool receipts_apart = false;
  for (std::string_view type : {"table", "index"})
    for (const auto& row : schema)
      if (row.type == type && row.table == kReceiptsTable) {
        receipts_ddl.push_back(row.sql);
        receipts_apart = receipts_apart || type == "table";
      }
  for (const auto& row : schema)
    receipts_apart = receipts_apart && !(row.table == kReceiptsTable && row.type != "table" && row.type != "index");
  KeptReceipts receipts;
  std::jthread receipts_copier;
  if (receipts_apart)
    receipts_copier = std::jthread([&] { receipts = copy_kept_receipts(source_path, receipts_path, plan, doomed, prune_due, receipts_ddl); });
  if (auto r = run_sql(fresh, "BEGIN"); !r) return std::unexpected(r.error());
  // The tables and their indexes first, the triggers after the rows. The indexes are filled with the rows:
  // building each afterwards read the whole table once more, and their pages are laid out afresh in the
  // copy made from the scratch file anyway.
  for (std::string_view type : {"table", "index"})
    for (const auto& row : schema)
      if (row.type == type)
        if (auto r = run_sql(fresh, row.sql); !r) return std::unexpected(r.error());
  // The kept rows, rewritten, in sequence order: each row's fate is looked up in the plan itself.
  const RewriteLookup rewrites(plan);
  {
    constexpr int kFlags = SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_DIRECTONLY;
    auto* lookup = const_cast<RewriteLookup*>(&rewrites);
    if (sqlite3_create_function_v2(fresh.handle(), "maintenance_doomed_row", 1, kFlags, const_cast<DoomedLookup*>(&doomed),
                                   &DoomedLookup::row, nullptr, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_create_function_v2(fresh.handle(), "maintenance_rewrite_id", 1, kFlags, lookup,
                                   &RewriteLookup::text<&Rewrite::activity_id>, nullptr, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_create_function_v2(fresh.handle(), "maintenance_rewrite_time", 1, kFlags, lookup,
                                   &RewriteLookup::text<&Rewrite::created_at>, nullptr, nullptr, nullptr) != SQLITE_OK)
      return std::unexpected(StoreError::sqlite(sqlite3_errmsg(fresh.handle())));
  }
  if (auto r = run_sql(fresh,
                       "INSERT INTO main.events (sequence, event_id, aggregate_kind, aggregate_id, stream_version, "
                       "event_type, occurred_at, command_id, causation_event_id, correlation_id, actor_kind, "
                       "payload_json, metadata_json, synced_at) SELECT e.sequence, e.event_id, e.aggregate_kind, "
                       "e.aggregate_id, e.stream_version, e.event_type, e.occurred_at, e.command_id, "
                       "e.causation_event_id, e.correlation_id, e.actor_kind, CASE WHEN maintenance_rewrite_id(e.sequence) "
                       "IS NULL THEN e.payload_json ELSE json_set(e.payload_json, '$.activity.id', "
                       "maintenance_rewrite_id(e.sequence), '$.activity.createdAt', maintenance_rewrite_time(e.sequence)) "
                       "END, e.metadata_json, e.synced_at FROM maintenance_source.events e WHERE NOT "
                       "maintenance_doomed_row(e.sequence) ORDER BY e.sequence");
      !r)
    return std::unexpected(r.error());
  for (const auto& row : schema) {
    if (row.type != "table" || row.name == "events") continue;
    auto columns = copied_columns(fresh, row.name);
    if (!columns) return std::unexpected(columns.error());
    std::string sql = "INSERT INTO main." + sql_name(row.name) + " (" + *columns + ") SELECT " + *columns +
                      " FROM maintenance_source." + sql_name(row.name) + " AS maintenance_row";
    // What the in-place rewrite deletes after its rows: the receipts only the deleted rows referred to.
    // Their row numbers are found first, walking the sorted commands along both command indexes, so that
    // the copy checks each row against a table read in its own order instead of probing a set of command
    // ids at random (as large as the log's streamed rows, it would not stay in memory).
    if (row.name == kReceiptsTable) continue;  // copied on the other thread
    if (auto r = run_sql(fresh, sql); !r) return std::unexpected(r.error());
  }
  if (!receipts_apart) return std::unexpected(StoreError::sqlite("the store has no plain receipts table"));
  if (receipts_copier.joinable()) receipts_copier.join();
  if (receipts.error) return std::unexpected(*receipts.error);
  // The one-time pruning of orphaned provider receipts is done by the copy, and recorded with it.
  if (prune_due) {
    auto mark = fresh.prepare("INSERT INTO main.meta (key, value) VALUES (?1, '1') ON CONFLICT (key) DO NOTHING");
    if (!mark) return std::unexpected(StoreError(mark.error()));
    if (auto r = mark->bind(1, kOrphanProviderReceiptsPrunedKey); !r) return std::unexpected(StoreError(r.error()));
    if (auto r = mark->run(); !r) return std::unexpected(StoreError(r.error()));
    pruned_receipts = receipts.orphans;
  }
  for (const auto& row : schema)
    if (row.type != "table" && row.type != "index")
      if (auto r = run_sql(fresh, row.sql); !r) return std::unexpected(r.error());
  auto has_sequence_table = single_int(
      fresh, "SELECT COUNT(*) FROM maintenance_source.sqlite_master WHERE type = 'table' AND name = 'sqlite_sequence'");
  if (!has_sequence_table) return std::unexpected(has_sequence_table.error());
  if (*has_sequence_table)
    if (auto r = run_sql(fresh,
                         "DELETE FROM main.sqlite_sequence; INSERT INTO main.sqlite_sequence (name, seq) SELECT name, seq "
                         "FROM maintenance_source.sqlite_sequence");
        !r)
      return std::unexpected(r.error());
  if (auto r = run_sql(fresh, "PRAGMA main.user_version = " + std::to_string(*user_version) +
                                  "; PRAGMA main.application_id = " + std::to_string(*application_id));
      !r)
    return std::unexpected(r.error());
  if (auto r = run_sql(fresh, "COMMIT"); !r) return std::unexpected(r.error());
  if (auto r = run_sql(fresh, "DETACH maintenance_source"); !r) return std::unexpected(r.error());
  if (auto r = run_sql(fresh, "PRAGMA main.page_size = " + std::to_string(*page_size)); !r) return std::unexpected(r.error());
  {
    // The file's pages are sent to the disk while the copy is still being written, so that flushing it
    // afterwards waits for what is left only.
    EarlyWriteback writeback(fresh_path);
    auto vacuum = fresh.prepare("VACUUM main INTO ?1");
    if (!vacuum) return std::unexpected(StoreError(vacuum.error()));
    if (auto r = vacuum->bind(1, fresh_path); !r) return std::unexpected(StoreError(r.error()));
    if (auto r = vacuum->run(); !r) return std::unexpected(StoreError(r.error()));
    { sqlite::Database closing = std::move(fresh); }
    // The kept receipts go into the fresh file's empty table as the vacuum copied the others: row by row
    // and index entry by index entry in order, without building anything anew.
    auto taken = take_over_receipts(fresh_path, receipts_path);
    if (!taken) return std::unexpected(taken.error());
  }

  const int fd = ::open(fresh_path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::unexpected(StoreError::sqlite("cannot reopen the rebuilt store file"));
  const bool synced = ::fsync(fd) == 0;
  ::close(fd);
  if (!synced) return std::unexpected(StoreError::sqlite("cannot flush the rebuilt store file"));
  return {};
}

void sync_directory_of(const std::string& path) {
  const std::string dir = std::filesystem::path(path).parent_path().string();
  const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  (void)::fsync(fd);
  ::close(fd);
}

// The whole-table rewrite done outside the log: the kept rows go into a fresh file that then replaces the
// store in one rename. Until the rename the store is untouched, and the fresh file is complete on disk
// before it; a start that finds a fresh file left over removes it. None (store untouched and open) when it
// could not be done; the in-place rewrite runs then.
std::optional<BulkMaintenanceCounts> rebuild_in_fresh_file(EventStore& store, const Plan& plan) {
  const std::string path = store_file_path(store);
  if (path.empty()) return std::nullopt;  // a store in memory
  const std::string fresh = fresh_file_of(path);
  const std::string scratch = scratch_file_of(path);
  const std::string receipts = receipts_file_of(path);
  std::error_code ignored;
  auto remove_scratch = [&] {
    std::filesystem::remove(scratch, ignored);
    std::filesystem::remove(receipts, ignored);
  };
  std::filesystem::remove(fresh, ignored);
  remove_scratch();
  struct stat source {};
  if (::stat(path.c_str(), &source) != 0) return std::nullopt;
  // Every file private like the store (an empty file is a valid place for each).
  for (const std::string* file : {&scratch, &receipts, &fresh}) {
    const int fd = ::open(file->c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, source.st_mode & 0777);
    if (fd < 0) {
      remove_scratch();
      return std::nullopt;
    }
    ::close(fd);
  }
  auto give_up = [&]() -> std::optional<BulkMaintenanceCounts> {
    std::filesystem::remove(fresh, ignored);
    return std::nullopt;
  };
  std::optional<std::int64_t> pruned_receipts;
  auto built = build_fresh_file(path, scratch, receipts, fresh, plan, pruned_receipts);
  remove_scratch();
  if (!built) return give_up();

  // The log must hold nothing the file does not: every committed frame goes into the store file, and the
  // log file is emptied, so that no frame of the old file can be applied to the new one.
  {
    auto checkpoint = store.db().prepare("PRAGMA main.wal_checkpoint(TRUNCATE)");
    if (!checkpoint) return give_up();
    auto row = checkpoint->step();
    auto busy = row && *row ? checkpoint->column_int64(0) : sqlite::SqlResult<std::int64_t>(0);
    if (!row || !*row || !busy || *busy != 0) return give_up();
  }
  { EventStore closing = std::move(store); }  // the last connection: closing it removes the log files
  struct stat wal {};
  const bool wal_empty = ::stat((path + "-wal").c_str(), &wal) != 0 || wal.st_size == 0;
  if (!wal_empty || std::rename(fresh.c_str(), path.c_str()) != 0) {
    std::filesystem::remove(fresh, ignored);
    if (auto reopened = open_store(path)) store = std::move(*reopened);
    return std::nullopt;
  }
  sync_directory_of(path);
  BulkMaintenanceCounts counts{static_cast<std::int64_t>(plan.merged.size()),
                               static_cast<std::int64_t>(plan.compacted.size()), true, pruned_receipts};
  // Should the store not open again, the work is still done; the replay that follows reports the store.
  if (auto reopened = open_store(path)) store = std::move(*reopened);
  return counts;
}

}  // namespace

void remove_rebuild_leftover(EventStore& store) {
  const std::string path = store_file_path(store);
  if (path.empty()) return;
  std::error_code ignored;
  std::filesystem::remove(fresh_file_of(path), ignored);
  std::filesystem::remove(scratch_file_of(path), ignored);
  std::filesystem::remove(receipts_file_of(path), ignored);
}

std::optional<BulkMaintenanceCounts> run_bulk_maintenance(EventStore& store, const std::vector<std::string>& thread_ids,
                                                          bool rewrite_tool_rows, BulkScan scan) {
  auto plan = make_plan(store, thread_ids, rewrite_tool_rows, scan);
  if (!plan) return std::nullopt;
  if (plan->merged.empty() && plan->compacted.empty() && plan->rewrites.empty()) return BulkMaintenanceCounts{};
  auto& db = store.db();
  // A few threads of a large log delete in place, without counting the whole table.
  bool rebuild = false;
  if (scan == BulkScan::WholeLog) {
    auto total = single_int(db, "SELECT COUNT(*) FROM events");
    if (!total) return std::nullopt;
    const auto doomed = static_cast<std::int64_t>(plan->merged.size() + plan->compacted.size());
    rebuild = doomed * kRebuildShareDivisor >= *total;
    // Most of the table goes: the kept rows are written once, into a fresh file, instead of through the log.
    if (rebuild)
      if (auto rebuilt = rebuild_in_fresh_file(store, *plan)) return rebuilt;
    if (!store.db().handle()) return std::nullopt;
  }
  CacheScope cache(db);
  auto applied = sqlite::with_immediate_transaction(db, [&] { return apply_plan(db, *plan, rebuild); });
  if (!applied) {
    // The rollback dropped the temporary tables with everything else.
    return std::nullopt;
  }
  return *applied;
}

}  // namespace kavri::store
