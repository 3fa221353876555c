/*
 * Builds the wording of decode errors: what was found, what was expected and where.
 * `Unexpected::describe` names the found value and the invalid type and value messages embed it,
 * with floats going through `append_float`. The remaining builders word problems of keys, lengths
 * and variants, and `DecodeError::at` adds the position last.
 */
#include "kavri/contracts/json/error.hpp"

#include <charconv>
#include <cmath>
#include <iterator>

namespace kavri::contracts {

DecodeError& DecodeError::at(std::size_t line, std::size_t column) {
  if (line_ != 0) return *this;
  line_ = line;
  column_ = column;
  message_ += " at line ";
  message_ += std::to_string(line);
  message_ += " column ";
  message_ += std::to_string(column);
  return *this;
}

void append_float(std::string& out, double value) {
  if (std::isnan(value)) {
    out += "NaN";
    return;
  }
  if (std::isinf(value)) {
    out += value < 0 ? "-inf" : "inf";
    return;
  }
  // Shortest round-trip digits and their decimal exponent, then laid out as fixed or exponent form.
  char buf[64];
  // With no precision given, to_chars yields the fewest digits that read back to the same double,
  // at most 17, so both buffers are large enough.
  auto res = std::to_chars(std::begin(buf), std::end(buf), value, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  // The sign is written first and removed, so the rest handles magnitudes only; negative zero
  // comes out as "-0.0".
  if (!sci.empty() && sci.front() == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  const auto e_at = sci.find('e');
  char digits[32];
  int n = 0;
  for (char c : sci.substr(0, e_at))
    if (c != '.') digits[n++] = c;
  int e10 = 0;
  // from_chars does not accept a leading '+', so it is skipped, while a '-' is left for it to
  // read.
  std::from_chars(sci.data() + e_at + (sci[e_at + 1] == '+' ? 2 : 1), sci.data() + sci.size(), e10);
  // For 12.5 the text is "1.25e+01": digits 125, n 3 and e10 1 give k -1 and kk 2, so the point
  // goes after two digits.
  const int k = e10 - (n - 1);  // value = digits * 10^k
  const int kk = n + k;         // position of the decimal point
  // Whole numbers: 1e15 has kk 16 and is written out in full with ".0", while 1e16 has kk 17 and
  // becomes "1e16".
  if (k >= 0 && kk <= 16) {
    out.append(digits, static_cast<std::size_t>(n));
    out.append(static_cast<std::size_t>(k), '0');
    out += ".0";
  } else if (kk > 0 && kk <= 16) {
    out.append(digits, static_cast<std::size_t>(kk));
    out += '.';
    out.append(digits + kk, static_cast<std::size_t>(n - kk));
  } else if (kk > -5 && kk <= 0) {
    // Small fractions: 0.00001 has kk -4 and gets four zeros after the point; 0.000001 has kk -5
    // and becomes "1e-6".
    out += "0.";
    out.append(static_cast<std::size_t>(-kk), '0');
    out.append(digits, static_cast<std::size_t>(n));
  } else {
    out += digits[0];
    if (n > 1) {
      out += '.';
      out.append(digits + 1, static_cast<std::size_t>(n - 1));
    }
    out += 'e';
    // kk - 1 equals e10, the exponent that belongs to a single digit before the point.
    out += std::to_string(kk - 1);
  }
}

std::string format_float(double value) {
  std::string out;
  append_float(out, value);
  return out;
}

std::string Unexpected::describe() const {
  switch (kind) {
    case Kind::Null:
      return "null";
    case Kind::Bool:
      return boolean ? "boolean `true`" : "boolean `false`";
    case Kind::Unsigned:
      return "integer `" + std::to_string(unsigned_value) + "`";
    case Kind::Signed:
      return "integer `" + std::to_string(signed_value) + "`";
    case Kind::Float:
      return "floating point `" + format_float(float_value) + "`";
    case Kind::String: {
      std::string out = "string \"";
      // The text goes in as it is, without escaping quotes or control characters.
      out += text;
      out += '"';
      return out;
    }
    case Kind::Sequence:
      return "sequence";
    case Kind::Map:
      return "map";
  }
  return "null";
}

std::string invalid_type(const Unexpected& found, std::string_view expected) {
  std::string out = "invalid type: " + found.describe() + ", expected ";
  out += expected;
  return out;
}

std::string invalid_value(const Unexpected& found, std::string_view expected) {
  std::string out = "invalid value: " + found.describe() + ", expected ";
  out += expected;
  return out;
}

std::string missing_field(std::string_view key) {
  std::string out = "missing field `";
  out += key;
  out += '`';
  return out;
}

std::string duplicate_field(std::string_view key) {
  std::string out = "duplicate field `";
  out += key;
  out += '`';
  return out;
}

std::string invalid_length(std::size_t index, std::string_view expected) {
  std::string out = "invalid length " + std::to_string(index) + ", expected ";
  out += expected;
  return out;
}

std::string invalid_sequence_length(std::size_t given, std::size_t count) {
  return "invalid length " + std::to_string(given) + ", expected " + std::to_string(count) +
         (count == 1 ? " element in sequence" : " elements in sequence");
}

// "struct CheckpointFile" and 4 give "struct CheckpointFile with 4 elements".
std::string struct_with_elements(std::string_view expecting, std::size_t count) {
  std::string out(expecting);
  out += " with " + std::to_string(count) + (count == 1 ? " element" : " elements");
  return out;
}

// `names` must point to at least `count` entries and is not read when `count` is 0. Two names are
// joined by "or"; three or more follow "one of", separated by commas.
std::string unknown_variant_list(std::string_view name, const std::string_view* names, std::size_t count) {
  std::string out = "unknown variant `";
  out += name;
  out += "`, expected ";
  if (count == 0) {
    out += "nothing";  // no names at all: the wording of an empty list
    return out;
  }
  if (count == 1) {
    out += '`';
    out += names[0];
    out += '`';
    return out;
  }
  if (count == 2) {
    out += '`';
    out += names[0];
    out += "` or `";
    out += names[1];
    out += '`';
    return out;
  }
  out += "one of ";
  for (std::size_t i = 0; i < count; ++i) {
    if (i) out += ", ";
    out += '`';
    out += names[i];
    out += '`';
  }
  return out;
}

}  // namespace kavri::contracts
