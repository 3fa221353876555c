/*
 * Maps the preview and preview automation calls of a client onto the session store and the
 * automation broker. Each branch first takes its required string parameters, returning the error
 * of the first that fails, then makes one call and turns the outcome into JSON or an RPC error.
 * The coroutine at the end keeps the state, caller and parameters alive while the plain dispatch
 * function runs.
 */
#include "kavri/server/preview/preview_methods.hpp"

#include <boost/asio/awaitable.hpp>
#include <optional>
#include <utility>

#include "kavri/server/app/app_state.hpp"
#include "kavri/server/auth/access.hpp"
#include "kavri/server/automation/automation_owner.hpp"
#include "kavri/server/automation/broker.hpp"
#include "kavri/server/methods/params.hpp"
#include "kavri/server/preview/preview_store.hpp"

namespace kavri::server::preview {

using methods::MethodResult;
using support::Json;

namespace {

// A member passed on as it is, whatever its kind; none when missing.
std::optional<Json> verbatim(const Json& params, std::string_view name) {
  // Params can be any JSON value, so a list or a number is treated as having no members.
  if (!params.is_object()) return std::nullopt;
  auto it = params.find(std::string(name));
  if (it == params.end()) return std::nullopt;
  // A member that is null comes back as a JSON null, not as none, so the defaults given with
  // value_or below apply only to a missing member.
  return *it;
}

// Only a JSON true counts: missing, null, 1 and "true" all give false.
bool flag(const Json& params, std::string_view name) {
  auto value = verbatim(params, name);
  return value && value->is_boolean() && value->get<bool>();
}

// Turns a store outcome into the method's: an error is translated, a success without a value
// becomes JSON null, and a value is moved out.
template <class T>
MethodResult answer(PreviewResult<T> outcome) {
  if (!outcome) return std::unexpected(preview_error_to_rpc_error(outcome.error()));
  if constexpr (std::is_same_v<T, std::monostate>) return Json(nullptr);
  else return std::move(*outcome);
}

// Declares `var` in the caller's scope and returns from the calling function on failure. It
// expands to two statements, so it needs a braced block, and the value is read as `*var`.
#define KAVRI_REQUIRE(var, name)                                   \
  auto var = methods::require_str_param(params, name);             \
  if (!var) return std::unexpected(std::move(var).error())

}  // namespace

// `caller` may be null. The store is dereferenced before the method is known, so `state.previews`
// has to be set even for the automation calls.
MethodResult run_preview_method(AppState& state, const auth::AuthPrincipal* caller, const std::string& method,
                                const Json& params) {
  PreviewSessionStore& store = *state.previews;
  if (method == "preview.open") {
    KAVRI_REQUIRE(thread, "threadId");
    // A missing caller is treated like the owner here, not like a paired client.
    const bool paired_client = caller && !auth::acts_as_owner(*caller);
    return answer(store.open(*thread, methods::optional_str_param(params, "url"), paired_client));
  }
  if (method == "preview.list") {
    KAVRI_REQUIRE(thread, "threadId");
    // Returned directly, without answer(): listing has no preview error to translate.
    return store.list(*thread);
  }
  if (method == "preview.close") {
    KAVRI_REQUIRE(thread, "threadId");
    store.close(*thread, methods::optional_str_param(params, "tabId"));
    return Json(nullptr);
  }
  if (method == "preview.resize") {
    KAVRI_REQUIRE(thread, "threadId");
    KAVRI_REQUIRE(tab, "tabId");
    // A viewport of any kind is passed on unchecked; only a missing one becomes "fill".
    Json viewport = verbatim(params, "viewport").value_or(Json{{"_tag", "fill"}});
    return answer(store.resize(*thread, *tab, std::move(viewport)));
  }
  if (method == "preview.refresh") {
    KAVRI_REQUIRE(thread, "threadId");
    KAVRI_REQUIRE(tab, "tabId");
    return answer(store.refresh(*thread, *tab));
  }
  if (method == "preview.navigate") {
    KAVRI_REQUIRE(thread, "threadId");
    KAVRI_REQUIRE(tab, "tabId");
    KAVRI_REQUIRE(url, "url");
    return answer(store.navigate(*thread, *tab, *url, methods::optional_str_param(params, "resolvedTitle")));
  }
  if (method == "preview.reportStatus") {
    KAVRI_REQUIRE(thread, "threadId");
    KAVRI_REQUIRE(tab, "tabId");
    // As with the viewport, a missing status becomes "Idle", while an explicit null is passed on.
    Json status = verbatim(params, "navStatus").value_or(Json{{"_tag", "Idle"}});
    return answer(store.report_status(*thread, *tab, std::move(status), flag(params, "canGoBack"),
                                      flag(params, "canGoForward")));
  }
  if (method == "previewAutomation.respond") {
    KAVRI_REQUIRE(client, "clientId");
    KAVRI_REQUIRE(connection, "connectionId");
    KAVRI_REQUIRE(request, "requestId");
    // `result` and `error` are both optional and independent of `ok`: neither is required or
    // checked against it here. The owner is derived from the caller of this connection, not read
    // from the params.
    state.automation->answer_request(std::string(*client), std::string(*connection), std::string(*request),
                                     flag(params, "ok"), verbatim(params, "result"), verbatim(params, "error"),
                                     automation::automation_owner_of(caller));
    return Json(nullptr);
  }
  if (method == "previewAutomation.focusHost") {
    KAVRI_REQUIRE(client, "clientId");
    KAVRI_REQUIRE(environment, "environmentId");
    KAVRI_REQUIRE(connection, "connectionId");
    state.automation->set_host_focus(std::string(*client), std::string(*environment), std::string(*connection),
                                     flag(params, "focused"), automation::automation_owner_of(caller));
    return Json(nullptr);
  }
  // Reached only when no name above matched, as each branch returns.
  return std::unexpected(RpcError::unknown_method(method));
}

#undef KAVRI_REQUIRE

// Parameters are taken by value so that they live in the coroutine's frame; the references and the
// raw caller pointer passed on stay valid, because the call runs to its end without suspending.
boost::asio::awaitable<MethodResult> handle_preview_method(std::shared_ptr<AppState> state,
                                                           methods::CallerPrincipal caller, std::string method,
                                                           Json params) {
  co_return run_preview_method(*state, caller.get(), method, params);
}

}  // namespace kavri::server::preview
