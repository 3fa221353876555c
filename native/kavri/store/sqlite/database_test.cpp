/*
 * Runs the SQLite wrappers against a real SQLite library: strict column reads, the UTF-8 check,
 * the statement cache, the immediate-transaction helper and lock waiting. Each test opens its own
 * database, so no rows or cached statements carry over from one to the next. Tests with one
 * connection use an in-memory database; the two about locks open two connections on one file in a
 * temporary directory, because separate plain ":memory:" opens never share data or locks.
 */
#include "kavri/store/sqlite/database.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "kavri/store/store/test_support.hpp"

namespace kavri::store::sqlite {
namespace {

// Aborts instead of asserting, since gtest's ASSERT macros need a function returning void. The
// move out of the result is required because Database cannot be copied.
Database memory_db() {
  auto db = Database::open(":memory:");
  if (!db) std::abort();
  return std::move(*db);
}

TEST(Database, ColumnReadersNeverConvertBetweenStorageClasses) {
  auto db = memory_db();
  // Columns are counted from 0, one for each situation below. The CAST in column 5 only relabels
  // the bytes as TEXT, so SQLite stores text that is not valid UTF-8. Column 6 is text that looks
  // like a number, which SQLite's own integer reader would turn into 3.
  auto stmt = db.prepare("SELECT 7, 'text', NULL, 1.5, x'00', CAST(x'FF' AS TEXT), '3'");
  ASSERT_TRUE(stmt);
  ASSERT_TRUE(stmt->step().value());
  EXPECT_EQ(stmt->column_int64(0).value(), 7);
  EXPECT_EQ(stmt->column_text(1).value(), "text");
  EXPECT_EQ(stmt->column_optional_text(2).value(), std::nullopt);
  struct Case {
    int column;
    bool as_text;
    const char* found;
  };
  // Each row names a column, the reader to try on it and the storage class the message must
  // mention. {6, false, "TEXT"} reads '3' as an integer and must fail rather than give 3.
  const Case refusals[] = {{0, true, "INTEGER"}, {2, true, "NULL"},  {3, true, "REAL"}, {4, true, "BLOB"},
                           {1, false, "TEXT"},   {3, false, "REAL"}, {6, false, "TEXT"}};
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.column);
    auto error = c.as_text ? stmt->column_text(c.column).error() : stmt->column_int64(c.column).error();
    EXPECT_NE(error.message.find(c.found), std::string::npos) << error.message;
    EXPECT_NE(error.message.find("index " + std::to_string(c.column)), std::string::npos) << error.message;
  }
  // Column 5 does have the storage class TEXT, so here the refusal comes from the encoding check
  // and not from the class check.
  auto bad_utf8 = stmt->column_text(5);
  ASSERT_FALSE(bad_utf8);
  EXPECT_NE(bad_utf8.error().message.find("UTF-8"), std::string::npos);
}

// Text is checked in strides over ASCII: a sequence anywhere in a long text, at every offset into the
// strides and across their edges, is judged as a lone one.
TEST(Database, TextColumnsAreCheckedForUtf8AtEveryOffset) {
  auto db = memory_db();
  struct Case {
    const char* bytes;
    bool valid;
  };
  // The literals that mix escapes with b's are split in two because b is a hex digit: written as
  // one literal, the \x escape would swallow the letters after it.
  const Case cases[] = {
      {"\xC3\xA9", true},          {"\xE2\x82\xAC", true},     {"\xF0\x9F\x98\x80", true},
      {"\x80", false},              {"\xC0\xAF", false},         {"\xE2\x82", false},
      {"\xED\xA0\x80", false},    {"\xF4\x90\x80\x80", false}, {"\xFF", false},
      // the search starting again after a sequence, a stride or more on
      {"\xC3\xA9" "bbbbbbbbbbbbbbbbbb" "\xE2\x82\xAC", true}, {"\xC3\xA9" "bbbbbbbbbbbbbbbbbb" "\x80", false},
      // two-byte sequences side by side and beside others, or broken among them
      {"\xC3\xA9\xC3\xAF\xDF\xBF\xC2\x80", true},          {"\xC3\xA9\xE2\x82\xAC\xC3\xAF", true},
      {"\xC3\xA9\xC3\xC3\xA9", false},                    {"\xC3\xA9\xA9\xC3\xA9", false},
      {"\xC3\xA9\xC1\xBF", false},                        {"\xC3\xA9\xED\xA0\x80", false},
  };
  for (const auto& c : cases) {
    for (std::size_t at = 0; at <= 70; ++at) {
      std::string text(at, 'a');
      text += c.bytes;
      // Offset 3 gives 3 a's, the sequence and 67 z's; offset 4 gives 4 a's and a sequence ending
      // the text, where a check reading ahead has nothing more to look at.
      if (at % 3 == 0) text.append(70 - at, 'z');  // the sequence in the middle, or at the very end
      auto stmt = db.prepare("SELECT CAST(?1 AS TEXT)");
      ASSERT_TRUE(stmt);
      ASSERT_TRUE(stmt->bind(1, text));
      ASSERT_TRUE(stmt->step().value());
      auto read = stmt->column_text(0);
      ASSERT_EQ(read.has_value(), c.valid) << c.bytes << " at " << at;
      if (read) EXPECT_EQ(*read, text);
    }
  }
}

