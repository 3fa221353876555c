#include "kavri/support/json.hpp"

#include <cassert>
#include <charconv>
#include <cmath>
#include <cstring>
#include <ostream>
#include <vector>

template class nlohmann::detail::lexer<kavri::support::Json, nlohmann::detail::iterator_input_adapter<const char*>>;
template class nlohmann::detail::lexer<kavri::support::Json,
    nlohmann::detail::iterator_input_adapter<std::string::const_iterator>>;
template class nlohmann::detail::parser<kavri::support::Json, nlohmann::detail::iterator_input_adapter<const char*>>;
template class nlohmann::detail::parser<kavri::support::Json,
    nlohmann::detail::iterator_input_adapter<std::string::const_iterator>>;
template class nlohmann::detail::json_sax_dom_parser<kavri::support::Json>;
template class nlohmann::detail::json_sax_dom_callback_parser<kavri::support::Json>;
template class nlohmann::detail::serializer<kavri::support::Json>;

namespace kavri::support {

bool ByteLess::operator()(std::string_view a, std::string_view b) const noexcept {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  if (n != 0) {
    if (const int c = std::memcmp(a.data(), b.data(), n); c != 0) return c < 0;  // memcmp is unsigned
  }
  return a.size() < b.size();
}

Result<Json> parse_json(std::string_view text) {
  try {
    return Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/true, /*ignore_comments=*/false);
  } catch (const Json::exception& e) {
    // A parse error, or a number beyond a double's range ("1e99999"), which the parser reports as out of range.
    return fail(e.what());
  }
}

namespace {

// Length of the valid UTF-8 sequence at `i`, or 0 (overlong forms, surrogates and values above U+10FFFF
// are not valid).
std::size_t utf8_length_at(std::string_view s, std::size_t i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  std::size_t len;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  const auto b1 = static_cast<unsigned char>(s[i + 1]);
  if (b1 < lo || b1 > hi) return 0;
  for (std::size_t k = 2; k < len; ++k) {
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 0;
  }
  return len;
}

void append_scalar(std::string& out, const Json& v) {
  switch (v.type()) {
    case Json::value_t::boolean:
      out += v.get<bool>() ? "true" : "false";
      return;
    case Json::value_t::number_integer: {
      char buf[24];
      auto r = std::to_chars(buf, buf + sizeof buf, v.get<std::int64_t>());
      out.append(buf, r.ptr);
      return;
    }
    case Json::value_t::number_unsigned: {
      char buf[24];
      auto r = std::to_chars(buf, buf + sizeof buf, v.get<std::uint64_t>());
      out.append(buf, r.ptr);
      return;
    }
    case Json::value_t::number_float:
      append_json_double(out, v.get<double>());
      return;
    case Json::value_t::string:
      append_json_string(out, v.get_ref<const std::string&>());
      return;
    case Json::value_t::binary: {
      // never produced by the reader; written as the array of its bytes, as nlohmann does
      out += '[';
      bool first = true;
      for (const std::uint8_t byte : v.get_binary()) {
        if (!first) out += ',';
        first = false;
        char buf[4];
        auto r = std::to_chars(buf, buf + sizeof buf, static_cast<unsigned>(byte));
        out.append(buf, r.ptr);
      }
      out += ']';
      return;
    }
    default:
      out += "null";
      return;
  }
}

// Iterative, with an explicit stack of open containers: a value of any depth is written without using
// the call stack (a value nested tens of thousands deep would overflow it).
void append_value(std::string& out, const Json& root) {
  struct Open {
    const Json* container;
    Json::const_iterator next;
  };
  std::vector<Open> stack;
  const Json* v = &root;
  for (;;) {
    if (v->is_object() || v->is_array()) {
      const bool object = v->is_object();
      out += object ? '{' : '[';
      stack.push_back({v, v->cbegin()});
    } else {
      append_scalar(out, *v);
    }
    v = nullptr;
    while (!stack.empty()) {
      Open& top = stack.back();
      if (top.next == top.container->cend()) {
        out += top.container->is_object() ? '}' : ']';
        stack.pop_back();
        continue;
      }
      if (top.next != top.container->cbegin()) out += ',';
      if (top.container->is_object()) {
        append_json_string(out, top.next.key());
        out += ':';
      }
      v = &*top.next;
      ++top.next;
      break;
    }
    if (!v) return;
  }
}

}  // namespace

std::string to_json_text(const Json& value) {
  std::string out;
  append_value(out, value);
  return out;
}

void PrintTo(const Json& value, std::ostream* out) { *out << to_json_text(value); }

