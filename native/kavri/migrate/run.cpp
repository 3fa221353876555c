/*
 * Imports an earlier install by working on copies and swapping the result in at the end.
 * run_legacy_import plans, passes the stop gate, snapshots the old database into a staging folder
 * and reads from that copy, while StagedStore holds the new store under a temporary name.
 * EventImport carries the pending batch and the running count between import_legacy_events and
 * flush_pending. The order matters: both databases are closed before their files are removed or
 * renamed, the receipt is written before the store is put in place, and the old files are retired
 * last.
 */
#include "kavri/migrate/run.hpp"

#include <algorithm>

#include <sqlite3.h>

#include "kavri/contracts/json/reader.hpp"
#include "kavri/core/time/time.hpp"
#include "kavri/legacy/convert.hpp"
#include "kavri/migrate/layout.hpp"
#include "kavri/migrate/plan.hpp"
#include "kavri/store/store/append.hpp"
#include "kavri/store/store/reads.hpp"

namespace kavri::migrate {

namespace {

// Appended to the full file name, so the staged store sits in the same folder as the live one and
// the final rename stays within one directory.
constexpr std::string_view kImportingSuffix = ".importing";

// Removes the main file together with its side files, since a stale log or journal could otherwise
// be applied to a new database of the same name. Errors are dropped: a missing file is the usual
// case.
void remove_database_files(const fs::path& db) {
  std::error_code ec;
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) fs::remove(db.string() + suffix, ec);
}

std::unexpected<MigrateError> io_fail(const fs::path& path, std::error_code ec) {
  return std::unexpected(MigrateError::io(path, ec));
}

// The session identifier of a cursor row, and its resume point; none when the row is skipped.
std::optional<store::ProviderSessionCursor> cursor_of(const LegacyProviderSessionRow& row) {
  if (!row.resume_cursor_json) return std::nullopt;
  contracts::JsonReader r(*row.resume_cursor_json);
  auto value = r.read_content();
  // Text that does not parse and valid JSON that is not an object, such as a bare string, both
  // skip the row without failing the import.
  if (!value || !r.finish() || !value->is_object()) return std::nullopt;
  const contracts::Content* id = nullptr;
  // The first key present wins, whatever its type. With {"resume":5,"sessionId":"s4"} the search
  // stops at "resume", and the row is then skipped because 5 is not a string.
  for (std::string_view key : {"resume", "sessionId"}) {
    if (auto it = value->find(key); it != value->end()) {
      id = &*it;
      break;
    }
  }
  // "threadId" counts for codex rows alone, and then only when neither key above is present.
  if (!id && row.provider_name == "codex")
    if (auto it = value->find("threadId"); it != value->end()) id = &*it;
  // An empty string passes this test and is stored as the identifier.
  if (!id || !id->is_string()) return std::nullopt;
  store::ProviderSessionCursor cursor{row.thread_id, row.provider_name, id->get<std::string>(), std::nullopt,
                                      row.last_seen_at};
  // A resume point of another type is ignored and the row is still imported without it.
  if (auto it = value->find("resumeSessionAt"); it != value->end() && it->is_string())
    cursor.resume_at = it->get<std::string>();
  return cursor;
}

// Builds the store beside the live one and puts it in place only when told the import is whole; until
// then any way out removes it.
class StagedStore {
 public:
  // The path is built from live_, not from the parameter, which has already been moved from.
  explicit StagedStore(fs::path live) : live_(std::move(live)), path_(live_.string() + std::string(kImportingSuffix)) {}
  // Runs on each early return of the import. The store opened on path_ must be closed by then, so
  // it has to be declared after this object.
  ~StagedStore() {
    if (!committed_) remove_database_files(path_);
  }
  const fs::path& path() const { return path_; }
  // Starts from a copy of the live store when there is one, so its history and the skip-by-id rule hold.
  MigrateResult<void> prepare() {
    remove_database_files(path_);
    if (!is_regular_file_at(live_)) return {};
    std::error_code ec;
    // A live file of zero bytes is treated like no store at all, so the import starts fresh. When
    // the size cannot be read, the copy is tried and reports its own error.
    if (fs::file_size(live_, ec) == 0 && !ec) return {};
    if (auto copied = snapshot_database(live_, path_); !copied) return std::unexpected(MigrateError(copied.error()));
    return {};
  }
  MigrateResult<void> commit() {
    // Side files of an earlier live store must not be applied to the new file.
    std::error_code ec;
    for (const char* suffix : {"-wal", "-shm"}) fs::remove(live_.string() + suffix, ec);
    // The rename replaces an existing live store in one step. If it fails, committed_ stays false
    // and the destructor removes the staged files.
    fs::rename(path_, live_, ec);
    if (ec) return io_fail(live_, ec);
    committed_ = true;
    return {};
  }

