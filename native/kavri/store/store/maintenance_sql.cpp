/*
 * Runs the small queries of the maintenance pass and sets up the scratch file that its copies are
 * written to. The query helpers hand a database error back as a StoreError in their result.
 * open_scratch attaches the source store under the name maintenance_source, and copied_columns
 * looks the table up under that name, so it needs a connection that open_scratch has prepared.
 * Table and column names go into the SQL text through sql_name, while file paths are bound as
 * parameters.
 */
#include "kavri/store/store/maintenance_sql.hpp"

#include <sqlite3.h>

#include <type_traits>
#include <utility>

namespace kavri::store::bulk {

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
  // An empty result is an error, so a caller cannot mistake it for a zero or an empty string.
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

std::string sql_name(std::string_view name) {
  std::string out = "\"";
  // A double quote inside the name is doubled, so a"b becomes "a""b" and the name cannot end
  // early.
  for (char c : name) out += c == '"' ? std::string("\"\"") : std::string(1, c);
  return out + "\"";
}

std::string store_file_path(EventStore& store) {
  const char* name = store.db().handle() ? sqlite3_db_filename(store.db().handle(), "main") : nullptr;
  return name ? std::string(name) : std::string();
}

StoreResult<sqlite::Database> open_scratch(const std::string& path, const std::string& source_path, std::int64_t cache_kib) {
  auto opened = sqlite::Database::open(path);
  if (!opened) return std::unexpected(StoreError(opened.error()));
  sqlite::Database db = std::move(*opened);
  auto attach = db.prepare("ATTACH ?1 AS maintenance_source");
  if (!attach) return std::unexpected(StoreError(attach.error()));
  if (auto r = attach->bind(1, source_path); !r) return std::unexpected(StoreError(r.error()));
  if (auto r = attach->run(); !r) return std::unexpected(StoreError(r.error()));
  // SQLite fixes auto_vacuum and the page size once a file has its first table, so both are set
  // while main is still empty. auto_vacuum follows the source, the page size does not.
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
  // A negative cache_size counts KiB where a positive one counts pages: 16384 is sent as -16384
  // and gives 16 MiB.
  if (auto r = run_sql(db, "PRAGMA main.cache_size = -" + std::to_string(cache_kib)); !r) return std::unexpected(r.error());
  return db;
}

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
      // Describes the last key column read, which is enough because it is used only when there is
      // exactly one. INTEGER matches in any letter case; an INT key does not stand for the rowid
      // in SQLite.
      integer_key = upper == "INTEGER";
    }
    columns += (columns.empty() ? "" : ", ") + sql_name(*name);
  }
  if (columns.empty()) return std::unexpected(StoreError::sqlite("table without columns"));
  // Preparing a read of rowid is the test itself: on a WITHOUT ROWID table the statement does not
  // compile.
  const bool has_rowid = static_cast<bool>(fresh.prepare("SELECT rowid FROM maintenance_source." + sql_name(table)));
  // For t(id INTEGER PRIMARY KEY, v) the list is "id", "v", since id already is the rowid; for t(k
  // TEXT PRIMARY KEY, v) it is rowid, "k", "v", so the copy keeps the row numbers.
  if (has_rowid && !(key_columns == 1 && integer_key)) columns = "rowid, " + columns;
  return columns;
}

}  // namespace kavri::store::bulk
