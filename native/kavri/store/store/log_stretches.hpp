// Reading a large log in stretches of sequences, each on a connection of its own, a few at once, with
// the stretches handed on in sequence order: for the start-up passes that read every row of the log and
// spend most of their time inside SQLite (parsing JSON, paging the table in).
#pragma once

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "kavri/store/sqlite/database.hpp"

namespace kavri::store::detail {

struct Stretch {
  std::int64_t from = 0, to = 0;  // inclusive sequences
};

// Splits the sequences low..high into `count` stretches of equal span.
inline Stretch stretch_of(std::int64_t low, std::int64_t high, std::size_t count, std::size_t i) {
  const auto span = static_cast<__int128>(high - low + 1);
  return {low + static_cast<std::int64_t>(span * static_cast<__int128>(i) / static_cast<__int128>(count)),
          low + static_cast<std::int64_t>(span * static_cast<__int128>(i + 1) / static_cast<__int128>(count)) - 1};
}

// The smallest and largest sequence of the log; none when it is empty or unreadable.
inline bool sequence_bounds(sqlite::Database& db, std::int64_t& low, std::int64_t& high) {
  auto stmt = db.prepare("SELECT MIN(sequence), MAX(sequence) FROM events");
  if (!stmt) return false;
  auto row = stmt->step();
  if (!row || !*row || stmt->column_is_null(0)) return false;
  auto a = stmt->column_int64(0), b = stmt->column_int64(1);
  if (!a || !b) return false;
  low = *a;
  high = *b;
  return true;
}

// Reads `count` stretches of low..high with `read(db, stretch, chunk)` (false: refused) on up to `readers`
// connections to the store file at `path`, and hands each chunk to `consume(chunk)` in order as soon as
// it and those before it are read. One stretch, or no path (a store in memory), reads on `own`.
// False when a stretch was refused or a connection could not be opened; nothing more is consumed then.
template <class Chunk, class Read, class Consume>
bool read_in_stretches(sqlite::Database& own, const std::string& path, std::int64_t low, std::int64_t high,
                       std::size_t count, unsigned readers, Read read, Consume consume) {
  if (path.empty()) count = 1;
  if (count <= 1) {
    Chunk chunk;
    if (!read(own, Stretch{low, high}, chunk)) return false;
    consume(chunk);
    return true;
  }
  struct Slot {
    Chunk chunk;
    bool done = false;
    bool refused = false;
  };
  std::vector<Slot> slots(count);
  std::mutex mutex;
  std::condition_variable ready;
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stop{false};
  auto reader = [&] {
    auto opened = sqlite::Database::open(path);
    for (;;) {
      const std::size_t i = next.fetch_add(1);
      if (i >= count) return;
      Chunk chunk;
      const bool refused = stop.load() || !opened || !read(*opened, stretch_of(low, high, count, i), chunk);
      if (refused) stop.store(true);
      std::lock_guard lock(mutex);
      slots[i].chunk = std::move(chunk);
      slots[i].done = true;
      slots[i].refused = refused;
      ready.notify_all();
    }
  };
  bool refused = false;
  {
    std::vector<std::jthread> threads;
    const unsigned started = std::min<unsigned>(std::max(readers, 1u), static_cast<unsigned>(count));
    threads.reserve(started);
    for (unsigned n = 0; n < started; ++n) threads.emplace_back(reader);
    for (std::size_t i = 0; i < count && !refused; ++i) {
      Chunk chunk;
      {
        std::unique_lock lock(mutex);
        ready.wait(lock, [&] { return slots[i].done; });
        refused = slots[i].refused;
        chunk = std::move(slots[i].chunk);
      }
      if (!refused) consume(chunk);
    }
    stop.store(true);
  }  // the readers are joined here
  return !refused;
}

}  // namespace kavri::store::detail
