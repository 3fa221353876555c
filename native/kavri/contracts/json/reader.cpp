#include "kavri/contracts/json/reader.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <nlohmann/json.hpp>

namespace kavri::contracts {
namespace {

constexpr std::string_view kEofValue = "EOF while parsing a value";
constexpr std::string_view kEofObject = "EOF while parsing an object";
constexpr std::string_view kEofList = "EOF while parsing a list";
constexpr std::string_view kEofString = "EOF while parsing a string";

bool is_ws(char c) { return c == ' ' || c == '\n' || c == '\t' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Length of the valid UTF-8 sequence at `p` (non-ASCII lead byte), or 0.
std::size_t utf8_sequence(const unsigned char* p, const unsigned char* end) {
  const unsigned char b0 = p[0];
  std::size_t len;
  std::uint32_t min;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
    min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3;
    min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    min = 0x10000;
  } else {
    return 0;
  }
  if (static_cast<std::size_t>(end - p) < len) return 0;
  std::uint32_t cp = b0 & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
  for (std::size_t k = 1; k < len; ++k) {
    if ((p[k] & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (p[k] & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

}  // namespace

Unexpected JsonNumber::as_unexpected() const {
  switch (kind) {
    case Kind::Unsigned:
      return Unexpected::of_unsigned(u);
    case Kind::Signed:
      return Unexpected::of_signed(i);
    case Kind::Float:
      break;
  }
  return Unexpected::of_float(f);
}

JsonReader::Position JsonReader::position_of(std::size_t index) const {
  index = std::min(index, text_.size());
  const auto head = text_.substr(0, index);
  const auto last_nl = head.rfind('\n');
  const std::size_t start_of_line = last_nl == std::string_view::npos ? 0 : last_nl + 1;
  const auto line = 1 + static_cast<std::size_t>(std::count(head.begin(), head.end(), '\n'));
  return {line, index - start_of_line};
}

DecodeError JsonReader::error_here(std::string message) const {
  DecodeError e(std::move(message));
  const auto p = position_of(pos_);
  e.at(p.line, p.column);
  return e;
}

DecodeError JsonReader::error_next(std::string message) const {
  DecodeError e(std::move(message));
  const auto p = position_of(std::min(text_.size(), pos_ + 1));
  e.at(p.line, p.column);
  return e;
}

DecodeError JsonReader::locate(DecodeError error) const {
  if (error.has_position()) return error;
  const auto p = position_of(pos_);
  error.at(p.line, p.column);
  return error;
}

DecodeError JsonReader::locate_after(DecodeError error, char close) {
  if (error.has_position()) return error;
  skip_ws();
  if (!at_end() && cur() == close) {
    ++pos_;
    leave();
    first_in_container_ = false;
  }
  return locate(std::move(error));
}

void JsonReader::skip_ws() {
  while (pos_ < text_.size() && is_ws(text_[pos_])) ++pos_;
}

DecodeStatus JsonReader::take_colon() {
  colon_pending_ = false;
  skip_ws();
  if (at_end()) return std::unexpected(error_next(std::string(kEofObject)));
  if (cur() != ':') return std::unexpected(error_next("expected `:`"));
  ++pos_;
  return {};
}

DecodeStatus JsonReader::prepare_value() {
  if (colon_pending_) {
    if (auto st = take_colon(); !st) return st;
  }
  skip_ws();
  return {};
}

DecodeStatus JsonReader::enter() {
  if (--depth_left_ == 0) {
    ++depth_left_;
    return std::unexpected(error_next("recursion limit exceeded"));
  }
  return {};
}

Decoded<JsonKind> JsonReader::peek() {
  if (auto st = prepare_value(); !st) return std::unexpected(st.error());
  if (at_end()) return JsonKind::End;
  switch (cur()) {
    case 'n':
      return JsonKind::Null;
    case 't':
    case 'f':
      return JsonKind::Bool;
    case '"':
      return JsonKind::String;
    case '[':
      return JsonKind::Array;
    case '{':
      return JsonKind::Object;
    case '-':
      return JsonKind::Number;
    default:
      return is_digit(cur()) ? JsonKind::Number : JsonKind::Invalid;
  }
}

DecodeStatus JsonReader::read_literal(std::string_view rest) {
  for (char expected : rest) {
    if (at_end()) return std::unexpected(error_here(std::string(kEofValue)));
    const char c = text_[pos_++];
    if (c != expected) return std::unexpected(error_here("expected ident"));
  }
  return {};
}

DecodeStatus JsonReader::begin_object() {
  if (auto st = prepare_value(); !st) return st;
  if (at_end()) return std::unexpected(error_next(std::string(kEofValue)));
  if (cur() != '{') return std::unexpected(invalid_type_here("a map"));
  if (auto st = enter(); !st) return st;
  ++pos_;
  first_in_container_ = true;
  return {};
}

Decoded<std::optional<std::string_view>> JsonReader::next_key() {
  if (colon_pending_) {
    // the previous member's value was never read: skip it
    if (auto st = skip_value(); !st) return std::unexpected(st.error());
  }
  skip_ws();
  if (at_end()) return std::unexpected(error_next(std::string(kEofObject)));
  if (cur() == '}') {
    ++pos_;
    leave();
    first_in_container_ = false;
    return std::optional<std::string_view>();
  }
  if (cur() == ',' && !first_in_container_) {
    ++pos_;
    skip_ws();
  } else if (!first_in_container_) {
    return std::unexpected(error_next("expected `,` or `}`"));
  }
  first_in_container_ = false;
  if (at_end()) return std::unexpected(error_next(std::string(kEofValue)));
  if (cur() == '}') return std::unexpected(error_next("trailing comma"));
  if (cur() != '"') return std::unexpected(error_next("key must be a string"));
  ++pos_;
  auto key = read_string_body();
  if (!key) return std::unexpected(key.error());
  colon_pending_ = true;
  return std::optional<std::string_view>(*key);
}

DecodeStatus JsonReader::begin_array() {
  if (auto st = prepare_value(); !st) return st;
  if (at_end()) return std::unexpected(error_next(std::string(kEofValue)));
  if (cur() != '[') return std::unexpected(invalid_type_here("a sequence"));
  if (auto st = enter(); !st) return st;
  ++pos_;
  first_in_container_ = true;
  return {};
}

Decoded<bool> JsonReader::next_element() {
  skip_ws();
  if (at_end()) return std::unexpected(error_next(std::string(kEofList)));
  if (cur() == ']') {
    ++pos_;
    leave();
    first_in_container_ = false;
    return false;
  }
  if (cur() == ',' && !first_in_container_) {
    ++pos_;
    skip_ws();
  } else if (!first_in_container_) {
    return std::unexpected(error_next("expected `,` or `]`"));
  }
  first_in_container_ = false;
  if (at_end()) return std::unexpected(error_next(std::string(kEofValue)));
  if (cur() == ']') return std::unexpected(error_next("trailing comma"));
  return true;
}

DecodeStatus JsonReader::end_array_exact() {
  skip_ws();
  if (at_end()) return std::unexpected(error_next(std::string(kEofList)));
  if (cur() == ']') {
    ++pos_;
    leave();
    first_in_container_ = false;
    return {};
  }
  if (cur() == ',') {
    ++pos_;
    skip_ws();
    if (!at_end() && cur() == ']') return std::unexpected(error_next("trailing comma"));
  }
  return std::unexpected(error_next("trailing characters"));
}

DecodeStatus JsonReader::read_escape(std::string& out) {
  if (at_end()) return std::unexpected(error_here(std::string(kEofString)));
  const char c = text_[pos_++];
  switch (c) {
    case '"':
      out += '"';
      return {};
    case '\\':
      out += '\\';
      return {};
    case '/':
      out += '/';
      return {};
    case 'b':
      out += '\b';
      return {};
    case 'f':
      out += '\f';
      return {};
    case 'n':
      out += '\n';
      return {};
    case 'r':
      out += '\r';
      return {};
    case 't':
      out += '\t';
      return {};
    case 'u':
      break;
    default:
      return std::unexpected(error_here("invalid escape"));
  }
  auto hex4 = [this]() -> Decoded<std::uint32_t> {
    if (text_.size() - pos_ < 4) {
      pos_ = text_.size();
      return std::unexpected(error_here(std::string(kEofString)));
    }
    std::uint32_t n = 0;
    for (int k = 0; k < 4; ++k) {
      const int h = hex_value(text_[pos_++]);
      if (h < 0) return std::unexpected(error_here("invalid escape"));
      n = (n << 4) | static_cast<std::uint32_t>(h);
    }
    return n;
  };
  auto n1 = hex4();
  if (!n1) return std::unexpected(n1.error());
  if (*n1 >= 0xDC00 && *n1 <= 0xDFFF) return std::unexpected(error_here("lone leading surrogate in hex escape"));
  if (*n1 < 0xD800 || *n1 > 0xDBFF) {
    append_utf8(out, *n1);
    return {};
  }
  if (at_end()) return std::unexpected(error_here(std::string(kEofString)));
  if (cur() != '\\') {
    ++pos_;
    return std::unexpected(error_here("unexpected end of hex escape"));
  }
  ++pos_;
  if (at_end()) return std::unexpected(error_here(std::string(kEofString)));
  if (cur() != 'u') {
    ++pos_;
    return std::unexpected(error_here("unexpected end of hex escape"));
  }
  ++pos_;
  auto n2 = hex4();
  if (!n2) return std::unexpected(n2.error());
  if (*n2 < 0xDC00 || *n2 > 0xDFFF) return std::unexpected(error_here("lone leading surrogate in hex escape"));
  append_utf8(out, (((*n1 - 0xD800) << 10) | (*n2 - 0xDC00)) + 0x10000);
  return {};
}

// Reads the rest of a string whose opening quote was read. Without escapes the view points into the
// text; with escapes into the reused scratch buffer.
Decoded<std::string_view> JsonReader::read_string_body() { return scan_string_body(true); }

// Checks the rest of a string as read_string_body does without keeping its unescaped text: skipping a
// large escaped string must not copy it.
DecodeStatus JsonReader::check_string_body() {
  auto s = scan_string_body(false);
  if (!s) return std::unexpected(s.error());
  return {};
}

Decoded<std::string_view> JsonReader::scan_string_body(bool keep) {
  const std::size_t start = pos_;
  bool escaped = false;
  std::string discarded;  // one escape's text at a time when nothing is kept
  const auto* bytes = reinterpret_cast<const unsigned char*>(text_.data());
  const auto* end = bytes + text_.size();
  while (true) {
    // Plain bytes (printable ASCII other than the quote and the backslash) in a tight run.
    const std::size_t run_start = pos_;
    while (pos_ < text_.size()) {
      const unsigned char b = bytes[pos_];
      if (b < 0x20 || b >= 0x80 || b == '"' || b == '\\') break;
      ++pos_;
    }
    if (keep && escaped && pos_ > run_start) scratch_.append(text_.data() + run_start, pos_ - run_start);
    if (at_end()) return std::unexpected(error_here(std::string(kEofString)));
    const unsigned char c = bytes[pos_];
    if (c == '"') {
      if (!escaped) {
        std::string_view out = text_.substr(start, pos_ - start);
        ++pos_;
        return out;
      }
      ++pos_;
      return keep ? std::string_view(scratch_) : std::string_view();
    }
    if (c == '\\') {
      if (!escaped) {
        escaped = true;
        if (keep) scratch_.assign(text_.data() + start, pos_ - start);
      }
      ++pos_;
      discarded.clear();
      if (auto st = read_escape(keep ? scratch_ : discarded); !st) return std::unexpected(st.error());
      continue;
    }
    if (c < 0x20) {
      ++pos_;
      return std::unexpected(error_here("control character (\\u0000-\\u001F) found while parsing a string"));
    }
    std::size_t len = 1;
    if (c >= 0x80) {
      len = utf8_sequence(bytes + pos_, end);
      if (len == 0) {
        ++pos_;
        return std::unexpected(error_here("invalid unicode code point"));
      }
    }
    if (keep && escaped) scratch_.append(text_.data() + pos_, len);
    pos_ += len;
  }
}

DecodeError JsonReader::invalid_type_here(std::string_view expected) {
  if (at_end()) return error_next("expected value");
  Unexpected found;
  switch (cur()) {
    case 'n': {
      ++pos_;
      if (auto st = read_literal("ull"); !st) return st.error();
      found = Unexpected::null();
      break;
    }
    case 't': {
      ++pos_;
      if (auto st = read_literal("rue"); !st) return st.error();
      found = Unexpected::of_bool(true);
      break;
    }
    case 'f': {
      ++pos_;
      if (auto st = read_literal("alse"); !st) return st.error();
      found = Unexpected::of_bool(false);
      break;
    }
    case '"': {
      ++pos_;
      auto s = read_string_body();
      if (!s) return s.error();
      return error_here(invalid_type(Unexpected::of_string(*s), expected));
    }
    case '[':
      found = Unexpected::sequence();
      break;
    case '{':
      found = Unexpected::map();
      break;
    default: {
      if (cur() != '-' && !is_digit(cur())) return error_next("expected value");
      auto n = read_number_inner();
      if (!n) return n.error();
      found = n->as_unexpected();
      break;
    }
  }
  return error_here(invalid_type(found, expected));
}

Decoded<std::string_view> JsonReader::read_string_view(std::string_view expected) {
  if (auto st = prepare_value(); !st) return std::unexpected(st.error());
  if (at_end()) return std::unexpected(error_next(std::string(kEofValue)));
  if (cur() != '"') return std::unexpected(invalid_type_here(expected));
  ++pos_;
  return read_string_body();
}

Decoded<std::string> JsonReader::read_string(std::string_view expected) {
  auto s = read_string_view(expected);
  if (!s) return std::unexpected(s.error());
  return std::string(*s);
}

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

Decoded<bool> JsonReader::read_null_if_present() {
  if (auto st = prepare_value(); !st) return std::unexpected(st.error());
  if (at_end() || cur() != 'n') return false;
  ++pos_;
  if (auto st = read_literal("ull"); !st) return std::unexpected(st.error());
  return true;
}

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
    if (!at_end() && is_digit(cur())) return std::unexpected(error_next("invalid number"));
  } else if (is_digit(first)) {
    significand = static_cast<std::uint64_t>(first - '0');
    while (!at_end() && is_digit(cur())) {
      const auto d = static_cast<std::uint64_t>(cur() - '0');
      if (!overflow && (significand > (UINT64_MAX - d) / 10)) overflow = true;
      if (!overflow) significand = significand * 10 + d;
      ++pos_;
    }
  } else {
    return std::unexpected(error_here("invalid number"));
  }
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
    if (significand != 0 && significand <= (std::uint64_t{1} << 63)) {
      out.kind = JsonNumber::Kind::Signed;
      out.i = static_cast<std::int64_t>(0 - significand);
      return out;
    }
    // -0 and integers below the signed range read as floating point
    out.kind = JsonNumber::Kind::Float;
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
  if (auto st = enter(); !st) return std::unexpected(st.error());
  ++pos_;
  skip_ws();
  if (at_end()) return std::unexpected(error_next(std::string(kEofObject)));
  if (cur() == '}') return std::unexpected(error_next("expected value"));
  if (cur() != '"') return std::unexpected(error_next("key must be a string"));
  ++pos_;
  auto s = read_string_body();
  if (!s) return std::unexpected(s.error());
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
  if (cur() != '}') return std::unexpected(error_next("expected value"));
  ++pos_;
  return index;
}

DecodeStatus JsonReader::skip_value() {
  if (auto st = prepare_value(); !st) return st;
  return skip_value_inner();
}

Decoded<std::string_view> JsonReader::skip_value_text() {
  if (auto st = prepare_value(); !st) return std::unexpected(st.error());
  skip_ws();
  const std::size_t start = pos_;
  if (auto st = skip_value_inner(); !st) return std::unexpected(st.error());
  return text_.substr(start, pos_ - start);
}

// Skips one value without recursion: the nesting is tracked by a stack of open brackets, bounded by
// the same budget as reading.
DecodeStatus JsonReader::skip_value_inner() {
  std::string open;  // '[' or '{' per open level
  const int budget_at_start = depth_left_;
  auto fail = [&](DecodeError e) -> DecodeStatus {
    depth_left_ = budget_at_start;
    return std::unexpected(std::move(e));
  };
  while (true) {
    // one value
    skip_ws();
    if (at_end()) return fail(error_next(std::string(kEofValue)));
    const char c = cur();
    bool opened = false;
    switch (c) {
      case 'n':
      case 't':
      case 'f': {
        ++pos_;
        const auto st = read_literal(c == 'n' ? "ull" : c == 't' ? "rue" : "alse");
        if (!st) return fail(st.error());
        break;
      }
      case '"': {
        ++pos_;
        if (auto st = check_string_body(); !st) return fail(st.error());
        break;
      }
      case '[':
      case '{': {
        if (auto st = enter(); !st) return fail(st.error());
        ++pos_;
        open += c;
        opened = true;
        break;
      }
      default: {
        if (c != '-' && !is_digit(c)) return fail(error_next("expected value"));
        auto n = read_number_inner();
        if (!n) return fail(n.error());
        break;
      }
    }
    // what follows: the first member or element of a new container, or the next one of the open
    // container, closing as many levels as end here
    bool need_value = false;
    bool first = opened;
    while (!open.empty() && !need_value) {
      skip_ws();
      const bool object = open.back() == '{';
      if (at_end()) return fail(error_next(std::string(object ? kEofObject : kEofList)));
      const char d = cur();
      if (d == (object ? '}' : ']')) {
        ++pos_;
        leave();
        open.pop_back();
        first = false;
        continue;
      }
      if (!first) {
        if (d != ',') return fail(error_next(object ? "expected `,` or `}`" : "expected `,` or `]`"));
        ++pos_;
        skip_ws();
        if (at_end()) return fail(error_next(std::string(kEofValue)));
        if (cur() == (object ? '}' : ']')) return fail(error_next("trailing comma"));
      }
      if (object) {
        if (cur() != '"') return fail(error_next("key must be a string"));
        ++pos_;
        if (auto st = check_string_body(); !st) return fail(st.error());
        if (auto st = take_colon(); !st) return fail(st.error());
      }
      need_value = true;
    }
    if (open.empty()) return {};
  }
}

Decoded<Content> JsonReader::read_content() {
  if (auto st = prepare_value(); !st) return std::unexpected(st.error());
  return read_content_inner();
}

Decoded<Content> JsonReader::read_content_inner() {
  skip_ws();
  if (at_end()) return std::unexpected(error_next(std::string(kEofValue)));
  switch (cur()) {
    case 'n':
      ++pos_;
      if (auto st = read_literal("ull"); !st) return std::unexpected(st.error());
      return Content(nullptr);
    case 't':
      ++pos_;
      if (auto st = read_literal("rue"); !st) return std::unexpected(st.error());
      return Content(true);
    case 'f':
      ++pos_;
      if (auto st = read_literal("alse"); !st) return std::unexpected(st.error());
      return Content(false);
    case '"': {
      ++pos_;
      auto s = read_string_body();
      if (!s) return std::unexpected(s.error());
      return Content(std::string(*s));
    }
    case '[': {
      if (auto st = enter(); !st) return std::unexpected(st.error());
      ++pos_;
      first_in_container_ = true;
      Content out = Content::array();
      while (true) {
        auto more = next_element();
        if (!more) return std::unexpected(more.error());
        if (!*more) return out;
        auto v = read_content_inner();
        if (!v) return v;
        out.get_ref<Content::array_t&>().push_back(std::move(*v));
      }
    }
    case '{': {
      if (auto st = enter(); !st) return std::unexpected(st.error());
      ++pos_;
      first_in_container_ = true;
      Content out = Content::object();
      auto& obj = out.get_ref<Content::object_t&>();
      while (true) {
        auto key = next_key();
        if (!key) return std::unexpected(key.error());
        if (!*key) return out;
        std::string k(**key);
        if (auto st = take_colon(); !st) return std::unexpected(st.error());
        auto v = read_content_inner();
        if (!v) return v;
        obj[std::move(k)] = std::move(*v);  // a repeated key keeps its last value
      }
    }
    default: {
      if (cur() != '-' && !is_digit(cur())) return std::unexpected(error_next("expected value"));
      auto n = read_number_inner();
      if (!n) return std::unexpected(n.error());
      switch (n->kind) {
        case JsonNumber::Kind::Unsigned:
          return Content(n->u);
        case JsonNumber::Kind::Signed:
          return Content(n->i);
        case JsonNumber::Kind::Float:
          break;
      }
      return Content(n->f);
    }
  }
}

DecodeStatus JsonReader::finish() {
  skip_ws();
  if (!at_end()) return std::unexpected(error_next("trailing characters"));
  return {};
}

}  // namespace kavri::contracts
