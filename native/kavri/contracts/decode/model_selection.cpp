/*
 * Decodes a model selection in two steps: the record is read as it is written, into
 * ModelSelectionWire, and then checked as a whole and converted. Options may be a list of
 * selections or an object from option id to value; the codecs here tell the two apart, and the
 * object stays raw until the conversion turns it into a list. The reader and Content paths share
 * that conversion.
 */
#include "kavri/contracts/decode/model_selection.hpp"

#include <utility>

#include "kavri/contracts/encode/stored_fields.hpp"
#include "kavri/support/unicode.hpp"

namespace kavri::contracts {

// Provider and instanceId are both optional here because either may name the instance;
// to_selection refuses a record with neither.
KAVRI_DESCRIBE(ModelSelectionWire, "struct ModelSelectionWire", field_if("provider", &T::provider),
               field_if("instanceId", &T::instance_id), field("model", &T::model),
               field_if("options", &T::options).with(OptionsWireCodec{}));

namespace {

constexpr std::string_view kOptionsMismatch = "data did not match any variant of untagged enum OptionsWire";
constexpr std::string_view kValueMismatch = "data did not match any variant of untagged enum ProviderOptionValue";

// The list form read straight from the text (a reader of its own, so that the caller's reader stays at
// the value whatever happens).
std::optional<std::vector<ProviderOptionSelection>> option_list_from_text(std::string_view text) {
  // The text runs on past the list to the end of the document, so the end is not checked here.
  JsonReader r(text);
  auto list = read_as<std::vector<ProviderOptionSelection>>(r);
  if (!list) return std::nullopt;
  return std::move(*list);
}

std::optional<std::vector<ProviderOptionSelection>> option_list_from_content(const Content& v) {
  auto list = read_as<std::vector<ProviderOptionSelection>>(v);
  if (!list) return std::nullopt;
  return std::move(*list);
}

// The checks that need the whole record, in order: the instance, its blankness, the model's blankness.
Decoded<ModelSelection> to_selection(ModelSelectionWire wire) {
  std::string instance;
  // When both are given, instanceId wins and provider is ignored. When neither is, the error names
  // instanceId.
  if (wire.instance_id) instance = std::move(*wire.instance_id);
  else if (wire.provider) instance = std::move(*wire.provider);
  else return decode_fail(missing_field("instanceId"));
  auto id = to_identifier<ProviderInstanceId>(std::move(instance));
  if (!id) return std::unexpected(std::move(id).error());
  // Blankness is only tested: a model with spaces around it is stored as given.
  if (support::is_blank(wire.model)) return decode_fail("model must be a non-empty string");
  ModelSelection out;
  out.instance_id = std::move(*id);
  out.model = std::move(wire.model);
  // Absent or null options leave the default of the selection untouched.
  if (wire.options) {
    if (auto* list = std::get_if<std::vector<ProviderOptionSelection>>(&*wire.options)) out.options = std::move(*list);
    else out.options = options_map_to_selections(std::get<Content>(*wire.options));
  }
  return out;
}

}  // namespace

DecodeStatus OptionValueCodec::read(JsonReader& r, std::variant<std::string, bool>& out) const {
  auto kind = r.peek();
  if (!kind) return std::unexpected(kind.error());
  if (*kind == JsonKind::String) return assign(out, r.read_string());
  if (*kind == JsonKind::Bool) return assign(out, r.read_bool());
  // The offending value is left unread, and the error carries no position of its own.
  return decode_fail(std::string(kValueMismatch));
}

DecodeStatus OptionValueCodec::read(const Content& v, std::variant<std::string, bool>& out) const {
  return assign(out, decode_provider_option_value(v));
}

DecodeStatus OptionsWireCodec::read(JsonReader& r, std::optional<OptionsWire>& out) const {
  return assign(out, decode_optional_options_wire_json(r));
}

DecodeStatus OptionsWireCodec::read(const Content& v, std::optional<OptionsWire>& out) const {
  // Null means no options, the same as in the reader form.
  if (v.is_null()) {
    out.reset();
    return {};
  }
  return assign(out, decode_options_wire_content(v));
}

Decoded<std::variant<std::string, bool>> decode_provider_option_value(const Content& v) {
  if (v.is_string()) return std::variant<std::string, bool>(v.get<std::string>());
  if (v.is_boolean()) return std::variant<std::string, bool>(v.get<bool>());
  return decode_fail(std::string(kValueMismatch));
}

Decoded<OptionsWire> decode_options_wire_content(const Content& v) {
  // The list is tried first; an object is kept whole, without looking at its values, and an array
  // that is not a valid list matches neither form.
  if (auto list = option_list_from_content(v)) return OptionsWire(std::move(*list));
  if (v.is_object()) return OptionsWire(v);
  return decode_fail(std::string(kOptionsMismatch));
}

Decoded<std::optional<OptionsWire>> decode_optional_options_wire_json(JsonReader& r) {
  auto null = r.read_null_if_present();
  if (!null) return std::unexpected(null.error());
  if (*null) return std::optional<OptionsWire>();
  auto kind = r.peek();
  if (!kind) return std::unexpected(kind.error());
  if (*kind == JsonKind::Array) {
    // the list form straight from the text; the value is then skipped, which also checks it is JSON
    auto list = option_list_from_text(r.text().substr(r.offset()));
    // The reader has not moved yet, as the list was parsed by another one. Skipping comes before
    // the result is used, so broken JSON is reported as such and not as a mismatch.
    if (auto st = r.skip_value(); !st) return std::unexpected(st.error());
    if (list) return std::optional<OptionsWire>(OptionsWire(std::move(*list)));
    return std::unexpected(r.error_here(std::string(kOptionsMismatch)));
  }
  // Other kinds are read in full before they are refused, so the error is placed after the value.
  auto value = r.read_content();
  if (!value) return std::unexpected(value.error());
  if (value->is_object()) return std::optional<OptionsWire>(OptionsWire(std::move(*value)));
  return std::unexpected(r.error_here(std::string(kOptionsMismatch)));
}

// Converts leniently: entries that cannot be used are dropped, not refused. For example {" a ":" x
// ","b":false,"c":" ","d":3} gives a = "x" and b = false; c is blank and d is neither string nor
// boolean. Keys that become equal once trimmed each keep their own entry.
std::vector<ProviderOptionSelection> options_map_to_selections(const Content& object) {
  std::vector<ProviderOptionSelection> out;
  if (!object.is_object()) return out;
  for (auto it = object.begin(); it != object.end(); ++it) {
    const auto id = support::trim_unicode_white_space(it.key());
    if (id.empty()) continue;
    const Content& value = it.value();
    if (value.is_string()) {
      const auto text = support::trim_unicode_white_space(value.get_ref<const std::string&>());
      if (text.empty()) continue;
      out.push_back({std::string(id), std::string(text)});
    } else if (value.is_boolean()) {
      out.push_back({std::string(id), value.get<bool>()});
    }
  }
  return out;
}

Decoded<ModelSelection> decode_model_selection_json(JsonReader& r) {
  ModelSelectionWire wire;
  if (auto st = read_record(r, wire); !st) return std::unexpected(std::move(st).error());
  auto out = to_selection(std::move(wire));
  // The whole-record checks know no position, so the reader adds the one just after the record.
  if (!out) return std::unexpected(r.locate(std::move(out).error()));
  return out;
}

Decoded<ModelSelection> decode_model_selection_content(const Content& v) {
  ModelSelectionWire wire;
  if (auto st = read_record(v, wire); !st) return std::unexpected(std::move(st).error());
  // A buffered value has no place in a text, so errors are returned without one added here.
  return to_selection(std::move(wire));
}

}  // namespace kavri::contracts
