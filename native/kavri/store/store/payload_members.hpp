// A few members of an event's payload read straight from its JSON text, for the start-up passes that
// read every row: the same values SQLite's json_extract gives for them, or no answer where the text is
// anything but plain JSON whose members are read without doubt (the caller then asks SQLite).
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace kavri::store::detail {

// One member's value as json_extract renders it inside the array of several paths, as raw text.
struct MemberValue {
  enum class Kind { Null, String, Literal } kind = Kind::Null;
  std::string_view raw;  // a string's bytes between the quotes, escapes unresolved; a literal's token
  bool escaped = false;
};

// A member path below the payload's root object: up to three keys.
struct MemberPath {
  std::array<std::string_view, 3> keys;
  std::size_t depth;
};

// Reads `paths` (up to four) of `payload` into `out`. False when the text is not strict JSON with an object
// at its root, when a path meets a repeated or escaped key, or an intermediate member that is not an object,
// or when a member is a number, object or array: what json_extract makes of those is left to it. A member that is absent reads as null, as it does there.
bool read_payload_members(std::string_view payload, const MemberPath* paths, std::size_t count,
                          std::array<MemberValue, 4>& out);

}  // namespace kavri::store::detail
