/*
 * Answers the HTTP routes for authentication, pairing links, client sessions and websocket tickets
 * from the shared server state. Some routes pass headers and body on to the auth functions and
 * return their answer; others check the credential here, return a refusal as it stands and build
 * the JSON themselves. The routes that revoke sessions must also clear those sessions' tickets,
 * which are kept in a separate store.
 */
#include "kavri/server/routes/auth_routes.hpp"

#include <chrono>

#include "kavri/core/time/time.hpp"
#include "kavri/server/auth/access_snapshot.hpp"
#include "kavri/server/auth/exchange.hpp"
#include "kavri/server/config/environment.hpp"
#include "kavri/support/json.hpp"

namespace kavri::server::routes {
namespace {

// Dereferences state.auth, so the state must have it set before an authenticating route runs.
auth::AuthContext auth_context(AppState& state) { return {state.config.server_token, *state.auth}; }

// For successes only: the status is fixed at 200, and refusals come ready-made from the auth
// functions.
HttpResponse json_response(const support::Json& value) {
  return {200, "application/json", support::to_json_text(value), {}};
}

// The caller's own session id: none for the owner's token.
std::optional<std::string> own_session_id(const auth::AuthPrincipal& principal) {
  if (const auto* session = std::get_if<auth::SessionPrincipal>(&principal)) return session->record.session_id;
  return std::nullopt;
}

}  // namespace

// Asks for no credential; the request is not looked at.
HttpResponse handle_environment_descriptor(AppState& state, const HttpRequest&) {
  support::Json descriptor = config::build_environment_descriptor(state.config);
  descriptor["protocolVersion"] = 1;
  return json_response(descriptor);
}

HttpResponse handle_auth_session(AppState& state, const HttpRequest& request) {
  // Stays empty for a missing token and for a rejected one alike, so the route reports "not
  // authenticated" with status 200 instead of refusing.
  std::optional<auth::AuthPrincipal> principal;
  if (const auto token = auth::extract_bearer_token(request.headers))
    principal = auth::authenticate_bearer(auth_context(state), *token);
  return json_response(auth::build_auth_session_state(principal));
}

HttpResponse handle_token_exchange(AppState& state, const HttpRequest& request) {
  return auth::handle_token_exchange(auth_context(state), request.headers, request.body);
}

HttpResponse handle_create_pairing_token(AppState& state, const HttpRequest& request) {
  return auth::handle_create_pairing_token(auth_context(state), request.headers, request.body);
}

HttpResponse handle_list_pairing_links(AppState& state, const HttpRequest& request) {
  return auth::handle_list_pairing_links(auth_context(state), request.headers);
}

HttpResponse handle_revoke_pairing_link(AppState& state, const HttpRequest& request) {
  return auth::handle_revoke_pairing_link(auth_context(state), request.headers, request.body);
}

HttpResponse handle_list_clients(AppState& state, const HttpRequest& request) {
  auto auth = auth::require_http_scope(auth_context(state), request.headers, "access:read");
  // The variant holds either a refusal or the principal, so this test must come before the
  // std::get below, which throws on the wrong one.
  if (auto* refused = std::get_if<HttpResponse>(&auth)) return std::move(*refused);
  return json_response(auth::build_client_session_list(*state.auth, own_session_id(std::get<auth::AuthPrincipal>(auth))));
}

HttpResponse handle_revoke_client(AppState& state, const HttpRequest& request) {
  // Revocation comes first, because the ticket store drops tickets by asking which sessions are no
  // longer active. The cleanup runs even when the revocation was refused.
  HttpResponse answer = auth::handle_revoke_client(auth_context(state), request.headers, request.body);
  // Tickets the revoked session was issued open nothing any more.
  state.tickets.drop_inactive_session_tickets(*state.auth);
  return answer;
}

HttpResponse handle_revoke_other_clients(AppState& state, const HttpRequest& request) {
  // This route reads no body, so a body of any size or type is ignored.
  auto auth = auth::require_http_scope(auth_context(state), request.headers, "access:write");
  if (auto* refused = std::get_if<HttpResponse>(&auth)) return std::move(*refused);
  const auto& principal = std::get<auth::AuthPrincipal>(auth);
  // A named copy, because the string_view passed below points into it. It is empty for the owner's
  // token, and then no session is spared as the caller's own.
  const auto keep = own_session_id(principal);
  // Only a caller acting as the owner ends the sessions of the owner's own devices (revoke_client_for).
  const std::size_t removed = state.auth->revoke_other_sessions(
      keep ? std::optional<std::string_view>(*keep) : std::nullopt, !auth::acts_as_owner(principal));
  state.tickets.drop_inactive_session_tickets(*state.auth);
  support::Json answer = support::Json::object();
  answer["revokedCount"] = removed;
  return json_response(answer);
}

HttpResponse handle_issue_ws_ticket(AppState& state, const HttpRequest& request) {
  // Needs a valid credential but no particular scope; the ticket carries the caller's principal.
  auto auth = auth::authenticate_request(auth_context(state), request.headers);
  if (auto* refused = std::get_if<HttpResponse>(&auth)) return std::move(*refused);
  std::string ticket = state.tickets.issue_ws_ticket(std::get<auth::AuthPrincipal>(std::move(auth)));
  // Informative only: the ticket store decides by its own monotonic expiry.
  const auto lifetime_ms = std::chrono::duration_cast<std::chrono::milliseconds>(kTicketLifetime).count();
  support::Json answer = support::Json::object();
  // Wall-clock time for the client: with a lifetime of 300 seconds this is now plus 300,000 ms.
  answer["expiresAt"] = core::format_ms(core::now_ms() + lifetime_ms);
  answer["ticket"] = std::move(ticket);
  return json_response(answer);
}

}  // namespace kavri::server::routes
