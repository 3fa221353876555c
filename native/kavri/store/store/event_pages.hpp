// Reading the whole log in pages with the decoding spread over several threads: one thread steps the
// statement and captures each page's rows, captured pages are turned into events, and the caller takes
// the pages back in log order. Decoder threads decode, and so do the reading thread while every slot is
// taken and the caller while its next page is not ready: on two cores two threads share the work instead
// of four taking turns. Each page gives exactly what read_events_after_into gives for it (the same rows,
// the same events, the same first failure), so a replay that folds the pages in order ends with the same
// read model, only sooner.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "kavri/contracts/orchestration/events.hpp"
#include "kavri/contracts/orchestration/json_text_pool.hpp"
#include "kavri/store/store/event_store.hpp"

namespace kavri::store {

class EventPagePipeline {
 public:
  // Starts reading the rows after sequence `after`, `page_size` rows a page, with `decoders` threads that
  // do nothing but decode (none: the reading thread and the caller decode every page). The store is used
  // by the reading thread only until the pipeline is destroyed.
  EventPagePipeline(EventStore& store, std::int64_t after, std::int64_t page_size, unsigned decoders);
  ~EventPagePipeline();
  EventPagePipeline(const EventPagePipeline&) = delete;
  EventPagePipeline& operator=(const EventPagePipeline&) = delete;

  // The next page into `out` (cleared first, empty on failure): an empty page after the last row. After
  // a failure or the empty page nothing more is read. While the page is not ready, the caller decodes
  // pages that wait for a decoder.
  StoreResult<void> next(std::vector<contracts::OrchestrationEvent>& out);

  // A decoder count for this machine: one thread reads and one folds, and each decodes as well when it
  // would wait; a core more than those two gets a decoder thread.
  static unsigned default_decoders();

 private:
  struct Page;
  void read_pages();
  void decode_pages();
  // Decodes the first captured page no one decodes yet, if there is one: called with `lock` held, which is
  // let go while the page is decoded. False when there was none.
  bool decode_waiting_page(std::unique_lock<std::mutex>& lock);
  // Turns a captured page into its events, or its failure.
  static void decode_page(Page& page);

  EventStore& store_;
  const std::int64_t page_size_;
  std::vector<std::unique_ptr<Page>> ring_;  // page n lives in slot n % size

  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint64_t captured_ = 0;  // pages the reader has filled
  std::uint64_t handed_ = 0;    // pages taken to be decoded
  std::uint64_t taken_ = 0;     // pages given back to the caller
  bool reading_done_ = false;
  bool stopping_ = false;
  std::int64_t after_;
  contracts::JsonTextPool caller_texts_;  // the texts of the pages the caller decodes

  std::thread reader_;
  std::vector<std::thread> decoders_;
};

}  // namespace kavri::store
