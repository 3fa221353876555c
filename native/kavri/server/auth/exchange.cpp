/*
 * Answers the HTTP requests that create, list and revoke pairing links, revoke client sessions,
 * and swap a pairing credential for a session token. Handlers with a JSON body check its type and
 * size, decode it, and only then check the caller's scope, so a malformed body is answered before
 * a missing token. The token exchange takes a form body and needs no Authorization header, because
 * the subject token is itself the credential. The handlers share the AuthStore in the AuthContext,
 * and each returns a finished HttpAnswer.
 */
#include "kavri/server/auth/exchange.hpp"

#include <algorithm>
#include <span>

#include "kavri/contracts/json/reader.hpp"
#include "kavri/contracts/json/record.hpp"
#include "kavri/server/auth/access_snapshot.hpp"
#include "kavri/support/ascii.hpp"
#include "kavri/support/json.hpp"
#include "kavri/support/percent.hpp"
#include "kavri/support/unicode.hpp"

namespace kavri::server::auth {
namespace {

// The scopes of a link whose request names none. They pass the same validation as a list sent by
// the client, so the caller must hold all five.
constexpr std::string_view kDefaultScopesText =
    "orchestration:read orchestration:operate terminal:operate review:write relay:read";

HttpAnswer plain(int status, std::string text) { return {status, "text/plain; charset=utf-8", std::move(text), {}}; }
HttpAnswer json_answer(const support::Json& value) { return {200, "application/json", support::to_json_text(value), {}}; }

// Tabs and bytes above 126 fail the test; an empty text passes.
bool visible_ascii(std::string_view s) {
  return std::ranges::all_of(s, [](char c) { return c >= 32 && c <= 126; });
}

// Keeps empty pieces: "a  b" gives "a", "", "b", and an empty text gives one empty piece.
// parse_oauth_scope relies on this, since an empty piece is no known scope and a doubled or
// trailing space is thereby refused.
std::vector<std::string> split_spaces(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    const auto at = text.find(' ', start);
    // When no space is left, at is npos and the length is far too large; substr cuts it at the end
    // of the text, which gives the last piece.
    out.emplace_back(text.substr(start, at - start));
    if (at == std::string_view::npos) return out;
    start = at + 1;
  }
}

std::string join_spaces(const std::vector<std::string>& list) {
  std::string out;
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i > 0) out += ' ';
    out += list[i];
  }
  return out;
}

// Parameters are dropped and letter case is ignored: "Application/JSON; charset=utf-8" becomes
// "application/json". Types such as "application/problem+json" pass through the "+json" ending.
bool is_json_media_type(std::string_view value) {
  if (!visible_ascii(value)) return false;
  const std::string type = support::ascii_lower(support::trim_blanks(value.substr(0, value.find(';'))));
  return type == "application/json" || (type.starts_with("application/") && type.ends_with("+json"));
}

// Content type and size checks of a JSON body; `optional_body` lets a request without Content-Type through
// with no fields.
std::optional<HttpAnswer> check_json_body(const Headers& headers, std::string_view body, bool optional_body,
                                          bool& has_body) {
  const auto content_type = header_value(headers, "content-type");
  // Follows the header, not the length of the body: an empty body sent with a JSON content type
  // still goes to the parser, and a body without Content-Type is ignored where the body is
  // optional.
  has_body = content_type.has_value();
  if (!content_type && optional_body) return std::nullopt;
  if (!content_type || !is_json_media_type(*content_type))
    return plain(415, "Expected request with `Content-Type: application/json`");
  // Tested after the type, so a body that is both too large and of the wrong type is answered with
  // 415.
  if (body.size() > kBodyLimitBytes) return plain(413, "Failed to buffer the request body: length limit exceeded");
  return std::nullopt;
}

// The status tells two faults apart: 400 for text that is not well-formed JSON, 422 for JSON of
// the wrong shape.
struct JsonFault {
  int status;
  std::string text;
};

