/*
 * Turns read-model records and a few small values into JSON trees for callers that need a tree and
 * not text. Most functions pass their argument straight to `value_tree`, which picks the encoding
 * from the argument's type. The record list is built by hand here.
 */
#include <utility>

#include "kavri/contracts/encode/read_model_fields.hpp"

namespace kavri::contracts {

using support::Json;

// Each record from its description in read_model_fields.hpp, the one the snapshot text is written from.
Json encode_thread_shell_value(const OrchestrationThreadShell& thread) { return value_tree(thread); }
Json encode_thread_value(const OrchestrationThread& thread) { return value_tree(thread); }
Json encode_shell_snapshot_value(const OrchestrationShellSnapshot& snapshot) { return value_tree(snapshot); }

Json into_shell_snapshot_value(OrchestrationShellSnapshot&& snapshot) {
  // The caller's snapshot is moved from; this local owns the contents while the tree is built and
  // releases them on return.
  OrchestrationShellSnapshot consumed = std::move(snapshot);
  return encode_shell_snapshot_value(consumed);
}

Json encode_thread_detail_snapshot_value(const OrchestrationThreadDetailSnapshot& snapshot) {
  return value_tree(snapshot);
}

Json encode_str_list_value(const std::vector<std::string>& items) { return value_tree(items); }
Json encode_optional_string_value(const std::optional<std::string>& value) { return value_tree(value); }
Json encode_optional_str_value(std::optional<std::string_view> value) { return value_tree(value); }
Json encode_diff_stat_value(const std::optional<DiffStat>& stat) { return value_tree(stat); }

Json encode_record_list_value(const std::set<std::string>& items) {
  // Starting from an explicit array makes an empty set encode as [] and not null. The set already
  // iterates in ascending order, so no sort is needed.
  Json array = Json::array();
  for (const auto& item : items) array.push_back(Json(item));
  return array;
}

}  // namespace kavri::contracts
