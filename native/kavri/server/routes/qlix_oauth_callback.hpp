// GET /qlix/oauth/callback: where the account-pool service sends the browser back after a sign-in started
// from KavriCode. It hands `state`, `code` and `error` to the account-pool client, which finishes the
// sign-in, and shows the person at the browser a small page with the outcome. No credential: the browser
// the service redirects carries none of this server's.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "kavri/server/routes/http_request.hpp"

namespace kavri::server {
struct AppState;
}

namespace kavri::server::routes {

struct SignInReturn {
  std::string state;                // empty when absent
  std::optional<std::string> code;  // present even when empty ("code=")
  std::optional<std::string> error;
  bool operator==(const SignInReturn&) const = default;
};

// The query read as an urlencoded form: '+' is a blank, percent escapes are decoded, bytes that are not
// UTF-8 become U+FFFD, and of a name given twice the last value counts. Other names are ignored.
SignInReturn read_sign_in_return(std::string_view query);

// The whole page around `message`, which is escaped for HTML here.
std::string sign_in_page(std::string_view message);

// Always 200 with the page: every outcome, failures included, is shown to the person, never as JSON.
// Blocking (the account-pool client may talk to its service): the listener runs it on its blocking pool.
HttpResponse handle_qlix_oauth_callback(AppState& state, const HttpRequest& request);

}  // namespace kavri::server::routes
