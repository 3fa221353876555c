#include "kavri/server/methods/orchestration_methods.hpp"

#include <utility>
#include <vector>

#include "kavri/contracts/decode/state_files.hpp"
#include "kavri/contracts/encode/values.hpp"
#include "kavri/core/shell/shell_lists.hpp"
#include "kavri/server/app/app_state.hpp"
#include "kavri/server/catalog/catalog_refresh.hpp"
#include "kavri/server/catalog/catalog_services.hpp"
#include "kavri/support/async/blocking_async.hpp"
#include "kavri/server/config/server_config.hpp"
#include "kavri/server/methods/method_errors.hpp"
#include "kavri/server/methods/params.hpp"
#include "kavri/server/runtime/runtime_async.hpp"

namespace kavri::server::methods {

namespace asio = boost::asio;

namespace {

constexpr std::uint64_t kDefaultStoredSessionLimit = 50;

support::Json unavailable_mcp_servers() {
  support::Json out = support::Json::object();
  out["available"] = false;
  out["servers"] = support::Json::array();
  return out;
}

support::Json unavailable_transcript(std::string task_id) {
  support::Json out = support::Json::object();
  out["available"] = false;
  out["entries"] = contracts::encode_agent_transcript_entries_value({});
  out["taskId"] = std::move(task_id);
  return out;
}

}  // namespace

asio::awaitable<MethodResult> archived_shell_snapshot(std::shared_ptr<AppState> state) {
  auto query = [](const contracts::OrchestrationReadModel& model) { return core::build_shell_lists(model, true); };
  auto locked = async_run_read_model_query(state->runtime, std::move(query));
  contracts::OrchestrationShellSnapshot snapshot = co_await std::move(locked);
  co_return contracts::into_shell_snapshot_value(std::move(snapshot));
}

asio::awaitable<MethodResult> list_mcp_servers(std::shared_ptr<AppState> state, support::Json params) {
  auto thread_id = require_thread_id(params);
  if (!thread_id) co_return std::unexpected(std::move(thread_id).error());
  const auto reactor = state->provider_reactor.get();
  const auto hooks = method_hooks_of(*state);
  if (!reactor || !*reactor || !hooks->fetch_mcp_servers) co_return unavailable_mcp_servers();
  auto fetch = hooks->fetch_mcp_servers(*reactor, std::move(*thread_id));
  std::optional<std::vector<support::Json>> servers = co_await std::move(fetch);
  if (!servers) co_return unavailable_mcp_servers();
  support::Json out = support::Json::object();
  out["available"] = true;
  out["servers"] = support::Json::array();
  for (auto& server : *servers) out["servers"].push_back(std::move(server));
  co_return out;
}

asio::awaitable<MethodResult> agent_transcript(std::shared_ptr<AppState> state, support::Json params) {
  auto thread_id = require_thread_id(params);
  if (!thread_id) co_return std::unexpected(std::move(thread_id).error());
  auto task_id_text = require_str_param(params, "taskId");
  if (!task_id_text) co_return std::unexpected(std::move(task_id_text).error());
  std::string task_id(*task_id_text);
  const auto reactor = state->provider_reactor.get();
  const auto hooks = method_hooks_of(*state);
  if (!reactor || !*reactor || !hooks->read_agent_transcript) co_return unavailable_transcript(std::move(task_id));
  auto read = hooks->read_agent_transcript(*reactor, std::move(*thread_id), task_id);
  std::optional<std::vector<TranscriptEntry>> entries = co_await std::move(read);
  if (!entries) co_return unavailable_transcript(std::move(task_id));
  support::Json out = support::Json::object();
  out["available"] = true;
  out["entries"] = contracts::encode_agent_transcript_entries_value(*entries);
  out["taskId"] = std::move(task_id);
  co_return out;
}

asio::awaitable<MethodResult> list_stored_sessions(std::shared_ptr<AppState> state, std::string method,
                                                   support::Json params) {
  const std::uint64_t limit = optional_count_param(params, "limit", kDefaultStoredSessionLimit);
  const auto hooks = method_hooks_of(*state);
  if (!hooks->list_stored_provider_sessions) co_return std::unexpected(method_not_available(method));
  auto list = hooks->list_stored_provider_sessions(state, limit);
  MethodResult listing = co_await std::move(list);
  if (!listing) co_return listing;
  if (!listing->is_object()) co_return listing;
  auto sessions = listing->find("sessions");
  if (sessions == listing->end() || !sessions->is_array()) co_return listing;
  // One lookup per session, each under its own short hold of the engine lock.
  for (auto& session : *sessions) {
    if (!session.is_object()) continue;
    std::string session_id;
    if (auto id = session.find("providerSessionId"); id != session.end() && id->is_string())
      session_id = id->get<std::string>();
    auto lookup = async_lookup_provider_session_thread(state->runtime, "claudeAgent", std::move(session_id));
    std::optional<std::string> thread = co_await std::move(lookup);
    if (thread) session["importedThreadId"] = std::move(*thread);
  }
  co_return listing;
}

asio::awaitable<MethodResult> refresh_providers(std::shared_ptr<AppState> state) {
  const auto hooks = method_hooks_of(*state);
  if (hooks->refresh_provider_models) {
    auto refresh = hooks->refresh_provider_models(state);
    co_await std::move(refresh);
  }
  // Published whatever the refresh found: the caller asked for the lists and every client sees them.
  auto building = catalog::build_providers(state, catalog::process_catalogs());
  support::Json providers = co_await std::move(building);
  catalog::publish_providers(*state, providers);
  support::Json out = support::Json::object();
  out["providers"] = std::move(providers);
  co_return out;
}

}  // namespace kavri::server::methods
