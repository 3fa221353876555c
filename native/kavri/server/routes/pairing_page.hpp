// GET /pair: where a pairing link points. The link is meant for a KavriCode client, which reads the token from
// its fragment (never sent to the server); this server does not serve the interface, so a person who opens the
// link in a browser gets a page saying what the link is and where to paste it, rather than an empty 404.
#pragma once

#include <string>
#include <string_view>

#include "kavri/server/routes/http_request.hpp"

namespace kavri::server {
struct AppState;
}

namespace kavri::server::routes {

// The page for the server named `label`.
std::string pairing_link_page(std::string_view label);

// Always 200 with the page; no credential is read (the token stays in the browser's fragment).
HttpResponse handle_pairing_link_page(AppState& state, const HttpRequest& request);

}  // namespace kavri::server::routes
