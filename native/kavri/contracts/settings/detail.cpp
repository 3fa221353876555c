/*
 * Checks single buffered JSON values and decodes the two shapes that also have an earlier form,
 * option selections and model selections. The text checks build on one another: trimmed_of trims,
 * trimmed_nonempty_of refuses an empty result, and slug_of adds the form of an identifier. Each
 * function returns a value or an error and keeps no state between calls, so a change to trim_text
 * reaches all the checks above it.
 */
#include "kavri/contracts/settings/detail.hpp"

#include <cmath>

#include "kavri/support/unicode.hpp"

namespace kavri::contracts::settings::detail {
namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";  // U+FEFF, which the interface's trim also removes

// Sizes are in bytes, which equal characters here because only ASCII passes. "codex-2" is
// accepted; "2codex" and a name of 65 letters are not.
bool is_slug(std::string_view s) {
  if (s.empty() || s.size() > 64) return false;
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!letter(s[0])) return false;
  for (char c : s)
    if (!letter(c) && !(c >= '0' && c <= '9') && c != '_' && c != '-') return false;
  return true;
}

Unexpected string_found(const std::string& s) { return Unexpected::of_string(s); }

}  // namespace

// White space and byte order marks can alternate, so trimming repeats until a pass changes
// nothing. For mark, space, mark, "x", the first pass removes the outer mark, the second the space
// and the inner mark, and the third returns "x". The result is a view into the input, which must
// outlive it.
std::string_view trim_text(std::string_view text) {
  while (true) {
    std::string_view t = support::trim_unicode_white_space(text);
    bool changed = t.size() != text.size();
    if (t.starts_with(kBom)) t.remove_prefix(kBom.size()), changed = true;
    if (t.ends_with(kBom)) t.remove_suffix(kBom.size()), changed = true;
    text = t;
    if (!changed) return text;
  }
}

// Counts lead bytes and expects valid UTF-8. An "a", an "é" and an emoji of four bytes give 1 + 1
// + 2 = 4 units from 7 bytes.
std::size_t utf16_length(std::string_view text) {
  std::size_t units = 0;
  for (unsigned char c : text) {
    if ((c & 0xC0) == 0x80) continue;  // continuation byte
    units += c >= 0xF0 ? 2 : 1;        // four-byte sequences are surrogate pairs
  }
  return units;
}

Decoded<std::string> text_of(const Content& v) {
  if (!v.is_string()) return decode_fail(invalid_type(describe_content(v), "a string"));
  return v.get<std::string>();
}

Decoded<std::string> trimmed_of(const Content& v) {
  if (!v.is_string()) return decode_fail(invalid_type(describe_content(v), "a string"));
  return std::string(trim_text(v.get_ref<const std::string&>()));
}

Decoded<std::string> trimmed_nonempty_of(const Content& v) {
  auto s = trimmed_of(v);
  if (!s) return s;
  // The error quotes the text as it was sent, since the trimmed one would show nothing.
  if (s->empty())
    return decode_fail(invalid_value(string_found(v.get_ref<const std::string&>()), "a non-empty string after trimming"));
  return s;
}

Decoded<bool> bool_of(const Content& v) {
  if (!v.is_boolean()) return decode_fail(invalid_type(describe_content(v), "a boolean"));
  return v.get<bool>();
}

Decoded<double> number_of(const Content& v) {
  if (!v.is_number()) return decode_fail(invalid_type(describe_content(v), "a number"));
  return v.get<double>();
}

Decoded<std::vector<std::string>> text_list_of(const Content& v) {
  std::vector<std::string> out;
  auto st = read_list(v, out, [](const Content& e, std::string& item) { return put(item, text_of(e)); });
  if (!st) return std::unexpected(std::move(st).error());
  return out;
}

Decoded<std::string> slug_of(const Content& v) {
  auto s = trimmed_nonempty_of(v);
  if (!s) return s;
  if (!is_slug(*s))
    return decode_fail(invalid_value(string_found(*s), "an identifier of at most 64 letters, digits, `_` and `-`, "
                                                       "starting with a letter"));
  return s;
}

