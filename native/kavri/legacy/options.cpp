/*
 * Decodes model selections, from JSON text or from a held value, by way of an intermediate wire
 * record. Both paths fill that record through read_wire and pass it to resolve, which picks the
 * instance id, refuses blank names and brings options into list form. Options are held in full
 * even on the text path, because their shape is found by trying a list first and an object second.
 * Errors found after reading get a position only on the text path, through the reader's locate.
 */
#include "kavri/legacy/options.hpp"

#include <array>
#include <type_traits>
#include <utility>

#include <nlohmann/json.hpp>

#include "kavri/contracts/orchestration/json_value_access.hpp"
#include "kavri/legacy/values.hpp"
#include "kavri/support/unicode.hpp"

namespace kavri::legacy {

namespace {

using contracts::decode_fail;
using contracts::FieldSpec;
using contracts::Presence;
using contracts::RecordSpec;

constexpr std::string_view kOptionsMismatch = "data did not match any variant of untagged enum OptionsWire";
constexpr std::string_view kValueMismatch = "data did not match any variant of untagged enum ProviderOptionValue";

// The stored record, before the instance id is resolved.
struct ModelSelectionWire {
  // A fallback, consulted by resolve only when instance_id holds nothing.
  std::optional<std::string> provider;
  std::optional<std::string> instance_id;
  std::string model;
  std::optional<OptionsWire> options;
};

// The position of a row is the index that read_wire switches on, so rows and cases must change
// together.
constexpr std::array<FieldSpec, 4> kWireFields = {{{"provider", Presence::Defaulted},
                                                    {"instanceId", Presence::Defaulted},
                                                    {"model", Presence::Required},
                                                    {"options", Presence::Defaulted}}};
constexpr RecordSpec kWireSpec{"struct ModelSelectionWire", kWireFields};

constexpr std::array<FieldSpec, 2> kSelectionFields = {{{"id"}, {"value"}}};
constexpr RecordSpec kSelectionSpec{"struct ProviderOptionSelection", kSelectionFields};

using contracts::assign;

DecodeStatus read_options(JsonReader& r, std::optional<OptionsWire>& out) {
  return assign(out, legacy_decode_optional_options_wire_json(r));
}
// Handles null itself to match the text overload, whose decoder consumes a null and yields no
// options.
DecodeStatus read_options(const Held& v, std::optional<OptionsWire>& out) {
  if (v.is_unit()) {
    out.reset();
    return {};
  }
  return assign(out, legacy_decode_options_wire_content(v));
}

using contracts::read_optional_text;
using contracts::read_text;

// Src is either the JSON reader or a const Held. The generic lambda lets overload resolution pick
// the matching field reader, so both paths share one field table.
template <class Src>
DecodeStatus read_wire(Src& src, ModelSelectionWire& wire) {
  return decode_record(src, kWireSpec, [&](std::size_t i, auto& v) -> DecodeStatus {
    switch (i) {
      case 0:
        return assign(wire.provider, read_optional_text(v));
      case 1:
        return assign(wire.instance_id, read_optional_text(v));
      case 2:
        return assign(wire.model, read_text(v));
      default:
        return read_options(v, wire.options);
    }
  });
}

// Takes the record by value so that its strings and options can be moved out. Failures carry no
// position; the text caller adds it.
Decoded<ModelSelection> resolve(ModelSelectionWire wire) {
  std::string instance;
  // With provider "a" and instanceId "b" the result is "b". An instance_id that is set but blank
  // does not fall back to provider; it fails the check below.
  if (wire.instance_id)
    instance = std::move(*wire.instance_id);
  else if (wire.provider)
    instance = std::move(*wire.provider);
  else
    return decode_fail(contracts::missing_field("instanceId"));
  if (support::is_blank(instance)) return decode_fail("ProviderInstanceId must be a non-empty string");
  if (support::is_blank(wire.model)) return decode_fail("model must be a non-empty string");
  ModelSelection out;
  auto id = contracts::ProviderInstanceId::make(std::move(instance));
  if (!id) return decode_fail(id.error().message());
  out.instance_id = std::move(*id);
  out.model = std::move(wire.model);
  if (wire.options) {
    if (auto* list = std::get_if<std::vector<ProviderOptionSelection>>(&*wire.options)) {
      out.options = std::move(*list);
    } else {
      auto& object = std::get<OptionsObject>(*wire.options);
      // Entries that cannot be used are dropped, so an object such as {"a":5} still assigns a
      // list, an empty one. Without options in the record, out.options is not touched.
      std::vector<ProviderOptionSelection> converted;
      while (auto next = next_option_selection(object)) converted.push_back(std::move(*next));
      out.options = std::move(converted);
    }
  }
  return out;
}

}  // namespace

// Takes entries out of the caller's map until one is usable, so repeated calls drain it and
// nullopt means it is empty. From {" a ":" x ","b":5,"c":true} come a with "x" and c with true,
// while b is skipped. Keys are trimmed after the map told them apart, so "a" and " a " both yield
// id "a".
std::optional<ProviderOptionSelection> next_option_selection(OptionsObject& entries) {
  while (!entries.empty()) {
    // The extracted node owns the key and value for this pass, after the entry has left the map;
    // the result gets its own strings before the node goes.
    auto entry = entries.extract(entries.begin());
    const auto id = support::trim_unicode_white_space(entry.key());
    if (id.empty()) continue;
    const auto& value = contracts::json_of(entry.mapped());
    if (value.is_boolean()) return ProviderOptionSelection{std::string(id), value.get<bool>()};
    // Numbers, nulls, arrays and objects are skipped without an error, unlike in the list form,
    // where they fail the list.
    if (!value.is_string()) continue;
    const auto text = support::trim_unicode_white_space(value.get_ref<const std::string&>());
    if (text.empty()) continue;
    return ProviderOptionSelection{std::string(id), std::string(text)};
  }
  return std::nullopt;
}

Decoded<ModelSelection> legacy_decode_model_selection_json(JsonReader& r) {
  ModelSelectionWire wire;
  if (auto st = read_wire(r, wire); !st) return std::unexpected(std::move(st).error());
  auto out = resolve(std::move(wire));
  // The record has been read in full by now, so the position is where the reader stands after it,
  // not that of the offending member.
  if (!out) return std::unexpected(r.locate(std::move(out).error()));
  return out;
}

Decoded<ModelSelection> legacy_decode_model_selection_content(const Held& v) {
  ModelSelectionWire wire;
  if (auto st = read_wire(v, wire); !st) return std::unexpected(std::move(st).error());
  return resolve(std::move(wire));
}

Decoded<std::optional<ModelSelection>> legacy_decode_optional_model_selection_json(JsonReader& r) {
  return contracts::nullable_json(r, legacy_decode_model_selection_json);
}

Decoded<std::optional<ModelSelection>> legacy_decode_optional_model_selection_content(const Held& v) {
  // Null is a successful result holding an empty optional, distinct from a failure.
  if (v.is_unit()) return std::optional<ModelSelection>();
  auto selection = legacy_decode_model_selection_content(v);
  if (!selection) return std::unexpected(selection.error());
  return std::optional<ModelSelection>(std::move(*selection));
}

Decoded<std::optional<OptionsWire>> legacy_decode_optional_options_wire_json(JsonReader& r) {
  auto null = r.read_null_if_present();
  if (!null) return std::unexpected(null.error());
  if (*null) return std::optional<OptionsWire>();
  // Two shapes are tried on the same value, and the reader cannot go back for the second, so the
  // value is held first. Options therefore use up the reader's nesting budget.
  auto held = hold_value(r);
  if (!held) return std::unexpected(held.error());
  auto options = legacy_decode_options_wire_content(*held);
  if (!options) return std::unexpected(r.locate(options.error()));
  return std::optional<OptionsWire>(std::move(*options));
}

// The errors of both attempts are discarded for one general message. A list element with the value
// 1 fails the list attempt, but its own message never reaches the caller.
Decoded<OptionsWire> legacy_decode_options_wire_content(const Held& v) {
  if (auto list = legacy_decode_option_selection_list_content(v)) return OptionsWire(std::move(*list));
  if (auto object = legacy_decode_options_object_content(v)) return OptionsWire(std::move(*object));
  return decode_fail(std::string(kOptionsMismatch));
}

Decoded<std::vector<ProviderOptionSelection>> legacy_decode_option_selection_list_content(const Held& v) {
  if (!v.is_array()) return decode_fail(contracts::invalid_type(describe_content(v), "a sequence"));
  std::vector<ProviderOptionSelection> out;
  out.reserve(v.elements().size());
  // One bad element fails the whole list; the selections gathered before it are dropped.
  for (const auto& element : v.elements()) {
    ProviderOptionSelection selection;
    auto st = decode_record(element, kSelectionSpec, [&](std::size_t i, const Held& field) -> DecodeStatus {
      if (i == 0) return assign(selection.id, read_text(field));
      return assign(selection.value, legacy_decode_provider_option_value_content(field));
    });
    if (!st) return std::unexpected(std::move(st).error());
    out.push_back(std::move(selection));
  }
  return out;
}

// Text is kept as it stands, untrimmed, whereas next_option_selection trims the strings of the
// object form.
Decoded<ProviderOptionValue> legacy_decode_provider_option_value_content(const Held& v) {
  if (v.is_text()) return ProviderOptionValue(v.text());
  if (v.kind() == Held::Kind::Bool) return ProviderOptionValue(v.boolean());
  return decode_fail(std::string(kValueMismatch));
}

Decoded<OptionsObject> legacy_decode_options_object_content(const Held& v) { return decode_json_map_content(v); }

}  // namespace kavri::legacy
