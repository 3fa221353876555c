#include "kavri/contracts/decode/model_selection.hpp"

#include <utility>

#include "kavri/contracts/decode/values.hpp"
#include "kavri/contracts/encode/values.hpp"
#include "kavri/contracts/json/record.hpp"
#include "kavri/support/unicode.hpp"

namespace kavri::contracts {
namespace {

constexpr std::string_view kOptionsMismatch = "data did not match any variant of untagged enum OptionsWire";
constexpr std::string_view kValueMismatch = "data did not match any variant of untagged enum ProviderOptionValue";

constexpr FieldSpec kWireFields[] = {
    {"provider", Presence::Defaulted},
    {"instanceId", Presence::Defaulted},
    {"model"},
    {"options", Presence::Defaulted},
};
constexpr RecordSpec kWire{"struct ModelSelectionWire", kWireFields};

constexpr FieldSpec kOptionFields[] = {{"id"}, {"value"}};
constexpr RecordSpec kOption{"struct ProviderOptionSelection", kOptionFields};

Decoded<std::variant<std::string, bool>> read_option_value(JsonReader& r) {
  auto kind = r.peek();
  if (!kind) return std::unexpected(kind.error());
  if (*kind == JsonKind::String) {
    auto s = r.read_string();
    if (!s) return std::unexpected(s.error());
    return std::variant<std::string, bool>(std::move(*s));
  }
  if (*kind == JsonKind::Bool) {
    auto b = r.read_bool();
    if (!b) return std::unexpected(b.error());
    return std::variant<std::string, bool>(*b);
  }
  return decode_fail(std::string(kValueMismatch));
}

Decoded<std::variant<std::string, bool>> read_option_value(const Content& v) { return decode_provider_option_value(v); }

template <class Src>
Decoded<ProviderOptionSelection> decode_option(Src& src) {
  ProviderOptionSelection out;
  auto st = decode_record(src, kOption, [&](std::size_t i, auto& v) -> DecodeStatus {
    if (i == 0) return assign(out.id, read_text(v));
    return assign(out.value, read_option_value(v));
  });
  if (!st) return std::unexpected(std::move(st).error());
  return out;
}

// The list form read straight from the text (a reader of its own, so that the caller's reader stays at
// the value whatever happens).
std::optional<std::vector<ProviderOptionSelection>> option_list_from_text(std::string_view text) {
  JsonReader r(text);
  if (!r.begin_array()) return std::nullopt;
  std::vector<ProviderOptionSelection> out;
  while (true) {
    auto more = r.next_element();
    if (!more) return std::nullopt;
    if (!*more) return out;
    auto one = decode_option(r);
    if (!one) return std::nullopt;
    out.push_back(std::move(*one));
  }
}

std::optional<std::vector<ProviderOptionSelection>> option_list_from_content(const Content& v) {
  if (!v.is_array()) return std::nullopt;
  std::vector<ProviderOptionSelection> out;
  out.reserve(std::min<std::size_t>(v.size(), 16384));
  for (const auto& element : v) {
    auto one = decode_option(element);
    if (!one) return std::nullopt;
    out.push_back(std::move(*one));
  }
  return out;
}

Decoded<std::optional<OptionsWire>> read_options(JsonReader& r) { return decode_optional_options_wire_json(r); }
Decoded<std::optional<OptionsWire>> read_options(const Content& v) {
  if (v.is_null()) return std::optional<OptionsWire>();
  auto o = decode_options_wire_content(v);
  if (!o) return std::unexpected(std::move(o).error());
  return std::optional<OptionsWire>(std::move(*o));
}

// The checks that need the whole record, in order: the instance, its blankness, the model's blankness.
Decoded<ModelSelection> to_selection(ModelSelectionWire wire) {
  std::string instance;
  if (wire.instance_id) instance = std::move(*wire.instance_id);
  else if (wire.provider) instance = std::move(*wire.provider);
  else return decode_fail(missing_field("instanceId"));
  auto id = to_identifier<ProviderInstanceId>(std::move(instance));
  if (!id) return std::unexpected(std::move(id).error());
  if (support::is_blank(wire.model)) return decode_fail("model must be a non-empty string");
  ModelSelection out;
  out.instance_id = std::move(*id);
  out.model = std::move(wire.model);
  if (wire.options) {
    if (auto* list = std::get_if<std::vector<ProviderOptionSelection>>(&*wire.options)) out.options = std::move(*list);
    else out.options = options_map_to_selections(std::get<Content>(*wire.options));
  }
  return out;
}

template <class Src>
Decoded<ModelSelectionWire> decode_wire(Src& src) {
  ModelSelectionWire wire;
  auto st = decode_record(src, kWire, [&](std::size_t i, auto& v) -> DecodeStatus {
    switch (i) {
      case 0:
        return assign(wire.provider, read_optional_text(v));
      case 1:
        return assign(wire.instance_id, read_optional_text(v));
      case 2:
        return assign(wire.model, read_text(v));
      default:
        return assign(wire.options, read_options(v));
    }
  });
  if (!st) return std::unexpected(std::move(st).error());
  return wire;
}

}  // namespace

Decoded<std::variant<std::string, bool>> decode_provider_option_value(const Content& v) {
  if (v.is_string()) return std::variant<std::string, bool>(v.get<std::string>());
  if (v.is_boolean()) return std::variant<std::string, bool>(v.get<bool>());
  return decode_fail(std::string(kValueMismatch));
}

Decoded<OptionsWire> decode_options_wire_content(const Content& v) {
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
    if (auto st = r.skip_value(); !st) return std::unexpected(st.error());
    if (list) return std::optional<OptionsWire>(OptionsWire(std::move(*list)));
    return std::unexpected(r.error_here(std::string(kOptionsMismatch)));
  }
  auto value = r.read_content();
  if (!value) return std::unexpected(value.error());
  if (value->is_object()) return std::optional<OptionsWire>(OptionsWire(std::move(*value)));
  return std::unexpected(r.error_here(std::string(kOptionsMismatch)));
}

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
  auto wire = decode_wire(r);
  if (!wire) return std::unexpected(std::move(wire).error());
  auto out = to_selection(std::move(*wire));
  if (!out) return std::unexpected(r.locate(std::move(out).error()));
  return out;
}

