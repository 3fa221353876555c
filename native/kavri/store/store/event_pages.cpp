#include "kavri/store/store/event_pages.hpp"

#include <sqlite3.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "kavri/store/store/decode.hpp"
#include "kavri/store/store/reads.hpp"

namespace kavri::store {

namespace {

// The keys of a page's rows: stepping them reads the table's leaf pages only, never the rows' texts.
constexpr std::string_view kPageKeys = "SELECT sequence FROM events WHERE sequence > ?1 ORDER BY sequence ASC LIMIT ?2";

std::string file_of(EventStore& store) {
  const char* name = sqlite3_db_filename(store.db().handle(), "main");
  return name ? std::string(name) : std::string();
}

}  // namespace

struct EventPagePipeline::Page {
  enum class State { Free, Captured, Decoding, Decoded };
  State state = State::Free;
  std::int64_t after = 0;  // the page is the rows after this sequence
  bool known_empty = false;  // the page after the last row: nothing to read
  // A failure finding where the page begins: its result, as the sequential read would stop there.
  std::optional<StoreError> read_failure;
  std::vector<contracts::OrchestrationEvent> events;
  std::optional<StoreError> failure;
};

EventPagePipeline::EventPagePipeline(EventStore& store, std::int64_t after, std::int64_t page_size,
                                     unsigned decoders)
    : store_(store), path_(file_of(store)), page_size_(page_size), after_(after) {
  decoders = std::max(decoders, 1u);
  // Enough pages in flight to keep every decoder busy while the caller folds an earlier one.
  ring_.resize(2 * static_cast<std::size_t>(decoders) + 2);
  for (auto& page : ring_) page = std::make_unique<Page>();
  reader_ = std::thread([this] { read_pages(); });
  // A store in memory cannot be opened again: its reader reads and decodes every page itself.
  if (path_.empty()) return;
  decoders_.reserve(decoders);
  for (unsigned i = 0; i < decoders; ++i) decoders_.emplace_back([this] { decode_pages(); });
}

EventPagePipeline::~EventPagePipeline() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  reader_.join();
  for (auto& t : decoders_) t.join();
}

unsigned EventPagePipeline::default_decoders() {
  const unsigned cores = std::thread::hardware_concurrency();
  if (cores <= 2) return 1;
  return std::min(cores - 2, 4u);
}

void EventPagePipeline::read_pages() {
  std::optional<sqlite::Statement> keys;
  bool past_end = false;                   // the previous page held the last rows
  std::optional<StoreError> scan_failure;  // finding the end of the previous page failed
  for (std::uint64_t n = 0;; ++n) {
    Page* page = nullptr;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return stopping_ || n - taken_ < ring_.size(); });
      if (stopping_) return;
      page = ring_[n % ring_.size()].get();
    }

    page->after = after_;
    page->known_empty = past_end || scan_failure.has_value();
    page->read_failure = std::move(scan_failure);
    scan_failure.reset();
    page->events.clear();
    page->failure.reset();
    bool last = page->known_empty;
    if (path_.empty()) {
      // Read and decoded here, as the sequential read does.
      if (auto read = read_events_after_into(store_, after_, page_size_, page->events); !read)
        page->failure = std::move(read.error());
      last = page->failure.has_value() || page->events.empty();
      if (!last) after_ = static_cast<std::int64_t>(page->events.back().sequence);
    } else if (!last) {
      // Where the next page begins: the key of this page's last row. Should that fail, this page is still
      // read (its own read reports a failure among its rows first) and the next one carries the failure.
      std::int64_t rows = 0;
      if (!keys) {
        auto prepared = store_.db().prepare(kPageKeys);
        if (prepared) keys.emplace(std::move(*prepared));
        else scan_failure = StoreError(prepared.error());
      }
      if (keys) {
        sqlite3_reset(keys->handle());
        auto bound = keys->bind(1, after_);
        if (bound) bound = keys->bind(2, page_size_);
        if (!bound) scan_failure = StoreError(bound.error());
        while (!scan_failure) {
          auto row = keys->step();
          if (!row) {
            scan_failure = StoreError(row.error());
            break;
          }
          if (!*row) break;
          auto sequence = keys->column_int64(0);
          if (!sequence) {
            scan_failure = StoreError(sequence.error());
            break;
          }
          after_ = *sequence;
          ++rows;
        }
      }
      if (!scan_failure) {
        // A short page is the last with rows; an empty one ends the log.
        if (rows < page_size_) past_end = true;
        if (rows == 0) {
          page->known_empty = true;
          last = true;
        }
      }
    }

    {
      std::lock_guard lock(mutex_);
      page->state = path_.empty() ? Page::State::Decoded : Page::State::Captured;
      captured_ = n + 1;
      if (last) reading_done_ = true;
    }
    changed_.notify_all();
    if (last) return;
  }
}

void EventPagePipeline::decode_pages() {
  std::optional<EventStore> own;  // this thread's connection, opened with its first page
  std::optional<StoreError> open_failure;
  for (;;) {
    Page* page = nullptr;
    {
      std::unique_lock lock(mutex_);
      changed_.wait(lock, [&] { return stopping_ || handed_ < captured_; });
      if (stopping_) return;
      page = ring_[handed_ % ring_.size()].get();
      page->state = Page::State::Decoding;
      ++handed_;
    }

    if (!page->known_empty) {
      if (!own && !open_failure) {
        auto opened = sqlite::Database::open(path_);
        if (opened && opened->set_busy_timeout(sqlite::Database::kDefaultBusyTimeoutMs)) own.emplace(std::move(*opened));
        else open_failure = opened ? StoreError::sqlite("cannot set the busy timeout") : StoreError(opened.error());
      }
      // Whole pages from the start: growing a page's list would move every event several times over.
      page->events.reserve(static_cast<std::size_t>(std::clamp<std::int64_t>(page_size_, 0, 1 << 16)));
      if (!own) {
        page->failure = *open_failure;
      } else if (auto stmt = prepare_events_after(*own, page->after, page_size_); !stmt) {
        page->failure = std::move(stmt.error());
      } else if (auto read = collect_event_rows_into(*stmt, page->events); !read) {
        page->failure = std::move(read.error());
      }
    }
    {
      std::lock_guard lock(mutex_);
      page->state = Page::State::Decoded;
    }
    changed_.notify_all();
  }
}

StoreResult<void> EventPagePipeline::next(std::vector<contracts::OrchestrationEvent>& out) {
  out.clear();
  Page* page = nullptr;
  {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] {
      return taken_ < captured_ && ring_[taken_ % ring_.size()]->state == Page::State::Decoded;
    });
    page = ring_[taken_ % ring_.size()].get();
  }
  std::optional<StoreError> failure = std::move(page->failure);
  if (!failure) failure = std::move(page->read_failure);
  if (!failure) std::swap(out, page->events);
  {
    std::lock_guard lock(mutex_);
    page->state = Page::State::Free;
    ++taken_;
  }
  changed_.notify_all();
  if (failure) return std::unexpected(std::move(*failure));
  return {};
}

}  // namespace kavri::store
