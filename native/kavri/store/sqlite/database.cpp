#include "kavri/store/sqlite/database.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <list>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kavri::store::sqlite {

namespace {

bool valid_utf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    // Stored text is mostly ASCII: many bytes at a time while no byte has its high bit set (the replay
    // checks every payload, hundreds of megabytes on a large log).
    constexpr std::uint64_t kHighBits = 0x8080808080808080ull;
    auto word_at = [](const unsigned char* at) {
      std::uint64_t word;
      std::memcpy(&word, at, sizeof word);
      return word;
    };
#if defined(__SSE2__)
    // Sixteen at a time. A block whose every byte from 0x80 up belongs to a two-byte sequence standing
    // whole inside it (U+0080 to U+07FF: the accented letters of Latin text) is valid as it stands; in
    // any other the check goes straight to its first byte with the high bit set. Compared as signed bytes,
    // leads 0xC2 to 0xDF are -62 to -33 and continuations 0x80 to 0xBF are -128 to -65.
    bool found = false;
    for (; end - p >= 16; p += 16) {
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
      const auto high = static_cast<unsigned>(_mm_movemask_epi8(v));
      if (high == 0) continue;
      const auto leads = static_cast<unsigned>(
          _mm_movemask_epi8(_mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(-63)), _mm_cmplt_epi8(v, _mm_set1_epi8(-32)))));
      const auto continuations = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(v, _mm_set1_epi8(-64))));
      if ((leads & 0x8000u) == 0 && continuations == ((leads << 1) & 0xFFFFu) && (leads | continuations) == high) continue;
      p += std::countr_zero(high);
      found = true;
      break;
    }
    while (!found && end - p >= 8) {
#else
    while (end - p >= 32 && !((word_at(p) | word_at(p + 8) | word_at(p + 16) | word_at(p + 24)) & kHighBits)) p += 32;
    while (end - p >= 8) {
#endif
      const std::uint64_t high = word_at(p) & kHighBits;
      if (!high) {
        p += 8;
        continue;
      }
      // Straight to the first byte with its high bit set (a byte or two in a hundred in stored text).
      if constexpr (std::endian::native == std::endian::little) p += std::countr_zero(high) / 8;
      break;
    }
    if (p >= end) break;
    unsigned char c = *p;
    int extra;
    char32_t cp;
    if (c < 0x80) {
      ++p;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1;
      cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2;
      cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3;
      cp = c & 0x07;
    } else {
      return false;
    }
    if (end - p <= extra) return false;
    for (int i = 1; i <= extra; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (p[i] & 0x3F);
    }
    if ((extra == 1 && cp < 0x80) || (extra == 2 && cp < 0x800) || (extra == 3 && cp < 0x10000) || cp > 0x10FFFF ||
        (cp >= 0xD800 && cp <= 0xDFFF))
      return false;
    p += extra + 1;
  }
  return true;
}

const char* storage_class_name(int type) {
  switch (type) {
    case SQLITE_INTEGER: return "INTEGER";
    case SQLITE_FLOAT: return "REAL";
    case SQLITE_TEXT: return "TEXT";
    case SQLITE_BLOB: return "BLOB";
    default: return "NULL";
  }
}

}  // namespace

struct StatementCache {
  struct Entry {
    std::string sql;
    sqlite3_stmt* stmt;
    bool in_use;
  };
  std::list<Entry> entries;  // most recently used first

  ~StatementCache() {
    for (auto& e : entries) sqlite3_finalize(e.stmt);
  }
  void give_back(sqlite3_stmt* stmt) {
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    for (auto& e : entries)
      if (e.stmt == stmt) {
        e.in_use = false;
        return;
      }
    sqlite3_finalize(stmt);  // evicted while lent
  }
};

// ---- Statement

Statement& Statement::operator=(Statement&& other) noexcept {
  if (this != &other) {
    release();
    stmt_ = std::exchange(other.stmt_, nullptr);
    cache_ = std::exchange(other.cache_, nullptr);
  }
  return *this;
}

Statement::~Statement() { release(); }

void Statement::release() {
  if (!stmt_) return;
  if (cache_)
    cache_->give_back(stmt_);
  else
    sqlite3_finalize(stmt_);
  stmt_ = nullptr;
  cache_ = nullptr;
}

