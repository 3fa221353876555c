// Turning stored event rows back into `OrchestrationEvent` values: the checks of one row in their
// fixed order, the stored metadata object, and the all-or-nothing collection of a read's rows.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kavri/contracts/orchestration/events.hpp"
#include "kavri/store/payload/event_payload.hpp"
#include "kavri/store/sqlite/database.hpp"
#include "kavri/store/store/error.hpp"

namespace kavri::store {

// Reads a stored metadata object: the five known members (string or null), every other member
// into `extra` (a repeated one keeps its last value). Failures are `Json` errors.
StoreResult<contracts::EventMetadata> decode_event_metadata_json(std::string_view text);

// The six texts the row map reads before decoding (positions 1, 2, 5, 10, 11, 12).
struct EventRowTexts {
  std::string_view event_id;
  std::string_view aggregate_kind;
  std::string_view event_type;
  std::string_view actor_kind;
  std::string_view payload_json;
  std::string_view metadata_json;
};

// Decodes the row the statement stands on, given its six texts; reads the other columns itself.
StoreResult<contracts::OrchestrationEvent> decode_event_envelope(const sqlite::Statement& row,
                                                                 const EventRowTexts& texts);

// A row read off a statement so that it can be decoded elsewhere (on another thread, after the next
// step): the six texts and the results of every other column read the decoder makes, failures included.
// The views point into storage the capturer keeps alive.
struct CapturedEventRow {
  struct Column {
    // Rare, so held apart: a page of rows is written on one core and read on another, a few cache lines
    // a row.
    std::unique_ptr<sqlite::SqliteError> error;
    bool null = false;
    std::int64_t integer = 0;
    std::string_view text;
  };
  EventRowTexts texts;
  std::array<Column, 10> columns;  // positions 0, 3, 4, 6, 7, 8 and 9 are read

  sqlite::SqlResult<std::int64_t> column_int64(int index) const;
  sqlite::SqlResult<std::string_view> column_text(int index) const;
  sqlite::SqlResult<std::optional<std::string_view>> column_optional_text(int index) const;
  sqlite::SqlResult<std::string> column_string(int index) const;
  sqlite::SqlResult<std::optional<std::string>> column_optional_string(int index) const;
};

StoreResult<contracts::OrchestrationEvent> decode_event_envelope(const CapturedEventRow& row);
// The same over `event`, whose texts keep their room for this row's (a page slot decoded again): the same
// event on success; on failure `event` holds a mix of the row and what it held before. `json` tells whether
// the payload's UTF-8 is known good already; unchecked, its decoder checks it, and fails on a bad byte.
StoreResult<void> decode_event_envelope_into(const CapturedEventRow& row, contracts::OrchestrationEvent& event,
                                             StoredText json = StoredText::Utf8Checked);

// Steps through an executed event read (columns EVENT_COLUMNS) and returns every event in row
// order, or the read's first failure: a step or text-column failure at once, otherwise the first
// row that did not decode, located by its event id and sequence. Never a partial list.
StoreResult<std::vector<contracts::OrchestrationEvent>> collect_event_rows(sqlite::Statement& stmt);
// The same into `out`, which is cleared first and left empty on failure; its capacity is kept, so a
// reader paging through the log reuses one buffer.
StoreResult<void> collect_event_rows_into(sqlite::Statement& stmt, std::vector<contracts::OrchestrationEvent>& out);

}  // namespace kavri::store
