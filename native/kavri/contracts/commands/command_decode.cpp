#include "kavri/contracts/commands/command_decode.hpp"

#include <type_traits>
#include <utility>

#include "kavri/contracts/commands/command_fields.hpp"
#include "kavri/contracts/json/content.hpp"

namespace kavri::contracts {

namespace {

// Decodes the fields (the whole object, whose "type" member is skipped as an unknown key, or the array
// without its tag) as command T; strings are moved out of the value.
template <class T>
Decoded<ClientCommand> decode_as(Content& fields) {
  T out{};
  if (auto st = read_record(fields, out); !st) return std::unexpected(std::move(st).error());
  return ClientCommand(std::in_place_type<T>, std::move(out));
}

using CommandDecoder = Decoded<ClientCommand> (*)(Content&);

template <std::size_t... I>
constexpr std::array<CommandDecoder, sizeof...(I)> make_decoders(std::index_sequence<I...>) {
  return {&decode_as<std::variant_alternative_t<I, ClientCommand>>...};
}
constexpr auto kDecoders = make_decoders(std::make_index_sequence<kClientCommandCount>{});

// The tag must name one of the client command types exactly.
Decoded<std::size_t> command_index(const Content& tag) {
  if (!tag.is_string()) return decode_fail(invalid_type(describe_content(tag), "variant identifier"));
  const auto& name = tag.get_ref<const std::string&>();
  for (std::size_t i = 0; i < kClientCommandTypeNames.size(); ++i)
    if (kClientCommandTypeNames[i] == name) return i;
  return decode_fail(unknown_variant(name, kClientCommandTypeNames));
}

}  // namespace

Decoded<ClientCommand> decode_client_command_value(Content value) {
  if (value.is_object()) {
    auto tag = value.find("type");
    if (tag == value.end()) return decode_fail(missing_field("type"));
    auto index = command_index(*tag);
    if (!index) return std::unexpected(std::move(index).error());
    return kDecoders[*index](value);
  }
  if (value.is_array()) {
    if (value.empty()) return decode_fail(missing_field("type"));
    auto index = command_index(value.front());
    if (!index) return std::unexpected(std::move(index).error());
    value.erase(value.begin());
    return kDecoders[*index](value);
  }
  return decode_fail(invalid_type(describe_content(value), "internally tagged enum ClientCommand"));
}

Decoded<ClientCommand> decode_client_command_text(std::string_view text) {
  auto value = parse_content(text);
  if (!value) return std::unexpected(std::move(value).error());
  return decode_client_command_value(std::move(*value));
}

}  // namespace kavri::contracts
