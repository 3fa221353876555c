// The account-pool methods (`qlix.*`): each reads its few parameters, checks them before anything runs and
// hands one operation of the account-pool client (account_pool_operations.hpp) to the blocking pool, either
// joined directly or through the blocking method runner; `qlix.pollOAuth` alone answers on the calling task.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "kavri/server/methods/account_lookup_threads.hpp"
#include "kavri/server/methods/method_hooks.hpp"
#include "kavri/support/async/awaitable_fwd.hpp"
#include "kavri/support/json.hpp"

namespace kavri::server::methods {

// Where the browser sign-in comes back to: the server's own callback page on its loopback listener.
std::string qlix_oauth_redirect_uri(std::uint16_t port);

// Serves one qlix.* method with the state's account-pool operations (the defaults when it has none). A name
// that is not one of them: `unknown_method`. `clock` is the candidate collection's (empty: the system clock).
support::async::Awaitable<MethodResult> handle_qlix_method(std::shared_ptr<AppState> state, std::string method,
                                                           support::Json params, IsoClock clock = {});

// Sets `qlix_method`.
void add_qlix_hook(MethodHooks& hooks);

}  // namespace kavri::server::methods