// The inner blocks matter: a statement goes back to the cache when it is destroyed, so each
// block's end is what makes its handles available to the next one.
TEST(Database, CachedStatementsAreReusedAndBounded) {
  auto db = memory_db();
  sqlite3_stmt* first_handle = nullptr;
  sqlite3_stmt* second_handle = nullptr;
  {
    auto a = db.prepare_cached("SELECT ?1");
    ASSERT_TRUE(a);
    ASSERT_TRUE(a->bind(1, std::int64_t{5}));
    ASSERT_TRUE(a->step().value());
    first_handle = a->handle();
    // A statement in use is not lent twice.
    auto b = db.prepare_cached("SELECT ?1");
    ASSERT_TRUE(b);
    second_handle = b->handle();
    EXPECT_NE(second_handle, first_handle);
  }
  {
    // Either handle will do, as the test does not fix which of the two returned statements is lent
    // first. The count of 2 is taken while one of them is out, so a lent statement still counts.
    auto again = db.prepare_cached("SELECT ?1");
    EXPECT_TRUE(again->handle() == first_handle || again->handle() == second_handle);
    EXPECT_EQ(db.cached_statement_count(), 2u);
    // Stepped without binding anything, so the parameter reads as NULL unless the 5 bound in the
    // first block had survived.
    ASSERT_TRUE(again->step().value());
    EXPECT_TRUE(again->column_is_null(0)) << "bindings are cleared when a statement goes back";
  }
  // Each temporary goes back at the end of its own statement. Forty different texts on top of the
  // two held already are far more than the capacity of 16, so older ones have to be dropped.
  for (int i = 0; i < 40; ++i) ASSERT_TRUE(db.prepare_cached("SELECT " + std::to_string(i)));
  EXPECT_EQ(db.cached_statement_count(), Database::kStatementCacheCapacity);
}

TEST(Database, ImmediateTransactionCommitsOrRollsBackWithTheFirstFailure) {
  auto db = memory_db();
  ASSERT_TRUE(db.execute("CREATE TABLE t (v INTEGER UNIQUE)"));
  using R = SqlResult<int>;
  auto ok = with_immediate_transaction(db, [&]() -> R {
    if (auto r = db.execute("INSERT INTO t VALUES (1)"); !r) return std::unexpected(r.error());
    return 1;
  });
  ASSERT_TRUE(ok);
  // The insert of 2 succeeds before the duplicate 1 fails. The final count of 1 shows that the 2
  // was undone as well, and only the row of the first transaction is left.
  auto failed = with_immediate_transaction(db, [&]() -> R {
    if (auto r = db.execute("INSERT INTO t VALUES (2)"); !r) return std::unexpected(r.error());
    if (auto r = db.execute("INSERT INTO t VALUES (1)"); !r) return std::unexpected(r.error());
    return 2;
  });
  ASSERT_FALSE(failed);
  EXPECT_NE(failed.error().message.find("UNIQUE"), std::string::npos);
  EXPECT_FALSE(db.in_transaction());
  auto count = db.prepare("SELECT COUNT(*) FROM t");
  ASSERT_TRUE(count->step().value());
  EXPECT_EQ(count->column_int64(0).value(), 1);
}

