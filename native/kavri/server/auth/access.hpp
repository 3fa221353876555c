// Turning a presented bearer token into a principal, and holding HTTP routes and RPC methods to scopes.
// One authorisation function serves every transport framing, so no framing escapes a limit.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "kavri/server/auth/store.hpp"
#include "kavri/support/fd.hpp"

namespace kavri::server::auth {

inline constexpr std::array<std::string_view, 8> kKnownScopes = {
    "orchestration:read", "orchestration:operate", "terminal:operate", "review:write",
    "relay:read",         "access:read",           "access:write",     "relay:write"};
inline constexpr std::string_view kAllScopesText =
    "orchestration:read orchestration:operate terminal:operate review:write relay:read access:read access:write "
    "relay:write";

bool is_known_scope(std::string_view scope);

struct OwnerPrincipal {};
struct SessionPrincipal {
  AuthSessionRecord record;
};
struct AccountApiPrincipal {};
using AuthPrincipal = std::variant<OwnerPrincipal, SessionPrincipal, AccountApiPrincipal>;

bool has_scope(const AuthPrincipal& principal, std::string_view scope);
// Whether the principal may do what only the owner does (host browser previews, choose the programs the
// server runs, reach its private folders): the server's own token, or a session issued through an
// owner-device pairing link, which only that token can mint. Scopes still bound what either may call.
bool acts_as_owner(const AuthPrincipal& principal);
std::string_view required_scope_for_method(std::string_view method);

// A finished HTTP answer; the router copies it onto the wire.
struct HttpAnswer {
  int status = 200;
  std::string content_type;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // further response headers, in order
  // A body read from an open file while it is written, in place of `body`: its first `file_size` bytes. A
  // file is never held whole, whatever its size.
  std::shared_ptr<const support::Fd> file = {};
  std::uint64_t file_size = 0;
};

HttpAnswer environment_error_response(int status, std::string_view tag, std::string_view code,
                                      std::string_view extra_key, std::string_view extra_value);
HttpAnswer auth_invalid_error(std::string_view reason);
HttpAnswer scope_required_error(std::string_view scope);
HttpAnswer request_invalid_error(std::string_view reason);
HttpAnswer operation_forbidden_error(std::string_view reason);

// Request headers as (name, value) pairs in arrival order; names are matched without letter case.
using Headers = std::vector<std::pair<std::string, std::string>>;

std::optional<std::string> extract_bearer_token(const Headers& headers);

// What the server knows that authentication needs: its own bearer token and the store.
struct AuthContext {
  std::string_view server_token;
  AuthStore& store;
};

std::optional<AuthPrincipal> authenticate_bearer(const AuthContext& ctx, std::string_view token);
std::variant<AuthPrincipal, HttpAnswer> authenticate_request(const AuthContext& ctx, const Headers& headers);
std::variant<AuthPrincipal, HttpAnswer> require_http_scope(const AuthContext& ctx, const Headers& headers,
                                                           std::string_view scope);

// An RPC call refused by authorisation: code "forbidden", the message, and details as compact JSON text.
struct RpcRefusal {
  std::string code = "forbidden";
  std::string message;
  std::optional<std::string> details_json;
  bool operator==(const RpcRefusal&) const = default;
};

// `settings_json` is the effective server settings document, read anew by the caller for every call from
// an account-API connection; a document that does not parse counts as not an object.
bool account_api_enabled(std::string_view settings_json);
std::optional<RpcRefusal> authorize_rpc_method(const AuthPrincipal& principal, std::string_view method,
                                               bool account_api_is_enabled);

}  // namespace kavri::server::auth
