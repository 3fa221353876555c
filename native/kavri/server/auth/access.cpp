/*
 * Turns a bearer token into a principal and decides what that principal may call. HTTP routes
 * enter through require_http_scope, which reads the header, matches the token first against the
 * server's own token and then against the session store, and checks one scope; failures come back
 * as ready HttpAnswer values. RPC calls arrive with a principal already made and go through
 * authorize_rpc_method, which derives the needed scope from the method name. The code keeps no
 * state beyond its constant tables.
 */
#include "kavri/server/auth/access.hpp"

#include <algorithm>

#include "kavri/support/ascii.hpp"
#include "kavri/support/json.hpp"
#include "kavri/support/uuid.hpp"

namespace kavri::server::auth {
namespace {

// Names are matched exactly, letter case included. A read method left out of this table falls
// through to orchestration:operate, so a session holding only orchestration:read could not call
// it.
constexpr std::string_view kReadMethods[] = {
    "server.probe", "server.getConfig", "server.getSettings", "server.discoverSourceControl",
    "server.getTraceDiagnostics", "server.getProcessDiagnostics", "server.getProcessResourceHistory",
    "server.getResourceTelemetryHistory", "server.getBackgroundPolicy", "server.reportClientActivity",
    "projects.list", "projects.listEntries", "projects.readFile", "projects.searchContents",
    "projects.searchEntries", "filesystem.browse", "assets.createUrl", "vcs.refreshStatus", "vcs.listRefs",
    "preview.list", "providerSessions.listStored", "sourceControl.lookupRepository", "claudeCode.getSettings",
    "claudeCode.getModelCatalog", "qlix.getUsage", "qlix.getActive", "qlix.getLink", "qlix.getThreadAccounts",
    "qlix.getHistory", "qlix.getPresencePrefs", "qlix.getStatusline", "qlix.getCodexPool",
    "orchestration.getWorkflowScript", "orchestration.getAgentTranscript", "orchestration.listMcpServers",
    "orchestration.getTurnDiff", "orchestration.getFullThreadDiff", "orchestration.searchThreads",
    "orchestration.getArchivedShellSnapshot", "orchestration.subscribeShell", "orchestration.subscribeThread",
    "subscribeVcsStatus", "subscribePreviewEvents", "subscribeDiscoveredLocalServers", "subscribeServerConfig",
    "subscribeServerLifecycle", "subscribeBackgroundPolicy", "subscribeResourceTelemetry"};
constexpr std::string_view kTerminalMethods[] = {
    "terminal.open",    "terminal.attach", "terminal.write",          "terminal.resize",          "terminal.clear",
    "terminal.restart", "terminal.close",  "subscribeTerminalEvents", "subscribeTerminalMetadata"};
constexpr std::string_view kReviewMethods[] = {"review.getDiffPreview", "review.getDiffFileContents"};

// N is deduced from the array, so a table can grow without a size kept beside it.
template <std::size_t N>
bool listed(const std::string_view (&names)[N], std::string_view method) {
  return std::ranges::find(names, method) != std::end(names);
}

}  // namespace

bool is_known_scope(std::string_view scope) { return std::ranges::find(kKnownScopes, scope) != kKnownScopes.end(); }

// The owner carries no record and holds each known scope; a name outside kKnownScopes is refused
// even to the owner. An account API principal holds no scope at all.
bool has_scope(const AuthPrincipal& principal, std::string_view scope) {
  if (std::holds_alternative<OwnerPrincipal>(principal)) return is_known_scope(scope);
  if (const auto* s = std::get_if<SessionPrincipal>(&principal))
    return std::ranges::find(s->record.scopes, scope) != s->record.scopes.end();
  return false;
}

bool acts_as_owner(const AuthPrincipal& principal) {
  if (std::holds_alternative<OwnerPrincipal>(principal)) return true;
  const auto* s = std::get_if<SessionPrincipal>(&principal);
  return s && s->record.owner_device;
}

// Falling through to orchestration:operate means that a misspelt or newly added method is refused
// to a session that only reads, until someone lists it in a table above.
std::string_view required_scope_for_method(std::string_view method) {
  if (listed(kReadMethods, method)) return "orchestration:read";
  if (listed(kTerminalMethods, method)) return "terminal:operate";
  if (listed(kReviewMethods, method)) return "review:write";
  if (method == "subscribeAuthAccess") return "access:read";
  return "orchestration:operate";
}

// The one extra member carries the detail that varies: scope_required_error("access:read") gives
// status 403 with "requiredScope":"access:read".
HttpAnswer environment_error_response(int status, std::string_view tag, std::string_view code,
                                      std::string_view extra_key, std::string_view extra_value) {
  support::Json body = support::Json::object();
  body["_tag"] = tag;
  body["code"] = code;
  body[std::string(extra_key)] = extra_value;
  // A new id per answer keeps two otherwise equal errors apart.
  body["traceId"] = support::new_uuid_v4();
  return {status, "application/json", support::to_json_text(body), {}};
}

HttpAnswer auth_invalid_error(std::string_view reason) {
  return environment_error_response(401, "EnvironmentAuthInvalidError", "auth_invalid", "reason", reason);
}
HttpAnswer scope_required_error(std::string_view scope) {
  return environment_error_response(403, "EnvironmentScopeRequiredError", "insufficient_scope", "requiredScope",
                                    scope);
}
HttpAnswer request_invalid_error(std::string_view reason) {
  return environment_error_response(400, "EnvironmentRequestInvalidError", "invalid_request", "reason", reason);
}
HttpAnswer operation_forbidden_error(std::string_view reason) {
  return environment_error_response(403, "EnvironmentOperationForbiddenError", "operation_forbidden", "reason",
                                    reason);
}

// The first Authorization header decides: if it is malformed the search ends with nothing, and
// later ones are not tried. The scheme is matched with its letter case, and exactly seven
// characters are cut, so "Bearer " gives an empty token, not a missing one.
std::optional<std::string> extract_bearer_token(const Headers& headers) {
  for (const auto& [name, value] : headers) {
    if (!support::iequals_ascii(name, "authorization")) continue;
    if (!support::visible_ascii_or_tab(value) || !value.starts_with("Bearer ")) return std::nullopt;
    return value.substr(7);
  }
  return std::nullopt;
}

// The lengths are compared first, so constant_time_equal runs only on texts of equal length. A
// token that is not the server's own goes on to the session store.
std::optional<AuthPrincipal> authenticate_bearer(const AuthContext& ctx, std::string_view token) {
  if (token.size() == ctx.server_token.size() && constant_time_equal(token, ctx.server_token))
    return OwnerPrincipal{};
  // The record moves into the principal, so later scope checks read it there and do not ask the
  // store again.
  if (auto record = ctx.store.verify_session_token(token)) return SessionPrincipal{std::move(*record)};
  return std::nullopt;
}

std::variant<AuthPrincipal, HttpAnswer> authenticate_request(const AuthContext& ctx, const Headers& headers) {
  const auto token = extract_bearer_token(headers);
  // A header that is present but malformed also lands here, since extract_bearer_token gives
  // nothing for it.
  if (!token) return auth_invalid_error("missing_credential");
  auto principal = authenticate_bearer(ctx, *token);
  if (!principal) return auth_invalid_error("invalid_credential");
  return std::move(*principal);
}

std::variant<AuthPrincipal, HttpAnswer> require_http_scope(const AuthContext& ctx, const Headers& headers,
                                                           std::string_view scope) {
  auto result = authenticate_request(ctx, headers);
  // The scope is judged only when a principal came out; a 401 from authenticate_request passes
  // through unchanged, so a bad token is never reported as a missing scope.
  if (const auto* principal = std::get_if<AuthPrincipal>(&result); principal && !has_scope(*principal, scope))
    return scope_required_error(scope);
  return result;
}

// The switch counts as on unless a boolean says otherwise. A nested "enabled" that is no boolean
// does not decide: {"accountApi":{"enabled":"no"},"accountApi.enabled":false} falls through to the
// dotted key and gives false.
bool account_api_enabled(std::string_view settings_json) {
  auto doc = support::parse_json(settings_json);
  if (!doc || !doc->is_object()) return true;
  if (auto it = doc->find("accountApi"); it != doc->end() && it->is_object()) {
    if (auto enabled = it->find("enabled"); enabled != it->end() && enabled->is_boolean()) return enabled->get<bool>();
  }
  if (auto it = doc->find("accountApi.enabled"); it != doc->end() && it->is_boolean()) return it->get<bool>();
  return true;
}

std::optional<RpcRefusal> authorize_rpc_method(const AuthPrincipal& principal, std::string_view method,
                                               bool account_api_is_enabled) {
  // This branch returns on each path, so scopes never come into it; has_scope would refuse this
  // principal everything.
  if (std::holds_alternative<AccountApiPrincipal>(principal)) {
    // The switch is tested before the name, so with the API off even a method outside
    // "integration." is answered with server_disabled.
    if (!account_api_is_enabled)
      return RpcRefusal{"forbidden", "API access is turned off on this server.", R"({"code":"server_disabled"})"};
    if (method.size() >= 12 && method.starts_with("integration.")) return std::nullopt;
    return RpcRefusal{"forbidden", "The Account API may not call " + std::string(method) + ".", std::nullopt};
  }
  const std::string_view scope = required_scope_for_method(method);
  if (has_scope(principal, scope)) return std::nullopt;
  support::Json details = support::Json::object();
  details["requiredScope"] = scope;
  return RpcRefusal{"forbidden", "The authenticated token is missing required scope: " + std::string(scope) + ".",
                    support::to_json_text(details)};
}

}  // namespace kavri::server::auth
