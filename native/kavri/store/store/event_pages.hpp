// Reading the whole log in pages with the decoding spread over several threads: one thread steps the
// statement and captures each page's rows, decoder threads turn captured pages into events, and the
// caller takes the pages back in log order. Each page gives exactly what read_events_after_into gives for
// it (the same rows, the same events, the same first failure), so a replay that folds the pages in order
// ends with the same read model, only sooner.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "kavri/contracts/orchestration/events.hpp"
#include "kavri/store/store/event_store.hpp"

namespace kavri::store {

class EventPagePipeline {
 public:
  // Starts reading the rows after sequence `after`, `page_size` rows a page. `decoders` threads decode
  // (at least one). The store is used by the reading thread only until the pipeline is destroyed.
  EventPagePipeline(EventStore& store, std::int64_t after, std::int64_t page_size, unsigned decoders);
  ~EventPagePipeline();
  EventPagePipeline(const EventPagePipeline&) = delete;
  EventPagePipeline& operator=(const EventPagePipeline&) = delete;

  // The next page into `out` (cleared first, empty on failure): an empty page after the last row. After
  // a failure or the empty page nothing more is read.
  StoreResult<void> next(std::vector<contracts::OrchestrationEvent>& out);

  // A decoder count for this machine: one thread reads and one folds, the rest decode, and at least two
  // decode wherever there are two cores.
  static unsigned default_decoders();

 private:
  struct Page;
  void read_pages();
  void decode_pages();

  EventStore& store_;
  const std::int64_t page_size_;
  std::vector<std::unique_ptr<Page>> ring_;  // page n lives in slot n % size

  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t captured_ = 0;  // pages the reader has filled
  std::uint64_t handed_ = 0;    // pages given to decoders
  std::uint64_t taken_ = 0;     // pages given back to the caller
  bool reading_done_ = false;
  bool stopping_ = false;
  std::int64_t after_;

  std::thread reader_;
  std::vector<std::thread> decoders_;
};

}  // namespace kavri::store