 private:
  // Must stay declared before path_: members are initialised in declaration order, and path_ is
  // derived from this one.
  fs::path live_;
  fs::path path_;
  bool committed_ = false;
};

// Moves the old database into the backup folder and removes the old runtime, its record and its launcher.
MigrateResult<void> retire_legacy_files(const fs::path& root, const fs::path& state_database, const fs::path& backup) {
  std::error_code ec;
  fs::create_directories(backup, ec);
  if (ec) return io_fail(backup, ec);
  for (const char* suffix : {"", "-wal", "-shm"}) {
    const fs::path from = state_database.string() + suffix;
    // Side files exist only in some journal modes and states, so a missing one is passed over.
    if (!exists_at(from)) continue;
    // The backup gets a fixed base name, which the caller looks for to tell whether the database
    // was moved.
    fs::rename(from, backup / ("state.sqlite" + std::string(suffix)), ec);
    if (ec) return io_fail(from, ec);
  }
  fs::remove(legacy_server_runtime_path(root), ec);
  fs::remove(legacy_runtime_dir(root) / "service-state.json", ec);
  if (is_real_directory(legacy_runtime_dir(root))) {
    fs::remove_all(legacy_runtime_dir(root), ec);
    if (ec) return io_fail(legacy_runtime_dir(root), ec);
  }
  const auto launcher = legacy_bin_dir(root) / "kavri";
  // Only a script is taken for the old launcher; a file of that name without a shebang is left
  // alone.
  if (starts_with_shebang(launcher)) {
    fs::remove(launcher, ec);
    if (ec) return io_fail(launcher, ec);
  }
  return {};
}

}  // namespace

std::uint64_t effective_batch_size(std::uint64_t option) {
  // Zero must not reach the paging loop, where it would ask for pages of zero rows and make the
  // full-batch test true after each event.
  if (option == 0) return kDefaultBatchSize;
  return std::min(option, kLargestBatchSize);
}

LegacyDbResult<void> snapshot_database(const fs::path& source, const fs::path& target) {
  auto src = store::sqlite::Database::open_read_only(source.string());
  if (!src) return std::unexpected(LegacyDbError::sqlite(src.error()));
  if (auto st = src->set_busy_timeout(kLegacyBusyTimeoutMs); !st) return std::unexpected(LegacyDbError::sqlite(st.error()));
  // Leftovers at the target go before it is opened, so that SQLite does not apply an old log to
  // the fresh copy.
  remove_database_files(target);
  auto dst = store::sqlite::Database::open(target.string());
  if (!dst) return std::unexpected(LegacyDbError::sqlite(dst.error()));
  sqlite3_backup* backup = sqlite3_backup_init(dst->handle(), "main", src->handle(), "main");
  // SQLite records a failed backup start on the destination connection, so the error is read from
  // there.
  if (!backup) return std::unexpected(LegacyDbError::sqlite(dst->last_error(sqlite3_errcode(dst->handle()))));
  // One step over every page: the copy is of one read transaction of the source.
  int rc = sqlite3_backup_step(backup, -1);
  // Finish is called before either result is looked at, so the backup handle is released on
  // failure too.
  int finished = sqlite3_backup_finish(backup);
  // The low byte of an extended result code is its primary code: 266, a read error, gives 10, the
  // general I/O error. The message still comes from the full code.
  if (rc != SQLITE_DONE) return std::unexpected(LegacyDbError::sqlite({rc & 0xFF, sqlite3_errstr(rc)}));
  if (finished != SQLITE_OK) return std::unexpected(LegacyDbError::sqlite(dst->last_error(finished)));
  return {};
}

