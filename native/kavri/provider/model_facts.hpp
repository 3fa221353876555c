// Turning a thread's model selection into the exact values the agent programs accept (the Claude model
// id with its one-million-token suffix, the Claude effort level, the Codex reasoning effort), and the
// process-wide table of per-model facts that the Claude model catalog publishes for them.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "kavri/contracts/model_selection.hpp"

namespace kavri::provider {

struct ModelFacts {
  bool one_million_context = false;  // offers a one-million-token context window
  bool one_million_default = false;  // that window is the model's default
  bool supports_xhigh = false;       // accepts the effort level xhigh
  bool operator==(const ModelFacts&) const = default;
};

struct ModelIdHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view id) const noexcept { return std::hash<std::string_view>{}(id); }
};
// Model id (compared exactly) -> facts.
using ModelFactsMap = std::unordered_map<std::string, ModelFacts, ModelIdHash, std::equal_to<>>;

// A facts table that allocates its map and lock only on the first set; lookups before that answer no
// facts without creating anything. Readers see either the whole old map or the whole new one.
class CatalogFactsTable {
 public:
  constexpr CatalogFactsTable() = default;
  ~CatalogFactsTable();
  CatalogFactsTable(const CatalogFactsTable&) = delete;
  CatalogFactsTable& operator=(const CatalogFactsTable&) = delete;

  void set(ModelFactsMap facts);
  std::optional<ModelFacts> lookup(std::string_view model_id) const;
  bool created() const noexcept { return state_.load(std::memory_order_acquire) != nullptr; }

 private:
  struct State;
  std::atomic<State*> state_{nullptr};
};

// The process-wide table: replaced as a whole by the Claude model catalog whenever it loads or refreshes.
void set_catalog_facts(ModelFactsMap facts);
std::optional<ModelFacts> lookup_catalog_facts(std::string_view model_id);

// The selection's model text without any trailing "[1m]" (all of them).
std::string_view base_model_id(std::string_view model);

// The model id for the Claude Code CLI: the model text, with "[1m]" appended when the one-million-token
// window is asked for or is the model's default.
std::string resolve_claude_model_id(const contracts::ModelSelection& selection);
// One of "low", "medium", "high", "xhigh", "max", or none.
std::optional<std::string> resolve_claude_effort(const contracts::ModelSelection& selection);
// The Codex reasoning effort: the trimmed, ASCII lower-cased option text, or none when absent or blank.
std::optional<std::string> get_reasoning_effort_option(const contracts::ModelSelection& selection);
// The Codex speed ("flex", "priority", ...), read as the effort is; none when absent or blank, Standard included
// (a choice left at its default is not kept in the selection).
std::optional<std::string> get_service_tier_option(const contracts::ModelSelection& selection);

}  // namespace kavri::provider