// A path into a JSON body as the refusals name it: keys joined by '.', array indexes as "[i]".
void append_key_path(std::string& path, std::string_view key) {
  if (!path.empty()) path += '.';
  path += key;
}
// No dot goes before the bracket, so the second element under the key "scopes" is named
// "scopes[1]".
void append_index_path(std::string& path, std::size_t index) { path += "[" + std::to_string(index) + "]"; }

std::string with_path(const std::string& path, const std::string& message) {
  return path.empty() ? message : path + ": " + message;
}

// Checks that the value at the reader is well-formed JSON; a fault names the path of the innermost member
// or element it lies in (the separator after a key counts as part of that member).
std::optional<std::string> check_json_syntax(contracts::JsonReader& r, std::string& path) {
  // Works by recursion with one shared path: each level appends its key or index, checks the
  // value, then cuts the path back. A fault returns at once with its text already built, so the
  // path need not be restored then.
  auto kind = r.peek();
  if (!kind) return with_path(path, kind.error().message());
  if (*kind == contracts::JsonKind::Object) {
    if (auto s = r.begin_object(); !s) return with_path(path, s.error().message());
    while (true) {
      auto key = r.next_key();
      if (!key) return with_path(path, key.error().message());
      if (!*key) return std::nullopt;
      // The old length is enough to undo the append. Without the cut below, the next key would be
      // joined to its sibling instead of to their parent.
      const std::size_t keep = path.size();
      append_key_path(path, **key);
      if (auto fault = check_json_syntax(r, path)) return fault;
      path.resize(keep);
    }
  }
  if (*kind == contracts::JsonKind::Array) {
    if (auto s = r.begin_array(); !s) return with_path(path, s.error().message());
    for (std::size_t i = 0;; ++i) {
      auto more = r.next_element();
      if (!more) return with_path(path, more.error().message());
      if (!*more) return std::nullopt;
      const std::size_t keep = path.size();
      append_index_path(path, i);
      if (auto fault = check_json_syntax(r, path)) return fault;
      path.resize(keep);
    }
  }
  // Only scalars get here, as the object and array loops above leave by returning.
  if (auto s = r.skip_value(); !s) return with_path(path, s.error().message());
  return std::nullopt;
}

// The optional kinds take null as absent; for RequiredString that test is skipped and a null goes
// on to read_string.
enum class BodyField : unsigned char { RequiredString, OptionalString, OptionalStringList, OptionalBool };
struct BodyFieldSpec {
  std::string_view key;
  BodyField kind;
};

