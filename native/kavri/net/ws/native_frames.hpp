// The frames of the native socket framing as the server sends them, their wire text, and the intake of
// one client text message.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "kavri/contracts/decode/client_frame.hpp"
#include "kavri/server/app/rpc_error.hpp"
#include "kavri/support/json.hpp"

namespace kavri::net {

struct NativeResultFrame {
  std::uint64_t id = 0;
  support::Json value;
};
struct NativeItemFrame {
  std::uint64_t id = 0;
  support::Json value;
};
// An item already encoded (shared by every stream that sends it): its text goes out as the value unchanged.
struct NativeEncodedItemFrame {
  std::uint64_t id = 0;
  std::shared_ptr<const std::string> text;
};
struct NativeDoneFrame {
  std::uint64_t id = 0;
};
struct NativeErrorFrame {
  std::uint64_t id = 0;
  server::RpcError error;
};
struct NativePongFrame {};
using NativeServerFrame =
    std::variant<NativeResultFrame, NativeItemFrame, NativeEncodedItemFrame, NativeDoneFrame, NativeErrorFrame,
                 NativePongFrame>;

// Compact JSON with the keys in wire order: {"t","id","value"}, {"t","id"}, {"t","id","error"}, {"t"};
// object members inside values and details come out in byte order of their keys. An encoded item frame
// reads exactly as the item frame of the value its text was made from.
std::string native_frame_text(const NativeServerFrame& frame);

// The frame a text message carries, or nothing for text that is not exactly one frame (logged at debug
// level as "dropping unparseable frame" with the reader's message; the client gets no answer).
std::optional<contracts::ClientFrame> parse_client_frame(std::string_view text);

}  // namespace kavri::net
