/*
 * Reads model entries from JSON into a catalog, looks models up in it, and writes the model list
 * of an answer. Parsing takes efforts, context window and option ids from an entry's option
 * descriptors and tolerates missing or mistyped members, with only the slug required. Lookups go
 * through one slug comparison that ignores the long-context suffix on the requested slug, and they
 * return pointers into the caller's span, which must outlive them. Other helpers build a model
 * selection or change its effort option.
 */
#include "kavri/server/integration/models.hpp"

#include <algorithm>
#include <charconv>
#include <limits>
#include <utility>

#include "kavri/server/integration/api_error.hpp"
#include "kavri/support/unicode.hpp"

namespace kavri::server::integration {

using support::Json;

namespace {

// The pointer leads into the given object and holds only while that object lives unchanged. A
// non-object, a missing key and a non-string value all give null.
const std::string* string_member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const Json* value = support::find_member(object, key);
  return value && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

// Only a JSON boolean true counts; the string "true" or the number 1 reads as false.
bool true_member(const Json& object, std::string_view key) {
  const Json* value = support::find_member(object, key);
  return value && value->is_boolean() && value->get<bool>();
}

// With duplicate ids the first descriptor wins. A null list is allowed, so callers need not test
// for one.
const Json* first_descriptor(const Json* descriptors, std::string_view id) {
  if (!descriptors) return nullptr;
  for (const Json& descriptor : *descriptors) {
    const std::string* own = string_member(descriptor, "id");
    if (own && *own == id) return &descriptor;
  }
  return nullptr;
}

// "1m", "200K", "+500k", "1048576"; nothing for a sign, a fraction, blanks inside or an overflow.
std::optional<std::uint64_t> parse_token_count(std::string_view raw) {
  std::string text(support::trim_unicode_white_space(raw));
  for (char& ch : text)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  std::uint64_t scale = 1;
  // The suffixes are decimal: "200K" gives 200,000 and "1m" gives 1,000,000. Lower-casing above
  // lets one test cover both cases.
  if (text.ends_with('k')) scale = 1'000;
  else if (text.ends_with('m')) scale = 1'000'000;
  std::string_view digits(text);
  if (scale != 1) digits.remove_suffix(1);
  // Just one plus is removed, so "++5" fails the digit check, as "-5" and "1.5m" do. A bare "k"
  // leaves no digits and is refused by the empty test.
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty() || !std::ranges::all_of(digits, [](char ch) { return ch >= '0' && ch <= '9'; }))
    return std::nullopt;
  std::uint64_t number = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  // from_chars reports a number beyond 64 bits through ec, so a long run of digits is refused
  // instead of wrapping.
  if (ec != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
  // Dividing the maximum avoids an overflow in the test itself: with "k" the largest accepted
  // number is 18446744073709551, and one more is refused.
  if (number > std::numeric_limits<std::uint64_t>::max() / scale) return std::nullopt;
  return number * scale;
}

void read_effort_descriptor(const Json& descriptor, IntegrationModel& model) {
  // These views point into the descriptor's own strings, which outlive the call, so no copies are
  // needed.
  std::vector<std::string_view> excluded;
  if (const Json* injected = support::find_member(descriptor, "promptInjectedValues"); injected && injected->is_array())
    for (const Json& value : *injected)
      if (value.is_string()) excluded.push_back(value.get_ref<const std::string&>());
  if (const Json* options = support::find_member(descriptor, "options"); options && options->is_array()) {
    for (const Json& option : *options) {
      const std::string* id = string_member(option, "id");
      // "ultracode" is never offered through the API, whatever the descriptor says.
      if (!id || *id == "ultracode" || std::ranges::find(excluded, std::string_view(*id)) != excluded.end()) continue;
      model.efforts.push_back(*id);
    }
  }
  model.default_effort = select_option_current_value(descriptor);
}

}  // namespace

std::optional<std::string> select_option_current_value(const Json& descriptor) {
  // An explicit currentValue wins over any option marked as default.
  if (const std::string* current = string_member(descriptor, "currentValue")) return *current;
  if (!descriptor.is_object()) return std::nullopt;
  const Json* options = support::find_member(descriptor, "options");
  if (!options || !options->is_array()) return std::nullopt;
  for (const Json& option : *options) {
    if (!option.is_object() || !true_member(option, "isDefault")) continue;
    // The first option marked as default settles the matter: if it has no string id the result is
    // empty, and later defaults are not tried.
    if (const std::string* id = string_member(option, "id")) return *id;
    return std::nullopt;
  }
  return std::nullopt;
}

std::optional<IntegrationModel> parse_integration_model(const Json& entry) {
  const std::string* slug = string_member(entry, "slug");
  // Without a slug the entry is not a model. A missing name falls back to the slug, so name is set
  // for every parsed model.
  if (!slug) return std::nullopt;
  IntegrationModel model;
  model.slug = *slug;
  const std::string* name = string_member(entry, "name");
  model.name = name ? *name : *slug;
  const Json* descriptors = nullptr;
  if (const Json* capabilities = support::find_member(entry, "capabilities"); capabilities && capabilities->is_object())
    if (const Json* list = support::find_member(*capabilities, "optionDescriptors"); list && list->is_array())
      descriptors = list;
  if (const Json* effort = first_descriptor(descriptors, "effort")) read_effort_descriptor(*effort, model);
  // There are two fallbacks: without a descriptor or a current value, context_window keeps its
  // initial value, while a value that cannot be read as a token count gives kDefaultContextWindow.
  if (const Json* window = first_descriptor(descriptors, "contextWindow"))
    if (auto current = select_option_current_value(*window))
      model.context_window = parse_token_count(*current).value_or(kDefaultContextWindow);
  // Every descriptor with a string id is recorded in list order, including the effort and
  // contextWindow ones handled above.
  if (descriptors)
    for (const Json& descriptor : *descriptors)
      if (const std::string* id = string_member(descriptor, "id")) model.option_ids.push_back(*id);
  model.is_default = true_member(entry, "isDefault");
  model.is_custom = true_member(entry, "isCustom");
  model.is_legacy = true_member(entry, "isLegacy");
  return model;
}

std::string_view base_model_slug(std::string_view slug) {
  // The suffix is removed repeatedly, so "x[1m][1m]" and "x[1m]" both become "x". The result is a
  // view into the argument's text.
  constexpr std::string_view kLongContext = "[1m]";
  while (slug.ends_with(kLongContext)) slug.remove_suffix(kLongContext.size());
  return slug;
}

const IntegrationModel* default_integration_model(std::span<const IntegrationModel> models) {
  // Preference runs in three steps: a non-custom model marked default, then the first non-custom
  // one, then the first of all. A custom model marked default therefore loses to any non-custom
  // one, and null means an empty list.
  for (const auto& model : models)
    if (model.is_default && !model.is_custom) return &model;
  for (const auto& model : models)
    if (!model.is_custom) return &model;
  return models.empty() ? nullptr : &models.front();
}

namespace {

const IntegrationModel* listed_model(std::span<const IntegrationModel> models, std::string_view slug) {
  // Only the requested slug is stripped; catalog slugs are compared as they stand.
  const std::string_view base = base_model_slug(slug);
  for (const auto& model : models)
    if (model.slug == base) return &model;
  return nullptr;
}

}  // namespace

std::expected<const IntegrationModel*, RpcError> find_catalog_model(std::span<const IntegrationModel> models,
                                                                    std::string_view slug) {
  if (const IntegrationModel* model = listed_model(models, slug)) return model;
  return std::unexpected(invalid_request_error("Unknown model: " + std::string(slug)));
}

std::expected<void, RpcError> check_model_effort(std::span<const IntegrationModel> models, std::string_view slug,
                                                 std::string_view effort) {
  const IntegrationModel* model = listed_model(models, slug);
  // An unlisted model passes, because this check judges only efforts of known models. Callers that
  // must refuse unknown slugs need find_catalog_model as well.
  if (!model || std::ranges::find(model->efforts, effort) != model->efforts.end()) return {};
  return std::unexpected(
      invalid_request_error(model->name + " does not offer the effort " + std::string(effort) + "."));
}

// The option list is rebuilt without any effort entry, then the new one is appended, so at most
// one remains and the other options keep their order. A missing effort just removes it, and an
// empty list is stored as no options at all.
void set_effort_option(contracts::ModelSelection& selection, const std::optional<std::string>& effort) {
  std::vector<contracts::ProviderOptionSelection> kept;
  if (selection.options)
    for (auto& option : *selection.options)
      if (option.id != "effort") kept.push_back(std::move(option));
  if (effort) kept.push_back({"effort", *effort});
  if (kept.empty()) selection.options.reset();
  else selection.options = std::move(kept);
}

contracts::ModelSelection claude_model_selection(std::string model) {
  return {contracts::ProviderInstanceId::trusted("claudeAgent"), std::move(model), std::nullopt};
}

// Turns a null model, as default_integration_model gives for an empty catalog, into an error the
// caller can pass on.
std::expected<const IntegrationModel*, RpcError> require_claude_model(const IntegrationModel* model) {
  if (model) return model;
  return std::unexpected(
      build_integration_error(RpcErrorCode::unavailable, api_code::server_error, "This server offers no Claude model."));
}

Json build_models_result(std::span<const IntegrationModel> models) {
  // The fallback is chosen from the full list, legacy models included, before those are skipped.
  // If it is itself a legacy model, no item in the answer is marked as default.
  const IntegrationModel* fallback = default_integration_model(models);
  Json items = Json::array();
  for (const auto& model : models) {
    if (model.is_legacy) continue;
    Json efforts = Json::array();
    for (const auto& effort : model.efforts) efforts.push_back(effort);
    // A model without a default effort still carries the key, with null as its value.
    items.push_back(Json{{"contextWindow", model.context_window},
                         {"defaultEffort", model.default_effort ? Json(*model.default_effort) : Json(nullptr)},
                         {"efforts", std::move(efforts)},
                         {"id", model.slug},
                         {"isDefault", fallback && fallback->slug == model.slug},
                         {"name", model.name}});
  }
  return Json{{"models", std::move(items)}};
}

}  // namespace kavri::server::integration