// Reads one JSON body record (`CreatePairing`, `ById`, `BySession`): an object whose listed keys are read
// (others skipped, a repeat refused, null meaning absent for the optional ones) or an array holding the
// fields in order. Gives one value per field, null where absent. A fault that lies inside a field's value
// is reported with the path of that value.
std::variant<std::vector<support::Json>, JsonFault> read_body_fields(std::string_view body, std::string_view expecting,
                                                                     std::span<const BodyFieldSpec> fields) {
  {
    // The whole body is checked for syntax before a field is read, so broken JSON gives 400 even
    // when an earlier field has the wrong type. This pass uses up its reader, which is why
    // decoding below starts a second one on the same text.
    contracts::JsonReader syntax(body);
    std::string path;
    auto fault = check_json_syntax(syntax, path);
    if (!fault) {
      if (auto s = syntax.finish(); !s) fault = s.error().message();
    }
    if (fault) return JsonFault{400, "Failed to parse the request body as JSON: " + *fault};
  }
  // Kept in the order of fields, because the callback uses the index it is given for fields[i] and
  // out[i] alike.
  std::vector<contracts::FieldSpec> specs;
  // A flag may also be left off the end of the array form: clients that know nothing of it send two fields.
  for (const auto& f : fields)
    specs.push_back({f.key, f.kind == BodyField::RequiredString ? contracts::Presence::Required
                            : f.kind == BodyField::OptionalBool ? contracts::Presence::Defaulted
                                                                : contracts::Presence::Optional});
  const contracts::RecordSpec spec{expecting, specs};

  contracts::JsonReader r(body);
  auto kind = r.peek();
  const bool array_form = kind && *kind == contracts::JsonKind::Array;
  // Every slot starts as null and is filled only when a value was read, so a key left out and an
  // optional key sent as null look the same to the handlers.
  std::vector<support::Json> out(fields.size());
  // Lives outside the callback because the message is built after decode_record has returned. In
  // the pairing body a number as second scope is named "scopes[1]" in object form, and "[1][1]" in
  // array form, where the field's own index takes the place of its key.
  std::string fault_path;
  auto status = contracts::decode_record(r, spec, [&](std::size_t i, contracts::JsonReader& in) -> contracts::DecodeStatus {
    std::string path;
    if (array_form) append_index_path(path, i);
    else append_key_path(path, fields[i].key);
    fault_path = path;
    if (fields[i].kind != BodyField::RequiredString) {
      auto is_null = in.read_null_if_present();
      if (!is_null) return std::unexpected(is_null.error());
      if (*is_null) return {};
    }
    if (fields[i].kind == BodyField::OptionalBool) {
      auto v = in.read_bool();
      if (!v) return std::unexpected(v.error());
      out[i] = *v;
    } else if (fields[i].kind != BodyField::OptionalStringList) {
      auto v = in.read_string();
      if (!v) return std::unexpected(v.error());
      out[i] = std::move(*v);
    } else {
      if (auto k = in.peek(); !k || *k != contracts::JsonKind::Array)
        return std::unexpected(k ? in.invalid_type_here("a sequence") : k.error());
      (void)in.begin_array();
      support::Json list = support::Json::array();
      for (std::size_t j = 0;; ++j) {
        auto more = in.next_element();
        if (!more) return std::unexpected(more.error());
        if (!*more) break;
        // Starts again from the field's path for each element; otherwise the indexes would pile up
        // as "scopes[0][1]".
        fault_path = path;
        append_index_path(fault_path, j);
        auto v = in.read_string();
        if (!v) return std::unexpected(v.error());
        list.push_back(std::move(*v));
      }
      out[i] = std::move(list);
    }
    // Once a string, flag or list has been read, the path no longer applies: a later fault of the
    // record itself, such as a missing field, belongs to no value.
    fault_path.clear();
    return {};
  });
  // Runs only after a good decode, so it cannot replace the first fault with a later one.
  if (status) status = r.finish();
  if (!status)
    return JsonFault{422, "Failed to deserialize the JSON body into the target type: " +
                              with_path(fault_path, status.error().message())};
  return out;
}

// The order is part of the format: handle_create_pairing_token reads the values by index, and the
// array form ["Phone",["review:write"],true] relies on it too.
constexpr BodyFieldSpec kCreatePairingFields[] = {{"label", BodyField::OptionalString},
                                                  {"scopes", BodyField::OptionalStringList},
                                                  {"ownerDevice", BodyField::OptionalBool}};
constexpr BodyFieldSpec kByIdFields[] = {{"id", BodyField::RequiredString}};
constexpr BodyFieldSpec kBySessionFields[] = {{"sessionId", BodyField::RequiredString}};

}  // namespace

// The first header of that name wins. The result is a view into headers and must not outlive them.
std::optional<std::string_view> header_value(const Headers& headers, std::string_view name) {
  for (const auto& [n, v] : headers)
    if (support::iequals_ascii(n, name)) return std::string_view(v);
  return std::nullopt;
}

// Gives two kinds of refusal. An empty list, a repeat or an unknown name yields one without a
// scope, which the pairing handler answers with 400; a known scope that the caller lacks is named
// in the refusal and leads to 403.
std::variant<std::vector<std::string>, ScopeRefusal> validate_requested_scopes(const std::vector<std::string>& scopes,
                                                                                const AuthPrincipal& caller) {
  if (scopes.empty()) return ScopeRefusal{};
  // Each scope is searched for only among those before it: at index 2 of {a, b, a} the search
  // covers {a, b} and finds the repeat. At index 0 the range is empty.
  for (std::size_t i = 0; i < scopes.size(); ++i)
    if (std::find(scopes.begin(), scopes.begin() + static_cast<std::ptrdiff_t>(i), scopes[i]) !=
        scopes.begin() + static_cast<std::ptrdiff_t>(i))
      return ScopeRefusal{};
  if (!std::ranges::all_of(scopes, [](const std::string& s) { return is_known_scope(s); })) return ScopeRefusal{};
  for (const auto& s : scopes)
    if (!has_scope(caller, s)) return ScopeRefusal{s};
  return scopes;
}

