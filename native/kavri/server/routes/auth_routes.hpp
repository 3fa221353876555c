// The HTTP routes of authentication, pairing, tickets, the environment descriptor and the read-model
// snapshots. Each takes the shared state and the routed request and returns the complete answer; the
// router adds the cross-origin headers and leaves out the body of a HEAD request.
#pragma once

#include "kavri/server/app/app_state.hpp"
#include "kavri/server/routes/http_request.hpp"

namespace kavri::server::routes {

HttpResponse handle_environment_descriptor(AppState& state, const HttpRequest& request);
HttpResponse handle_auth_session(AppState& state, const HttpRequest& request);
HttpResponse handle_token_exchange(AppState& state, const HttpRequest& request);
HttpResponse handle_create_pairing_token(AppState& state, const HttpRequest& request);
HttpResponse handle_list_pairing_links(AppState& state, const HttpRequest& request);
HttpResponse handle_revoke_pairing_link(AppState& state, const HttpRequest& request);
HttpResponse handle_list_clients(AppState& state, const HttpRequest& request);
HttpResponse handle_revoke_client(AppState& state, const HttpRequest& request);
HttpResponse handle_revoke_other_clients(AppState& state, const HttpRequest& request);
HttpResponse handle_issue_ws_ticket(AppState& state, const HttpRequest& request);
HttpResponse handle_shell_snapshot(AppState& state, const HttpRequest& request);
HttpResponse handle_thread_snapshot(AppState& state, const HttpRequest& request);  // path_params["thread_id"]

}  // namespace kavri::server::routes
