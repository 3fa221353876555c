// Whole values: skipped (checked, optionally giving their text) or read into memory.
#include "kavri/contracts/json/reader.hpp"

#include <vector>

#include <nlohmann/json.hpp>

#include "kavri/contracts/json/reader_detail.hpp"

namespace kavri::contracts {

using namespace reader_detail;

// Passes on the reader's own skip mode; skip_value_text instead fixes it to the full check.
DecodeStatus JsonReader::skip_value() {
  if (auto st = prepare_value(); !st) return st;
  return skip_value_inner(stepped_skips_);
}

// The returned view points into the text and covers exactly one value: leading whitespace is
// passed before `start` is taken, and skip_value_inner stops right after the value's last byte.
// From ` [1, 2] ,` it gives `[1, 2]`.
Decoded<std::string_view> JsonReader::skip_value_text() {
  if (auto st = prepare_value(); !st) return std::unexpected(st.error());
  skip_ws();
  const std::size_t start = pos_;
  // the text is kept as a value, so it is checked as reading checks
  if (auto st = skip_value_inner(false); !st) return std::unexpected(st.error());
  return text_.substr(start, pos_ - start);
}

// Skips one value without recursion: the nesting is tracked by a stack of open brackets, bounded by
// the same budget as reading unless `stepped` (see Skips).
DecodeStatus JsonReader::skip_value_inner(bool stepped) {
  std::string open;  // '[' or '{' per open level
  // A failure can leave several levels entered with no matching leave(), so `fail` puts the budget
  // back to this figure. On success each enter() has had its leave().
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
        if (auto st = check_string_body(stepped); !st) return fail(st.error());
        break;
      }
      case '[':
      case '{': {
        if (!stepped) {
          // Entered before the bracket is consumed, so the limit is reported at the bracket that
          // exceeds it.
          if (auto st = enter(); !st) return fail(st.error());
        }
        ++pos_;
        open += c;
        opened = true;
        break;
      }
      default: {
        if (c != '-' && !is_digit(c)) return fail(error_next("expected value"));
        // The number is parsed in full and its value dropped; `stepped` makes no difference here.
        auto n = read_number_inner();
        if (!n) return fail(n.error());
        break;
      }
    }
    // what follows: the first member or element of a new container, or the next one of the open
    // container, closing as many levels as end here
    bool need_value = false;
    // True only right after an opening bracket, where a closer or a first member may follow
    // without a comma. After a scalar it is false, so `[1 2]` fails for want of a comma.
    bool first = opened;
    while (!open.empty() && !need_value) {
      skip_ws();
      const bool object = open.back() == '{';
      if (at_end()) return fail(error_next(std::string(object ? kEofObject : kEofList)));
      const char d = cur();
      if (d == (object ? '}' : ']')) {
        ++pos_;
        if (!stepped) leave();
        open.pop_back();
        // The container just closed is now a finished value of its parent, which must go on with a
        // comma or its own closer. Left true, this would let `[[]1]` through.
        first = false;
        continue;
      }
      if (!first) {
        if (d != ',') return fail(error_next(object ? "expected `,` or `}`" : "expected `,` or `]`"));
        ++pos_;
        skip_ws();
        if (at_end()) return fail(error_next(std::string(kEofValue)));
        // The comma is already consumed, so a closer here is refused: `[1,]` fails at column 4, on
        // the bracket.
        if (cur() == (object ? '}' : ']')) return fail(error_next("trailing comma"));
      }
      if (object) {
        if (cur() != '"') return fail(error_next("key must be a string"));
        ++pos_;
        if (auto st = check_string_body(stepped); !st) return fail(st.error());
        if (auto st = take_colon(); !st) return fail(st.error());
      }
      // The position is now at an element, or past a key's colon; the outer loop reads the value
      // from there.
      need_value = true;
    }
    // An empty stack means the outermost value is complete. What follows it in the text is not
    // looked at.
    if (open.empty()) return {};
  }
}

Decoded<Content> JsonReader::read_content() {
  if (auto st = prepare_value(); !st) return std::unexpected(st.error());
  return read_content_inner();
}

// Calls itself for each element and member, with enter() charging every container to the nesting
// budget.
Decoded<Content> JsonReader::read_content_inner() {
  skip_ws();
  if (at_end()) return std::unexpected(error_next(std::string(kEofValue)));
  // Tested before the count is lowered, so it cannot pass below zero. Containers count as well as
  // scalars, keys do not: `{"a":[1,{}],"b":"x"}` takes 5. A repeated key's earlier values stay
  // counted, and nothing here gives counts back, so later reads share what is left.
  if (values_left_ == 0) return std::unexpected(error_next("more than " + std::to_string(value_limit_) + " values"));
  --values_left_;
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
      // Copied because the view may lie in the scratch buffer, which the next string with escapes
      // overwrites.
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
        // The key needs its own copy before the value is read: in `{"a\n":"b\n"}` both unescape
        // into the same scratch buffer.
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
      // The kind is kept in the result: `-5` is stored as signed, while `-0` and
      // 18446744073709551616, one above the unsigned 64-bit maximum, arrive as floats.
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

}  // namespace kavri::contracts
