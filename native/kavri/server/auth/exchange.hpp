// Pairing links over HTTP and the OAuth token exchange that turns a pairing credential into a session.
// Each handler maps the request's fields to a finished answer; the router only copies it onto the wire.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kavri/server/auth/access.hpp"

namespace kavri::server::auth {

inline constexpr std::size_t kBodyLimitBytes = 2'097'152;
inline constexpr std::string_view kTokenExchangeGrant = "urn:ietf:params:oauth:grant-type:token-exchange";
inline constexpr std::string_view kBootstrapTokenType = "urn:zq:params:oauth:token-type:environment-bootstrap";
inline constexpr std::string_view kAccessTokenType = "urn:ietf:params:oauth:token-type:access_token";

// The first value of a header, names matched without letter case.
std::optional<std::string_view> header_value(const Headers& headers, std::string_view name);

struct ScopeRefusal {
  std::optional<std::string> scope;  // none: the list itself is not acceptable
};
std::variant<std::vector<std::string>, ScopeRefusal> validate_requested_scopes(const std::vector<std::string>& scopes,
                                                                                const AuthPrincipal& caller);
std::string encode_pairing_link_value(const PairingLink& link);

HttpAnswer handle_create_pairing_token(const AuthContext& ctx, const Headers& headers, std::string_view body);
HttpAnswer handle_list_pairing_links(const AuthContext& ctx, const Headers& headers);
HttpAnswer handle_revoke_pairing_link(const AuthContext& ctx, const Headers& headers, std::string_view body);

// The store side of revoking a client session for a caller: a session may not revoke itself (403
// "current_session_revoke_not_allowed"), and only a caller acting as the owner revokes a session of the
// owner's own device (403 "owner_session_revoke_not_allowed"); otherwise whether a session was removed.
std::variant<bool, HttpAnswer> revoke_client_for(AuthStore& store, const AuthPrincipal& caller,
                                                 std::string_view session_id);

// POST /api/auth/clients/revoke: the `BySession` body first, then `access:write`, then the revocation.
HttpAnswer handle_revoke_client(const AuthContext& ctx, const Headers& headers, std::string_view body);

struct TokenExchangeRequest {
  std::string grant_type;
  std::string subject_token;
  std::string subject_token_type;
  std::optional<std::string> scope;
  std::optional<std::string> client_label;
  std::optional<std::string> client_device_type;
  std::optional<std::string> client_os;
};

// Decodes an urlencoded form; the error describes the fault (missing or repeated field).
std::variant<TokenExchangeRequest, std::string> decode_token_exchange_form(std::string_view body);
std::optional<std::vector<std::string>> parse_oauth_scope(std::string_view text);
HttpAnswer exchange_token(const AuthContext& ctx, const TokenExchangeRequest& request);
// The whole route: content type, body size, form decoding, then the exchange.
HttpAnswer handle_token_exchange(const AuthContext& ctx, const Headers& headers, std::string_view body);

}  // namespace kavri::server::auth
