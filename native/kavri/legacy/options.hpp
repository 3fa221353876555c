// Model selections of the earlier install, in both of its generations: the provider named by `provider` or
// by `instanceId`, and the options as a list of {id, value} or as an older object of key to value. Both are
// read into the current contracts::ModelSelection in one step, from JSON text or from a held value.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "kavri/contracts/model_selection.hpp"
#include "kavri/contracts/orchestration/json_value.hpp"
#include "kavri/legacy/held.hpp"

namespace kavri::legacy {

using contracts::ModelSelection;
using contracts::ProviderOptionSelection;
using ProviderOptionValue = std::variant<std::string, bool>;

// The older options form: keys in ascending byte order, the later of a repeated key winning.
using OptionsObject = contracts::JsonObjectMap;
// The stored options: the list form, or the older object.
using OptionsWire = std::variant<std::vector<ProviderOptionSelection>, OptionsObject>;

// One step of turning the older object into selections: takes entries from the front of `entries` (they are
// consumed) until one has a key that is not blank after trimming Unicode white space and a boolean, or a
// string that is not blank after trimming, and gives it with the trimmed key and the trimmed string. Nothing
// once the object is used up. Never fails.
std::optional<ProviderOptionSelection> next_option_selection(OptionsObject& entries);

Decoded<ModelSelection> legacy_decode_model_selection_json(JsonReader& r);
Decoded<ModelSelection> legacy_decode_model_selection_content(const Held& v);
// The same where the key may be null: null gives nothing.
Decoded<std::optional<ModelSelection>> legacy_decode_optional_model_selection_json(JsonReader& r);
Decoded<std::optional<ModelSelection>> legacy_decode_optional_model_selection_content(const Held& v);

// The `options` value. From text, null gives nothing; anything else is held whole first and read as the held
// value is. The list shape is tried first, then the older object; when neither fits, only "data did not
// match any variant of untagged enum OptionsWire".
Decoded<std::optional<OptionsWire>> legacy_decode_optional_options_wire_json(JsonReader& r);
Decoded<OptionsWire> legacy_decode_options_wire_content(const Held& v);
Decoded<std::vector<ProviderOptionSelection>> legacy_decode_option_selection_list_content(const Held& v);
// A string (first) or a boolean, else "data did not match any variant of untagged enum ProviderOptionValue".
Decoded<ProviderOptionValue> legacy_decode_provider_option_value_content(const Held& v);
// An object of any JSON values, else "invalid type: ..., expected a map".
Decoded<OptionsObject> legacy_decode_options_object_content(const Held& v);

}  // namespace kavri::legacy
