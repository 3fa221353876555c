// Reading a model selection back from stored payloads and client commands (the wire record
// `ModelSelectionWire`: the legacy `provider` key in place of `instanceId`, and options as a list of
// selections or as the legacy object of option ids), and writing it in its current form.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "kavri/contracts/json/error.hpp"
#include "kavri/contracts/json/reader.hpp"
#include "kavri/contracts/model_selection.hpp"

namespace kavri::contracts {

// The options as read: the list form, or the legacy object form (a JSON object, converted later).
using OptionsWire = std::variant<std::vector<ProviderOptionSelection>, Content>;

struct ModelSelectionWire {
  std::optional<std::string> provider;
  std::optional<std::string> instance_id;
  std::string model;
  std::optional<OptionsWire> options;
};

Decoded<ModelSelection> decode_model_selection_json(JsonReader& r);
Decoded<ModelSelection> decode_model_selection_content(const Content& v);
// null gives none ("expected ident" for a misspelt null on the text path).
Decoded<std::optional<ModelSelection>> read_json_opt_model_selection(JsonReader& r);
Decoded<std::optional<ModelSelection>> decode_optional_model_selection_content(const Content& v);

// The `options` value: the list form tried first, then the object form; when both fail, "data did not
// match any variant of untagged enum OptionsWire" (the inner messages are not reported).
Decoded<std::optional<OptionsWire>> decode_optional_options_wire_json(JsonReader& r);
Decoded<OptionsWire> decode_options_wire_content(const Content& v);
// A string or a boolean, else "data did not match any variant of untagged enum ProviderOptionValue".
Decoded<std::variant<std::string, bool>> decode_provider_option_value(const Content& v);
// The legacy object form as a list: keys in byte order, ids and texts trimmed, blank ids and texts and
// values of other kinds dropped. Never fails; an empty object gives an empty list.
std::vector<ProviderOptionSelection> options_map_to_selections(const Content& object);

// The command decoder's entry points: the same rules on a client command's parsed value.
inline Decoded<ModelSelection> server_decode_model_selection_content(const Content& v) {
  return decode_model_selection_content(v);
}
inline Decoded<std::optional<ModelSelection>> server_decode_optional_model_selection_content(const Content& v) {
  return decode_optional_model_selection_content(v);
}
inline Decoded<OptionsWire> server_decode_options_content(const Content& v) { return decode_options_wire_content(v); }
inline Decoded<std::variant<std::string, bool>> server_decode_provider_option_value(const Content& v) {
  return decode_provider_option_value(v);
}
inline std::vector<ProviderOptionSelection> options_map_to_selections_server(const Content& object) {
  return options_map_to_selections(object);
}

// {"instanceId", "model", and "options" only when present} as a JSON value (members in key order).
Content encode_model_selection_value(const ModelSelection& selection);
// Compact text with the keys in the order instanceId, model, options.
void write_model_selection_json(const ModelSelection& selection, std::string& out);

}  // namespace kavri::contracts
