#include "kavri/server/auth/exchange.hpp"

#include <algorithm>
#include <set>

#include "kavri/contracts/json/reader.hpp"
#include "kavri/server/auth/access_snapshot.hpp"
#include "kavri/support/json.hpp"
#include "kavri/support/unicode.hpp"

namespace kavri::server::auth {
namespace {

constexpr std::string_view kDefaultScopesText =
    "orchestration:read orchestration:operate terminal:operate review:write relay:read";

HttpAnswer plain(int status, std::string text) { return {status, "text/plain; charset=utf-8", std::move(text)}; }
HttpAnswer json_answer(const support::Json& value) { return {200, "application/json", support::to_json_text(value)}; }

bool visible_ascii(std::string_view s) {
  return std::ranges::all_of(s, [](char c) { return c >= 32 && c <= 126; });
}

std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return out;
}

std::vector<std::string> split_spaces(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (true) {
    const auto at = text.find(' ', start);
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

bool is_json_media_type(std::string_view value) {
  if (!visible_ascii(value)) return false;
  std::string type = lower(value.substr(0, value.find(';')));
  while (!type.empty() && (type.back() == ' ' || type.back() == '\t')) type.pop_back();
  while (!type.empty() && (type.front() == ' ' || type.front() == '\t')) type.erase(type.begin());
  return type == "application/json" || (type.starts_with("application/") && type.ends_with("+json"));
}

// Content type and size checks of a JSON body; `optional_body` lets a request without Content-Type through
// with no fields.
std::optional<HttpAnswer> check_json_body(const Headers& headers, std::string_view body, bool optional_body,
                                          bool& has_body) {
  const auto content_type = header_value(headers, "content-type");
  has_body = content_type.has_value();
  if (!content_type && optional_body) return std::nullopt;
  if (!content_type || !is_json_media_type(*content_type))
    return plain(415, "Expected request with `Content-Type: application/json`");
  if (body.size() > kBodyLimitBytes) return plain(413, "Failed to buffer the request body: length limit exceeded");
  return std::nullopt;
}

struct JsonFault {
  int status;
  std::string text;
};

// Reads one JSON body as an object whose string fields are named in `fields` (each optional, null counts
// as absent, other keys skipped, a repeat refused) or as an array of exactly those fields in order.
// Field i is a string list when `list_field` == i.
std::variant<std::vector<support::Json>, JsonFault> read_body_fields(std::string_view body,
                                                                     const std::vector<std::string_view>& fields,
                                                                     std::optional<std::size_t> list_field) {
  contracts::JsonReader syntax(body);
  if (auto s = syntax.skip_value(); !s) return JsonFault{400, "Failed to parse the request body as JSON: " + s.error().message()};
  if (auto s = syntax.finish(); !s) return JsonFault{400, "Failed to parse the request body as JSON: " + s.error().message()};
  auto shape = [](std::string why) { return JsonFault{422, "Failed to deserialize the JSON body into the target type: " + why}; };
  contracts::JsonReader r(body);
  std::vector<support::Json> out(fields.size());
  auto read_field = [&](std::size_t i) -> std::optional<std::string> {
    auto is_null = r.read_null_if_present();
    if (!is_null) return is_null.error().message();
    if (*is_null) return std::nullopt;
    if (list_field == i) {
      support::Json list = support::Json::array();
      if (auto s = r.begin_array(); !s) return s.error().message();
      while (true) {
        auto more = r.next_element();
        if (!more) return more.error().message();
        if (!*more) break;
        auto v = r.read_string();
        if (!v) return v.error().message();
        list.push_back(std::move(*v));
      }
      out[i] = std::move(list);
    } else {
      auto v = r.read_string();
      if (!v) return v.error().message();
      out[i] = std::move(*v);
    }
    return std::nullopt;
  };
  auto kind = r.peek();
  if (kind && *kind == contracts::JsonKind::Array) {
    (void)r.begin_array();
    for (std::size_t i = 0; i < fields.size(); ++i) {
      auto more = r.next_element();
      if (!more || !*more) return shape("expected " + std::to_string(fields.size()) + " elements");
      if (auto why = read_field(i)) return shape(*why);
    }
    if (!r.end_array_exact()) return shape("expected " + std::to_string(fields.size()) + " elements");
    return out;
  }
  if (auto s = r.begin_object(); !s) return shape(s.error().message());
  std::set<std::string, std::less<>> seen;
  while (true) {
    auto key = r.next_key();
    if (!key) return shape(key.error().message());
    if (!*key) break;
    const std::string name(**key);
    const auto it = std::ranges::find(fields, name);
    if (it == fields.end()) {
      if (!r.skip_value()) return shape("unreadable value");
      continue;
    }
    if (!seen.insert(name).second) return shape("duplicate field `" + name + "`");
    if (auto why = read_field(static_cast<std::size_t>(it - fields.begin()))) return shape(*why);
  }
  return out;
}

std::string percent_decode(std::string_view in) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  for (std::size_t i = 0; i < in.size(); ++i) {
    if (in[i] == '+') {
      out += ' ';
    } else if (in[i] == '%' && i + 2 < in.size() && hex(in[i + 1]) >= 0 && hex(in[i + 2]) >= 0) {
      out += static_cast<char>(hex(in[i + 1]) * 16 + hex(in[i + 2]));
      i += 2;
    } else {
      out += in[i];  // a stray '%' stays as written
    }
  }
  return out;
}

}  // namespace

std::optional<std::string_view> header_value(const Headers& headers, std::string_view name) {
  for (const auto& [n, v] : headers)
    if (lower(n) == lower(name)) return std::string_view(v);
  return std::nullopt;
}

std::variant<std::vector<std::string>, ScopeRefusal> validate_requested_scopes(const std::vector<std::string>& scopes,
                                                                                const AuthPrincipal& caller) {
  if (scopes.empty()) return ScopeRefusal{};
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
  if (auto refused = check_json_body(headers, body, true, has_body)) return *refused;
  std::optional<std::string> label;
  std::optional<std::vector<std::string>> scopes;
  if (has_body) {
    auto fields = read_body_fields(body, {"label", "scopes"}, 1);
    if (auto* fault = std::get_if<JsonFault>(&fields)) return plain(fault->status, fault->text);
    auto& values = std::get<0>(fields);
    if (values[0].is_string()) label = values[0].get<std::string>();
    if (values[1].is_array()) scopes = values[1].get<std::vector<std::string>>();
  }
  auto auth = require_http_scope(ctx, headers, "access:write");
  if (auto* answer = std::get_if<HttpAnswer>(&auth)) return *answer;
  const auto wanted = scopes ? *scopes : split_spaces(kDefaultScopesText);
  auto checked = validate_requested_scopes(wanted, std::get<AuthPrincipal>(auth));
  if (auto* refusal = std::get_if<ScopeRefusal>(&checked))
    return refusal->scope ? scope_required_error(*refusal->scope) : request_invalid_error("invalid_scope");
  const auto link = ctx.store.create_pairing_link(label ? std::optional<std::string_view>(*label) : std::nullopt,
                                                  std::get<0>(std::move(checked)), kPairingLinkLifetimeSeconds);
  support::Json answer = support::Json::object();
  answer["credential"] = link.credential;
  answer["expiresAt"] = link.expires_at;
  answer["id"] = link.id;
  if (link.label) answer["label"] = *link.label;
  return json_answer(answer);
}

HttpAnswer handle_list_pairing_links(const AuthContext& ctx, const Headers& headers) {
  auto auth = require_http_scope(ctx, headers, "access:read");
  if (auto* answer = std::get_if<HttpAnswer>(&auth)) return *answer;
  std::string body = "[";
  for (const auto& link : ctx.store.list_pairing_links()) {
    if (body.size() > 1) body += ',';
    body += encode_pairing_link_value(link);
  }
  body += ']';
  return {200, "application/json", std::move(body)};
}

HttpAnswer handle_revoke_pairing_link(const AuthContext& ctx, const Headers& headers, std::string_view body) {
  bool has_body = false;
  if (auto refused = check_json_body(headers, body, false, has_body)) return *refused;
  auto fields = read_body_fields(body, {"id"}, std::nullopt);
  if (auto* fault = std::get_if<JsonFault>(&fields)) return plain(fault->status, fault->text);
  const auto& values = std::get<0>(fields);
  if (!values[0].is_string())
    return plain(422, "Failed to deserialize the JSON body into the target type: missing field `id`");
  auto auth = require_http_scope(ctx, headers, "access:write");
  if (auto* answer = std::get_if<HttpAnswer>(&auth)) return *answer;
  const std::string id = values[0].get<std::string>();
  support::Json answer = support::Json::object();
  answer["id"] = id;
  answer["revoked"] = ctx.store.revoke_pairing_link(id);
  return json_answer(answer);
}

std::variant<bool, HttpAnswer> revoke_client_for(AuthStore& store, const AuthPrincipal& caller,
                                                 std::string_view session_id) {
  if (const auto* own = std::get_if<SessionPrincipal>(&caller); own && own->record.session_id == session_id)
    return operation_forbidden_error("current_session_revoke_not_allowed");
  return store.revoke_client_session(session_id);
}

std::variant<TokenExchangeRequest, std::string> decode_token_exchange_form(std::string_view body) {
  TokenExchangeRequest req;
  std::optional<std::string> grant, subject, subject_type;
  std::optional<std::string>* slots[] = {&grant, &subject, &subject_type, &req.scope, &req.client_label,
                                         &req.client_device_type, &req.client_os};
  constexpr std::string_view names[] = {"grant_type", "subject_token", "subject_token_type", "scope",
                                        "client_label", "client_device_type", "client_os"};
  std::size_t start = 0;
  while (start <= body.size() && !body.empty()) {
    const auto end = std::min(body.find('&', start), body.size());
    const std::string_view pair = body.substr(start, end - start);
    start = end + 1;
    if (!pair.empty()) {
      const auto eq = pair.find('=');
      const std::string key = percent_decode(pair.substr(0, eq));
      const std::string value = eq == std::string_view::npos ? std::string() : percent_decode(pair.substr(eq + 1));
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

std::optional<std::vector<std::string>> parse_oauth_scope(std::string_view text) {
  std::vector<std::string> out;
  for (auto& piece : split_spaces(text)) {
    if (!is_known_scope(piece)) return std::nullopt;
    if (std::ranges::find(out, piece) == out.end()) out.push_back(std::move(piece));
  }
  return out;
}

HttpAnswer exchange_token(const AuthContext& ctx, const TokenExchangeRequest& request) {
  if (request.grant_type != kTokenExchangeGrant || request.subject_token_type != kBootstrapTokenType)
    return {400, "application/json", R"({"error":"unsupported_grant_type"})"};
  std::optional<std::vector<std::string>> scopes;
  if (request.scope) {
    scopes = parse_oauth_scope(*request.scope);
    if (!scopes) return request_invalid_error("invalid_scope");
  }
  auto answer = [](std::string_view token, std::string_view scope) {
    support::Json v = support::Json::object();
    v["access_token"] = token;
    v["expires_in"] = kSessionLifetimeMs / 1000;
    v["issued_token_type"] = kAccessTokenType;
    v["scope"] = scope;
    v["token_type"] = "Bearer";
    return json_answer(v);
  };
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
  return answer(session.token, join_spaces(session.scopes));
}

HttpAnswer handle_token_exchange(const AuthContext& ctx, const Headers& headers, std::string_view body) {
  const auto content_type = header_value(headers, "content-type");
  if (!content_type || !visible_ascii(*content_type) || !content_type->starts_with("application/x-www-form-urlencoded"))
    return plain(415, "Form requests must have `Content-Type: application/x-www-form-urlencoded`");
  if (body.size() > kBodyLimitBytes) return plain(413, "Failed to buffer the request body: length limit exceeded");
  auto form = decode_token_exchange_form(body);
  if (auto* fault = std::get_if<std::string>(&form)) return plain(422, "Failed to deserialize form body: " + *fault);
  return exchange_token(ctx, std::get<TokenExchangeRequest>(form));
}

}  // namespace kavri::server::auth
