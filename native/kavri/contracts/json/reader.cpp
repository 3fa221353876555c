// The reader's positions and errors and the structure of the text: white space, colons, objects, arrays
// and the end.
#include "kavri/contracts/json/reader.hpp"

#include <algorithm>

#include "kavri/contracts/json/reader_detail.hpp"

namespace kavri::contracts {

using namespace reader_detail;

// Moves one cursor, pos_, forward through the text and turns structural bytes into steps for the
// value readers. A key leaves colon_pending_ set, and the next value read takes the colon through
// prepare_value, so a caller never handles it. Opening a container spends one unit of depth_left_
// and reading its closing bracket gives it back. Errors get line and column only when they are
// built, by counting from the start of the text.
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

// Counts the unread byte at the cursor as read, so the position points at the offending byte. At
// the end of the text nothing is left to count, and the result equals error_here.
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

// A closing bracket read here goes through the same steps as in next_in_container, so the nesting
// budget stays balanced.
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

// With the full budget of 128, 127 containers can be open at once and the 128th fails. The failing
// call restores the count because no leave() will match it.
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

// The caller has already read the first letter. The mismatching byte is consumed before the error
// is built, so "nul1" reports column 4. What follows the literal is left to the next read.
DecodeStatus JsonReader::read_literal(std::string_view rest) {
  for (char expected : rest) {
    if (at_end()) return std::unexpected(error_here(std::string(kEofValue)));
    const char c = text_[pos_++];
    if (c != expected) return std::unexpected(error_here("expected ident"));
  }
  return {};
}

DecodeStatus JsonReader::begin_container(char open, std::string_view expected) {
  if (auto st = prepare_value(); !st) return st;
  if (at_end()) return std::unexpected(error_next(std::string(kEofValue)));
  if (cur() != open) return std::unexpected(invalid_type_here(expected));
  // The budget is checked before the bracket is read, so a recursion error points at the bracket
  // itself.
  if (auto st = enter(); !st) return st;
  ++pos_;
  first_in_container_ = true;
  return {};
}

// Steps over the separator before the next member of the open container: false when it closes instead.
Decoded<bool> JsonReader::next_in_container(char close, std::string_view eof_message,
                                            std::string_view separator_message) {
  skip_ws();
  if (at_end()) return std::unexpected(error_next(std::string(eof_message)));
  if (cur() == close) {
    ++pos_;
    leave();
    first_in_container_ = false;
    return false;
  }
  // A comma before the first member is not skipped: for "[,1]" this returns true with the cursor
  // on the comma, and the element's reader meets it.
  if (cur() == ',' && !first_in_container_) {
    ++pos_;
    skip_ws();
  } else if (!first_in_container_) {
    return std::unexpected(error_next(std::string(separator_message)));
  }
  // One flag serves all nesting levels: opening a container sets it, and it is cleared before each
  // member is read and again on closing, so the outer container expects a comma afterwards.
  first_in_container_ = false;
  if (at_end()) return std::unexpected(error_next(std::string(kEofValue)));
  if (cur() == close) return std::unexpected(error_next("trailing comma"));
  return true;
}

DecodeStatus JsonReader::begin_object() { return begin_container('{', "a map"); }

Decoded<std::optional<std::string_view>> JsonReader::next_key() {
  if (colon_pending_) {
    // the previous member's value was never read: skip it
    if (auto st = skip_value(); !st) return std::unexpected(st.error());
  }
  auto more = next_in_container('}', kEofObject, "expected `,` or `}`");
  if (!more) return std::unexpected(more.error());
  if (!*more) return std::optional<std::string_view>();
  if (cur() != '"') return std::unexpected(error_next("key must be a string"));
  ++pos_;
  auto key = read_string_body();
  if (!key) return std::unexpected(key.error());
  colon_pending_ = true;
  return std::optional<std::string_view>(*key);
}

DecodeStatus JsonReader::begin_array() { return begin_container('[', "a sequence"); }

Decoded<bool> JsonReader::next_element() { return next_in_container(']', kEofList, "expected `,` or `]`"); }

DecodeStatus JsonReader::end_array_exact() {
  skip_ws();
  if (at_end()) return std::unexpected(error_next(std::string(kEofList)));
  if (cur() == ']') {
    ++pos_;
    leave();
    first_in_container_ = false;
    return {};
  }
  // With two elements expected, "[1,2,3]" steps over the comma and fails at the 3, column 6.
  if (cur() == ',') {
    ++pos_;
    skip_ws();
    if (!at_end() && cur() == ']') return std::unexpected(error_next("trailing comma"));
  }
  return std::unexpected(error_next("trailing characters"));
}

// Value readers stop at the end of their own value, so without this call "1 2" would pass as 1.
// Here it fails at column 3.
DecodeStatus JsonReader::finish() {
  skip_ws();
  if (!at_end()) return std::unexpected(error_next("trailing characters"));
  return {};
}

}  // namespace kavri::contracts
