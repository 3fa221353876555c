// SQL helpers of the bulk maintenance pass: one-value queries, quoted names, and the scratch files that a
// rebuild copies the store into.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kavri/store/store/event_store.hpp"

namespace kavri::store::bulk {

StoreResult<void> run_sql(sqlite::Database& db, std::string_view sql);
// The first column of the first row of `sql`.
StoreResult<std::int64_t> single_int(sqlite::Database& db, std::string_view sql);
StoreResult<std::string> single_text(sqlite::Database& db, std::string_view sql);

// A name quoted for SQL.
std::string sql_name(std::string_view name);

// The store's file, or empty for a store in memory.
std::string store_file_path(EventStore& store);

// The page cache of the pass: an eighth of the file, at most 64 MiB, so that the indexes it changes stay
// in memory instead of spilling while a small log does not make the pass outgrow the replay.
inline constexpr std::int64_t kMaintenanceCacheMaxKib = 65536;
// SQLite's largest page size.
inline constexpr std::int64_t kScratchPageSize = 65536;

// Opens a scratch file for a copy from the store at `source_path` (attached as maintenance_source):
// written without a journal in the largest pages, in the store's text encoding.
StoreResult<sqlite::Database> open_scratch(const std::string& path, const std::string& source_path, std::int64_t cache_kib);

// The column list that copies a table row for row, its rowid included unless a column is that rowid or
// the table has none.
StoreResult<std::string> copied_columns(sqlite::Database& fresh, const std::string& table);

}  // namespace kavri::store::bulk
