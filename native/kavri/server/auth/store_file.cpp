// Reading and writing the auth store's files.
#include <set>

#include "kavri/contracts/decode/state_files.hpp"
#include "kavri/contracts/json/reader.hpp"
#include "kavri/server/auth/store.hpp"
#include "kavri/support/json.hpp"

namespace kavri::server::auth {
namespace {

using contracts::JsonKind;
using contracts::JsonReader;

// Every failure collapses to "unreadable"; the reader's messages are not needed.
struct Bad {};
// Unwraps a reader result or throws Bad, so the functions below can nest reads without checking
// each one. It must run under one of the two parse functions, whose catch turns the throw into an
// empty result.
template <class T>
T take(std::expected<T, contracts::DecodeError> v) {
  if (!v) throw Bad{};
  return std::move(*v);
}
// The same for reader steps that yield only success or failure, such as entering an object or
// skipping a value.
inline void take(contracts::DecodeStatus v) {
  if (!v) throw Bad{};
}

std::string read_string(JsonReader& r) { return take(r.read_string()); }

// An explicit null comes back as nullopt, the same as a member that is absent. A value that is
// neither null nor a string throws.
std::optional<std::string> read_optional_string(JsonReader& r) {
  if (take(r.read_null_if_present())) return std::nullopt;
  return read_string(r);
}

// The elements have to be strings; a single wrong one throws and the whole list is lost, not just
// that element.
std::vector<std::string> read_string_list(JsonReader& r) {
  std::vector<std::string> out;
  take(r.begin_array());
  while (take(r.next_element())) out.push_back(read_string(r));
  return out;
}

// Walks an object's members, refusing a repeated key; `on_member` returns false for keys it skips.
template <class F>
void read_object(JsonReader& r, F&& on_member) {
  take(r.begin_object());
  std::set<std::string, std::less<>> seen;
  // An empty key marks the end of the object, which ends the loop.
  while (auto key = take(r.next_key())) {
    std::string name(*key);
    // The name is recorded before anyone looks at whether it is known, so a repeated unknown key
    // is refused just like a repeated known one.
    if (!seen.insert(name).second) throw Bad{};
    // A callback that returns false must leave the value unread, because skip_value consumes it
    // here. One that returns true must have read exactly that value.
    if (!on_member(name)) take(r.skip_value());
  }
}

// Takes one flag per required member and throws if any is still false once the object has been
// read.
void require(std::initializer_list<bool> present) {
  for (bool p : present)
    if (!p) throw Bad{};
}

// Six members are required; label, consumedAt and ownerDevice may be missing and then keep the
// defaults of the struct. Times are kept as plain strings and not parsed here, so a malformed one
// is not noticed at this point.
PairingLink read_pairing_link(JsonReader& r) {
  PairingLink l;
  bool id = false, cred = false, scopes = false, subject = false, created = false, expires = false;
  read_object(r, [&](const std::string& k) {
    // The comma makes each branch two steps: read the value, then set the flag. A member of the
    // wrong type throws before its flag is set.
    if (k == "id") l.id = read_string(r), id = true;
    else if (k == "credential") l.credential = read_string(r), cred = true;
    else if (k == "scopes") l.scopes = read_string_list(r), scopes = true;
    else if (k == "subject") l.subject = read_string(r), subject = true;
    else if (k == "label") l.label = read_optional_string(r);
    else if (k == "createdAt") l.created_at = read_string(r), created = true;
    else if (k == "expiresAt") l.expires_at = read_string(r), expires = true;
    else if (k == "consumedAt") l.consumed_at = read_optional_string(r);
    else if (k == "ownerDevice") l.owner_device = take(r.read_bool());
    else return false;
    return true;
  });
  require({id, cred, scopes, subject, created, expires});
  return l;
}

// Works like read_pairing_link, with its own six required members. ownerDevice has to be a JSON
// boolean, so "yes" makes the whole file unreadable instead of counting as true.
AuthSessionRecord read_session(JsonReader& r) {
  AuthSessionRecord s;
  bool id = false, token = false, subject = false, scopes = false, issued = false, expires = false;
  read_object(r, [&](const std::string& k) {
    if (k == "sessionId") s.session_id = read_string(r), id = true;
    else if (k == "token") s.token = read_string(r), token = true;
    else if (k == "subject") s.subject = read_string(r), subject = true;
    else if (k == "scopes") s.scopes = read_string_list(r), scopes = true;
    else if (k == "label") s.label = read_optional_string(r);
    else if (k == "issuedAt") s.issued_at = read_string(r), issued = true;
    else if (k == "expiresAt") s.expires_at = read_string(r), expires = true;
    else if (k == "deviceType") s.device_type = read_optional_string(r);
    else if (k == "os") s.os = read_optional_string(r);
    else if (k == "method") s.method = read_optional_string(r);
    else if (k == "ownerDevice") s.owner_device = take(r.read_bool());
    else return false;
    return true;
  });
  require({id, token, subject, scopes, issued, expires});
  return s;
}

// Here scopes is optional, unlike in the two record types above, and stays at its default when
// missing. Members this format does not use, such as token or deviceType, are skipped.
LegacySession read_legacy(JsonReader& r) {
  LegacySession s;
  bool id = false, subject = false, issued = false, expires = false;
  read_object(r, [&](const std::string& k) {
    if (k == "sessionId") s.session_id = read_string(r), id = true;
    else if (k == "subject") s.subject = read_string(r), subject = true;
    else if (k == "scopes") s.scopes = read_string_list(r);
    else if (k == "label") s.label = read_optional_string(r);
    else if (k == "issuedAt") s.issued_at = read_string(r), issued = true;
    else if (k == "expiresAt") s.expires_at = read_string(r), expires = true;
    else if (k == "method") s.method = read_optional_string(r);
    else return false;
    return true;
  });
  require({id, subject, issued, expires});
  return s;
}

// The element callback must consume exactly one element each time, or the next call to
// next_element starts in the wrong place.
template <class T, class F>
std::vector<T> read_list(JsonReader& r, F&& element) {
  std::vector<T> out;
  take(r.begin_array());
  while (take(r.next_element())) out.push_back(element(r));
  return out;
}

// The file's members in their fixed order, written compact and laid out by the state files' pretty layout.
class Pretty {
 public:
  // Any character other than '{' opens an array, and close mirrors this with '}'. Callers pair the
  // two by hand.
  void open(char c) { c == '{' ? w_.begin_object() : w_.begin_array(); }
  void close(char c) { c == '}' ? w_.end_object() : w_.end_array(); }
  void key(std::string_view k) { w_.key(k); }
  void string(std::string_view s) { w_.value(s); }
  void boolean(bool b) { w_.value(b); }
  // Writes null for a missing value. Members that should be left out altogether are tested by the
  // caller before the key is written.
  void optional(const std::optional<std::string>& s) {
    if (s) w_.value(*s);
    else w_.null();
  }
  void strings(const std::vector<std::string>& list) {
    w_.begin_array();
    for (const auto& s : list) w_.value(s);
    w_.end_array();
  }
  // Callable only on an expiring object, as it ends the writing: the compact text is laid out
  // once, when every bracket has been closed.
  std::string take() && { return contracts::pretty_json_text(w_.text()); }

