#include "kavri/net/ws/native_frames.hpp"

#include <type_traits>

#include "kavri/support/log.hpp"

namespace kavri::net {

std::string native_frame_text(const NativeServerFrame& frame) {
  support::JsonWriter w;
  w.begin_object();
  std::visit(
      [&w](const auto& f) {
        using F = std::decay_t<decltype(f)>;
        if constexpr (std::is_same_v<F, NativeResultFrame>) {
          w.member("t", "result").member("id", f.id).member("value", f.value);
        } else if constexpr (std::is_same_v<F, NativeItemFrame>) {
          w.member("t", "item").member("id", f.id).member("value", f.value);
        } else if constexpr (std::is_same_v<F, NativeEncodedItemFrame>) {
          w.member("t", "item").member("id", f.id).key("value").raw(*f.text);
        } else if constexpr (std::is_same_v<F, NativeDoneFrame>) {
          w.member("t", "done").member("id", f.id);
        } else if constexpr (std::is_same_v<F, NativeErrorFrame>) {
          w.member("t", "error").member("id", f.id).key("error").raw(server::rpc_error_json_text(f.error));
        } else {
          static_assert(std::is_same_v<F, NativePongFrame>);
          w.member("t", "pong");
        }
      },
      frame);
  w.end_object();
  return std::move(w).take();
}

std::optional<contracts::ClientFrame> parse_client_frame(std::string_view text) {
  auto frame = contracts::decode_client_frame_json(text);
  if (!frame) {
    support::log::debug("kavri_server::ws", "dropping unparseable frame", {{"error", frame.error().message()}});
    return std::nullopt;
  }
  return std::move(*frame);
}

}  // namespace kavri::net