MigrateResult<void> flush_pending(EventImport& state) {
  auto stored = store::import_events(state.store, state.pending);
  // Cleared before the result is checked, so the batch is empty after success and failure alike.
  // The vector keeps its capacity for the next batch.
  state.pending.clear();
  if (!stored) return std::unexpected(MigrateError(std::move(stored).error()));
  // Counts what the store reports as stored, not the batch size, so events it already held are not
  // added again.
  state.done += static_cast<std::uint64_t>(*stored);
  if (state.progress) state.progress(state.done, state.total);
  return {};
}

MigrateResult<void> import_legacy_events(LegacyDatabase& legacy, EventImport& state) {
  // Reserving once here lets the same memory serve each batch, which is why the batch size is
  // capped.
  state.pending.clear();
  state.pending.reserve(state.batch_size);
  std::vector<LegacyEventRow> page;
  page.reserve(state.batch_size);
  std::int64_t cursor = 0;
  while (true) {
    if (auto read = read_legacy_events_into(legacy, cursor, static_cast<std::int64_t>(state.batch_size), page); !read) {
      state.pending.clear();
      return std::unexpected(MigrateError(std::move(read).error()));
    }
    if (page.empty()) return {};
    // The next page starts after the last sequence read, so gaps in the numbering do no harm.
    cursor = page.back().sequence;
    for (const auto& row : page) {
      auto event = legacy::convert_legacy_event(row);
      // One row that cannot be converted ends the whole import. Batches flushed earlier are
      // already in the staged store, and StagedStore discards them.
      if (!event) {
        state.pending.clear();
        return std::unexpected(MigrateError(EventConvertFailed{row.sequence, std::move(event).error()}));
      }
      state.pending.push_back(std::move(*event));
      // With 5001 events and a batch of 5000, the first page flushes on its last row, the second
      // leaves one event pending, and the third is empty and ends the loop.
      if (state.pending.size() >= state.batch_size)
        if (auto flushed = flush_pending(state); !flushed) return flushed;
    }
  }
}

