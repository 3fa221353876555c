// The field table of a record as its readers declare it: each key and whether it may be left out. Kept
// apart from the decoding itself (record.hpp) so that descriptions of records stay light.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace kavri::contracts {

enum class Presence : std::uint8_t {
  Required,   // absent key: "missing field"; array must reach it
  Optional,   // absent key: none; array must reach it (null there gives none)
  Defaulted,  // absent key or a short array: the default
};

struct FieldSpec {
  std::string_view key;
  Presence presence = Presence::Required;
};

struct RecordSpec {
  std::string_view expecting;  // "struct Session", "struct variant ChatAttachment::Image"
  std::span<const FieldSpec> fields;
};

// The field position of a key, or fields.size() for an unlisted key. Allocates nothing.
inline std::size_t match_record_field(const RecordSpec& spec, std::string_view key) {
  for (std::size_t i = 0; i < spec.fields.size(); ++i)
    if (spec.fields[i].key == key) return i;
  return spec.fields.size();
}

}  // namespace kavri::contracts