TEST(Database, FailedCommitIsRolledBack) {
  // A deferred foreign key violation surfaces only at COMMIT, which then leaves the transaction open.
  auto db = memory_db();
  ASSERT_TRUE(db.execute("PRAGMA foreign_keys = ON; CREATE TABLE p (id INTEGER PRIMARY KEY);"
                         "CREATE TABLE c (p INTEGER REFERENCES p(id) DEFERRABLE INITIALLY DEFERRED)"));
  // No row 9 exists in p, yet the insert itself succeeds, so the work reports success and the
  // helper's COMMIT branch is the one that has to roll back.
  auto result = with_immediate_transaction(db, [&]() -> SqlResult<void> { return db.execute("INSERT INTO c VALUES (9)"); });
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().message.find("FOREIGN KEY"), std::string::npos) << result.error().message;
  EXPECT_FALSE(db.in_transaction());
  auto count = db.prepare("SELECT COUNT(*) FROM c");
  ASSERT_TRUE(count->step().value());
  EXPECT_EQ(count->column_int64(0).value(), 0);
}

TEST(Database, BusyWriterWaitsOnlyAsLongAsTheTimeout) {
  testing::TempDir dir;
  auto path = dir.file("busy.sqlite");
  auto holder = Database::open(path).value();
  auto waiter = Database::open(path).value();
  ASSERT_TRUE(holder.execute("PRAGMA journal_mode = WAL; CREATE TABLE t (v)"));
  // Replaces the 10,000 ms that both opens set, for this connection only.
  ASSERT_TRUE(waiter.set_busy_timeout(50));
  ASSERT_TRUE(holder.execute("BEGIN IMMEDIATE"));
  auto start = std::chrono::steady_clock::now();
  // The work does nothing because it is never reached: BEGIN IMMEDIATE needs the write lock that
  // the holder has, and fails once the timeout runs out.
  auto result = with_immediate_transaction(waiter, [&]() -> SqlResult<void> { return {}; });
  auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().message.find("locked"), std::string::npos) << result.error().message;
  // 40 rather than 50 leaves some slack for timing. Only the lower bound is checked, so a slow
  // machine does not fail the test.
  EXPECT_GE(waited, std::chrono::milliseconds(40));
  ASSERT_TRUE(holder.execute("COMMIT"));
}

// A lock another connection holds a moment is waited for, by every connection and both opens: the start-up
// passes read the log on several connections of their own at once, and one that gave up at once made the
// whole pass fall back to the slow thread-by-thread one.
TEST(Database, EveryConnectionWaitsForALockHeldAMoment) {
  testing::TempDir dir;
  const std::string path = dir.file("locks.sqlite");
  auto holder = Database::open(path);
  ASSERT_TRUE(holder);
  // The file is not switched to WAL here, unlike in the test above: in WAL mode BEGIN EXCLUSIVE
  // does not keep other connections from reading, and there would be nothing to wait for.
  ASSERT_TRUE(holder->execute("CREATE TABLE t (x INTEGER); INSERT INTO t VALUES (1)"));
  for (const bool read_only : {false, true}) {
    auto waiter = read_only ? Database::open_read_only(path) : Database::open(path);
    ASSERT_TRUE(waiter);
    // The lock is taken before the thread starts, so it is already held when the waiter begins.
    // From then until the join only the thread uses the holder.
    ASSERT_TRUE(holder->execute("BEGIN EXCLUSIVE"));
    std::thread release([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      EXPECT_TRUE(holder->execute("COMMIT"));
    });
    // Preparing may already have to read the schema and so wait for the lock; a failure here is
    // turned into "no row" below instead of ending the test.
    auto read = waiter->prepare("SELECT COUNT(*) FROM t");
    auto row = read ? read->step() : SqlResult<bool>(false);
    // The join must be reached on every path, as destroying a joinable std::thread ends the
    // process. That is why no ASSERT stands between the thread's start and this line.
    release.join();
    EXPECT_TRUE(row && *row) << (read_only ? "read-only" : "read-write") << ": " << (row ? "" : row.error().message);
  }
}

}  // namespace
}  // namespace kavri::store::sqlite
