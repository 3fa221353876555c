// What a stream body hands its transport: one item as a JSON value, one item already encoded, or the error
// that ends the stream.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <variant>

#include "kavri/server/app/rpc_error.hpp"
#include "kavri/support/json.hpp"

namespace kavri::server::streams {

// One item as its compact JSON text (to_json_text of the value), immutable and shared: an item every
// stream sends alike (a broadcast event) is encoded once, and the frame writers of both framings splice
// the text where the value would go, so a client receives the same bytes as for the value.
struct EncodedItem {
  std::shared_ptr<const std::string> text;
};

inline EncodedItem encode_item(const support::Json& value) {
  return EncodedItem{std::make_shared<const std::string>(support::to_json_text(value))};
}

using StreamItem = std::variant<support::Json, RpcError, EncodedItem>;

}  // namespace kavri::server::streams
