// Linking with a browser sign-in at the maker's service (qlix.beginOAuth, the /qlix/oauth/callback page,
// qlix.pollOAuth): an authorization-code flow with PKCE as a public client. The interface opens the address
// begin answers, the service sends the browser back to this server's page, which exchanges the code; the
// interface polls until the access token is there and links with it. Nothing is written to disk.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "kavri/server/qlix/context.hpp"
#include "kavri/support/json.hpp"

namespace kavri::server::qlix {

inline constexpr std::string_view kVornClientId = "kavricode";
inline constexpr std::string_view kVornScope = "openid profile email";

// QlixOAuthBegin {url, state, redirectUri}; the sign-in stays pending for ten minutes.
support::Json begin_qlix_oauth(const QlixContext& context, const std::string& redirect_uri);

// The message of the page the browser is shown. The outcome of a sign-in (the token, or why it failed) is
// kept: the page loaded again answers it again without a second exchange. Of two exchanges under way at once,
// a token wins over a failure.
std::string complete_qlix_oauth(const QlixContext& context, std::string_view state, std::optional<std::string> code,
                                std::optional<std::string> error);

// QlixOAuthPollResult: "pending" until the page has run, then "ready" with the token or "failed" with the
// reason once, then "unknown" (as for a state never begun or past its life). Never blocks on a request.
support::Json poll_qlix_oauth(std::string_view state);

}  // namespace kavri::server::qlix
