// Small codecs the server shares between subsystems: the pretty layout of its JSON state files, the
// JSON values of a few RPC results and error details, the thread-search input, an optional object
// parameter, and two orderings of its own records.
#pragma once

#include <cstdint>
#include <compare>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kavri/contracts/json/error.hpp"
#include "kavri/contracts/json/reader.hpp"
#include "kavri/contracts/model_selection.hpp"
#include "kavri/contracts/orchestration/json_value.hpp"

namespace kavri::contracts {

// The state files' two-space pretty layout: each member and array element on its own line, `"key": value`,
// empty objects and arrays as `{}` and `[]`; strings as the compact text escapes them; no line break after
// the end. From compact JSON text (a record's writer, members in its field order; anything else well-formed
// is laid out as it stands) or from a value held in memory (members in ascending key order).
void append_pretty_json_text(std::string& out, std::string_view compact);
std::string pretty_json_text(std::string_view compact);
void append_pretty_json(std::string& out, const Content& value);
std::string to_pretty_json(const Content& value);

// {"sequence": n}, the result of a dispatched command.
Content encode_dispatch_result_value(std::uint64_t sequence);

struct AgentTranscriptEntry {
  std::string role;
  std::string text;
  std::optional<std::string> kind;  // left out when empty
  bool operator==(const AgentTranscriptEntry&) const = default;
};
Content encode_agent_transcript_entry_value(const AgentTranscriptEntry& entry);
Content encode_agent_transcript_entries_value(const std::vector<AgentTranscriptEntry>& entries);

// The details of a failed git operation.
struct OperationFailure {
  std::string operation;
  std::string command;
  std::string cwd;
  std::string detail;
  bool operator==(const OperationFailure&) const = default;
};
Content encode_operation_failure_value(const OperationFailure& failure);

Content encode_runtime_mode_value(RuntimeMode mode);

// The thread-search input: `query` (required text) and `limit` (optional unsigned integer; null is
// absent). Its length bounds are the interface's and not checked here.
struct SearchInput {
  std::string query;
  std::optional<std::uint64_t> limit;
  bool operator==(const SearchInput&) const = default;
};
Decoded<SearchInput> decode_search_input_content(const Content& params);

// null gives no object; an object gives its members by key; anything else "invalid type: ..., expected
// a map".
Decoded<std::optional<JsonObjectMap>> decode_optional_object_content(const Content& value);

// The thread order of the integration listing: `updatedAt` newest first (a time that parses before one
// that does not; two that do not are equal there), then `createdAt` the same way, then the id by bytes.
// The times are given already parsed to Unix milliseconds (none when they do not parse).
struct IntegrationThreadKey {
  std::optional<std::int64_t> updated_at_ms;
  std::optional<std::int64_t> created_at_ms;
  std::string_view id;
};
std::weak_ordering integration_thread_order(const IntegrationThreadKey& a, const IntegrationThreadKey& b);

// Processes of a resource sample: by the ordinal the process-tree walk recorded (0 when none was
// recorded for a process), then by id; by id alone when no ordinal was recorded at all.
void sort_processes_by_walk(std::vector<std::uint32_t>& pids,
                            const std::unordered_map<std::uint32_t, std::uint64_t>& ordinals);

}  // namespace kavri::contracts
