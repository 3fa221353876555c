#include "kavri/store/store/maintenance.hpp"

#include <algorithm>
#include <map>
#include <optional>

#include "kavri/core/ids/tool_key.hpp"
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

StoreResult<std::vector<std::string>> maintenance_thread_ids(EventStore& store) {
  auto stmt = store.db().prepare(
      "SELECT c.aggregate_id FROM events c WHERE c.aggregate_kind = 'thread' AND c.event_type = 'thread.created' AND "
      "COALESCE((SELECT json_extract(s.payload_json, '$.session.status') FROM events s WHERE s.aggregate_kind = "
      "'thread' AND s.aggregate_id = c.aggregate_id AND s.event_type = 'thread.session-set' ORDER BY s.sequence DESC "
      "LIMIT 1), '') NOT IN ('starting', 'running') ORDER BY c.sequence ASC");
  if (!stmt) return std::unexpected(StoreError(stmt.error()));
  std::vector<std::string> ids;
  for (;;) {
    auto row = lift(stmt->step());
    if (!row) return std::unexpected(row.error());
    if (!*row) return ids;
    auto id = lift(stmt->column_string(0));
    if (!id) return std::unexpected(id.error());
    // A thread created twice under one id is still one thread.
    if (std::find(ids.begin(), ids.end(), *id) == ids.end()) ids.push_back(std::move(*id));
  }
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
        log::warn(kRuntimeTarget, "tool row rewrite failed",
                  {{"thread", thread}, {"e", store_error_display(merged.error())}});
      }
    }
    if (auto compacted = compact_thread_events(store, thread)) {
      report.compacted_rows += *compacted;
    } else {
      ++report.failures;
      log::warn(kRuntimeTarget, "compaction failed", {{"thread", thread}, {"e", store_error_display(compacted.error())}});
    }
  }
}

void finish_store_maintenance(EventStore& store, MaintenanceReport& report) {
  namespace log = support::log;
  if (report.rewrite_ran && !report.rewrite_failed) {
    report.compacted_rows += report.rewritten_rows;
    log::info(kRuntimeTarget, "rewrote tool rows to one row per tool call", {{"rows", report.rewritten_rows}});
    if (auto written = write_meta(store, kToolRowsStabilizedKey, "1"); !written)
      log::warn(kRuntimeTarget, "could not record the tool row rewrite", {{"e", store_error_display(written.error())}});
    if (report.rewritten_rows > 0)
      if (auto vacuumed = store.db().execute("VACUUM"); !vacuumed)
        log::warn(kRuntimeTarget, "vacuum after the tool row rewrite failed", {{"e", vacuumed.error().message}});
  }
  if (auto pruned = prune_orphan_provider_receipts(store)) {
    report.pruned_receipts = *pruned;
    if (*pruned > 0) log::info(kRuntimeTarget, "pruned receipts of compacted provider rows", {{"receipts", *pruned}});
  } else {
    ++report.failures;
    log::warn(kRuntimeTarget, "receipt pruning failed", {{"e", store_error_display(pruned.error())}});
  }
  if (report.compacted_rows > 0)
    log::info("kavri_desktop_lib::embedded", "compacted the event log", {{"rows", report.compacted_rows}});
}

}  // namespace

MaintenanceReport run_store_maintenance(EventStore& store, const std::vector<std::string>& thread_ids) {
  MaintenanceReport report;
  auto stabilized = read_meta(store, kToolRowsStabilizedKey);
  report.rewrite_ran = stabilized && !*stabilized;
  // Set-based first; a log it will not take is maintained thread by thread, failures logged there.
  if (auto bulk = run_bulk_maintenance(store, thread_ids, report.rewrite_ran)) {
    report.rewritten_rows = bulk->rewritten_rows;
    report.compacted_rows = bulk->compacted_rows;
  } else {
    run_per_thread(store, thread_ids, report);
  }
  finish_store_maintenance(store, report);
  return report;
}

}  // namespace kavri::store
