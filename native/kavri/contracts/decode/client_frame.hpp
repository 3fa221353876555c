// The frames a program sends on the native socket framing: `call` {id, method, params}, `cancel` {id} and
// `ping`, as an object tagged by `t` (the tag anywhere among the members) or as an array whose first element
// is the tag and whose other elements are the frame's fields in order.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "kavri/contracts/json/error.hpp"
#include "kavri/contracts/json/reader.hpp"

namespace kavri::contracts {

struct ClientCallFrame {
  std::uint64_t id = 0;
  std::string method;
  Content params;  // any JSON value, null included; read by the method itself
  bool operator==(const ClientCallFrame&) const = default;
};
struct ClientCancelFrame {
  std::uint64_t id = 0;
  bool operator==(const ClientCancelFrame&) const = default;
};
struct ClientPingFrame {
  bool operator==(const ClientPingFrame&) const = default;
};
using ClientFrame = std::variant<ClientCallFrame, ClientCancelFrame, ClientPingFrame>;

// Decodes the whole text of one message. Nesting deeper than 127 levels (the frame itself counting as the
// first), a missing or repeated key of the frame, an `id` that is not an integer from 0 to 2^64-1, and
// anything but white space after the value all fail, and so does a frame of more than `value_limit` values
// (JsonReader::limit_values). Unknown members are ignored.
Decoded<ClientFrame> decode_client_frame_json(std::string_view text, std::size_t value_limit = SIZE_MAX);

}  // namespace kavri::contracts
