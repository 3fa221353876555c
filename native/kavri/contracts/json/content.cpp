/*
 * Names a buffered JSON value for error messages and parses whole texts into such values. Parsing
 * goes through JsonReader, so both forms share its rules.
 */
#include "kavri/contracts/json/content.hpp"

#include <nlohmann/json.hpp>

namespace kavri::contracts {

Unexpected describe_content(const Content& value) {
  switch (value.type()) {
    case Content::value_t::boolean:
      return Unexpected::of_bool(value.get<bool>());
    case Content::value_t::number_unsigned:
      return Unexpected::of_unsigned(value.get<std::uint64_t>());
    case Content::value_t::number_integer: {
      const auto v = value.get<std::int64_t>();
      // The signed type can also hold non-negative numbers; 7 is described as unsigned whichever
      // way it was stored.
      if (v >= 0) return Unexpected::of_unsigned(static_cast<std::uint64_t>(v));
      return Unexpected::of_signed(v);
    }
    case Content::value_t::number_float:
      return Unexpected::of_float(value.get<double>());
    case Content::value_t::string:
      return Unexpected::of_string(value.get_ref<const Content::string_t&>());
    case Content::value_t::array:
    // JSON text has no binary values, so one built in memory is named as a sequence.
    case Content::value_t::binary:
      return Unexpected::sequence();
    case Content::value_t::object:
      return Unexpected::map();
    case Content::value_t::null:
    case Content::value_t::discarded:
      break;
  }
  return Unexpected::null();
}

Decoded<Content> parse_content(std::string_view text) {
  JsonReader r(text);
  auto v = r.read_content();
  if (!v) return v;
  // A value followed by more text, such as `1 2`, is an error, not a partial success.
  if (auto st = r.finish(); !st) return std::unexpected(st.error());
  return v;
}

}  // namespace kavri::contracts
