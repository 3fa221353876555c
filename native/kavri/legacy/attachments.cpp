/*
 * Decodes chat attachments from two sources, a JsonReader over text and a value already held. For
 * either source the tag is checked and taken out, the remaining members or elements are gathered
 * in a Held of the same shape, and one shared function reads the image from that. The list
 * functions go through the elements in order and drop what they have gathered when one fails.
 * Errors found while reading text get their place from the reader; the held path has no reader and
 * adds none.
 */
#include "kavri/legacy/attachments.hpp"

#include <array>
#include <string_view>
#include <utility>

#include "kavri/contracts/encode/stored_fields.hpp"
#include "kavri/legacy/values.hpp"

namespace kavri::legacy {

namespace {

using contracts::decode_fail;

constexpr std::string_view kTagKey = "type";
// An array although it has one entry, because unknown_variant takes the list of accepted names for
// its message.
constexpr std::array<std::string_view, 1> kTagNames = {"image"};
constexpr std::string_view kUnion = "internally tagged enum ChatAttachment";

// One attachment from text.
Decoded<ChatAttachment> one_json(JsonReader& r) {
  auto kind = r.peek();
  if (!kind) return std::unexpected(kind.error());
  Held rest;
  if (*kind == contracts::JsonKind::Object) {
    if (auto st = r.begin_object(); !st) return std::unexpected(st.error());
    rest = Held::map();
    bool tagged = false;
    while (true) {
      auto key = r.next_key();
      if (!key) return std::unexpected(key.error());
      // An empty key marks the end of the object.
      if (!*key) break;
      if (**key == kTagKey) {
        // The repeat is refused as soon as the second key is seen, before its value is read, even
        // if both values are "image".
        if (tagged) return std::unexpected(r.locate_after(DecodeError(contracts::duplicate_field(kTagKey)), '}'));
        tagged = true;
        if (auto st = legacy_decode_chat_attachment_tag_json(r); !st) return std::unexpected(st.error());
        continue;
      }
      // The name is copied before hold_value moves the reader on, so the held member does not
      // depend on what next_key returned.
      std::string name(**key);
      auto value = hold_value(r);
      if (!value) return std::unexpected(value.error());
      // Repeated names other than the tag are not looked for here; both members are kept in order
      // and passed on to the record decoder.
      rest.members().push_back({std::move(name), std::move(*value)});
    }
    // Can be decided only after the last member, since the tag may come last. A malformed member
    // is therefore reported before a missing tag.
    if (!tagged) return std::unexpected(r.locate(DecodeError(contracts::missing_field(kTagKey))));
  } else if (*kind == contracts::JsonKind::Array) {
    if (auto st = r.begin_array(); !st) return std::unexpected(st.error());
    auto first = r.next_element();
    if (!first) return std::unexpected(first.error());
    if (!*first) return std::unexpected(r.locate(DecodeError(contracts::missing_field(kTagKey))));
    if (auto st = legacy_decode_chat_attachment_tag_json(r); !st) return std::unexpected(st.error());
    // Starts behind the tag: ["image", a, b] leaves [a, b], so the image's first field is at
    // position 0.
    rest = Held::sequence();
    while (true) {
      auto more = r.next_element();
      if (!more) return std::unexpected(more.error());
      if (!*more) break;
      auto value = hold_value(r);
      if (!value) return std::unexpected(value.error());
      rest.elements().push_back(std::move(*value));
    }
  } else if (*kind == contracts::JsonKind::End) {
    return std::unexpected(r.error_next("EOF while parsing a value"));
  } else {
    return std::unexpected(r.invalid_type_here(kUnion));
  }
  auto image = legacy_decode_chat_attachment_image_content(rest);
  // The image is read from held values, so its error gets the reader's place, which by now is
  // behind the whole attachment.
  if (!image) return std::unexpected(r.locate(std::move(image).error()));
  return image;
}

Decoded<ChatAttachment> one_content(const Held& v) {
  Held rest;
  if (v.is_object()) {
    rest = Held::map();
    bool tagged = false;
    for (const auto& m : v.members()) {
      if (m.key == kTagKey) {
        if (tagged) return decode_fail(contracts::duplicate_field(kTagKey));
        tagged = true;
        if (auto st = legacy_decode_chat_attachment_tag_content(m.value); !st) return std::unexpected(st.error());
        continue;
      }
      // Copied, not moved: the held value belongs to the caller and is const.
      rest.members().push_back(m);
    }
    if (!tagged) return decode_fail(contracts::missing_field(kTagKey));
  } else if (v.is_array()) {
    if (v.elements().empty()) return decode_fail(contracts::missing_field(kTagKey));
    if (auto st = legacy_decode_chat_attachment_tag_content(v.elements().front()); !st)
      return std::unexpected(st.error());
    // begin() + 1 is valid because the empty array has been refused above; an array with the tag
    // alone gives an empty sequence.
    rest = Held::sequence(std::vector<Held>(v.elements().begin() + 1, v.elements().end()));
  } else {
    return decode_fail(contracts::invalid_type(describe_content(v), kUnion));
  }
  return legacy_decode_chat_attachment_image_content(rest);
}

}  // namespace

DecodeStatus legacy_decode_chat_attachment_tag_json(JsonReader& r) {
  auto tag = r.read_string_view("variant identifier");
  if (!tag) return std::unexpected(tag.error());
  if (*tag != kTagNames[0]) return std::unexpected(r.error_here(contracts::unknown_variant(*tag, kTagNames)));
  return {};
}

DecodeStatus legacy_decode_chat_attachment_tag_content(const Held& v) {
  if (v.is_text()) {
    if (v.text() == kTagNames[0]) return {};
    return decode_fail(contracts::unknown_variant(v.text(), kTagNames));
  }
  // A held tag may also be the variant's index: 0 is accepted, while 1 is an invalid value, not an
  // invalid type.
  if (v.kind() == Held::Kind::Unsigned) {
    if (v.unsigned_value() == 0) return {};
    return decode_fail(contracts::invalid_value(describe_content(v), "variant index 0 <= i < 1"));
  }
  return decode_fail(contracts::invalid_type(describe_content(v), "variant identifier"));
}

Decoded<ChatAttachment> legacy_decode_chat_attachment_image_content(const Held& rest) {
  using namespace contracts::codec_detail;
  ChatAttachment out;
  // decode_record hands back a field's index and value, and the reader at that index writes the
  // field into `out`. The record spec and the reader table must therefore list the fields in the
  // same order. A failure discards the partly filled `out`.
  auto st = decode_record(rest, kRecordSpec<ChatAttachment>, [&](std::size_t i, const Held& field) {
    return kFieldReaders<ChatAttachment, const Held>[i](field, out);
  });
  if (!st) return std::unexpected(std::move(st).error());
  return out;
}

Decoded<std::optional<std::vector<ChatAttachment>>> legacy_decode_chat_attachment_json(JsonReader& r) {
  auto null = r.read_null_if_present();
  if (!null) return std::unexpected(null.error());
  if (*null) return std::optional<std::vector<ChatAttachment>>();
  if (auto st = r.begin_array(); !st) return std::unexpected(st.error());
  std::vector<ChatAttachment> out;
  while (true) {
    auto more = r.next_element();
    if (!more) return std::unexpected(more.error());
    // An empty array ends here at once and gives a present, empty list, which stays distinct from
    // the absent list that null gives.
    if (!*more) return std::optional<std::vector<ChatAttachment>>(std::move(out));
    auto one = one_json(r);
    if (!one) return std::unexpected(std::move(one).error());
    out.push_back(std::move(*one));
  }
}

Decoded<std::vector<ChatAttachment>> legacy_decode_chat_attachment_content(const Held& v) {
  // A held null would be refused here like any other value that is not an array, so callers have
  // to deal with null first.
  if (!v.is_array()) return decode_fail(contracts::invalid_type(describe_content(v), "a sequence"));
  std::vector<ChatAttachment> out;
  out.reserve(v.elements().size());
  for (const auto& element : v.elements()) {
    auto one = one_content(element);
    if (!one) return std::unexpected(std::move(one).error());
    out.push_back(std::move(*one));
  }
  return out;
}

}  // namespace kavri::legacy