void append_json_string(std::string& out, std::string_view text) {
  static constexpr char hex[] = "0123456789abcdef";
  // Room for the text with a few escapes (a line break is two bytes): a long text (a terminal's output, a file)
  // then goes in without the copies of repeated growth, in a buffer about its own size.
  out.reserve(out.size() + text.size() + text.size() / 16 + 2);
  out += '"';
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  std::size_t run = 0;  // start of the bytes not yet copied
  std::size_t i = 0;
  while (i < size) {
    // Plain bytes, most of a long text, in a tight loop of their own.
    while (i < size && bytes[i] >= 0x20 && bytes[i] < 0x80 && bytes[i] != '"' && bytes[i] != '\\') ++i;
    if (i == size) break;
    const unsigned char c = bytes[i];
    if (c >= 0x80) {
      if (const std::size_t len = utf8_length_at(text, i); len != 0) {
        i += len;
        continue;
      }
    }
    out.append(text.data() + run, i - run);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += hex[c >> 4];
          out += hex[c & 0xF];
        } else {
          out += "\xEF\xBF\xBD";  // a byte that does not start valid UTF-8
        }
    }
    ++i;
    run = i;
  }
  out.append(text.data() + run, text.size() - run);
  out += '"';
}

void append_json_double(std::string& out, double value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  // The shortest round-trip digits in scientific form ("-1.2345e+06"), then the layout: plain decimals
  // for magnitudes from 1e-5 up to below 1e16, else d.ddde±x; plain forms always carry ".0" or a fraction.
  char sci[32];
  const auto r = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific);
  std::string_view s(sci, static_cast<std::size_t>(r.ptr - sci));
  if (s.front() == '-') {
    out += '-';
    s.remove_prefix(1);
  }
  const std::size_t e = s.find('e');
  std::string digits;
  digits.reserve(17);
  for (char c : s.substr(0, e)) {
    if (c != '.') digits += c;
  }
  int exp10 = 0;
  std::from_chars(s.data() + e + (s[e + 1] == '+' ? 2 : 1), s.data() + s.size(), exp10);
  if (digits == "0") {
    out += "0.0";
    return;
  }
  const int length = static_cast<int>(digits.size());
  const int point = exp10 + 1;  // digits before the decimal point
  if (point > 0 && point <= 16) {
    if (length <= point) {
      out += digits;
      out.append(static_cast<std::size_t>(point - length), '0');
      out += ".0";
    } else {
      out.append(digits, 0, static_cast<std::size_t>(point));
      out += '.';
      out.append(digits, static_cast<std::size_t>(point));
    }
  } else if (point > -5 && point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else {
    out += digits[0];
    if (length > 1) {
      out += '.';
      out.append(digits, 1);
    }
    out += 'e';
    out += std::to_string(exp10);
  }
}

MemberState member_state(const Json& object, std::string_view key) {
  if (!object.is_object()) return MemberState::absent;
  const auto it = object.find(key);
  if (it == object.end()) return MemberState::absent;
  return it->is_null() ? MemberState::null : MemberState::present;
}

const Json* find_member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return nullptr;
  return &*it;
}

void JsonWriter::before_value() {
  if (need_comma_) out_ += ',';
  need_comma_ = true;
}

JsonWriter& JsonWriter::begin_object() {
  before_value();
  out_ += '{';
  need_comma_ = false;
  ++depth_;
  return *this;
}

JsonWriter& JsonWriter::end_object() {
  assert(depth_ > 0);
  out_ += '}';
  need_comma_ = true;
  --depth_;
  return *this;
}

JsonWriter& JsonWriter::begin_array() {
  before_value();
  out_ += '[';
  need_comma_ = false;
  ++depth_;
  return *this;
}

JsonWriter& JsonWriter::end_array() {
  assert(depth_ > 0);
  out_ += ']';
  need_comma_ = true;
  --depth_;
  return *this;
}

JsonWriter& JsonWriter::key(std::string_view name) {
  if (need_comma_) out_ += ',';
  append_json_string(out_, name);
  out_ += ':';
  need_comma_ = false;
  return *this;
}

JsonWriter& JsonWriter::null() {
  before_value();
  out_ += "null";
  return *this;
}

JsonWriter& JsonWriter::value(std::string_view text) {
  before_value();
  append_json_string(out_, text);
  return *this;
}

JsonWriter& JsonWriter::value(bool b) {
  before_value();
  out_ += b ? "true" : "false";
  return *this;
}

JsonWriter& JsonWriter::value(double d) {
  before_value();
  append_json_double(out_, d);
  return *this;
}

JsonWriter& JsonWriter::value(const Json& json) {
  before_value();
  append_value(out_, json);
  return *this;
}

JsonWriter& JsonWriter::raw(std::string_view json_text) {
  before_value();
  out_ += json_text;
  return *this;
}

JsonWriter& JsonWriter::signed_value(std::int64_t n) {
  before_value();
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, n);
  out_.append(buf, r.ptr);
  return *this;
}

JsonWriter& JsonWriter::unsigned_value(std::uint64_t n) {
  before_value();
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, n);
  out_.append(buf, r.ptr);
  return *this;
}

}  // namespace kavri::support
