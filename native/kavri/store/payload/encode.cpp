// Writing event payloads in their stored form: compact JSON, members in declaration order, each optional
// member left out or written as null as its record says (see event_payload.hpp). One pass into one
// buffer; no document tree is built.
#include <charconv>
#include <string>
#include <type_traits>
#include <variant>

#include "kavri/contracts/decode/json_values.hpp"
#include "kavri/contracts/decode/model_selection.hpp"
#include "kavri/contracts/decode/project_records.hpp"
#include "kavri/contracts/encode/stored_fields.hpp"
#include "kavri/store/payload/event_payload.hpp"
#include "kavri/support/json.hpp"

namespace kavri::store {

namespace {

using namespace kavri::contracts;

// Appends members and elements with their separators. One flag serves every level: opening a container
// sets it, closing one clears it (the parent then holds at least that member).
class Writer {
 public:
  explicit Writer(std::string& out) : out_(out) {}

  Writer& key(std::string_view name) {
    separate();
    support::append_json_string(out_, name);
    out_ += ':';
    return *this;
  }
  Writer& item() {
    separate();
    return *this;
  }
  void begin_object() { open('{'); }
  void end_object() { close('}'); }
  void begin_array() { open('['); }
  void end_array() { close(']'); }

  void string(std::string_view text) { support::append_json_string(out_, text); }
  void null() { out_ += "null"; }
  void boolean(bool b) { out_ += b ? "true" : "false"; }
  void number(std::uint64_t n) {
    char digits[20];
    out_.append(digits, std::to_chars(digits, digits + sizeof digits, n).ptr);
  }
  std::string& raw() { return out_; }

  void member(std::string_view name, std::string_view text) { key(name).string(text); }
  template <class E>
  requires std::is_enum_v<E>
  void member(std::string_view name, E value) { key(name).string(to_string(value)); }
  // L: left out when missing.
  void member_if(std::string_view name, const std::optional<std::string>& text) {
    if (text) member(name, *text);
  }
  // N: null when empty.
  void member_or_null(std::string_view name, const std::optional<std::string>& text) {
    key(name);
    text ? string(*text) : null();
  }
  template <class Tag>
  void member_or_null(std::string_view name, const std::optional<Identifier<Tag>>& id) {
    key(name);
    id ? string(id->view()) : null();
  }

 private:
  void separate() {
    if (!first_) out_ += ',';
    first_ = false;
  }
  void open(char c) {
    out_ += c;
    first_ = true;
  }
  void close(char c) {
    out_ += c;
    first_ = false;
  }

  std::string& out_;
  bool first_ = true;
};

// The nested records, members in their stored order.

void write_value(Writer& w, const ModelSelection& m) { write_model_selection_json(m, w.raw()); }

void write_value(Writer& w, const RepositoryIdentity& r) {
  w.begin_object();
  w.member("canonicalKey", r.canonical_key);
  w.key("locator").begin_object();
  w.member("source", "git-remote");
  w.member("remoteName", r.locator.remote_name);
  w.member("remoteUrl", r.locator.remote_url);
  w.end_object();
  w.member_if("rootPath", r.root_path);
  w.member_if("displayName", r.display_name);
  w.member_if("provider", r.provider);
  w.member_if("owner", r.owner);
  w.member_if("name", r.name);
  w.end_object();
}

void write_value(Writer& w, const ChatAttachment& a) {
  w.begin_object();
  w.member("type", "image");
  w.member("id", a.id);
  w.member("name", a.name);
  w.member("mimeType", a.mime_type);
  w.key("sizeBytes").number(a.size_bytes);
  w.end_object();
}

// One member's value: texts and ids as strings, enums by name, counts and flags as they are, the JSON that
// records carry with members in key order at every depth, nested records (write_value), lists element by
// element.
template <class V>
void write_member_value(Writer& w, const V& v) {
  if constexpr (requires { write_value(w, v); }) {
    write_value(w, v);
  } else if constexpr (std::is_same_v<V, std::string>) {
    w.string(v);
  } else if constexpr (std::is_same_v<V, bool>) {
    w.boolean(v);
  } else if constexpr (std::is_integral_v<V>) {
    w.number(v);
  } else if constexpr (std::is_enum_v<V>) {
    w.string(to_string(v));
  } else if constexpr (requires { v.view(); }) {
    w.string(v.view());
  } else if constexpr (std::is_same_v<V, JsonValue>) {
    write_json_value(v, w.raw());
  } else if constexpr (std::is_same_v<V, JsonObjectMap>) {
    // the map is ordered by key bytes; nested objects are written in key order too
    w.begin_object();
    for (const auto& [key, value] : v) write_json_value(value, w.key(key).raw());
    w.end_object();
  } else if constexpr (std::is_same_v<V, std::vector<ProjectScript>>) {
    write_project_scripts_json(v, w.raw());
  } else {
    w.begin_array();
    for (const auto& item : v) write_member_value(w.item(), item);
    w.end_array();
  }
}

// Writes each described member after its key.
struct MemberSink {
  Writer& w;
  template <class V>
  void value(std::string_view key, const V& v) {
    write_member_value(w.key(key), v);
  }
  void null(std::string_view key) { w.key(key).null(); }
};

// A described nested record: an object of its members in the described order.
template <class T>
requires requires { describe(std::type_identity<T>{}); }
void write_value(Writer& w, const T& record) {
  w.begin_object();
  MemberSink sink{w};
  write_record_fields(record, describe(std::type_identity<T>{}), sink);
  w.end_object();
}

}  // namespace

std::string_view event_type_name(const contracts::EventBody& body) {
  return contracts::to_string(contracts::event_type_of(body));
}

std::string encode_event_payload(const contracts::EventBody& body) {
  std::string out;
  out.reserve(128);
  Writer w(out);
  w.begin_object();
  std::visit(
      [&](const auto& payload) {
        MemberSink sink{w};
        write_record_fields(payload, describe(std::type_identity<std::decay_t<decltype(payload)>>{}), sink);
      },
      body);
  w.end_object();
  return out;
}

StoredEventBody event_body_to_json(const contracts::EventBody& body) {
  return StoredEventBody{std::string(event_type_name(body)), encode_event_payload(body)};
}

}  // namespace kavri::store
