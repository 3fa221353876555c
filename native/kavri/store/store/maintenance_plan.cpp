#include "kavri/store/store/maintenance_plan.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <limits>
#include <memory>
#include <unordered_map>
#include <utility>

#include "kavri/core/ids/tool_key.hpp"
#include "kavri/store/store/log_stretches.hpp"
#include "kavri/store/store/maintenance_sql.hpp"
#include "kavri/store/store/payload_members.hpp"

namespace kavri::store::bulk {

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

}  // namespace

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

}  // namespace kavri::store::bulk