std::string encode_pairing_link_value(const PairingLink& link) {
  return support::to_json_text(encode_pairing_link_json(link));
}

HttpAnswer handle_create_pairing_token(const AuthContext& ctx, const Headers& headers, std::string_view body) {
  bool has_body = false;
  // The body is optional here: a request without Content-Type makes a link with no label, the
  // default scopes and no owner-device flag.
  if (auto refused = check_json_body(headers, body, true, has_body)) return *refused;
  std::optional<std::string> label;
  std::optional<std::vector<std::string>> scopes;
  bool owner_device = false;
  if (has_body) {
    auto fields = read_body_fields(body, "struct CreatePairing", kCreatePairingFields);
    if (auto* fault = std::get_if<JsonFault>(&fields)) return plain(fault->status, fault->text);
    auto& values = std::get<0>(fields);
    if (values[0].is_string()) label = values[0].get<std::string>();
    if (values[1].is_array()) scopes = values[1].get<std::vector<std::string>>();
    owner_device = values[2].is_boolean() && values[2].get<bool>();
  }
  auto auth = require_http_scope(ctx, headers, "access:write");
  if (auto* answer = std::get_if<HttpAnswer>(&auth)) return *answer;
  // Only the holder of the server's own token (read from this machine's state folder, so a shell here as
  // this user) mints a link for the owner's own device; a paired client never does, whatever its scopes,
  // nor a session that such a link issued.
  if (owner_device && !std::holds_alternative<OwnerPrincipal>(std::get<AuthPrincipal>(auth)))
    return operation_forbidden_error("owner_device_requires_owner");
  // A caller that sends no scopes is checked as if it had asked for the defaults, so a session
  // without relay:read must name its scopes or get 403.
  const auto wanted = scopes ? *scopes : split_spaces(kDefaultScopesText);
  auto checked = validate_requested_scopes(wanted, std::get<AuthPrincipal>(auth));
  if (auto* refusal = std::get_if<ScopeRefusal>(&checked))
    return refusal->scope ? scope_required_error(*refusal->scope) : request_invalid_error("invalid_scope");
  const auto link = ctx.store.create_pairing_link(label ? std::optional<std::string_view>(*label) : std::nullopt,
                                                  std::get<0>(std::move(checked)),
                                                  owner_device ? kOwnerDeviceLinkLifetimeSeconds : kPairingLinkLifetimeSeconds,
                                                  owner_device);
  support::Json answer = support::Json::object();
  answer["credential"] = link.credential;
  answer["expiresAt"] = link.expires_at;
  answer["id"] = link.id;
  // Written without the trimming that encode_pairing_link_json applies to a label in the listing.
  if (link.label) answer["label"] = *link.label;
  return json_answer(answer);
}

HttpAnswer handle_list_pairing_links(const AuthContext& ctx, const Headers& headers) {
  auto auth = require_http_scope(ctx, headers, "access:read");
  if (auto* answer = std::get_if<HttpAnswer>(&auth)) return *answer;
  std::string body = "[";
  for (const auto& link : visible_pairing_links(ctx.store, std::get<AuthPrincipal>(auth))) {
    // The body holds just "[" until the first link is added, so a length above 1 means that a
    // comma is due. With no visible links the result is "[]".
    if (body.size() > 1) body += ',';
    body += encode_pairing_link_value(link);
  }
  body += ']';
  return {200, "application/json", std::move(body), {}};
}

