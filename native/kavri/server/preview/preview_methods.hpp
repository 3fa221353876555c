// The nine unary methods of the in-app browser: the seven preview.* methods on the thread's tabs, and the
// hosts' answers and focus reports (previewAutomation.respond, previewAutomation.focusHost).
#pragma once

#include <memory>
#include <string>

#include "kavri/server/methods/method_hooks.hpp"

namespace kavri::server::preview {

support::async::Awaitable<methods::MethodResult> handle_preview_method(std::shared_ptr<AppState> state,
                                                                      methods::CallerPrincipal caller,
                                                                      std::string method, support::Json params);

// The same, without waiting: every preview method is quick map work.
methods::MethodResult run_preview_method(AppState& state, const auth::AuthPrincipal* caller, const std::string& method,
                                         const support::Json& params);

}  // namespace kavri::server::preview
