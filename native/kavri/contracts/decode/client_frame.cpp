/*
 * Turns the text of one message into a ClientFrame. The kind of the outermost value picks the
 * object or array form; each reads the tag, sets the other values aside as Content, then hands
 * them to one shared step that fills the frame chosen by the tag. Errors found in values set aside
 * are located by the reader, which by then stands after the whole frame. The check for trailing
 * text runs last, once a frame has been decoded.
 */
#include "kavri/contracts/decode/client_frame.hpp"

#include <array>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kavri/contracts/decode/values.hpp"
#include "kavri/contracts/json/content.hpp"
#include "kavri/contracts/json/record.hpp"

namespace kavri::contracts {
namespace {

// The position of a name here is the Tag value read_tag returns, so both lists must keep the same
// order.
constexpr std::array<std::string_view, 3> kTags = {"call", "cancel", "ping"};
enum Tag : std::size_t { kCall = 0, kCancel = 1, kPing = 2 };

constexpr std::string_view kExpecting = "internally tagged enum ClientFrame";

// The order matters twice: it gives the index that call_field switches on, and the order of the
// elements after the tag in the array form.
constexpr FieldSpec kCallFields[] = {{"id"}, {"method"}, {"params"}};
constexpr RecordSpec kCallSpec{"struct variant ClientFrame::Call", kCallFields};
constexpr FieldSpec kCancelFields[] = {{"id"}};
constexpr RecordSpec kCancelSpec{"struct variant ClientFrame::Cancel", kCancelFields};
constexpr RecordSpec kPingSpec{"struct variant ClientFrame::Ping", {}};

Decoded<std::size_t> read_tag(JsonReader& r) {
  auto tag = r.read_string_view("variant identifier");
  if (!tag) return std::unexpected(tag.error());
  for (std::size_t i = 0; i < kTags.size(); ++i)
    if (kTags[i] == *tag) return i;
  return std::unexpected(r.error_here(unknown_variant(*tag, kTags)));
}

// The fields of the tagged variant from the members or elements set aside while the tag was read.
auto call_field(ClientCallFrame& out) {
  // The frame is captured by reference, so it must outlive the decoding; decode_variant moves it
  // out only after all fields are read.
  return [&out](std::size_t i, const Content& v) -> DecodeStatus {
    switch (i) {
      case 0: {
        auto id = decode_u64_content(v);
        if (!id) return std::unexpected(id.error());
        out.id = *id;
        return {};
      }
      case 1: {
        auto method = decode_string_content(v);
        if (!method) return std::unexpected(method.error());
        out.method = std::move(*method);
        return {};
      }
      default:
        // Index 2, params: the value is kept unchecked, and an explicit null counts as given,
        // while a missing key is an error.
        out.params = v;
        return {};
    }
  };
}

auto cancel_field(ClientCancelFrame& out) {
  return [&out](std::size_t, const Content& v) -> DecodeStatus {
    auto id = decode_u64_content(v);
    if (!id) return std::unexpected(id.error());
    out.id = *id;
    return {};
  };
}

// `Source` is either the members of the object form (repeated keys kept) or the array of the remaining
// elements of the array form.
template <class Source, class Decode>
Decoded<ClientFrame> decode_variant(std::size_t tag, const Source& source, Decode&& decode) {
  switch (tag) {
    case kCall: {
      ClientCallFrame call;
      if (auto st = decode(source, kCallSpec, call_field(call)); !st) return std::unexpected(std::move(st).error());
      return ClientFrame(std::move(call));
    }
    case kCancel: {
      ClientCancelFrame cancel;
      if (auto st = decode(source, kCancelSpec, cancel_field(cancel)); !st)
        return std::unexpected(std::move(st).error());
      return ClientFrame(cancel);
    }
    default:
      return ClientFrame(ClientPingFrame{});
  }
}

// The tag may come last, as in {"id":1,"t":"call"}, so the other members are held until the whole
// object is read. Repeated keys stay in the list so that a second `id` can still be refused.
Decoded<ClientFrame> decode_object_form(JsonReader& r) {
  std::optional<std::size_t> tag;
  std::vector<std::pair<std::string, Content>> held;
  auto tagged = hold_members(r, "t", held, [&]() -> DecodeStatus {
    auto read = read_tag(r);
    if (!read) return std::unexpected(read.error());
    tag = *read;
    return {};
  });
  if (!tagged) return std::unexpected(std::move(tagged).error());
  // The object closed without a `t`.
  if (!tag) return std::unexpected(r.locate(DecodeError(missing_field("t"))));
  // A ping ignores every other member, repeated ones included.
  if (*tag == kPing) return ClientFrame(ClientPingFrame{});
  auto frame = decode_variant(*tag, held, [](const auto& entries, const RecordSpec& spec, auto field) {
    return decode_record_entries(entries, spec, field);
  });
  if (!frame) return std::unexpected(r.locate(std::move(frame).error()));
  return frame;
}

// The tag is taken off first, so field indexes count from the element after it:
// ["call",3,"m",null] leaves 3, "m" and null as fields 0, 1 and 2.
Decoded<ClientFrame> decode_array_form(JsonReader& r) {
  if (auto st = r.begin_array(); !st) return std::unexpected(st.error());
  auto first = r.next_element();
  if (!first) return std::unexpected(first.error());
  if (!*first) return std::unexpected(r.locate(DecodeError(invalid_length(0, kExpecting))));
  auto tag = read_tag(r);
  if (!tag) return std::unexpected(tag.error());
  auto items = hold_elements(r);
  if (!items) return std::unexpected(std::move(items).error());
  if (*tag == kPing) {
    // Decoding against a record without fields makes ["ping",1] fail on its length, whereas the
    // object form of a ping ignores extra members.
    if (auto st = decode_record(std::as_const(*items), kPingSpec,
                                [](std::size_t, const Content&) -> DecodeStatus { return {}; });
        !st)
      return std::unexpected(r.locate(std::move(st).error()));
    return ClientFrame(ClientPingFrame{});
  }
  auto frame = decode_variant(
      *tag, std::as_const(*items),
      [](const Content& values, const RecordSpec& spec, auto field) { return decode_record(values, spec, field); });
  if (!frame) return std::unexpected(r.locate(std::move(frame).error()));
  return frame;
}

}  // namespace

Decoded<ClientFrame> decode_client_frame_json(std::string_view text, std::size_t value_limit) {
  JsonReader r(text);
  // The limit must be set before the first value is read.
  r.limit_values(value_limit);
  auto kind = r.peek();
  if (!kind) return std::unexpected(kind.error());
  Decoded<ClientFrame> frame = std::unexpected(DecodeError());
  switch (*kind) {
    case JsonKind::Object:
      frame = decode_object_form(r);
      break;
    case JsonKind::Array:
      frame = decode_array_form(r);
      break;
    case JsonKind::End:
      return std::unexpected(r.error_next("EOF while parsing a value"));
    default:
      return std::unexpected(r.invalid_type_here(kExpecting));
  }
  if (!frame) return frame;
  // Without this, {"t":"ping"} followed by a second value would pass as one frame.
  if (auto st = r.finish(); !st) return std::unexpected(st.error());
  return frame;
}

}  // namespace kavri::contracts
