// The Claude models as the integration methods offer them: one record per model entry of the server
// configuration's Claude provider, the default model of a list, the model and effort checks, and the effort
// option of a model selection.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kavri/contracts/model_selection.hpp"
#include "kavri/server/app/rpc_error.hpp"
#include "kavri/support/json.hpp"

namespace kavri::server::integration {

inline constexpr std::uint64_t kDefaultContextWindow = 200'000;

struct IntegrationModel {
  std::string slug;
  std::string name;
  std::vector<std::string> efforts;     // what a client may choose, in the effort descriptor's order
  std::vector<std::string> option_ids;  // every option descriptor's id, in order
  std::optional<std::string> default_effort;
  std::uint64_t context_window = kDefaultContextWindow;
  bool is_default = false;
  bool is_custom = false;
  bool is_legacy = false;
  bool operator==(const IntegrationModel&) const = default;
};

using ModelList = std::vector<IntegrationModel>;

// One entry of the provider's "models" array; nothing without a string slug.
std::optional<IntegrationModel> parse_integration_model(const support::Json& entry);
// A select descriptor's "currentValue", else the id of its first option marked default.
std::optional<std::string> select_option_current_value(const support::Json& descriptor);
// The slug without any trailing "[1m]" (the one-million-token variant names the same model).
std::string_view base_model_slug(std::string_view slug);

// The first default model that is not custom, else the first model that is not custom, else the first.
const IntegrationModel* default_integration_model(std::span<const IntegrationModel> models);
// The listed model of the slug's base, or "Unknown model: {slug}" naming the slug as requested.
std::expected<const IntegrationModel*, RpcError> find_catalog_model(std::span<const IntegrationModel> models,
                                                                    std::string_view slug);
// Refuses an effort the listed model does not offer; a model that is not listed has nothing to check.
std::expected<void, RpcError> check_model_effort(std::span<const IntegrationModel> models, std::string_view slug,
                                                 std::string_view effort);
// Replaces the selection's "effort" options with `effort` (appended last), or drops them when none is given.
void set_effort_option(contracts::ModelSelection& selection, const std::optional<std::string>& effort);

// The built-in Claude instance with that model and no options.
contracts::ModelSelection claude_model_selection(std::string model);
// The chosen model, or "This server offers no Claude model." when there is none.
std::expected<const IntegrationModel*, RpcError> require_claude_model(const IntegrationModel* model);

// The `integration.models` answer: the non-legacy models, the default of the whole list marked.
support::Json build_models_result(std::span<const IntegrationModel> models);

}  // namespace kavri::server::integration
