// The held value of the legacy record decoders: one JSON value parsed in full before its record type is
// known. Unlike the store's buffered value it keeps an object's members in document order and keeps a
// repeated key as often as it occurs, so a record decoded from it refuses the repeat exactly as the text
// path does. Numbers are held as an unsigned, a negative signed or a floating-point number by the JSON
// reader's rule (contracts::JsonNumber).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kavri/contracts/json/error.hpp"
#include "kavri/contracts/json/reader.hpp"
#include "kavri/contracts/orchestration/json_value.hpp"

namespace kavri::legacy {

using contracts::DecodeError;
using contracts::Decoded;
using contracts::DecodeStatus;
using contracts::JsonReader;

struct HeldMember;

class Held {
 public:
  enum class Kind : std::uint8_t { Unit, Bool, Unsigned, Signed, Float, Text, Sequence, Map };

  Held() = default;
  static Held unit() { return {}; }
  static Held of_bool(bool b);
  static Held of_unsigned(std::uint64_t u);
  static Held of_signed(std::int64_t i);
  static Held of_float(double f);
  static Held of_text(std::string text);
  static Held sequence(std::vector<Held> elements = {});
  static Held map(std::vector<HeldMember> members = {});

  Kind kind() const { return kind_; }
  bool is_unit() const { return kind_ == Kind::Unit; }
  bool is_text() const { return kind_ == Kind::Text; }
  bool is_array() const { return kind_ == Kind::Sequence; }
  bool is_object() const { return kind_ == Kind::Map; }

  bool boolean() const { return boolean_; }
  std::uint64_t unsigned_value() const { return unsigned_; }
  std::int64_t signed_value() const { return signed_; }
  double float_value() const { return float_; }
  const std::string& text() const { return text_; }
  std::string& text() { return text_; }

  // Arrays (empty for other kinds): the record codec's list reader walks them.
  const std::vector<Held>& elements() const { return elements_; }
  std::vector<Held>& elements() { return elements_; }
  std::size_t size() const { return kind_ == Kind::Map ? members_.size() : elements_.size(); }
  auto begin() const { return elements_.begin(); }
  auto end() const { return elements_.end(); }

  // Objects, in document order, repeated keys kept.
  const std::vector<HeldMember>& members() const { return members_; }
  std::vector<HeldMember>& members() { return members_; }

  friend bool operator==(const Held&, const Held&);

 private:
  Kind kind_ = Kind::Unit;
  bool boolean_ = false;
  std::uint64_t unsigned_ = 0;
  std::int64_t signed_ = 0;
  double float_ = 0;
  std::string text_;
  std::vector<Held> elements_;
  std::vector<HeldMember> members_;
};

struct HeldMember {
  std::string key;
  Held value;
  bool operator==(const HeldMember&) const = default;
};

// Parses the value the reader stands at into a held value. Arrays and objects take the reader's nesting
// budget, one level each ("recursion limit exceeded" beyond it); errors carry the reader's position.
Decoded<Held> hold_value(JsonReader& r);
// A whole text as one held value (only white space may follow it), read with the legacy reader.
Decoded<Held> hold_text(std::string_view text);

// The legacy reader of a text: members a record does not name are stepped over at any depth, their \u
// escapes not decoded.
inline JsonReader legacy_reader(std::string_view text) { return JsonReader(text, JsonReader::Skips::Stepped); }

// How messages name a held value: "null", "boolean `true`", "integer `7`", "floating point `1.5`",
// "string \"x\"", "sequence", "map". The view of a string lives as long as the value.
contracts::Unexpected describe_content(const Held& v);

// The held value as a JSON value: objects keep one entry per key in byte order, a later repeated key
// replacing the earlier value.
contracts::JsonValue to_json_value(const Held& v);

// The walker's view of a held value (contracts/json/record.hpp).
inline bool held_is_object(const Held& v) { return v.is_object(); }
inline bool held_is_array(const Held& v) { return v.is_array(); }
inline std::size_t held_size(const Held& v) { return v.elements().size(); }
inline const Held& held_element(const Held& v, std::size_t i) { return v.elements()[i]; }
template <class F>
DecodeStatus for_each_held_member(const Held& v, F&& f) {
  for (const auto& m : v.members())
    if (auto st = f(std::string_view(m.key), m.value); !st) return st;
  return {};
}

}  // namespace kavri::legacy