SqliteError Statement::error_of(int rc) const {
  sqlite3* db = sqlite3_db_handle(stmt_);
  return SqliteError{rc & 0xFF, db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)};
}

SqlResult<void> Statement::bind(int index, std::int64_t value) {
  int rc = sqlite3_bind_int64(stmt_, index, value);
  if (rc != SQLITE_OK) return std::unexpected(error_of(rc));
  return {};
}

SqlResult<void> Statement::bind(int index, std::string_view value) {
  int rc = sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
  if (rc != SQLITE_OK) return std::unexpected(error_of(rc));
  return {};
}

SqlResult<void> Statement::bind(int index, const std::optional<std::string>& value) {
  return value ? bind(index, std::string_view(*value)) : bind_null(index);
}

SqlResult<void> Statement::bind_null(int index) {
  int rc = sqlite3_bind_null(stmt_, index);
  if (rc != SQLITE_OK) return std::unexpected(error_of(rc));
  return {};
}

SqlResult<bool> Statement::step() {
  int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return std::unexpected(error_of(rc));
}

SqlResult<void> Statement::run() {
  for (;;) {
    auto more = step();
    if (!more) return std::unexpected(more.error());
    if (!*more) return {};
  }
}

static SqliteError mismatch(sqlite3_stmt* stmt, int index, const char* wanted) {
  const char* name = sqlite3_column_name(stmt, index);
  return SqliteError{SQLITE_MISMATCH, "invalid column type " + std::string(storage_class_name(sqlite3_column_type(stmt, index))) +
                                          " at index " + std::to_string(index) + ", name " + (name ? name : "?") +
                                          ", expected " + wanted};
}

SqlResult<std::int64_t> Statement::column_int64(int index) const {
  if (sqlite3_column_type(stmt_, index) != SQLITE_INTEGER) return std::unexpected(mismatch(stmt_, index, "INTEGER"));
  return static_cast<std::int64_t>(sqlite3_column_int64(stmt_, index));
}

std::optional<SqliteError> utf8_failure(std::string_view text, int index, std::string_view name) {
  if (valid_utf8(text)) return std::nullopt;
  return SqliteError{SQLITE_MISMATCH,
                     "invalid UTF-8 in column " + std::to_string(index) + " (" + std::string(name) + ")"};
}

std::string Statement::column_name(int index) const {
  const char* name = sqlite3_column_name(stmt_, index);
  return name ? name : "?";
}

SqlResult<std::string_view> Statement::column_text_unchecked(int index) const {
  if (sqlite3_column_type(stmt_, index) != SQLITE_TEXT) return std::unexpected(mismatch(stmt_, index, "TEXT"));
  const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, index));
  return std::string_view(data ? data : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt_, index)));
}

SqlResult<std::optional<std::string_view>> Statement::column_optional_text_unchecked(int index) const {
  if (sqlite3_column_type(stmt_, index) == SQLITE_NULL) return std::optional<std::string_view>{};
  auto text = column_text_unchecked(index);
  if (!text) return std::unexpected(text.error());
  return std::optional<std::string_view>{*text};
}

SqlResult<std::string_view> Statement::column_text(int index) const {
  auto text = column_text_unchecked(index);
  if (!text) return text;
  if (valid_utf8(*text)) return text;
  return std::unexpected(*utf8_failure(*text, index, column_name(index)));
}

SqlResult<std::optional<std::string_view>> Statement::column_optional_text(int index) const {
  if (sqlite3_column_type(stmt_, index) == SQLITE_NULL) return std::optional<std::string_view>{};
  auto text = column_text(index);
  if (!text) return std::unexpected(text.error());
  return std::optional<std::string_view>{*text};
}

SqlResult<std::string> Statement::column_string(int index) const {
  auto text = column_text(index);
  if (!text) return std::unexpected(text.error());
  return std::string(*text);
}

SqlResult<std::optional<std::string>> Statement::column_optional_string(int index) const {
  auto text = column_optional_text(index);
  if (!text) return std::unexpected(text.error());
  if (!*text) return std::optional<std::string>{};
  return std::optional<std::string>{std::string(**text)};
}

bool Statement::column_is_null(int index) const { return sqlite3_column_type(stmt_, index) == SQLITE_NULL; }

// ---- Database

Database::Database(sqlite3* db) : db_(db), cache_(std::make_unique<StatementCache>()) {}