HttpAnswer handle_revoke_pairing_link(const AuthContext& ctx, const Headers& headers, std::string_view body) {
  bool has_body = false;
  if (auto refused = check_json_body(headers, body, false, has_body)) return *refused;
  auto fields = read_body_fields(body, "struct ById", kByIdFields);
  if (auto* fault = std::get_if<JsonFault>(&fields)) return plain(fault->status, fault->text);
  const auto& values = std::get<0>(fields);
  auto auth = require_http_scope(ctx, headers, "access:write");
  if (auto* answer = std::get_if<HttpAnswer>(&auth)) return *answer;
  // A string is certain to be here, since read_body_fields succeeds only when the required key was
  // read.
  const std::string id = values[0].get<std::string>();
  support::Json answer = support::Json::object();
  answer["id"] = id;
  // The answer is 200 either way; the store's result shows whether a link was revoked.
  answer["revoked"] = ctx.store.revoke_pairing_link(id);
  return json_answer(answer);
}

// Gives the store's result, or a finished refusal when the caller may not make this change. Both
// refusals are decided before the store is altered.
std::variant<bool, HttpAnswer> revoke_client_for(AuthStore& store, const AuthPrincipal& caller,
                                                 std::string_view session_id) {
  // The owner has no session of its own, so this test concerns paired clients and the owner's
  // device alone: neither can revoke the session it is calling with.
  if (const auto* own = std::get_if<SessionPrincipal>(&caller); own && own->record.session_id == session_id)
    return operation_forbidden_error("current_session_revoke_not_allowed");
  // A paired client cannot mint the owner's own device's link, so it does not cut that device off either.
  if (!acts_as_owner(caller) && store.is_owner_device_session(session_id))
    return operation_forbidden_error("owner_session_revoke_not_allowed");
  return store.revoke_client_session(session_id);
}

HttpAnswer handle_revoke_client(const AuthContext& ctx, const Headers& headers, std::string_view body) {
  bool has_body = false;
  if (auto refused = check_json_body(headers, body, false, has_body)) return *refused;
  auto fields = read_body_fields(body, "struct BySession", kBySessionFields);
  if (auto* fault = std::get_if<JsonFault>(&fields)) return plain(fault->status, fault->text);
  const std::string session_id = std::get<0>(fields)[0].get<std::string>();
  auto auth = require_http_scope(ctx, headers, "access:write");
  if (auto* answer = std::get_if<HttpAnswer>(&auth)) return *answer;
  auto revoked = revoke_client_for(ctx.store, std::get<AuthPrincipal>(auth), session_id);
  // An HttpAnswer here is a refusal; a plain false is no error and goes out below with status 200.
  if (auto* answer = std::get_if<HttpAnswer>(&revoked)) return *answer;
  support::Json answer = support::Json::object();
  answer["revoked"] = std::get<bool>(revoked);
  answer["sessionId"] = session_id;
  return json_answer(answer);
}

// Returns the request, or the text of the first fault. Keys outside the names table are ignored, a
// known key given twice is refused, and an empty body ends in the report of a missing grant_type.
std::variant<TokenExchangeRequest, std::string> decode_token_exchange_form(std::string_view body) {
  TokenExchangeRequest req;
  std::optional<std::string> grant, subject, subject_type;
  // Runs parallel to names below: entry i of one belongs to entry i of the other. The three
  // required fields must stay in front, because the check after the loop looks at the first three.
  std::optional<std::string>* slots[] = {&grant, &subject, &subject_type, &req.scope, &req.client_label,
                                         &req.client_device_type, &req.client_os};
  constexpr std::string_view names[] = {"grant_type", "subject_token", "subject_token_type", "scope",
                                        "client_label", "client_device_type", "client_os"};
  std::size_t start = 0;
  while (start <= body.size() && !body.empty()) {
    // Without a further '&' find gives npos, and min turns that into the end of the body.
    const auto end = std::min(body.find('&', start), body.size());
    const std::string_view pair = body.substr(start, end - start);
    start = end + 1;
    if (!pair.empty()) {
      const auto eq = pair.find('=');
      // Decoding comes after splitting, so an encoded %26 or %3D stays inside its value. A plus
      // sign becomes a space, which lets "access:read+relay:read" carry two scopes.
      const std::string key = support::percent_decode(pair.substr(0, eq), support::PlusSign::space);
      // A key without '=' counts as present with an empty value. For scope this leads to a refusal
      // later, as an empty text names no known scope.
      const std::string value = eq == std::string_view::npos
                                    ? std::string()
                                    : support::percent_decode(pair.substr(eq + 1), support::PlusSign::space);
      for (std::size_t i = 0; i < std::size(names); ++i) {
        if (key != names[i]) continue;
        if (slots[i]->has_value()) return "duplicate field `" + key + "`";
        *slots[i] = value;
      }
    }
    if (end == body.size()) break;
  }
  for (std::size_t i = 0; i < 3; ++i)
    if (!slots[i]->has_value()) return "missing field `" + std::string(names[i]) + "`";
  req.grant_type = std::move(*grant);
  req.subject_token = std::move(*subject);
  req.subject_token_type = std::move(*subject_type);
  return req;
}

