#include "kavri/store/store/maintenance_rebuild.hpp"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <stop_token>
#include <thread>
#include <utility>

#include "kavri/store/store/maintenance_receipts.hpp"
#include "kavri/store/store/maintenance_sql.hpp"

namespace kavri::store {

namespace bulk {
namespace {

// The name of the file a whole-table rewrite is built in, beside the store so that the rename is atomic.
std::string fresh_file_of(const std::string& store_path) { return store_path + "-rebuild"; }
std::string scratch_file_of(const std::string& store_path) { return store_path + "-rebuild-scratch"; }
std::string receipts_file_of(const std::string& store_path) { return store_path + "-rebuild-receipts"; }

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

}  // namespace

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

}  // namespace bulk

void remove_rebuild_leftover(EventStore& store) {
  const std::string path = bulk::store_file_path(store);
  if (path.empty()) return;
  std::error_code ignored;
  std::filesystem::remove(bulk::fresh_file_of(path), ignored);
  std::filesystem::remove(bulk::scratch_file_of(path), ignored);
  std::filesystem::remove(bulk::receipts_file_of(path), ignored);
}

}  // namespace kavri::store
