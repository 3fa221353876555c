// One import of an earlier install: a consistent private copy of its database, its event log in batches,
// its provider cursors and its usable client sessions into a store built beside the live one
// (`kavri.sqlite.importing`, renamed into place only once the receipt is written), the meta keys, the
// optional retirement of the install, and the receipt.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <vector>

#include "kavri/contracts/orchestration/events.hpp"
#include "kavri/migrate/error.hpp"
#include "kavri/migrate/host.hpp"
#include "kavri/migrate/receipt.hpp"
#include "kavri/migrate/state_db.hpp"
#include "kavri/store/store/event_store.hpp"

namespace kavri::migrate {

inline constexpr std::uint64_t kDefaultBatchSize = 5000;
// The pending batch is reserved whole up front; larger options are taken as this.
inline constexpr std::uint64_t kLargestBatchSize = 100'000;

struct LegacyImportOptions {
  std::uint64_t batch_size = kDefaultBatchSize;  // 0 stands for 5000
  bool keep_legacy_install = true;
  bool stop_service = false;
};

// Called with (done, total) after every batch the store accepted.
using ImportProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;

std::uint64_t effective_batch_size(std::uint64_t option);

// The event step's running state: the store's count so far, the legacy total, the pending batch.
struct EventImport {
  store::EventStore& store;
  std::uint64_t batch_size = kDefaultBatchSize;
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  const ImportProgress& progress;
  std::vector<contracts::OrchestrationEvent> pending{};
};

// Pages through the legacy log after sequence 0, converting each row and flushing every full batch; ends
// at the first empty page. The caller flushes what is left with flush_pending.
MigrateResult<void> import_legacy_events(LegacyDatabase& legacy, EventImport& state);
MigrateResult<void> flush_pending(EventImport& state);

MigrateResult<Receipt> run_legacy_import(const std::filesystem::path& root, const LegacyImportOptions& options,
                                         LegacyHost& host, const ImportProgress& progress,
                                         GateClock& clock = steady_gate_clock());

// Copies the database at `source` (read through a read-only connection, its write-ahead log included) into
// a fresh file at `target` with SQLite's backup, so a writer at the source cannot leave a torn copy.
LegacyDbResult<void> snapshot_database(const std::filesystem::path& source, const std::filesystem::path& target);

}  // namespace kavri::migrate