// One unknown piece refuses the whole text. Repeats are merged here, unlike in
// validate_requested_scopes, so "access:read access:read" gives a single entry.
std::optional<std::vector<std::string>> parse_oauth_scope(std::string_view text) {
  std::vector<std::string> out;
  for (auto& piece : split_spaces(text)) {
    if (!is_known_scope(piece)) return std::nullopt;
    if (std::ranges::find(out, piece) == out.end()) out.push_back(std::move(piece));
  }
  return out;
}

// The grant and the scope text are judged before the credential reaches the store, so a request
// refused for either never gets as far as using up a pairing link.
HttpAnswer exchange_token(const AuthContext& ctx, const TokenExchangeRequest& request) {
  if (request.grant_type != kTokenExchangeGrant || request.subject_token_type != kBootstrapTokenType)
    return {400, "application/json", R"({"error":"unsupported_grant_type"})", {}};
  // Stays unset when the request names no scope, and the store is then told that none were asked
  // for, which differs from an empty list.
  std::optional<std::vector<std::string>> scopes;
  if (request.scope) {
    scopes = parse_oauth_scope(*request.scope);
    if (!scopes) return request_invalid_error("invalid_scope");
  }
  auto answer = [](std::string_view token, std::string_view scope) {
    support::Json v = support::Json::object();
    v["access_token"] = token;
    // The lifetime is kept in milliseconds, while the answer states seconds.
    v["expires_in"] = kSessionLifetimeMs / 1000;
    v["issued_token_type"] = kAccessTokenType;
    v["scope"] = scope;
    v["token_type"] = "Bearer";
    return json_answer(v);
  };
  // The server's own token comes back as the access token with the text of all scopes; the store
  // is not asked and no session is made.
  if (request.subject_token.size() == ctx.server_token.size() &&
      constant_time_equal(request.subject_token, ctx.server_token))
    return answer(ctx.server_token, kAllScopesText);
  auto result = ctx.store.exchange_pairing_credential(
      request.subject_token, {request.client_label, request.client_device_type, request.client_os}, scopes);
  if (auto* error = std::get_if<PairingExchangeError>(&result)) {
    return *error == PairingExchangeError::InvalidCredential ? auth_invalid_error("invalid_credential")
                                                             : request_invalid_error("scope_not_granted");
  }
  const auto& session = std::get<AuthSessionRecord>(result);
  // The scopes come from the session that was issued, not from the request, so a client that named
  // none learns what it holds.
  return answer(session.token, join_spaces(session.scopes));
}

HttpAnswer handle_token_exchange(const AuthContext& ctx, const Headers& headers, std::string_view body) {
  const auto content_type = header_value(headers, "content-type");
  // Only the beginning is compared, so a charset parameter may follow; letter case must match.
  if (!content_type || !visible_ascii(*content_type) || !content_type->starts_with("application/x-www-form-urlencoded"))
    return plain(415, "Form requests must have `Content-Type: application/x-www-form-urlencoded`");
  if (body.size() > kBodyLimitBytes) return plain(413, "Failed to buffer the request body: length limit exceeded");
  auto form = decode_token_exchange_form(body);
  if (auto* fault = std::get_if<std::string>(&form)) return plain(422, "Failed to deserialize form body: " + *fault);
  return exchange_token(ctx, std::get<TokenExchangeRequest>(form));
}

}  // namespace kavri::server::auth
