// A pull reader of JSON text for the record decoders: values are read straight from the text, with
// no tree built on the way, and every error carries the reader's wording and the position it had
// reached (" at line L column C", columns counted in bytes). Nesting is limited by a budget of 128.
//
//   JsonReader r(text);
//   if (auto st = r.begin_object(); !st) return std::unexpected(st.error());
//   while (true) {
//     auto key = r.next_key();            // Decoded<std::optional<std::string_view>>
//     if (!key) return std::unexpected(key.error());
//     if (!*key) break;                   // the closing brace was read
//     if (**key == "threadId") { auto s = r.read_string(); ... } else if (auto st = r.skip_value(); !st) ...
//   }
//   r.finish();                           // "trailing characters" when more than white space follows
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "kavri/contracts/json/error.hpp"
#include "kavri/support/json.hpp"

namespace kavri::contracts {

// A JSON value held in memory (the buffered form): objects keep one entry per key in byte order.
using Content = support::Json;

enum class JsonKind : std::uint8_t { Null, Bool, Number, String, Array, Object, Invalid, End };

// A number as read from the text: unsigned when written as a non-negative integer that fits,
// signed when negative and fitting, floating point otherwise (and for -0).
struct JsonNumber {
  enum class Kind : std::uint8_t { Unsigned, Signed, Float };
  Kind kind = Kind::Unsigned;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0;
  Unexpected as_unexpected() const;
};

class JsonReader {
 public:
  static constexpr int kDepthBudget = 128;

  // How skip_value treats the values it steps over. Checked (the store's records): within the nesting
  // budget, strings checked as reading checks them. Stepped (the legacy records): at any depth (the skip
  // keeps its brackets on a heap stack, so depth cannot exhaust the call stack either way), and a \u escape
  // needs only its four hexadecimal digits, so an unpaired surrogate escape passes.
  enum class Skips : std::uint8_t { Checked, Stepped };

  explicit JsonReader(std::string_view text, Skips skips = Skips::Checked)
      : text_(text), stepped_skips_(skips == Skips::Stepped) {}
  // A text that is one value of a larger document, standing inside `enclosing` of its containers: they
  // count against the nesting budget as they would reading the whole document.
  JsonReader(std::string_view text, Skips skips, int enclosing)
      : text_(text), depth_left_(kDepthBudget - enclosing), stepped_skips_(skips == Skips::Stepped) {}
  JsonReader(const JsonReader&) = delete;
  JsonReader& operator=(const JsonReader&) = delete;

  // The kind of the next value (white space skipped; a pending `:` after a key is read first).
  // Invalid for a character that starts no value, End at the end of the text.
  Decoded<JsonKind> peek();

  // Objects: begin_object reads `{`; next_key gives each key (escapes resolved; the view lives until
  // the next read) or nullopt after reading the closing brace. The `:` is read by the next value read.
  DecodeStatus begin_object();
  Decoded<std::optional<std::string_view>> next_key();

  // Arrays: begin_array reads `[`; next_element is true before each element, false after reading `]`.
  DecodeStatus begin_array();
  Decoded<bool> next_element();
  // After the last expected element of a fixed-length array: `]` must follow, else "trailing
  // characters" ("trailing comma" for a lone comma before the bracket).
  DecodeStatus end_array_exact();

  // Scalars; `expected` completes the invalid-type message ("a string", "u64", "a boolean").
  Decoded<std::string_view> read_string_view(std::string_view expected = "a string");
  Decoded<std::string> read_string(std::string_view expected = "a string");
  Decoded<bool> read_bool(std::string_view expected = "a boolean");
  Decoded<std::uint64_t> read_u64(std::string_view expected = "u64");
  Decoded<JsonNumber> read_number();
  // Reads a literal null and gives true, or gives false leaving anything else unread ("expected
  // ident" for a misspelt null).
  Decoded<bool> read_null_if_present();
  // A name of a closed list, as a string or as an object whose one member is the name with the value
  // null; gives the name's position or "unknown variant `x`, expected ...".
  Decoded<std::size_t> read_variant(const std::string_view* names, std::size_t count);
  template <class Names>
  Decoded<std::size_t> read_variant(const Names& names) {
    return read_variant(std::data(names), std::size(names));
  }

  // Skips one value, checking that it is well-formed JSON (as Skips says).
  DecodeStatus skip_value();
  // Skips one value and gives its text, as written; always checked as reading checks, since the text is
  // kept as a value.
  Decoded<std::string_view> skip_value_text();
  // Reads one value into memory (numbers by the rules of JsonNumber; a repeated key keeps its last value).
  Decoded<Content> read_content();
  // From now on read_content builds at most `values` values in all (each scalar, array and object counts
  // one), failing with "more than N values" past them: a text of tiny values costs many times its size in
  // memory, so a reader of a client's text sets a bound. None at first.
  void limit_values(std::size_t values) {
    value_limit_ = values;
    values_left_ = values;
  }

  // After the top-level value: only white space may follow.
  DecodeStatus finish();

  // Errors at the reader's position: `error_here` after the last byte read, `error_next` at the next one.
  DecodeError error_here(std::string message) const;
  DecodeError error_next(std::string message) const;
  // Gives an error without a position the reader's current one.
  DecodeError locate(DecodeError error) const;
  // Gives an error from a record that stops early its position: white space skipped and a closing
  // bracket `close` read when it is next, as a reader that finishes the record would.
  DecodeError locate_after(DecodeError error, char close);

  // The invalid-type error for the value that stands next (reading scalars so that they can be named;
  // brackets are not entered).
  DecodeError invalid_type_here(std::string_view expected);

  std::size_t offset() const { return pos_; }
  std::string_view text() const { return text_; }

  // For a text already known to be valid UTF-8 (the store checks every text column it reads): strings are
  // then scanned for quotes, escapes and control characters only, their other bytes not looked at again.
  void assume_valid_utf8() { utf8_checked_ = true; }

 private:
  struct Position {
    std::size_t line;
    std::size_t column;
  };
  Position position_of(std::size_t index) const;
  bool at_end() const { return pos_ >= text_.size(); }
  char cur() const { return text_[pos_]; }
  void skip_ws();
  DecodeStatus take_colon();
  DecodeStatus prepare_value();  // colon, white space, end-of-text check
  DecodeStatus enter();          // nesting budget
  void leave() { ++depth_left_; }
  DecodeStatus begin_container(char open, std::string_view expected);
  Decoded<bool> next_in_container(char close, std::string_view eof_message, std::string_view separator_message);
  DecodeStatus read_literal(std::string_view rest);
  Decoded<std::string_view> read_string_body();
  DecodeStatus check_string_body(bool stepped = false);
  Decoded<std::string_view> scan_string_body(bool keep, bool stepped = false);
  DecodeStatus read_escape(std::string& out);
  DecodeStatus step_escape();
  DecodeStatus skip_value_inner(bool stepped);
  Decoded<Content> read_content_inner();
  Decoded<JsonNumber> read_number_inner();

  std::string_view text_;
  std::size_t pos_ = 0;
  int depth_left_ = kDepthBudget;
  std::size_t value_limit_ = SIZE_MAX;
  std::size_t values_left_ = SIZE_MAX;
  bool colon_pending_ = false;
  bool first_in_container_ = false;
  bool stepped_skips_ = false;
  bool utf8_checked_ = false;
  std::string scratch_;  // unescaped text of strings and keys that hold escapes
};

}  // namespace kavri::contracts