Decoded<ModelSelection> decode_model_selection_content(const Content& v) {
  auto wire = decode_wire(v);
  if (!wire) return std::unexpected(std::move(wire).error());
  return to_selection(std::move(*wire));
}

Decoded<std::optional<ModelSelection>> read_json_opt_model_selection(JsonReader& r) {
  return decode_nullable_json(r, [](JsonReader& r) { return decode_model_selection_json(r); });
}

Decoded<std::optional<ModelSelection>> decode_optional_model_selection_content(const Content& v) {
  return decode_nullable_content(v, [](const Content& c) { return decode_model_selection_content(c); });
}

Content encode_model_selection_value(const ModelSelection& selection) {
  return server_encode_model_selection_value(selection);
}

void write_model_selection_json(const ModelSelection& selection, std::string& out) {
  out += "{\"instanceId\":";
  support::append_json_string(out, selection.instance_id.view());
  out += ",\"model\":";
  support::append_json_string(out, selection.model);
  if (selection.options) {
    out += ",\"options\":[";
    bool first = true;
    for (const auto& option : *selection.options) {
      if (!first) out += ',';
      first = false;
      out += "{\"id\":";
      support::append_json_string(out, option.id);
      out += ",\"value\":";
      if (const auto* text = std::get_if<std::string>(&option.value)) support::append_json_string(out, *text);
      else out += std::get<bool>(option.value) ? "true" : "false";
      out += '}';
    }
    out += ']';
  }
  out += '}';
}

}  // namespace kavri::contracts
