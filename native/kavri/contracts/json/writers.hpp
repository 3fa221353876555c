// The two writers that described records are written with (json/record_codec.hpp), both with the calls of
// support::JsonWriter (begin_object, key, value, null, end_object, ...):
// - `TextWriter`: compact JSON text appended to a string, members in the order written; every call is inline,
//   as the store writes each event's payload with it;
// - `TreeWriter`: a value tree (support::Json), whose objects keep their members in key order.
// Only implementation files include this header (it brings in nlohmann).
#pragma once

#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kavri/support/json.hpp"

namespace kavri::contracts {

class TextWriter {
 public:
  explicit TextWriter(std::string& out) : out_(out) {}

  TextWriter& begin_object() { return open('{'); }
  TextWriter& end_object() { return close('}'); }
  TextWriter& begin_array(std::size_t = 0) { return open('['); }
  TextWriter& end_array() { return close(']'); }
  TextWriter& key(std::string_view name) {
    separate();
    support::append_json_string(out_, name);
    out_ += ':';
    comma_ = false;
    return *this;
  }

  TextWriter& null() { return literal("null"); }
  TextWriter& value(std::string_view text) {
    separate();
    support::append_json_string(out_, text);
    return *this;
  }
  TextWriter& value(const std::string& text) { return value(std::string_view(text)); }
  TextWriter& value(const char* text) { return value(std::string_view(text)); }
  TextWriter& value(bool b) { return literal(b ? "true" : "false"); }
  TextWriter& value(std::uint64_t n) { return digits(n); }
  TextWriter& value(std::int64_t n) { return digits(n); }
  TextWriter& value(double d) {
    separate();
    support::append_json_double(out_, d);
    return *this;
  }
  // Members of objects in key order at every depth.
  TextWriter& value(const support::Json& json) {
    separate();
    out_ += support::to_json_text(json);
    return *this;
  }

 private:
  void separate() {
    if (comma_) out_ += ',';
    comma_ = true;
  }
  TextWriter& open(char c) {
    separate();
    out_ += c;
    comma_ = false;
    return *this;
  }
  TextWriter& close(char c) {
    out_ += c;
    comma_ = true;
    return *this;
  }
  TextWriter& literal(std::string_view text) {
    separate();
    out_ += text;
    return *this;
  }
  template <class N>
  TextWriter& digits(N n) {
    separate();
    char buf[24];
    out_.append(buf, std::to_chars(buf, buf + sizeof buf, n).ptr);
    return *this;
  }

  std::string& out_;
  bool comma_ = false;
};

class TreeWriter {
 public:
  // The first value written becomes `root`.
  explicit TreeWriter(support::Json& root) : root_(root) {}

  TreeWriter& begin_object() { return open(support::Json::object(), 0); }
  TreeWriter& begin_array(std::size_t reserve = 0) { return open(support::Json::array(), reserve); }
  TreeWriter& end_object() { return close(); }
  TreeWriter& end_array() { return close(); }
  TreeWriter& key(std::string_view name) {
    key_.assign(name);
    return *this;
  }

  TreeWriter& null() { return put(nullptr); }
  TreeWriter& value(std::string_view text) { return put(std::string(text)); }
  TreeWriter& value(const std::string& text) { return put(text); }
  TreeWriter& value(const char* text) { return put(std::string(text)); }
  TreeWriter& value(bool b) { return put(b); }
  TreeWriter& value(std::uint64_t n) { return put(n); }
  TreeWriter& value(std::int64_t n) { return put(n); }
  TreeWriter& value(double d) { return put(d); }
  TreeWriter& value(const support::Json& json) { return put(json); }

 private:
  // Where the next value goes: the root, the member named by the last key, or a new last element.
  support::Json& slot() {
    if (open_.empty()) return root_;
    support::Json& top = *open_.back();
    if (top.is_object()) return top[std::move(key_)];
    top.push_back(nullptr);
    return top.back();
  }
  template <class V>
  TreeWriter& put(V&& v) {
    slot() = std::forward<V>(v);
    return *this;
  }
  TreeWriter& open(support::Json container, std::size_t reserve) {
    support::Json& at = slot();
    at = std::move(container);
    if (reserve != 0) at.get_ref<support::Json::array_t&>().reserve(reserve);
    open_.push_back(&at);
    return *this;
  }
  TreeWriter& close() {
    open_.pop_back();
    return *this;
  }

  support::Json& root_;
  std::vector<support::Json*> open_;
  std::string key_;
};

}  // namespace kavri::contracts
