// The server's JSON value trees for events, stream items, snapshots and the read-model records they carry.
// Objects of a value tree hold their keys in ascending byte order whatever order they are put in, so the
// transport writes them sorted; lists keep their order. Building a value cannot fail for any record the
// server holds (every key is a string and every number an unsigned integer), so these return the value.
#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "kavri/contracts/model_selection.hpp"
#include "kavri/contracts/orchestration/events.hpp"
#include "kavri/contracts/orchestration/read_model.hpp"
#include "kavri/contracts/orchestration/shell.hpp"
#include "kavri/contracts/project.hpp"
#include "kavri/support/json.hpp"

namespace kavri::contracts {

// ---- read-model records ----

support::Json encode_thread_shell_value(const OrchestrationThreadShell& thread);
// A whole thread as a thread snapshot carries it.
support::Json encode_thread_value(const OrchestrationThread& thread);
support::Json encode_shell_snapshot_value(const OrchestrationShellSnapshot& snapshot);
// As encode_shell_snapshot_value, taking the snapshot's strings instead of copying them.
support::Json into_shell_snapshot_value(OrchestrationShellSnapshot&& snapshot);
support::Json encode_thread_detail_snapshot_value(const OrchestrationThreadDetailSnapshot& snapshot);

// ---- events and stream items ----

support::Json encode_event_value(const OrchestrationEvent& event);
support::Json encode_event_payload_value(const EventBody& body);

support::Json encode_shell_stream_item_value(const OrchestrationShellStreamItem& item);
support::Json encode_thread_stream_item_value(const OrchestrationThreadStreamItem& item);

// ---- small values shared with other encoders ----

support::Json encode_str_list_value(const std::vector<std::string>& items);
support::Json encode_optional_string_value(const std::optional<std::string>& value);
support::Json encode_optional_str_value(std::optional<std::string_view> value);

struct DiffStat {
  std::optional<std::uint64_t> lines;
  std::optional<std::uint64_t> added;
  std::optional<std::uint64_t> removed;
  bool operator==(const DiffStat&) const = default;
};
// null when absent, else an object with each count that is present.
support::Json encode_diff_stat_value(const std::optional<DiffStat>& stat);
// The strings in ascending byte order.
support::Json encode_record_list_value(const std::set<std::string>& items);

}  // namespace kavri::contracts
