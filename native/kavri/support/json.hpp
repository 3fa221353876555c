// JSON on nlohmann/json. Include only where JSON is read or written: this header pulls in nlohmann.
//
// - `Json` keeps object members ordered by key, bytes compared as unsigned. std::string's operator< already
//   compares that way (char_traits<char>::lt and compare are defined on unsigned char, libstdc++ uses
//   memcmp); ByteLess states it explicitly and the tests pin it for keys with bytes >= 0x80.
// - `JsonWriter` writes compact text with the members in the order they are written, for records whose
//   stored or wire form lists members in declaration order.
// - Optional members come in three kinds and each has its own helper: written as null when empty
//   (`member_or_null`), left out when empty (`member_if`), and absent/null/set (`member` with a Tristate).
#pragma once

#include <concepts>
#include <cstdint>
#include <iosfwd>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "kavri/support/error.hpp"
#include "kavri/support/tristate.hpp"

namespace kavri::support {

// Unsigned byte order of keys; the shorter key first on a common prefix.
struct ByteLess {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const noexcept;
};

template <class Key, class Value, class /*ignored*/, class Allocator>
using ByteOrderedMap = std::map<Key, Value, ByteLess, Allocator>;

using Json = nlohmann::basic_json<ByteOrderedMap>;

}  // namespace kavri::support

// nlohmann's text reader and writer for `Json` are compiled once, in json.cpp: unlike the value's own small members,
// which are inlined where they are used, their functions are large and were compiled again in every batch that
// parses or dumps (16 of them), about a twentieth of such a batch's code.
extern template class nlohmann::detail::lexer<kavri::support::Json,
    nlohmann::detail::iterator_input_adapter<const char*>>;
extern template class nlohmann::detail::lexer<kavri::support::Json,
    nlohmann::detail::iterator_input_adapter<std::string::const_iterator>>;
extern template class nlohmann::detail::parser<kavri::support::Json,
    nlohmann::detail::iterator_input_adapter<const char*>>;
extern template class nlohmann::detail::parser<kavri::support::Json,
    nlohmann::detail::iterator_input_adapter<std::string::const_iterator>>;
extern template class nlohmann::detail::json_sax_dom_parser<kavri::support::Json>;
extern template class nlohmann::detail::json_sax_dom_callback_parser<kavri::support::Json>;
extern template class nlohmann::detail::serializer<kavri::support::Json>;

namespace kavri::support {

// Prints a value as its compact text (`to_json_text`). GoogleTest finds it by argument-dependent lookup for the
// failure messages of comparisons of Json values; without it, it prints a Json as a container, element by
// element, and compiles that printer again in every test unit.
void PrintTo(const Json& value, std::ostream* out);

// Parses JSON text strictly (no comments, no trailing data). The error names the position.
Result<Json> parse_json(std::string_view text);

// Compact text of any value with the writer's escaping and number rules (object members in key order).
std::string to_json_text(const Json& value);

// Appends a JSON string literal for `text`: `"` and `\` escaped, \b \f \n \r \t in short form, the other
// controls below 0x20 as \u00XX in lower-case hex; '/', U+007F and non-ASCII stay as they are. Bytes that
// are not UTF-8 are written as U+FFFD so that the text stays readable by strict readers.
void append_json_string(std::string& out, std::string_view text);
// Appends the shortest text that reads back as the same double, always with a fraction or exponent
// ("5.0", "-0.0", "0.1", "1e16", "1.5e-7"). NaN and infinities have no JSON form and are written as null.
void append_json_double(std::string& out, double value);

// What an object says about a member: absent, null, or present with a non-null value.
enum class MemberState : unsigned char { absent, null, present };
MemberState member_state(const Json& object, std::string_view key);
// The member's value when present and not null.
const Json* find_member(const Json& object, std::string_view key);

// The three kinds of optional members on in-memory objects.
template <class T>
void set_or_null(Json& object, std::string_view key, const std::optional<T>& value) {
  if (value) object[std::string(key)] = *value;
  else object[std::string(key)] = nullptr;
}
template <class T>
void set_if(Json& object, std::string_view key, const std::optional<T>& value) {
  if (value) object[std::string(key)] = *value;
}
template <class T>
void set_tristate(Json& object, std::string_view key, const Tristate<T>& value) {
  if (value.is_null()) object[std::string(key)] = nullptr;
  else if (value.is_set()) object[std::string(key)] = value.value();
}

// Compact JSON writer that lists members in call order.
//
//   JsonWriter w;
//   w.begin_object();
//   w.member("id", id.view());
//   w.member_if("title", title);        // left out when empty
//   w.member_or_null("branch", branch); // null when empty
//   w.key("items").begin_array(); ... w.end_array();
//   w.end_object();
//   std::string text = std::move(w).take();
//
// Commas are placed by the writer; nesting is the caller's job (checked in debug builds).
class JsonWriter {
 public:
  JsonWriter() = default;
  explicit JsonWriter(std::string initial) : out_(std::move(initial)) {}

  JsonWriter& begin_object();
  JsonWriter& end_object();
  JsonWriter& begin_array();
  JsonWriter& end_array();
  JsonWriter& key(std::string_view name);

  JsonWriter& null();
  JsonWriter& value(std::nullptr_t) { return null(); }
  JsonWriter& value(std::string_view text);
  JsonWriter& value(const char* text) { return value(std::string_view(text)); }
  JsonWriter& value(const std::string& text) { return value(std::string_view(text)); }
  JsonWriter& value(bool b);
  JsonWriter& value(double d);
  template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>)
  JsonWriter& value(T n) {
    if constexpr (std::is_signed_v<T>) return signed_value(static_cast<std::int64_t>(n));
    else return unsigned_value(static_cast<std::uint64_t>(n));
  }
  JsonWriter& value(const Json& json);
  // Already-encoded JSON text, written as is.
  JsonWriter& raw(std::string_view json_text);

  template <class T>
  JsonWriter& member(std::string_view name, const T& v) {
    key(name);
    return value(v);
  }
  // Three-state: nothing when absent, null when null, the value when set.
  template <class T>
  JsonWriter& member(std::string_view name, const Tristate<T>& v) {
    if (v.is_absent()) return *this;
    key(name);
    return v.is_null() ? null() : value(v.value());
  }
  // An optional member says which kind it is: member_or_null, member_if, or a Tristate.
  template <class T>
  JsonWriter& member(std::string_view name, const std::optional<T>& v) = delete;
  template <class T>
  JsonWriter& value(const std::optional<T>& v) = delete;
  template <class T>
  JsonWriter& member_or_null(std::string_view name, const std::optional<T>& v) {
    key(name);
    return v ? value(*v) : null();
  }
  template <class T>
  JsonWriter& member_if(std::string_view name, const std::optional<T>& v) {
    if (v) member(name, *v);
    return *this;
  }

  // Room for `bytes` of text in all: a writer that knows its size (a chunk of encoded items) fills one buffer.
  void reserve(std::size_t bytes) { out_.reserve(bytes); }

  const std::string& text() const& { return out_; }
  std::string take() && { return std::move(out_); }

 private:
  void before_value();
  JsonWriter& signed_value(std::int64_t n);
  JsonWriter& unsigned_value(std::uint64_t n);

  std::string out_;
  bool need_comma_ = false;
  int depth_ = 0;
};

}  // namespace kavri::support
