#include "kavri/store/store/event_pages.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "kavri/contracts/orchestration/json_text_pool.hpp"
#include "kavri/store/store/decode.hpp"
#include "kavri/store/store/reads.hpp"
#include "kavri/support/ascii.hpp"
#include "kavri/support/cores.hpp"

namespace kavri::store {

namespace {

// Copies of a page's column texts in blocks that never move, so views into them stay valid while the
// page is decoded. Blocks are kept for the next page; one sized for an unusually large text is not.
class TextArena {
 public:
  std::string_view copy(std::string_view text) {
    if (text.empty()) return {};
    while (block_ < blocks_.size() && blocks_[block_].size - used_ < text.size()) {
      ++block_;
      used_ = 0;
    }
    if (block_ == blocks_.size()) {
      const std::size_t size = std::max(kBlockSize, text.size());
      blocks_.push_back({std::make_unique_for_overwrite<char[]>(size), size});
      used_ = 0;
    }
    char* at = blocks_[block_].data.get() + used_;
    std::memcpy(at, text.data(), text.size());
    used_ += text.size();
    return {at, text.size()};
  }

  void reset() {
    std::erase_if(blocks_, [](const Block& b) { return b.size > kBlockSize; });
    block_ = 0;
    used_ = 0;
  }

 private:
  static constexpr std::size_t kBlockSize = std::size_t{1} << 20;
  struct Block {
    std::unique_ptr<char[]> data;
    std::size_t size;
  };
  std::vector<Block> blocks_;
  std::size_t block_ = 0;
  std::size_t used_ = 0;
};

using Column = CapturedEventRow::Column;

void capture_integer(Column& c, const sqlite::SqlResult<std::int64_t>& value) {
  c.null = false;
  c.text = {};
  if (value) {
    c.error.reset();
    c.integer = *value;
  } else {
    c.error = std::make_unique<sqlite::SqliteError>(value.error());
  }
}

void capture_text(Column& c, const sqlite::SqlResult<std::optional<std::string_view>>& value, TextArena& arena) {
  c.integer = 0;
  c.text = {};
  c.null = false;
  if (!value) {
    c.error = std::make_unique<sqlite::SqliteError>(value.error());
    return;
  }
  c.error.reset();
  if (*value) c.text = arena.copy(**value);
  else c.null = true;
}

sqlite::SqlResult<std::optional<std::string_view>> as_optional(sqlite::SqlResult<std::string_view> text) {
  if (!text) return std::unexpected(std::move(text.error()));
  return std::optional<std::string_view>{*text};
}

}  // namespace

struct EventPagePipeline::Page {
  enum class State { Free, Captured, Decoding, Decoded };
  State state = State::Free;
  TextArena arena;
  std::vector<CapturedEventRow> rows;  // the first row_count are this page's
  std::size_t row_count = 0;
  std::array<std::string, 13> column_names;  // of the read, for its failures; taken once
  // A step or text-column failure: the page's result whatever its earlier rows give, as the
  // sequential read returns it at once.
  std::optional<StoreError> read_failure;
  std::vector<contracts::OrchestrationEvent> events;
  std::optional<StoreError> failure;
};

namespace {

// The reader takes the texts without their UTF-8 check, which the decoders make: on two cores the
// reading thread is the one the others wait for. The failures are those of the check while reading: a
// text of the envelope fails the page as a failed read does (before whatever the earlier rows give), a
// text of the other columns fails its row as it is decoded. Without `json`, the payload and metadata texts
// are left out: nearly all of a page's bytes, which their decoders check as they read them.
std::optional<StoreError> check_texts(std::span<CapturedEventRow> rows, const std::array<std::string, 13>& names,
                                      bool json) {
  // Ids, kinds and times are ASCII, a few dozen bytes each, nine of them a row: an inline look at their bytes
  // instead of a call each.
  auto ascii = [](std::string_view text) { return support::ascii_prefix_length(text) == text.size(); };
  for (CapturedEventRow& row : rows) {
    for (auto [column, text] :
         {std::pair{1, row.texts.event_id}, std::pair{2, row.texts.aggregate_kind}, std::pair{5, row.texts.event_type},
          std::pair{10, row.texts.actor_kind}, std::pair{11, row.texts.payload_json},
          std::pair{12, row.texts.metadata_json}}) {
      if (column >= 11 ? !json : ascii(text)) continue;
      if (auto failure = sqlite::utf8_failure(text, column, names[column])) return StoreError(std::move(*failure));
    }
    for (int column : {3, 6, 7, 8, 9}) {
      Column& c = row.columns[column];
      if (c.error || c.null || ascii(c.text)) continue;
      if (auto failure = sqlite::utf8_failure(c.text, column, names[column]))
        c.error = std::make_unique<sqlite::SqliteError>(std::move(*failure));
    }
  }
  return std::nullopt;
}

}  // namespace

EventPagePipeline::EventPagePipeline(EventStore& store, std::int64_t after, std::int64_t page_size,
                                     unsigned decoders)
    : store_(store), page_size_(page_size), after_(after) {
  // Enough pages in flight to keep every decoder busy while the caller folds an earlier one, and, without
  // decoder threads, for the reader to decode one while the caller decodes another.
  ring_.resize(std::max<std::size_t>(2 * static_cast<std::size_t>(decoders) + 2, 4));
  for (auto& page : ring_) page = std::make_unique<Page>();
  reader_ = std::thread([this] { read_pages(); });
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
  // The reader and the folder decode whenever they would wait, so on two cores they are the only threads:
  // two decoders beside them had the four take turns on the two cores, each waking the others at every
  // page, for about a tenth more processor time. Past four, decoders outrun the one folding thread.
  const unsigned cores = support::usable_cores();
  return std::clamp(cores, 2u, 6u) - 2;
}

void EventPagePipeline::read_pages() {
  contracts::JsonTextPool texts;  // for the pages it decodes while every slot is taken
  contracts::JsonTextPool::Open open(texts);
  for (std::uint64_t n = 0;; ++n) {
    Page* page = nullptr;
    {
      std::unique_lock lock(mutex_);
      for (;;) {
        if (stopping_) return;
        if (n - taken_ < ring_.size()) break;
        if (!decode_waiting_page(lock)) changed_.wait(lock);
      }
      page = ring_[n % ring_.size()].get();
    }

    page->arena.reset();
    page->row_count = 0;
    page->rows.reserve(static_cast<std::size_t>(std::clamp<std::int64_t>(page_size_, 0, 1 << 16)));
    page->read_failure.reset();
    if (auto stmt = prepare_events_after(store_, after_, page_size_); !stmt) {
      page->read_failure = std::move(stmt.error());
    } else {
      if (page->column_names[0].empty())
        for (std::size_t i = 0; i < page->column_names.size(); ++i)
          page->column_names[i] = stmt->column_name(static_cast<int>(i));
      for (;;) {
        auto row = stmt->step();
        if (!row) {
          page->read_failure.emplace(row.error());
          break;
        }
        if (!*row) break;
        if (page->row_count == page->rows.size()) page->rows.emplace_back();
        CapturedEventRow& captured = page->rows[page->row_count];
        bool texts_read = true;
        for (auto [column, target] :
             {std::pair{1, &captured.texts.event_id}, std::pair{2, &captured.texts.aggregate_kind},
              std::pair{5, &captured.texts.event_type}, std::pair{10, &captured.texts.actor_kind},
              std::pair{11, &captured.texts.payload_json}, std::pair{12, &captured.texts.metadata_json}}) {
          auto text = stmt->column_text_unchecked(column);
          if (!text) {
            page->read_failure = StoreError(text.error());
            texts_read = false;
            break;
          }
          *target = page->arena.copy(*text);
        }
        if (!texts_read) break;
        auto& columns = captured.columns;
        capture_integer(columns[0], stmt->column_int64(0));
        capture_text(columns[3], as_optional(stmt->column_text_unchecked(3)), page->arena);
        capture_integer(columns[4], stmt->column_int64(4));
        capture_text(columns[6], as_optional(stmt->column_text_unchecked(6)), page->arena);
        for (int column : {7, 8, 9})
          capture_text(columns[column], stmt->column_optional_text_unchecked(column), page->arena);
        ++page->row_count;
        if (!columns[0].error) after_ = columns[0].integer;
      }
    }

    const bool last = page->read_failure.has_value() || page->row_count == 0;
    {
      std::lock_guard lock(mutex_);
      page->state = Page::State::Captured;
      captured_ = n + 1;
      if (last) reading_done_ = true;
    }
    changed_.notify_all();
    if (last) return;
  }
}

void EventPagePipeline::decode_pages() {
  // The payload texts the events keep (tool output mostly) go into large shared blocks.
  contracts::JsonTextPool texts;
  contracts::JsonTextPool::Open open(texts);
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [&] { return stopping_ || handed_ < captured_; });
    if (stopping_) return;
    decode_waiting_page(lock);
  }
}

