#include "kavri/net/ws/native_frames.hpp"

#include <type_traits>

#include "kavri/contracts/json/reader.hpp"
#include "kavri/net/ws/unreadable_frame.hpp"
#include "kavri/net/ws/ws_connection.hpp"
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

namespace {

// The id of a call whose frame cannot be read whole: `t` "call" and `id`, read before the fault.
std::optional<std::uint64_t> call_id_before_the_fault(std::string_view text) {
  const auto members = members_before_fault(text, {"t", "id"});
  const auto tag = members.find("t");
  const auto id = members.find("id");
  if (tag == members.end() || tag->second != "call" || id == members.end() || !id->second.is_number_unsigned())
    return std::nullopt;
  return id->second.get<std::uint64_t>();
}

// Whether the text is JSON the reader can read at all (whatever its shape).
bool readable_json(std::string_view text) { return read_client_message(text).has_value(); }

}  // namespace

std::variant<contracts::ClientFrame, UnreadableFrame> read_client_frame(std::string_view text) {
  auto frame = contracts::decode_client_frame_json(text, kWsMessageValueMax);
  if (frame) return std::move(*frame);
  support::log::debug("kavri_server::ws", "dropping unparseable frame", {{"error", frame.error().message()}});
  // JSON of another shape is no call at all; only a call the reader could not read through is answered.
  const bool answerable = !readable_json(text);
  return UnreadableFrame{answerable ? call_id_before_the_fault(text) : std::nullopt, frame.error().message()};
}

std::optional<contracts::ClientFrame> parse_client_frame(std::string_view text) {
  auto read = read_client_frame(text);
  if (auto* frame = std::get_if<contracts::ClientFrame>(&read)) return std::move(*frame);
  return std::nullopt;
}

NativeErrorFrame unreadable_call_error(std::uint64_t id, std::string_view error) {
  return NativeErrorFrame{id, unreadable_call(error)};
}

}  // namespace kavri::net