Database::Database(Database&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), cache_(std::move(other.cache_)) {}

Database& Database::operator=(Database&& other) noexcept {
  if (this != &other) {
    close();
    db_ = std::exchange(other.db_, nullptr);
    cache_ = std::move(other.cache_);
  }
  return *this;
}

Database::~Database() { close(); }

void Database::close() {
  cache_.reset();  // finalizes the cached statements first
  if (db_) sqlite3_close_v2(db_);
  db_ = nullptr;
}

namespace {

SqlResult<sqlite3*> open_with_flags(const std::string& path, int flags) {
  if (path.find('\0') != std::string::npos) return sql_fail("path contains a NUL character", SQLITE_MISUSE);
  if (!valid_utf8(path)) return sql_fail("path is not valid UTF-8", SQLITE_MISUSE);
  // This SQLite build reads names beginning with "file:" as URIs whatever the open flags say; a
  // leading "./" keeps such a relative name a plain file name, so no part of it sets options.
  std::string name = path.starts_with("file:") ? "./" + path : path;
  sqlite3* raw = nullptr;
  int rc = sqlite3_open_v2(name.c_str(), &raw, flags, nullptr);
  if (rc != SQLITE_OK) {
    SqliteError error{rc & 0xFF, raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc)};
    sqlite3_close_v2(raw);
    return std::unexpected(std::move(error));
  }
  sqlite3_extended_result_codes(raw, 0);
  // Even a reader of a log in WAL mode can find a lock briefly taken while other connections begin their reads
  // (the start-up passes read one file on several at once): every connection waits for it, as the store's does.
  sqlite3_busy_timeout(raw, Database::kDefaultBusyTimeoutMs);
  return raw;
}

}  // namespace

SqlResult<Database> Database::open(const std::string& path) {
  auto raw = open_with_flags(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX);
  if (!raw) return std::unexpected(std::move(raw).error());
  return Database(*raw);
}

SqlResult<Database> Database::open_read_only(const std::string& path) {
  auto raw = open_with_flags(path, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX);
  if (!raw) return std::unexpected(std::move(raw).error());
  return Database(*raw);
}

SqliteError Database::last_error(int rc) const { return SqliteError{rc & 0xFF, sqlite3_errmsg(db_)}; }

SqlResult<void> Database::execute(std::string_view sql) {
  std::string text(sql);
  int rc = sqlite3_exec(db_, text.c_str(), nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) return std::unexpected(last_error(rc));
  return {};
}

SqlResult<Statement> Database::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
  if (rc != SQLITE_OK) {
    auto error = last_error(rc);
    sqlite3_finalize(stmt);
    return std::unexpected(std::move(error));
  }
  return Statement(stmt, nullptr);
}

SqlResult<Statement> Database::prepare_cached(std::string_view sql) {
  auto& entries = cache_->entries;
  for (auto it = entries.begin(); it != entries.end(); ++it) {
    if (it->sql == sql && !it->in_use) {
      entries.splice(entries.begin(), entries, it);
      it->in_use = true;
      return Statement(it->stmt, cache_.get());
    }
  }
  auto fresh = prepare(sql);
  if (!fresh) return std::unexpected(fresh.error());
  sqlite3_stmt* stmt = std::exchange(fresh->stmt_, nullptr);
  entries.push_front({std::string(sql), stmt, true});
  // Drop the least recently used statements that nobody holds.
  for (auto it = entries.end(); entries.size() > kStatementCacheCapacity && it != entries.begin();) {
    --it;
    if (!it->in_use) {
      sqlite3_finalize(it->stmt);
      it = entries.erase(it);
    }
  }
  return Statement(stmt, cache_.get());
}

std::size_t Database::cached_statement_count() const { return cache_ ? cache_->entries.size() : 0; }

SqlResult<void> Database::set_busy_timeout(int milliseconds) {
  int rc = sqlite3_busy_timeout(db_, milliseconds);
  if (rc != SQLITE_OK) return std::unexpected(last_error(rc));
  return {};
}

bool Database::in_transaction() const { return db_ && sqlite3_get_autocommit(db_) == 0; }

std::int64_t Database::last_insert_rowid() const { return sqlite3_last_insert_rowid(db_); }

std::int64_t Database::changes() const { return sqlite3_changes64(db_); }

}  // namespace kavri::store::sqlite
