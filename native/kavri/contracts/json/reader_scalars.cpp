// Booleans, null, numbers and the names of closed lists.
#include "kavri/contracts/json/reader.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

#include "kavri/contracts/json/reader_detail.hpp"

namespace kavri::contracts {

using namespace reader_detail;

// Reads scalars and closed-list names at the cursor, choosing the path from the first byte. Each
// public reader first calls prepare_value, so a colon left by a key is taken before the value is
// looked at. A value of the wrong kind mostly goes to invalid_type_here, which names what was
// found. Both number readers share read_number_inner and differ in what they accept from its
// result.
Decoded<bool> JsonReader::read_bool(std::string_view expected) {
  if (auto st = prepare_value(); !st) return std::unexpected(st.error());
  if (at_end()) return std::unexpected(error_next(std::string(kEofValue)));
  if (cur() == 't') {
    ++pos_;
    if (auto st = read_literal("rue"); !st) return std::unexpected(st.error());
    return true;
  }
  if (cur() == 'f') {
    ++pos_;
    if (auto st = read_literal("alse"); !st) return std::unexpected(st.error());
    return false;
  }
  return std::unexpected(invalid_type_here(expected));
}

// The colon and white space are consumed even when the answer is false, and the next read copes
// with that because the pending flag is already cleared. The end of the text also gives false,
// leaving the following read to report it.
Decoded<bool> JsonReader::read_null_if_present() {
  if (auto st = prepare_value(); !st) return std::unexpected(st.error());
  if (at_end() || cur() != 'n') return false;
  ++pos_;
  if (auto st = read_literal("ull"); !st) return std::unexpected(st.error());
  return true;
}

// The cursor must stand on '-' or a digit. One pass checks the grammar and gathers the integer
// digits; text that needs floating point is then converted again from start.
Decoded<JsonNumber> JsonReader::read_number_inner() {
  const std::size_t start = pos_;
  const bool negative = cur() == '-';
  if (negative) {
    ++pos_;
    if (at_end()) return std::unexpected(error_here(std::string(kEofValue)));
  }
  const char first = text_[pos_++];
  std::uint64_t significand = 0;
  bool overflow = false;
  if (first == '0') {
    // A leading zero must stand alone: "01" is refused, while "0", "0.5" and "0e1" go on.
    if (!at_end() && is_digit(cur())) return std::unexpected(error_next("invalid number"));
  } else if (is_digit(first)) {
    significand = static_cast<std::uint64_t>(first - '0');
    while (!at_end() && is_digit(cur())) {
      const auto d = static_cast<std::uint64_t>(cur() - '0');
      // Tests before multiplying, so the sum cannot wrap. After 1844674407370955161 a digit 5
      // still fits, giving UINT64_MAX, but a 6 sets overflow. The remaining digits are still read.
      if (!overflow && (significand > (UINT64_MAX - d) / 10)) overflow = true;
      if (!overflow) significand = significand * 10 + d;
      ++pos_;
    }
  } else {
    return std::unexpected(error_here("invalid number"));
  }
  // An integer too large for 64 bits is not an error but becomes floating point:
  // 18446744073709551616 gives 1.8446744073709552e19.
  bool is_float = overflow;
  if (!at_end() && cur() == '.') {
    is_float = true;
    ++pos_;
    if (at_end()) return std::unexpected(error_next(std::string(kEofValue)));
    if (!is_digit(cur())) return std::unexpected(error_next("invalid number"));
    while (!at_end() && is_digit(cur())) ++pos_;
  }
  if (!at_end() && (cur() == 'e' || cur() == 'E')) {
    is_float = true;
    ++pos_;
    if (!at_end() && (cur() == '+' || cur() == '-')) ++pos_;
    if (at_end()) return std::unexpected(error_here(std::string(kEofValue)));
    const char d = text_[pos_++];
    if (!is_digit(d)) return std::unexpected(error_here("invalid number"));
    while (!at_end() && is_digit(cur())) ++pos_;
  }
  JsonNumber out;
  if (!is_float) {
    if (!negative) {
      out.kind = JsonNumber::Kind::Unsigned;
      out.u = significand;
      return out;
    }
    // The limit is 2^63 because the lowest signed value has that magnitude. Subtracting from 0 in
    // unsigned arithmetic avoids negating a value that has no positive signed form; the cast then
    // gives -5 for 5.
    if (significand != 0 && significand <= (std::uint64_t{1} << 63)) {
      out.kind = JsonNumber::Kind::Signed;
      out.i = static_cast<std::int64_t>(0 - significand);
      return out;
    }
    // -0 and integers below the signed range read as floating point
    out.kind = JsonNumber::Kind::Float;
    // Negating after the conversion keeps the sign of zero, so "-0" gives -0.0.
    out.f = -static_cast<double>(significand);
    return out;
  }
  out.kind = JsonNumber::Kind::Float;
  const char* b = text_.data() + start;
  const char* e = text_.data() + pos_;
  auto res = std::from_chars(b, e, out.f);
  if (res.ec == std::errc::result_out_of_range) {
    // from_chars refuses both overflow and underflow; only overflow is an error
    const std::string copy(b, e);
    // strtod needs a terminated string, hence the copy. It tells the two cases apart: "1e400"
    // gives infinity and fails, while "1e-400" gives zero or a tiny value and is accepted.
    out.f = std::strtod(copy.c_str(), nullptr);
    if (std::isinf(out.f)) return std::unexpected(error_here("number out of range"));
  } else if (res.ec != std::errc()) {
    return std::unexpected(error_here("invalid number"));
  }
  return out;
}

Decoded<JsonNumber> JsonReader::read_number() {
  if (auto st = prepare_value(); !st) return std::unexpected(st.error());
  if (at_end()) return std::unexpected(error_next(std::string(kEofValue)));
  if (cur() != '-' && !is_digit(cur())) return std::unexpected(invalid_type_here("a number"));
  return read_number_inner();
}

Decoded<std::uint64_t> JsonReader::read_u64(std::string_view expected) {
  if (auto st = prepare_value(); !st) return std::unexpected(st.error());
  if (at_end()) return std::unexpected(error_next(std::string(kEofValue)));
  if (cur() != '-' && !is_digit(cur())) return std::unexpected(invalid_type_here(expected));
  auto n = read_number_inner();
  if (!n) return std::unexpected(n.error());
  // Only the unsigned kind passes. -1 is an invalid value, while 1.0, -0 and integers beyond 64
  // bits are invalid types because they arrive as floating point. The number has been read by
  // then, so the error stands after its last byte.
  switch (n->kind) {
    case JsonNumber::Kind::Unsigned:
      return n->u;
    case JsonNumber::Kind::Signed:
      return std::unexpected(error_here(invalid_value(n->as_unexpected(), expected)));
    case JsonNumber::Kind::Float:
      break;
  }
  return std::unexpected(error_here(invalid_type(n->as_unexpected(), expected)));
}

Decoded<std::size_t> JsonReader::read_variant(const std::string_view* names, std::size_t count) {
  auto match = [&](std::string_view name) -> Decoded<std::size_t> {
    for (std::size_t i = 0; i < count; ++i)
      if (names[i] == name) return i;
    return std::unexpected(error_here(unknown_variant_list(name, names, count)));
  };
  if (auto st = prepare_value(); !st) return std::unexpected(st.error());
  if (at_end()) return std::unexpected(error_next(std::string(kEofValue)));
  if (cur() == '"') {
    ++pos_;
    auto s = read_string_body();
    if (!s) return std::unexpected(s.error());
    return match(*s);
  }
  if (cur() != '{') return std::unexpected(error_next("expected value"));
  // The object form is walked by hand, without begin_object or next_key, so the budget is taken
  // here and the colon is read directly rather than left pending.
  if (auto st = enter(); !st) return std::unexpected(st.error());
  ++pos_;
  skip_ws();
  if (at_end()) return std::unexpected(error_next(std::string(kEofObject)));
  if (cur() == '}') return std::unexpected(error_next("expected value"));
  if (cur() != '"') return std::unexpected(error_next("key must be a string"));
  ++pos_;
  auto s = read_string_body();
  if (!s) return std::unexpected(s.error());
  // The name is matched before the colon is read, while the view of it is still valid. An unknown
  // name is therefore reported even when the rest of the object is malformed.
  auto index = match(*s);
  if (!index) return index;
  if (auto st = take_colon(); !st) return std::unexpected(st.error());
  skip_ws();
  if (at_end()) return std::unexpected(error_next(std::string(kEofValue)));
  if (cur() != 'n') return std::unexpected(invalid_type_here("unit"));
  ++pos_;
  if (auto st = read_literal("ull"); !st) return std::unexpected(st.error());
  leave();
  skip_ws();
  if (at_end()) return std::unexpected(error_next(std::string(kEofObject)));
  // Exactly one member is allowed, so a comma after the null fails here as well.
  if (cur() != '}') return std::unexpected(error_next("expected value"));
  ++pos_;
  return index;
}

}  // namespace kavri::contracts