MigrateResult<Receipt> run_legacy_import(const fs::path& root, const LegacyImportOptions& options, LegacyHost& host,
                                         const ImportProgress& progress, GateClock& clock) {
  auto plan = plan_legacy_import(root, host);
  if (!plan) return std::unexpected(std::move(plan).error());
  // The gate comes before any folder or copy is made here, so a refusal returns with none of them
  // created.
  if (auto gate = ensure_legacy_server_stopped({plan->legacy_running, plan->legacy_pid, plan->systemd_unit,
                                                options.keep_legacy_install, options.stop_service},
                                               host, clock);
      !gate)
    return std::unexpected(std::move(gate).error());

  const auto userdata = legacy_userdata_dir(root);
  const auto staging = userdata / "legacy-staging";
  std::error_code ec;
  fs::create_directories(staging, ec);
  if (ec) return io_fail(staging, ec);
  const auto staged = staging / "state.sqlite";
  // Everything below reads this copy, so the figures and rows come from one state of the old
  // database even if its server keeps writing.
  if (auto copied = snapshot_database(plan->state_database, staged); !copied)
    return std::unexpected(MigrateError(copied.error()));

  auto legacy = open_legacy_database(staged);
  if (!legacy) return std::unexpected(MigrateError(std::move(legacy).error()));

  // Declared before the store that is opened on its path. Locals are destroyed in reverse order,
  // so on an early return the connection closes before the staged files are removed.
  StagedStore staged_store(plan->store_path);
  if (auto prepared = staged_store.prepare(); !prepared) return std::unexpected(std::move(prepared).error());
  auto store = store::open_store(staged_store.path().string());
  if (!store) return std::unexpected(MigrateError(std::move(store).error()));

  auto counts = count_legacy_tables(*legacy);
  if (!counts) return std::unexpected(MigrateError(std::move(counts).error()));
  auto prior = store::count_events(*store);
  if (!prior) return std::unexpected(MigrateError(std::move(prior).error()));

  // The count starts from the events already in the staged copy. When a store with 4 events meets
  // the same 4 again, nothing is added and both the progress and the receipt say 4.
  EventImport events{*store, effective_batch_size(options.batch_size), static_cast<std::uint64_t>(*prior),
                     static_cast<std::uint64_t>((*counts)[0]), progress};
  if (auto imported = import_legacy_events(*legacy, events); !imported) return std::unexpected(imported.error());
  // Stores the last, partly filled batch. When there were no events, or the last batch was exactly
  // full, nothing is pending and progress is not called again.
  if (!events.pending.empty())
    if (auto flushed = flush_pending(events); !flushed) return std::unexpected(flushed.error());

  auto cursor_rows = read_legacy_provider_sessions(*legacy);
  if (!cursor_rows) return std::unexpected(MigrateError(std::move(cursor_rows).error()));
  std::uint64_t cursors = 0;
  for (const auto& row : *cursor_rows) {
    auto cursor = cursor_of(row);
    // Skipped rows are left out of the receipt's cursor count.
    if (!cursor) continue;
    if (auto saved = store::upsert_provider_session(*store, *cursor); !saved)
      return std::unexpected(MigrateError(std::move(saved).error()));
    ++cursors;
  }

  // Taken once, so that the whole list of sessions is held against the same moment.
  const auto cut_off = core::now_iso();
  auto session_rows = read_legacy_auth_sessions(*legacy);
  if (!session_rows) return std::unexpected(MigrateError(std::move(session_rows).error()));
  const auto sessions = export_legacy_sessions(*session_rows, cut_off);
  const auto sessions_path = userdata / kSessionsFileName;
  if (auto written = write_private_file(sessions_path, legacy_sessions_text(sessions)); !written)
    return std::unexpected(MigrateError::io(sessions_path, written.error()));
  { auto closing = std::move(*legacy); }

  // Read while the store is still open, because the receipt needs it after the connection is gone.
  auto head = store::read_head_sequence(*store);
  if (!head) return std::unexpected(MigrateError(std::move(head).error()));
  if (auto w = store::write_meta(*store, "legacy.imported_from", display_path(plan->state_database)); !w)
    return std::unexpected(MigrateError(std::move(w).error()));
  if (auto w = store::write_meta(*store, "legacy.source_schema", std::to_string(plan->source_schema)); !w)
    return std::unexpected(MigrateError(std::move(w).error()));
  { auto closing = std::move(*store); }
  // Both connections are closed by now. A failure to clean up here does not fail the import.
  fs::remove_all(staging, ec);

  Receipt receipt;
  receipt.source_version = plan->inventory.service_active_version;
  receipt.source_schema = plan->source_schema;
  receipt.events_imported = events.done;
  receipt.provider_cursors_imported = cursors;
  receipt.auth_sessions_exported = sessions.size();
  receipt.head_sequence = static_cast<std::uint64_t>(*head);

  // The unit goes first: a failed decommission leaves the old install whole and the import pending.
  if (!options.keep_legacy_install && plan->systemd_unit && is_regular_file_at(*plan->systemd_unit))
    if (auto done = host.decommission_unit(*plan->systemd_unit); !done)
      return std::unexpected(MigrateError(DecommissionFailed{done.error()}));

  const auto backup = userdata / "legacy-backup";
  // These fields are filled in ahead of the work, since the receipt has to be on disk before the
  // store is placed. They are corrected below if the retirement fails.
  if (!options.keep_legacy_install) {
    receipt.legacy_backup = display_path(backup);
    receipt.decommissioned = true;
  }
  receipt.migrated_at = core::now_iso();
  const auto receipt_path = userdata / kReceiptFileName;
  if (auto written = write_private_file(receipt_path, receipt_text(receipt)); !written)
    return std::unexpected(MigrateError::io(receipt_path, written.error()));
  if (auto placed = staged_store.commit(); !placed) {
    // Without the store in place the receipt would claim an import that did not happen.
    fs::remove(receipt_path, ec);
    return std::unexpected(std::move(placed).error());
  }
  if (options.keep_legacy_install) return receipt;

  // Only now, with the new store in place, is the old database moved away: a stop anywhere before leaves
  // the old database where the next start offers the import again, a stop after leaves the store in place.
  if (auto retired = retire_legacy_files(root, plan->state_database, backup); !retired) {
    // The receipt says what was done: the import, and the backup only if the old database got there.
    if (!exists_at(backup / "state.sqlite")) receipt.legacy_backup.reset();
    receipt.decommissioned = false;
    (void)write_private_file(receipt_path, receipt_text(receipt));
    // The caller gets an error although the new store is already in place and stays there.
    return std::unexpected(std::move(retired).error());
  }
  return receipt;
}

}  // namespace kavri::migrate
