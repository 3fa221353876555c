#include "kavri/store/store/maintenance_receipts.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <limits>
#include <utility>

#include "kavri/store/store/maintenance_sql.hpp"

namespace kavri::store::bulk {

namespace {

// The receipts a fresh file leaves out, by row number in the source, in order; `orphans` of them are
// taken by the one-time pruning (not receipts of deleted rows).
struct DroppedReceipts {
  std::vector<std::int64_t> rows;
  std::int64_t orphans = 0;
  std::optional<StoreError> error;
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

// maintenance_dropped_receipt(rowid) over the sorted row numbers found.
void dropped_receipt_function(sqlite3_context* context, int, sqlite3_value** args) {
  const auto* rows = static_cast<const std::vector<std::int64_t>*>(sqlite3_user_data(context));
  const bool found = sqlite3_value_type(args[0]) == SQLITE_INTEGER &&
                     std::binary_search(rows->begin(), rows->end(), sqlite3_value_int64(args[0]));
  sqlite3_result_int(context, found ? 1 : 0);
}

}  // namespace

DoomedLookup::DoomedLookup(const Plan& plan) {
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

void DoomedLookup::add_commands(const Plan& plan) {
  commands.reserve(plan.merged.size() + plan.compacted.size());
  for (const auto* list : {&plan.merged, &plan.compacted})
    for (const Doomed& row : *list)
      if (row.provider_command.size) commands.push_back(plan.command(row.provider_command));
  std::sort(commands.begin(), commands.end());
  commands.erase(std::unique(commands.begin(), commands.end()), commands.end());
  commands.shrink_to_fit();
}

bool DoomedLookup::doomed(std::int64_t sequence) const {
  if (bits.empty()) return std::binary_search(sequences.begin(), sequences.end(), sequence);
  if (sequence < first) return false;
  const auto at = static_cast<std::uint64_t>(sequence) - static_cast<std::uint64_t>(first);
  return at / 64 < bits.size() && (bits[at / 64] >> (at % 64) & 1) != 0;
}

void DoomedLookup::command(sqlite3_context* context, int, sqlite3_value** args) {
  const auto* self = static_cast<const DoomedLookup*>(sqlite3_user_data(context));
  bool found = false;
  if (sqlite3_value_type(args[0]) == SQLITE_TEXT) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(args[0]));
    found = std::binary_search(self->commands.begin(), self->commands.end(),
                               std::string_view(text, static_cast<std::size_t>(sqlite3_value_bytes(args[0]))));
  }
  sqlite3_result_int(context, found ? 1 : 0);
}

void DoomedLookup::row(sqlite3_context* context, int, sqlite3_value** args) {
  const auto* self = static_cast<const DoomedLookup*>(sqlite3_user_data(context));
  const bool found = sqlite3_value_type(args[0]) == SQLITE_INTEGER && self->doomed(sqlite3_value_int64(args[0]));
  sqlite3_result_int(context, found ? 1 : 0);
}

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

}  // namespace kavri::store::bulk
