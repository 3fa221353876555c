// The handle of the SQLite event store `kavri.sqlite`: one connection and its statement cache.
// Every fact lives in the database; the handle is used by one thread at a time (the engine lock).
#pragma once

#include <cstdint>
#include <string>

#include "kavri/store/sqlite/database.hpp"
#include "kavri/store/store/error.hpp"

namespace kavri::store {

// The schema version this build writes and reads (`user_version`).
inline constexpr std::int64_t kStoreSchemaVersion = 2;

struct StoreOpenOptions {
  int busy_timeout_ms = sqlite::Database::kDefaultBusyTimeoutMs;
};

class EventStore {
 public:
  explicit EventStore(sqlite::Database db) : db_(std::move(db)) {}
  sqlite::Database& db() { return db_; }

 private:
  sqlite::Database db_;
};

// Opens (creating when missing) the store file at `path`, whose directory must exist: WAL,
// synchronous NORMAL, foreign keys on, the busy timeout; refuses a legacy state database and a
// newer schema; applies the missing migrations, each in its own transaction.
StoreResult<EventStore> open_store(const std::string& path, const StoreOpenOptions& options = {});

}  // namespace kavri::store
