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
// level as "dropping unparseable frame" with the reader's message).
std::optional<contracts::ClientFrame> parse_client_frame(std::string_view text);

// A text message that is no frame. When the reader cannot read it through (values nested past its budget,
// a number beyond a double's range, broken text) but it reads as the start of a call (an object whose `t`
// is "call" and whose `id` are readable before the fault), the call is answered: `invalid_params` for that
// id, with the reader's message. JSON of another shape, and anything else, gets no answer.
struct UnreadableFrame {
  std::optional<std::uint64_t> call_id;
  std::string error;
};
std::variant<contracts::ClientFrame, UnreadableFrame> read_client_frame(std::string_view text);

// The answer to an unreadable call.
NativeErrorFrame unreadable_call_error(std::uint64_t id, std::string_view error);

}  // namespace kavri::net
