// The start-up benchmark's helper (bench/replay/run): writes a generated event log, and reads a
// log's rows through SQLite the way the replay pages through them, without decoding anything, as
// the floor the replay is measured against.
//
//   kavri_store_replay_log generate PATH EVENTS [PAYLOAD_SCALE_PERCENT]
//   kavri_store_replay_log floor PATH        prints "rows seconds bytes"
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "kavri/store/store/event_store.hpp"
#include "kavri/store/store/generated_log.hpp"
#include "kavri/store/store/rows.hpp"

namespace {

int generate(const std::string& path, long long events, int scale) {
  auto store = kavri::store::open_store(path);
  if (!store) {
    std::fprintf(stderr, "%s\n", kavri::store::store_error_display(store.error()).c_str());
    return 1;
  }
  kavri::store::testing::GeneratedLogOptions options;
  options.events = events;
  options.payload_scale = scale;
  auto figures = kavri::store::testing::generate_log(*store, options);
  if (!figures) {
    std::fprintf(stderr, "%s\n", kavri::store::store_error_display(figures.error()).c_str());
    return 1;
  }
  std::printf("events %lld receipts %lld tool_rows %lld streamed_rows %lld\n",
              static_cast<long long>(figures->events), static_cast<long long>(figures->receipts),
              static_cast<long long>(figures->tool_rows), static_cast<long long>(figures->streamed_rows));
  return 0;
}

// The replay's paged statement, each row's columns fetched as the decoder fetches them.
int floor_read(const std::string& path) {
  auto start = std::chrono::steady_clock::now();
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    std::fprintf(stderr, "cannot open %s\n", path.c_str());
    return 1;
  }
  std::string sql = "SELECT " + std::string(kavri::store::EVENT_COLUMNS) +
                    " FROM events WHERE sequence > ?1 ORDER BY sequence ASC LIMIT ?2";
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) return 1;
  long long rows = 0, bytes = 0, cursor = 0;
  for (;;) {
    sqlite3_bind_int64(stmt, 1, cursor);
    sqlite3_bind_int64(stmt, 2, 2000);
    long long page = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      ++page;
      cursor = sqlite3_column_int64(stmt, 0);
      for (int column = 1; column < 13; ++column) {
        if (column == 4) continue;
        if (sqlite3_column_text(stmt, column)) bytes += sqlite3_column_bytes(stmt, column);
      }
      bytes += sqlite3_column_int64(stmt, 4) & 1;
    }
    sqlite3_reset(stmt);
    rows += page;
    if (page == 0) break;
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%lld %.4f %lld\n", rows, seconds, bytes);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "generate" && argc >= 4) return generate(argv[2], std::atoll(argv[3]), argc > 4 ? std::atoi(argv[4]) : 100);
  if (mode == "floor" && argc == 3) return floor_read(argv[2]);
  std::fprintf(stderr, "usage: %s generate PATH EVENTS [PAYLOAD_SCALE_PERCENT] | floor PATH\n", argv[0]);
  return 2;
}
