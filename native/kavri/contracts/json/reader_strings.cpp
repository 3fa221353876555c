// Strings: escapes, UTF-8 checks and the unescaped text of strings and keys, and the invalid-type message
// that names the value standing next.
#include "kavri/contracts/json/reader.hpp"

#include <array>
#include <bit>
#include <cstdint>
#include <string>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "kavri/contracts/json/reader_detail.hpp"
#include "kavri/support/ascii.hpp"

namespace kavri::contracts {

using namespace reader_detail;

namespace {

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

// What each one-letter escape stands for, by its letter; 0 for the other bytes.
constexpr auto kOneLetterEscapes = [] {
  std::array<char, 256> meanings{};
  constexpr std::string_view letters = "\"\\/bfnrt";
  constexpr std::string_view stands_for = "\"\\/\b\f\n\r\t";
  for (std::size_t i = 0; i < letters.size(); ++i) meanings[static_cast<unsigned char>(letters[i])] = stands_for[i];
  return meanings;
}();

// Plain bytes: printable ASCII other than the quote and the backslash, and the bytes from 0x80 up when
// `utf8_checked`, otherwise those of the two-byte sequences (U+0080 to U+07FF, the accented letters of Latin
// text). Strings in stored payloads (tool output, answers) run for kilobytes with another byte every few
// dozen, so they are searched 16 bytes at a time.
bool plain_byte(unsigned char b, bool utf8_checked) {
  return b >= 0x20 && (b < 0x80 || utf8_checked) && b != '"' && b != '\\';
}

#if defined(__SSE2__)
// A bit for each of the 16 bytes at `at` that is not plain.
unsigned special_bytes(const unsigned char* at, bool utf8_checked) {
  // Compared as unsigned bytes (a byte is at most 0x1F when the smaller of it and 0x1F is itself), the
  // controls. Compared as signed ones, leads 0xC2 to 0xDF are -62 to -33 and continuations 0x80 to 0xBF
  // are -128 to -65: a lead with a continuation next to it in the block is a valid sequence as it stands;
  // any other byte from 0x80 up is looked at closely.
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  const __m128i special =
      _mm_or_si128(_mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1F)), v),
                   _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))));
  auto mask = static_cast<unsigned>(_mm_movemask_epi8(special));
  if (!utf8_checked) {
    const auto high = static_cast<unsigned>(_mm_movemask_epi8(v));
    const auto leads = static_cast<unsigned>(_mm_movemask_epi8(
        _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(-63)), _mm_cmplt_epi8(v, _mm_set1_epi8(-32)))));
    const auto continuations = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(v, _mm_set1_epi8(-64))));
    const unsigned paired = leads & (continuations >> 1);
    mask |= high & ~(paired | (paired << 1));
  }
  return mask;
}
#endif

// The end of the run of plain bytes that starts at `from`: where the next byte that needs a closer look
// stands, or `size`.
std::size_t plain_run_end(const unsigned char* bytes, std::size_t from, std::size_t size, bool utf8_checked) {
  std::size_t at = from;
#if defined(__SSE2__)
  for (; size - at >= 16; at += 16)
    if (const unsigned mask = special_bytes(bytes + at, utf8_checked); mask != 0)
      return at + static_cast<std::size_t>(std::countr_zero(mask));
#endif
  while (at < size && plain_byte(bytes[at], utf8_checked)) ++at;
  return at;
}

