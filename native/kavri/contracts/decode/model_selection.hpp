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

// The `options` value: the list form tried first, then the object form; when both fail, "data did not
// match any variant of untagged enum OptionsWire" (the inner messages are not reported).
Decoded<std::optional<OptionsWire>> decode_optional_options_wire_json(JsonReader& r);
Decoded<OptionsWire> decode_options_wire_content(const Content& v);
// A string or a boolean, else "data did not match any variant of untagged enum ProviderOptionValue".
Decoded<std::variant<std::string, bool>> decode_provider_option_value(const Content& v);
// The legacy object form as a list: keys in byte order, ids and texts trimmed, blank ids and texts and
// values of other kinds dropped. Never fails; an empty object gives an empty list.
std::vector<ProviderOptionSelection> options_map_to_selections(const Content& object);

// The codecs of the option value and of the wire form's options (json/record_fields.hpp).
struct OptionValueCodec {
  DecodeStatus read(JsonReader& r, std::variant<std::string, bool>& out) const;
  DecodeStatus read(const Content& v, std::variant<std::string, bool>& out) const;
};
struct OptionsWireCodec {
  DecodeStatus read(JsonReader& r, std::optional<OptionsWire>& out) const;
  DecodeStatus read(const Content& v, std::optional<OptionsWire>& out) const;
};

}  // namespace kavri::contracts