bool EventPagePipeline::decode_waiting_page(std::unique_lock<std::mutex>& lock) {
  if (stopping_ || handed_ >= captured_) return false;
  Page* page = ring_[handed_ % ring_.size()].get();
  page->state = Page::State::Decoding;
  ++handed_;
  lock.unlock();
  decode_page(*page);
  lock.lock();
  page->state = Page::State::Decoded;
  changed_.notify_all();
  return true;
}

void EventPagePipeline::decode_page(Page& page) {
  // The slot still holds the events of a page the caller has folded, with the strings it left in them.
  // Each is decoded over in turn: the envelope's texts go where the earlier event's were, and what else
  // it frees is what the next event allocates. Freeing the whole page first would hand the allocator
  // thousands of blocks at once, to be sorted again at its next large allocation.
  auto& events = page.events;
  // Whole pages from the start: growing a page's list would move every event several times over.
  events.reserve(std::min(page.row_count, std::size_t{1} << 16));
  page.failure.reset();
  std::size_t decoded = 0;
  const std::span rows(page.rows.data(), page.row_count);
  // A JSON text its decoder reads whole is valid UTF-8 (bytes from 0x80 up stand in its strings only,
  // which the decoder checks), so those texts are checked on their own only where something failed: the
  // page then fails as the sequential read does, with the first text that is not UTF-8 if there is one.
  if (check_texts(rows, page.column_names, false) || page.read_failure) {
    if (auto unreadable = check_texts(rows, page.column_names, true)) page.failure = std::move(unreadable);
    else page.failure = std::move(page.read_failure);
  } else {
    for (; decoded < page.row_count; ++decoded) {
      const CapturedEventRow& row = page.rows[decoded];
      if (decoded == events.size()) events.emplace_back();
      auto event = decode_event_envelope_into(row, events[decoded], StoredText::Unchecked);
      if (event) continue;
      if (auto unreadable = check_texts(rows, page.column_names, true)) {
        page.failure = std::move(unreadable);
      } else {
        const Column& sequence = row.columns[0];
        page.failure = std::move(event.error());
        page.failure->locate({std::string(row.texts.event_id), sequence.error ? 0 : sequence.integer});
      }
      decoded = 0;
      break;
    }
  }
  events.erase(events.begin() + static_cast<std::ptrdiff_t>(std::min(decoded, events.size())), events.end());
}

StoreResult<void> EventPagePipeline::next(std::vector<contracts::OrchestrationEvent>& out) {
  Page* page = nullptr;
  {
    std::unique_lock lock(mutex_);
    for (;;) {
      if (taken_ < captured_ && ring_[taken_ % ring_.size()]->state == Page::State::Decoded) break;
      bool decoded = false;
      {
        contracts::JsonTextPool::Open open(caller_texts_);
        decoded = decode_waiting_page(lock);
      }
      if (!decoded) changed_.wait(lock);
    }
    page = ring_[taken_ % ring_.size()].get();
  }
  std::optional<StoreError> failure = std::move(page->failure);
  // The caller's previous page goes back into the slot, whose next decoder frees what is left of it:
  // freeing events here would hold up the caller, the one thread that cannot be spread.
  if (failure) out.clear();
  else std::swap(out, page->events);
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