// The same for a string that is only checked: its one-letter escapes (a line break every few dozen bytes
// of tool output) are stepped over in the search instead of ending it.
std::size_t checked_run_end(const unsigned char* bytes, std::size_t from, std::size_t size, bool utf8_checked) {
  auto one_letter_escape = [&](std::size_t at) {
    return bytes[at] == '\\' && at + 1 < size && kOneLetterEscapes[bytes[at + 1]] != 0;
  };
  std::size_t at = from;
#if defined(__SSE2__)
  while (size - at >= 16) {
    unsigned mask = special_bytes(bytes + at, utf8_checked);
    std::size_t next = at + 16;
    while (mask != 0) {
      const auto i = static_cast<unsigned>(std::countr_zero(mask));
      if (!one_letter_escape(at + i)) return at + i;
      if (i == 15) {  // its letter starts the next block
        next = at + 17;
        break;
      }
      mask &= ~((2u << (i + 1)) - 1);  // the backslash, its letter and the plain bytes before them
    }
    at = next;
  }
#endif
  for (; at < size; ++at) {
    if (plain_byte(bytes[at], utf8_checked)) continue;
    if (!one_letter_escape(at)) break;
    ++at;
  }
  return at;
}

}  // namespace

DecodeStatus JsonReader::read_escape(std::string& out) {
  if (at_end()) return std::unexpected(error_here(std::string(kEofString)));
  const char c = text_[pos_++];
  // The one-letter escapes and what they stand for, in the same order.
  static constexpr std::string_view kLetters = "\"\\/bfnrt";
  static constexpr std::string_view kMeanings = "\"\\/\b\f\n\r\t";
  if (const std::size_t i = kLetters.find(c); i != std::string_view::npos) {
    out += kMeanings[i];
    return {};
  }
  if (c != 'u') return std::unexpected(error_here("invalid escape"));
  auto hex4 = [this]() -> Decoded<std::uint32_t> {
    if (text_.size() - pos_ < 4) {
      pos_ = text_.size();
      return std::unexpected(error_here(std::string(kEofString)));
    }
    std::uint32_t n = 0;
    for (int k = 0; k < 4; ++k) {
      const int h = support::hex_digit_value(text_[pos_++]);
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

// An escape as stepping over checks it: a one-letter escape, or \u and four hexadecimal digits, which are
// not decoded (so an unpaired surrogate passes).
DecodeStatus JsonReader::step_escape() {
  if (at_end()) return std::unexpected(error_here(std::string(kEofString)));
  const char c = text_[pos_++];
  if (std::string_view("\"\\/bfnrt").find(c) != std::string_view::npos) return {};
  if (c != 'u') return std::unexpected(error_here("invalid escape"));
  for (int k = 0; k < 4; ++k) {
    if (at_end()) return std::unexpected(error_here(std::string(kEofString)));
    if (support::hex_digit_value(text_[pos_++]) < 0) return std::unexpected(error_here("invalid escape"));
  }
  return {};
}

// Reads the rest of a string whose opening quote was read. Without escapes the view points into the
// text; with escapes into the reused scratch buffer.
Decoded<std::string_view> JsonReader::read_string_body() { return scan_string_body(true); }

// Checks the rest of a string as read_string_body does without keeping its unescaped text: skipping a
// large escaped string must not copy it.
DecodeStatus JsonReader::check_string_body(bool stepped) {
  auto s = scan_string_body(false, stepped);
  if (!s) return std::unexpected(s.error());
  return {};
}

Decoded<std::string_view> JsonReader::scan_string_body(bool keep, bool stepped) {
  const std::size_t start = pos_;
  bool escaped = false;
  std::string discarded;  // one escape's text at a time when nothing is kept
  const auto* bytes = reinterpret_cast<const unsigned char*>(text_.data());
  const auto* end = bytes + text_.size();
  while (true) {
    const std::size_t run_start = pos_;
    pos_ = keep ? plain_run_end(bytes, pos_, text_.size(), utf8_checked_)
                : checked_run_end(bytes, pos_, text_.size(), utf8_checked_);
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
      // One-letter escapes (a line break every few dozen bytes of tool output) are taken here.
      if (!at_end()) {
        if (const char meaning = kOneLetterEscapes[static_cast<unsigned char>(text_[pos_])]; meaning != 0) {
          if (keep) scratch_ += meaning;
          ++pos_;
          continue;
        }
      }
      discarded.clear();
      const auto st = stepped ? step_escape() : read_escape(keep ? scratch_ : discarded);
      if (!st) return std::unexpected(st.error());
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

}  // namespace kavri::contracts
