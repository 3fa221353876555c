// A small RAII layer over SQLite's C API: one connection, its prepared statements, a bounded cache
// of the statements that run on every command, and the immediate-transaction helper whose rollback
// rule every multi-row write shares. Errors are values carrying SQLite's own message.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

struct sqlite3;
struct sqlite3_stmt;

namespace kavri::store::sqlite {

struct StatementCache;

struct SqliteError {
  int code = 0;  // SQLite's primary result code, 0 for failures this layer detects itself
  std::string message;
  bool operator==(const SqliteError&) const = default;
};

template <class T>
using SqlResult = std::expected<T, SqliteError>;

inline std::unexpected<SqliteError> sql_fail(std::string message, int code = 0) {
  return std::unexpected(SqliteError{code, std::move(message)});
}

// The failure column_text gives when the text of column `index`, named `name`, is not valid UTF-8; none
// when it is.
std::optional<SqliteError> utf8_failure(std::string_view text, int index, std::string_view name);

// A prepared statement. Owns the handle unless it was lent by the statement cache, in which case
// destruction resets it and hands it back.
class Statement {
 public:
  Statement() = default;
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;
  Statement(Statement&& other) noexcept { *this = std::move(other); }
  Statement& operator=(Statement&& other) noexcept;
  ~Statement();

  SqlResult<void> bind(int index, std::int64_t value);
  SqlResult<void> bind(int index, std::string_view value);
  SqlResult<void> bind(int index, const char* value) { return bind(index, std::string_view(value)); }
  SqlResult<void> bind(int index, const std::string& value) { return bind(index, std::string_view(value)); }
  SqlResult<void> bind(int index, const std::optional<std::string>& value);
  SqlResult<void> bind_null(int index);

  // Steps once: true when a row is available, false when the statement is done.
  SqlResult<bool> step();
  // Steps until done, ignoring rows.
  SqlResult<void> run();

  // Strict column readers: no conversion between storage classes.
  SqlResult<std::int64_t> column_int64(int index) const;
  // The bytes of a TEXT value, checked to be valid UTF-8; valid until the next step or reset.
  SqlResult<std::string_view> column_text(int index) const;
  // NULL gives none; otherwise as column_text.
  SqlResult<std::optional<std::string_view>> column_optional_text(int index) const;
  // The same two without the UTF-8 check, for a reader that hands the texts to another thread to check
  // there (utf8_failure): the check is then off the reading thread.
  SqlResult<std::string_view> column_text_unchecked(int index) const;
  SqlResult<std::optional<std::string_view>> column_optional_text_unchecked(int index) const;
  // The column's name in the result, as failures name it; "?" when SQLite has none.
  std::string column_name(int index) const;
  // Same, copied.
  SqlResult<std::string> column_string(int index) const;
  SqlResult<std::optional<std::string>> column_optional_string(int index) const;
  bool column_is_null(int index) const;

  sqlite3_stmt* handle() const { return stmt_; }

 private:
  friend class Database;
  Statement(sqlite3_stmt* stmt, StatementCache* cache) : stmt_(stmt), cache_(cache) {}
  void release();
  SqliteError error_of(int rc) const;
  sqlite3_stmt* stmt_ = nullptr;
  StatementCache* cache_ = nullptr;  // set when the statement is lent by the cache
};

class Database {
 public:
  static constexpr int kDefaultBusyTimeoutMs = 10'000;
  static constexpr std::size_t kStatementCacheCapacity = 16;

  // Opens (creating when missing) a plain file path; never interprets it as a URI, even when the
  // text begins with "file:". A path with a NUL or invalid UTF-8 is refused before SQLite sees it.
  // Both opens wait up to kDefaultBusyTimeoutMs for a lock another connection holds.
  static SqlResult<Database> open(const std::string& path);
  // Opens an existing file read-only, the same path rules; never creates or writes it.
  static SqlResult<Database> open_read_only(const std::string& path);

  Database() = default;
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;
  Database(Database&& other) noexcept;
  Database& operator=(Database&& other) noexcept;
  ~Database();

  // Runs one or more statements without results.
  SqlResult<void> execute(std::string_view sql);
  // A freshly prepared statement, finalized when dropped.
  SqlResult<Statement> prepare(std::string_view sql);
  // A statement from the connection's cache (prepared on first use, reset when handed back).
  SqlResult<Statement> prepare_cached(std::string_view sql);

  SqlResult<void> set_busy_timeout(int milliseconds);
  bool in_transaction() const;
  std::int64_t last_insert_rowid() const;
  std::int64_t changes() const;
  SqliteError last_error(int rc) const;
  sqlite3* handle() const { return db_; }

  // Number of statements the cache currently holds (for tests).
  std::size_t cached_statement_count() const;

 private:
  explicit Database(sqlite3* db);
  void close();
  sqlite3* db_ = nullptr;
  std::unique_ptr<StatementCache> cache_;
};

// "BEGIN IMMEDIATE", then `work`; on success "COMMIT". When the work or the COMMIT fails and the
// connection is still inside a transaction, "ROLLBACK" (its own failure ignored) and the first
// failure is returned. Never retries.
template <class F>
auto with_immediate_transaction(Database& db, F&& work) -> decltype(work()) {
  using R = decltype(work());
  auto rollback = [&db] {
    if (db.in_transaction()) (void)db.execute("ROLLBACK");
  };
  if (auto begun = db.execute("BEGIN IMMEDIATE"); !begun) {
    rollback();
    return R(std::unexpect, typename R::error_type(begun.error()));
  }
  R result = work();
  if (!result) {
    rollback();
    return result;
  }
  if (auto committed = db.execute("COMMIT"); !committed) {
    rollback();
    return R(std::unexpect, typename R::error_type(committed.error()));
  }
  return result;
}

}  // namespace kavri::store::sqlite
