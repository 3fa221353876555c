/*
 * Decodes the small records of stored threads from JSON text or from a buffered value. A plain
 * record has a field table and one template for both sources: `decode_record` calls back with a
 * field's index in the table, and the callback stores the value. Attachments have a decoder for
 * each source, because their tag may follow other members; those are held and decoded after the
 * tag has been checked. The first error ends a decode and is passed up. The functions at the end
 * add the handling of null and pick the source.
 */
#include "kavri/contracts/decode/thread_refs.hpp"

#include <string>
#include <utility>

#include "kavri/contracts/decode/enums.hpp"
#include "kavri/contracts/decode/values.hpp"
#include "kavri/contracts/json/record.hpp"

namespace kavri::contracts {
namespace {

// The order is tied to the callback in `decode_origin`, which goes by index: 0 is the kind, 1 the
// label, 2 the client message id. Moving an entry here without changing the callback would store
// values in the wrong members.
constexpr FieldSpec kOriginFields[] = {
    {"kind"}, {"label", Presence::Defaulted}, {"clientMessageId", Presence::Defaulted}};
constexpr RecordSpec kOrigin{"struct ThreadOrigin", kOriginFields};

constexpr FieldSpec kQlixFields[] = {{"accountId"}, {"label", Presence::Defaulted}};
constexpr RecordSpec kQlix{"struct QlixThreadAccount", kQlixFields};

constexpr FieldSpec kTitleFields[] = {{"requestId"}, {"startedAt"}};
// The quoted name is a text of its own, not derived from the C++ type ThreadTitleRegeneration, so
// renaming the type leaves it as it is.
constexpr RecordSpec kTitle{"struct TitleRegeneration", kTitleFields};

constexpr FieldSpec kPlanRefFields[] = {{"threadId"}, {"planId"}};
constexpr RecordSpec kPlanRef{"struct SourceProposedPlanRef", kPlanRefFields};

// `type` is not listed, because both attachment decoders take the tag out before these fields are
// decoded. The positions here are the cases of `image_field`.
constexpr FieldSpec kImageFields[] = {{"id"}, {"name"}, {"mimeType"}, {"sizeBytes"}};
constexpr RecordSpec kImage{"struct variant ChatAttachment::Image", kImageFields};
constexpr std::string_view kAttachmentExpecting = "internally tagged enum ChatAttachment";

template <class Src>
Decoded<ThreadOrigin> decode_origin(Src& src) {
  ThreadOrigin out;
  // `auto& v` lets the source choose the read_* overload, so the same callback serves a reader and
  // a buffered value. `label` and `clientMessageId` also take null, as none; `kind` does not.
  auto st = decode_record(src, kOrigin, [&](std::size_t i, auto& v) -> DecodeStatus {
    if (i == 0) return assign(out.kind, read_text(v));
    if (i == 1) return assign(out.label, read_optional_text(v));
    return assign(out.client_message_id, read_optional_text(v));
  });
  if (!st) return std::unexpected(std::move(st).error());
  return out;
}

template <class Src>
Decoded<QlixThreadAccount> decode_qlix(Src& src) {
  QlixThreadAccount out;
  auto st = decode_record(src, kQlix, [&](std::size_t i, auto& v) -> DecodeStatus {
    if (i == 0) return assign(out.account_id, read_text(v));
    return assign(out.label, read_optional_text(v));
  });
  if (!st) return std::unexpected(std::move(st).error());
  return out;
}

template <class Src>
Decoded<ThreadTitleRegeneration> decode_title(Src& src) {
  ThreadTitleRegeneration out;
  auto st = decode_record(src, kTitle, [&](std::size_t i, auto& v) -> DecodeStatus {
    // A blank request id is refused, while `startedAt` is kept as any string, with no check of its
    // form.
    if (i == 0) return assign(out.request_id, read_id<CommandId>(v));
    return assign(out.started_at, read_text(v));
  });
  if (!st) return std::unexpected(std::move(st).error());
  return out;
}

template <class Src>
Decoded<SourceProposedPlanReference> decode_plan_ref(Src& src) {
  SourceProposedPlanReference out;
  auto st = decode_record(src, kPlanRef, [&](std::size_t i, auto& v) -> DecodeStatus {
    if (i == 0) return assign(out.thread_id, read_id<ThreadId>(v));
    return assign(out.plan_id, read_id<ProposedPlanId>(v));
  });
  if (!st) return std::unexpected(std::move(st).error());
  return out;
}

// The image fields, always from held values: the members set aside while the tag was looked for.
auto image_field(ChatAttachment& out) {
  // The lambda holds a reference to `out`, which must outlive it; both decoders pass a local and
  // use the lambda before returning. Its parameter is const, so strings are copied out of the held
  // values, not moved.
  return [&out](std::size_t i, const Content& v) -> DecodeStatus {
    switch (i) {
      case 0:
        return assign(out.id, read_text(v));
      case 1:
        return assign(out.name, read_text(v));
      case 2:
        return assign(out.mime_type, read_text(v));
      // Index 3, `sizeBytes`; a fifth entry in the table would land here too unless it gets a
      // case.
      default:
        return assign(out.size_bytes, read_u64(v));
    }
  };
}

// Peeks at the kind of the next value to choose between the object and the array form. Errors that
// come from the reader are returned as they are; those made from held values have no position of
// their own and get one through `locate`.
Decoded<ChatAttachment> decode_attachment_json(JsonReader& r) {
  auto kind = r.peek();
  if (!kind) return std::unexpected(kind.error());
  auto read_tag = [&r]() -> DecodeStatus {
    auto tag = r.read_string_view("variant identifier");
    if (!tag) return std::unexpected(tag.error());
    // Only the first tag name is accepted. Another variant would need its own field table, and a
    // change both here and in `check_tag_content`.
    if (*tag != kChatAttachmentTagNames[0])
      return std::unexpected(r.error_here(unknown_variant(*tag, kChatAttachmentTagNames)));
    return {};
  };
  ChatAttachment out;
  if (*kind == JsonKind::Object) {
    if (auto st = r.begin_object(); !st) return std::unexpected(st.error());
    bool tagged = false;
    // A list of pairs keeps the written order and any repeated names, so a second `id` is still
    // there for `decode_record_entries` to see.
    std::vector<std::pair<std::string, Content>> held;
    while (true) {
      auto key = r.next_key();
      if (!key) return std::unexpected(key.error());
      if (!*key) break;
      if (**key == "type") {
        // A second tag is refused before its value is read, even if it repeats the first.
        if (tagged) return std::unexpected(r.locate_after(DecodeError(duplicate_field("type")), '}'));
        tagged = true;
        if (auto st = read_tag(); !st) return std::unexpected(st.error());
        continue;
      }
      // Copied before the next read, so the name does not depend on what the reader keeps behind
      // `key`.
      std::string name(**key);
      auto value = r.read_content();
      if (!value) return std::unexpected(value.error());
      held.emplace_back(std::move(name), std::move(*value));
    }
    // Known only once the object has ended, since the tag may be its last member. It is checked
    // before the image fields, so `{"id":5}` is reported as missing `type`, not for its id.
    if (!tagged) return std::unexpected(r.locate(DecodeError(missing_field("type"))));
    if (auto st = decode_record_entries(held, kImage, image_field(out)); !st)
      return std::unexpected(r.locate(std::move(st).error()));
    return out;
  }
  if (*kind == JsonKind::Array) {
    if (auto st = r.begin_array(); !st) return std::unexpected(st.error());
    auto first = r.next_element();
    if (!first) return std::unexpected(first.error());
    if (!*first) return std::unexpected(r.locate(DecodeError(missing_field("type"))));
    if (auto st = read_tag(); !st) return std::unexpected(st.error());
    // The tag is left out of the list, so that positions match the field table: in
    // `["image","a","b","c",9]`, `a` is index 0, the id, and 9 is index 3, the size.
    Content items = Content::array();
    while (true) {
      auto more = r.next_element();
      if (!more) return std::unexpected(more.error());
      if (!*more) break;
      auto value = r.read_content();
      if (!value) return std::unexpected(value.error());
      items.push_back(std::move(*value));
    }
    if (auto st = decode_record(items, kImage, image_field(out)); !st)
      return std::unexpected(r.locate(std::move(st).error()));
    return out;
  }
  if (*kind == JsonKind::End) return std::unexpected(r.error_next("EOF while parsing a value"));
  return std::unexpected(r.invalid_type_here(kAttachmentExpecting));
}

// A buffered tag may also be a variant index, which the text path, reading a string, does not
// take: 0 means the image, and 1 fails with "variant index 0 <= i < 1".
DecodeStatus check_tag_content(const Content& tag) {
  if (tag.is_string()) {
    const auto& name = tag.get_ref<const std::string&>();
    if (name == kChatAttachmentTagNames[0]) return {};
    return decode_fail(unknown_variant(name, kChatAttachmentTagNames));
  }
  // The sign is checked before the conversion, which would turn -1 into 18446744073709551615. A
  // negative number falls through to the invalid type error.
  if (tag.is_number_unsigned() || (tag.is_number_integer() && tag.get<std::int64_t>() >= 0)) {
    const auto index = tag.get<std::uint64_t>();
    if (index == 0) return {};
    return decode_fail(invalid_value(Unexpected::of_unsigned(index), "variant index 0 <= i < 1"));
  }
  return decode_fail(invalid_type(describe_content(tag), "variant identifier"));
}

Decoded<ChatAttachment> decode_attachment_content(const Content& v) {
  ChatAttachment out;
  if (v.is_object()) {
    auto tag = v.find("type");
    if (tag == v.end()) return decode_fail(missing_field("type"));
    if (auto st = check_tag_content(*tag); !st) return std::unexpected(std::move(st).error());
    // Holds views and references into `v`, so no value is copied and `v` must stay unchanged while
    // this is in use.
    std::vector<std::pair<std::string_view, const Content&>> held;
    for (auto it = v.begin(); it != v.end(); ++it)
      if (it.key() != "type") held.emplace_back(it.key(), it.value());
    if (auto st = decode_record_entries(held, kImage, image_field(out)); !st)
      return std::unexpected(std::move(st).error());
    return out;
  }
  if (v.is_array()) {
    // Has to precede `v[0]`, which must not be asked of an empty array.
    if (v.empty()) return decode_fail(missing_field("type"));
    if (auto st = check_tag_content(v[0]); !st) return std::unexpected(std::move(st).error());
    Content items = Content::array();
    for (std::size_t i = 1; i < v.size(); ++i) items.push_back(v[i]);
    if (auto st = decode_record(items, kImage, image_field(out)); !st) return std::unexpected(std::move(st).error());
    return out;
  }
  return decode_fail(invalid_type(describe_content(v), kAttachmentExpecting));
}

}  // namespace

Decoded<std::optional<std::vector<ChatAttachment>>> decode_chat_attachments_json(JsonReader& r) {
  return decode_nullable_json(r, [](JsonReader& r) -> Decoded<std::vector<ChatAttachment>> {
    if (auto st = r.begin_array(); !st) return std::unexpected(st.error());
    std::vector<ChatAttachment> out;
    while (true) {
      auto more = r.next_element();
      if (!more) return std::unexpected(more.error());
      // An empty array gives an empty list, while null, settled by the wrapper, gives none.
      if (!*more) return out;
      auto one = decode_attachment_json(r);
      if (!one) return std::unexpected(std::move(one).error());
      out.push_back(std::move(*one));
    }
  });
}

Decoded<std::vector<ChatAttachment>> decode_chat_attachments_content(const Content& v) {
  if (!v.is_array()) return decode_fail(invalid_type(describe_content(v), "a sequence"));
  std::vector<ChatAttachment> out;
  // The cap limits only the memory reserved up front; a list longer than 16384 is still decoded in
  // full, growing as it goes.
  out.reserve(std::min<std::size_t>(v.size(), 16384));
  for (const auto& element : v) {
    auto one = decode_attachment_content(element);
    if (!one) return std::unexpected(std::move(one).error());
    out.push_back(std::move(*one));
  }
  return out;
}

Decoded<std::optional<ThreadOrigin>> decode_thread_origin_json(JsonReader& r) {
  return decode_nullable_json(r, [](JsonReader& r) { return decode_origin(r); });
}
Decoded<ThreadOrigin> decode_thread_origin_content(const Content& v) { return decode_origin(v); }
// The one buffered reader here that gives none for null; the others treat null like any other
// value.
Decoded<std::optional<ThreadOrigin>> decode_optional_thread_origin_content(const Content& v) {
  return decode_nullable_content(v, [](const Content& c) { return decode_origin(c); });
}

Decoded<std::optional<QlixThreadAccount>> decode_qlix_thread_account_json(JsonReader& r) {
  return decode_nullable_json(r, [](JsonReader& r) { return decode_qlix(r); });
}
Decoded<QlixThreadAccount> decode_qlix_thread_account_content(const Content& v) { return decode_qlix(v); }

Decoded<std::optional<ThreadTitleRegeneration>> decode_title_regeneration_json(JsonReader& r) {
  return decode_nullable_json(r, [](JsonReader& r) { return decode_title(r); });
}
Decoded<ThreadTitleRegeneration> decode_title_regeneration_content(const Content& v) { return decode_title(v); }

Decoded<std::optional<SourceProposedPlanReference>> decode_source_plan_ref_json(JsonReader& r) {
  return decode_nullable_json(r, [](JsonReader& r) { return decode_plan_ref(r); });
}
Decoded<SourceProposedPlanReference> decode_source_plan_ref_content(const Content& v) { return decode_plan_ref(v); }

}  // namespace kavri::contracts