 private:
  support::JsonWriter w_;
};

}  // namespace

// No top-level member is required, so "{}" parses to an empty store, and unknown members such as a
// version number are skipped. A failure at any depth discards everything read so far and gives
// nullopt.
std::optional<AuthStoreFile> parse_auth_store_file(std::string_view text) {
  try {
    JsonReader r(text);
    AuthStoreFile body;
    read_object(r, [&](const std::string& k) {
      if (k == "pairing_links") body.pairing_links = read_list<PairingLink>(r, read_pairing_link);
      else if (k == "sessions") body.sessions = read_list<AuthSessionRecord>(r, read_session);
      else if (k == "revoked_legacy_sessions") body.revoked_legacy_sessions = read_string_list(r);
      else if (k == "last_connected") {
        // A repeated member here is no fault: the later value wins.
        take(r.begin_object());
        // This loop is written out because read_object would refuse the repeated key. With
        // {"s1":"a","s1":"b"} the entry for s1 ends up as "b".
        while (auto key = take(r.next_key())) {
          std::string name(*key);
          body.last_connected[name] = read_string(r);
        }
      } else return false;
      return true;
    });
    // Text after the closing brace is refused here: "{} x" reads a complete object and then fails.
    take(r.finish());
    return body;
  } catch (const Bad&) {
    return std::nullopt;
  }
}

// The root is an array here, not an object. An empty array is a valid result and differs from
// nullopt, which means the text could not be read.
std::optional<std::vector<LegacySession>> parse_legacy_sessions(std::string_view text) {
  try {
    JsonReader r(text);
    auto list = read_list<LegacySession>(r, read_legacy);
    take(r.finish());
    return list;
  } catch (const Bad&) {
    return std::nullopt;
  }
}

// Writes the form that parse_auth_store_file reads back. Member order is part of the format, so
// moving a line changes the text of the file.
std::string serialize_auth_store_file(const AuthStoreFile& body) {
  Pretty p;
  p.open('{');
  p.key("pairing_links");
  p.open('[');
  for (const auto& l : body.pairing_links) {
    p.open('{');
    p.key("id"), p.string(l.id);
    p.key("credential"), p.string(l.credential);
    p.key("scopes"), p.strings(l.scopes);
    p.key("subject"), p.string(l.subject);
    // A missing label is left out here, while a session's label is written as null. Both read back
    // as nullopt.
    if (l.label) p.key("label"), p.string(*l.label);
    p.key("createdAt"), p.string(l.created_at);
    p.key("expiresAt"), p.string(l.expires_at);
    p.key("consumedAt"), p.optional(l.consumed_at);
    // Written only when true; a false flag leaves no trace in the file.
    if (l.owner_device) p.key("ownerDevice"), p.boolean(true);
    p.close('}');
  }
  p.close(']');
  p.key("sessions");
  p.open('[');
  for (const auto& s : body.sessions) {
    p.open('{');
    p.key("sessionId"), p.string(s.session_id);
    p.key("token"), p.string(s.token);
    p.key("subject"), p.string(s.subject);
    p.key("scopes"), p.strings(s.scopes);
    p.key("label"), p.optional(s.label);
    p.key("issuedAt"), p.string(s.issued_at);
    p.key("expiresAt"), p.string(s.expires_at);
    if (s.device_type) p.key("deviceType"), p.string(*s.device_type);
    if (s.os) p.key("os"), p.string(*s.os);
    if (s.method) p.key("method"), p.string(*s.method);
    if (s.owner_device) p.key("ownerDevice"), p.boolean(true);
    p.close('}');
  }
  p.close(']');
  p.key("revoked_legacy_sessions");
  p.strings(body.revoked_legacy_sessions);
  p.key("last_connected");
  p.open('{');
  // Entries appear in the iteration order of the container.
  for (const auto& [id, at] : body.last_connected) p.key(id), p.string(at);
  p.close('}');
  p.close('}');
  // The move is needed because take accepts only an rvalue.
  return std::move(p).take();
}

}  // namespace kavri::server::auth
