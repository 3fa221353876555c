/*
 * Runs a browser sign-in through three entry points that share one in-memory table, keyed by the
 * state value. Begin stores the PKCE verifier and redirect address and answers the address to
 * open; complete trades the returned code for a token and keeps the outcome; poll hands that
 * outcome on once. The network exchange runs between two separate visits to the table entry, so
 * the second visit has to check again what was stored meanwhile.
 */
#include "kavri/server/qlix/vorn_sign_in.hpp"

#include <expected>
#include <utility>

#include "kavri/server/methods/account_pool_operations.hpp"
#include "kavri/server/qlix/sign_in_common.hpp"

namespace kavri::server::qlix {

using support::Json;

namespace {

struct PendingVornSignIn {
  // Held back until the exchange: the authorize address carries only the challenge made from it.
  std::string verifier;
  // Sent again with the code, since OAuth wants the same text in both requests.
  std::string redirect_uri;
  // The access token, or why the sign-in failed; set once.
  std::optional<std::expected<std::string, std::string>> outcome;
  bool polled = false;  // the poll has handed the outcome on (and dropped the token)
};

// C++ guarantees one construction even when threads race to the first call.
PendingSignIns<PendingVornSignIn>& pending_vorn_sign_ins() {
  static PendingSignIns<PendingVornSignIn> table;
  return table;
}

// The reason goes in unescaped, so whoever shows it as HTML has to escape it.
std::string vorn_page_message(const std::expected<std::string, std::string>& outcome) {
  if (outcome) return "Signed in. You can close this tab and return to KavriCode.";
  return "Sign-in failed: " + outcome.error() + ". Close this tab and try again from KavriCode.";
}

std::expected<std::string, std::string> exchange_vorn_code(const QlixContext& context, const std::string& code,
                                                      const std::string& redirect_uri, const std::string& verifier) {
  const std::string body = form_pairs({{"grant_type", "authorization_code"},
                                       {"client_id", kVornClientId},
                                       {"code", code},
                                       {"redirect_uri", redirect_uri},
                                       {"code_verifier", verifier}});
  auto answer = post_without_bearer(context.sign_in_services().vorn + "/api/v1/login/oauth/token",
                                    "application/x-www-form-urlencoded", body, context.request_limit);
  if (!answer) return std::unexpected(std::move(answer).error());
  // Parsed before the status is looked at, so a 502 with an HTML body fails with the parser's
  // text, not with "vorn answered 502".
  auto parsed = support::parse_json(answer->body);
  if (!parsed) return std::unexpected(parsed.error().to_string());
  if (answer->status != 200) {
    // An error that is absent or not a string leaves the reason empty, as in "vorn answered 500:
    // ".
    const Json* error = support::find_member(*parsed, "error");
    return std::unexpected("vorn answered " + std::to_string(answer->status) + ": " +
                           (error && error->is_string() ? error->get<std::string>() : std::string()));
  }
  if (const Json* token = support::find_member(*parsed, "access_token"); token && token->is_string())
    return token->get<std::string>();
  return std::unexpected(std::string("no access token in the reply"));
}

}  // namespace

Json begin_qlix_oauth(const QlixContext& context, const std::string& redirect_uri) {
  PkceValues pkce = make_pkce_values();
  const std::string url = context.sign_in_services().vorn + "/api/v1/login/oauth/authorize?" +
                          form_pairs({{"response_type", "code"},
                                      {"client_id", kVornClientId},
                                      {"redirect_uri", redirect_uri},
                                      {"scope", kVornScope},
                                      {"code_challenge", pkce.challenge},
                                      {"code_challenge_method", "S256"},
                                      {"state", pkce.state}});
  // Only the verifier is moved out here; the state is still needed for the answer below.
  pending_vorn_sign_ins().put(pkce.state, PendingVornSignIn{std::move(pkce.verifier), redirect_uri, std::nullopt, false});
  return Json{{"redirectUri", redirect_uri}, {"state", std::move(pkce.state)}, {"url", url}};
}

std::string complete_qlix_oauth(const QlixContext& context, std::string_view state, std::optional<std::string> code,
                                std::optional<std::string> error) {
  struct Seen {
    bool found = false;
    std::optional<std::string> message;  // of an outcome already kept
    std::string verifier;
    std::string redirect_uri;
  };
  // Copies what the exchange needs, so the slow request runs outside this callback.
  const Seen seen = pending_vorn_sign_ins().with(state, [](PendingVornSignIn* sign_in) {
    if (!sign_in) return Seen{};
    if (sign_in->outcome) return Seen{true, vorn_page_message(*sign_in->outcome), {}, {}};
    return Seen{true, std::nullopt, sign_in->verifier, sign_in->redirect_uri};
  });
  // Checked before the code is used: an unknown state sends nothing to the service.
  if (!seen.found) return std::string(methods::kSignInNotStarted);
  if (seen.message) return *seen.message;

  std::expected<std::string, std::string> outcome;
  // An error wins over a code sent with it, and an empty one still counts as an error.
  if (error)
    outcome = std::unexpected("vorn reported " + *error);
  else if (!code)
    outcome = std::unexpected(std::string("vorn sent no code"));
  else
    outcome = exchange_vorn_code(context, *code, seen.redirect_uri, seen.verifier);

  // Two loads of the page at once both exchange, and the code is good for one token only: a token is never
  // replaced, and replaces a failure the poll has not handed on yet.
  return pending_vorn_sign_ins().with(state, [&](PendingVornSignIn* sign_in) {
    // For example, a kept "400: invalid_grant" gives way to a token that arrives before the poll,
    // but stays once it is polled.
    if (sign_in && sign_in->outcome && (sign_in->outcome->has_value() || !outcome || sign_in->polled))
      return vorn_page_message(*sign_in->outcome);
    if (sign_in) sign_in->outcome = outcome;
    return vorn_page_message(outcome);
  });
}

Json poll_qlix_oauth(std::string_view state) {
  return pending_vorn_sign_ins().with(state, [](PendingVornSignIn* sign_in) -> Json {
    if (!sign_in || sign_in->polled) return Json{{"status", "unknown"}};
    if (!sign_in->outcome) return Json{{"status", "pending"}};
    // Set before the outcome is examined, so a failure is handed on once just as a token is.
    sign_in->polled = true;
    if (!*sign_in->outcome) return Json{{"error", sign_in->outcome->error()}, {"status", "failed"}};
    // The emptied string still counts as a value, so the page loaded again still says "Signed in".
    std::string token = std::exchange(**sign_in->outcome, std::string());
    return Json{{"accessToken", std::move(token)}, {"status", "ready"}};
  });
}

}  // namespace kavri::server::qlix
