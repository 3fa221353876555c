// Helpers for the store's tests: a private temporary directory and small raw SQL helpers.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "kavri/store/store/event_store.hpp"

namespace kavri::store::testing {

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kavri-store-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

inline EventStore open_or_die(const std::string& path) {
  auto store = open_store(path);
  if (!store) {
    ADD_FAILURE() << store_error_display(store.error());
    std::abort();
  }
  return std::move(*store);
}

// Runs SQL and fails the test on error.
inline void exec(EventStore& store, const std::string& sql) {
  auto r = store.db().execute(sql);
  ASSERT_TRUE(r) << r.error().message << "\n" << sql;
}

inline std::int64_t query_int(EventStore& store, const std::string& sql) {
  auto stmt = store.db().prepare(sql);
  EXPECT_TRUE(stmt) << sql;
  if (!stmt) return -1;
  auto row = stmt->step();
  EXPECT_TRUE(row && *row) << sql;
  auto v = stmt->column_int64(0);
  return v ? *v : -1;
}

inline std::string query_text(EventStore& store, const std::string& sql) {
  auto stmt = store.db().prepare(sql);
  EXPECT_TRUE(stmt) << sql;
  if (!stmt) return {};
  auto row = stmt->step();
  if (!row || !*row) return "<no row>";
  if (stmt->column_is_null(0)) return "<null>";
  auto v = stmt->column_string(0);
  return v ? *v : "<error>";
}

}  // namespace kavri::store::testing