// The match is exact, and the result is the position in names. enum_of casts that position to the
// enumerator, so a name table must keep the order of its enum.
Decoded<std::size_t> name_of(const Content& v, const std::string_view* names, std::size_t count) {
  if (!v.is_string()) return decode_fail(invalid_type(describe_content(v), "a string"));
  const auto& s = v.get_ref<const std::string&>();
  for (std::size_t i = 0; i < count; ++i)
    if (names[i] == s) return i;
  return decode_fail(unknown_variant_list(s, names, count));
}

// The two forms differ in strictness. The object {"a":" x ","b":3} gives the single option a = "x"
// and passes over b, while the same number in the list form fails the whole value, as does a blank
// text.
Decoded<std::vector<ProviderOptionSelection>> option_selections_of(const Content& v) {
  std::vector<ProviderOptionSelection> out;
  if (v.is_object()) {
    // The earlier form: members whose id is blank or whose value is neither a boolean nor a non-blank
    // text are passed over.
    for (auto it = v.begin(); it != v.end(); ++it) {
      std::string id(trim_text(it.key()));
      if (id.empty()) continue;
      const Content& value = it.value();
      if (value.is_boolean()) {
        out.push_back({std::move(id), value.get<bool>()});
      } else if (value.is_string()) {
        std::string text(trim_text(value.get_ref<const std::string&>()));
        if (!text.empty()) out.push_back({std::move(id), std::move(text)});
      }
    }
    return out;
  }
  static constexpr FieldSpec kFields[] = {{"id"}, {"value"}};
  static constexpr RecordSpec kSpec{"struct ProviderOptionSelection", kFields};
  auto st = read_list(v, out, [](const Content& e, ProviderOptionSelection& item) {
    return read_object(e, kSpec, [&](std::size_t i, const Content& f) -> DecodeStatus {
      if (i == 0) return put(item.id, trimmed_nonempty_of(f));
      // Booleans are taken first, so that true stays a boolean; any other value must be a text
      // that is not blank.
      if (f.is_boolean()) {
        item.value = f.get<bool>();
        return {};
      }
      if (!f.is_string()) return decode_fail(invalid_type(describe_content(f), "a string or a boolean"));
      std::string text;
      if (auto s = put(text, trimmed_nonempty_of(f)); !s) return s;
      item.value = std::move(text);
      return {};
    });
  });
  if (!st) return std::unexpected(std::move(st).error());
  return out;
}

Decoded<ModelSelection> model_selection_of(const Content& v) {
  static constexpr FieldSpec kFields[] = {{"provider", Presence::Defaulted},
                                          {"instanceId", Presence::Defaulted},
                                          {"model"},
                                          {"options", Presence::Defaulted}};
  static constexpr RecordSpec kSpec{"struct ModelSelection", kFields};
  // Both are remembered first, because instanceId wins over provider whatever the order of the
  // keys. An instanceId that is given but invalid, null included, fails without provider being
  // tried.
  const Content* provider = nullptr;
  const Content* instance = nullptr;
  ModelSelection out;
  auto st = read_object(v, kSpec, [&](std::size_t i, const Content& f) -> DecodeStatus {
    switch (i) {
      case 0: provider = &f; return {};
      case 1: instance = &f; return {};
      case 2: return put(out.model, trimmed_nonempty_of(f));
      default: return put(out.options, option_selections_of(f));
    }
  });
  if (!st) return std::unexpected(std::move(st).error());
  // The earlier form named the driver, whose default instance has the driver's name.
  const Content* id = instance ? instance : (provider && provider->is_string() ? provider : nullptr);
  // A provider that is not a string counts as absent, so the error then names the missing
  // instanceId.
  if (!id) return decode_fail(missing_field("instanceId"));
  std::string text;
  if (auto s = put(text, slug_of(*id)); !s) return std::unexpected(std::move(s).error());
  out.instance_id = ProviderInstanceId::trusted(std::move(text));
  return out;
}

}  // namespace kavri::contracts::settings::detail
