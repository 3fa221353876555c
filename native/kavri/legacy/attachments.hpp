// Chat attachments of the earlier install's messages: an internally tagged union whose only kind is the
// image ("type": "image"), stored by reference. The tag may stand anywhere in the object form, or first in
// the array form; the other members are held while it is looked for and the image is read from them.
#pragma once

#include <optional>
#include <vector>

#include "kavri/contracts/orchestration/read_model.hpp"
#include "kavri/legacy/held.hpp"

namespace kavri::legacy {

using contracts::ChatAttachment;

// The `attachments` list from text: null gives nothing, an array its attachments in order, anything else
// "invalid type: ..., expected a sequence". The first attachment that fails fails the list.
Decoded<std::optional<std::vector<ChatAttachment>>> legacy_decode_chat_attachment_json(JsonReader& r);
// The same from a held value whose null the caller has already taken as nothing.
Decoded<std::vector<ChatAttachment>> legacy_decode_chat_attachment_content(const Held& v);

// The tag: "image" (and, held, its index 0). From text a non-string is "invalid type: ..., expected variant
// identifier"; an unknown name "unknown variant `video`, expected `image`".
DecodeStatus legacy_decode_chat_attachment_tag_json(JsonReader& r);
DecodeStatus legacy_decode_chat_attachment_tag_content(const Held& v);

// The image from the members set aside (a held object) or the elements after the tag (a held array).
Decoded<ChatAttachment> legacy_decode_chat_attachment_image_content(const Held& rest);

}  // namespace kavri::legacy
