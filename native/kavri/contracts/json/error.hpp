// The one error value of record decoding: a single message text in the JSON reader's wording
// ("missing field `threadId`", "invalid length 5, expected struct Session with 8 elements"), with
// " at line L column C" appended once it has passed through a reader of JSON text.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <utility>

namespace kavri::contracts {

class DecodeError {
 public:
  DecodeError() = default;
  explicit DecodeError(std::string message) : message_(std::move(message)) {}

  // The whole text, with the position when it has one.
  const std::string& message() const { return message_; }
  bool has_position() const { return line_ != 0; }
  std::size_t line() const { return line_; }
  std::size_t column() const { return column_; }

  // Appends " at line L column C" unless a position is already there.
  DecodeError& at(std::size_t line, std::size_t column);

  bool operator==(const DecodeError&) const = default;

 private:
  std::string message_;
  std::size_t line_ = 0;
  std::size_t column_ = 0;
};

template <class T>
using Decoded = std::expected<T, DecodeError>;
using DecodeStatus = std::expected<void, DecodeError>;

inline std::unexpected<DecodeError> decode_fail(std::string message) {
  return std::unexpected(DecodeError(std::move(message)));
}

// What the reader found where something else was expected, as its messages describe it:
// "null", "boolean `true`", "integer `7`", "integer `-7`", "floating point `1.5`", "string \"x\"",
// "sequence", "map".
struct Unexpected {
  enum class Kind : std::uint8_t { Null, Bool, Unsigned, Signed, Float, String, Sequence, Map };
  Kind kind = Kind::Null;
  bool boolean = false;
  std::uint64_t unsigned_value = 0;
  std::int64_t signed_value = 0;
  double float_value = 0;
  std::string_view text;  // for String; only valid while the message is built

  static Unexpected null() { return {}; }
  static Unexpected of_bool(bool b) { return of(Kind::Bool, &Unexpected::boolean, b); }
  static Unexpected of_unsigned(std::uint64_t v) { return of(Kind::Unsigned, &Unexpected::unsigned_value, v); }
  static Unexpected of_signed(std::int64_t v) { return of(Kind::Signed, &Unexpected::signed_value, v); }
  static Unexpected of_float(double v) { return of(Kind::Float, &Unexpected::float_value, v); }
  static Unexpected of_string(std::string_view s) { return of(Kind::String, &Unexpected::text, s); }
  static Unexpected sequence() { return of(Kind::Sequence); }
  static Unexpected map() { return of(Kind::Map); }

  std::string describe() const;

 private:
  static Unexpected of(Kind kind) {
    Unexpected u;
    u.kind = kind;
    return u;
  }
  template <class M>
  static Unexpected of(Kind kind, M Unexpected::*member, M value) {
    Unexpected u = of(kind);
    u.*member = value;
    return u;
  }
};

// A floating-point number in its shortest round-trip form, always with a fraction or an exponent
// ("2.0", "1000.0", "-0.0", "1e300", "1.8446744073709552e19"); the form of messages and of written JSON.
std::string format_float(double value);
void append_float(std::string& out, double value);

// The message forms of record decoding.
std::string invalid_type(const Unexpected& found, std::string_view expected);
std::string invalid_value(const Unexpected& found, std::string_view expected);
std::string missing_field(std::string_view key);
std::string duplicate_field(std::string_view key);
// "invalid length 1, expected struct X with 2 elements" (the expecting text given whole).
std::string invalid_length(std::size_t index, std::string_view expected);
// "invalid length 3, expected 2 elements in sequence" ("1 element in sequence" for one).
std::string invalid_sequence_length(std::size_t given, std::size_t count);
// "struct X with N elements" ("with 1 element" for one).
std::string struct_with_elements(std::string_view expecting, std::size_t count);
// "unknown variant `x`, expected one of `a`, `b`, `c`" (two names: "`a` or `b`"; one: "`a`").
template <class Names>
std::string unknown_variant(std::string_view name, const Names& names);
std::string unknown_variant_list(std::string_view name, const std::string_view* names, std::size_t count);

template <class Names>
std::string unknown_variant(std::string_view name, const Names& names) {
  return unknown_variant_list(name, std::data(names), std::size(names));
}

}  // namespace kavri::contracts
