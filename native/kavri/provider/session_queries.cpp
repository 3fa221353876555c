/*
 * Answers questions about a thread from two sources. Turn context and the stored session record
 * come from read model queries run through the reactor's port, while MCP server status is asked of
 * the running Claude process found in the session table. Resync also writes: it reads the record,
 * refreshes its time and dispatches it as a command.
 */
#include "kavri/provider/session_queries.hpp"

#include <utility>

#include "kavri/core/time/time.hpp"
#include "kavri/provider/live_session.hpp"
#include "kavri/provider/session_diagnostics.hpp"
#include "kavri/server/runtime/engine_lock_async.hpp"
#include "kavri/server/runtime/runtime_async.hpp"
#include "kavri/server/runtime/runtime_port.hpp"
#include "kavri/support/uuid.hpp"

namespace kavri::provider {

namespace asio = boost::asio;
using support::Json;

namespace {

using McpList = std::optional<std::vector<Json>>;

// Taking the shared pointer by value keeps the session alive across the await, which the raw
// pointer into its variant depends on.
asio::awaitable<McpList> ask_mcp_status(std::shared_ptr<LiveProviderSession> entry) {
  if (!entry) co_return std::nullopt;
  auto* claude = std::get_if<ClaudeSession>(&entry->session);
  if (!claude) co_return std::nullopt;
  auto asking = send_session_control_request(claude->process, Json::object({{"subtype", "mcp_status"}}));
  auto answer = co_await std::move(asking);
  // Nothing and an empty list mean different things: a failed request or an answer of the wrong
  // shape gives nothing, while a valid answer with no usable servers gives an empty list.
  if (!answer || !answer->is_object()) co_return std::nullopt;
  const Json* servers = support::find_member(*answer, "mcpServers");
  if (!servers || !servers->is_array()) co_return std::nullopt;
  std::vector<Json> statuses;
  for (const Json& entry : *servers)
    if (auto status = normalize_mcp_server_status(entry)) statuses.push_back(std::move(*status));
  co_return statuses;
}

}  // namespace

asio::awaitable<std::optional<TurnContext>> fetch_turn_context(std::shared_ptr<ProviderReactor> reactor,
                                                               std::string thread_id,
                                                               std::optional<std::string> message_id) {
  // The query lambda owns both ids, since it may run after this function's arguments were moved
  // from. The optional view made inside it points at the captured string and is needed only for
  // the query call.
  auto querying = server::async_run_read_model_query(
      reactor->port, [thread_id = std::move(thread_id),
                      message_id = std::move(message_id)](const contracts::OrchestrationReadModel& model) {
        std::optional<std::string_view> message;
        if (message_id) message = *message_id;
        return query_turn_context(model, thread_id, message);
      });
  co_return co_await std::move(querying);
}

asio::awaitable<std::optional<std::vector<Json>>> fetch_mcp_servers(std::shared_ptr<ProviderReactor> reactor,
                                                                    std::string thread_id) {
  auto finding = find_live_session(reactor->sessions, std::move(thread_id));
  std::shared_ptr<LiveProviderSession> entry = co_await std::move(finding);
  auto asking = ask_mcp_status(std::move(entry));
  co_return co_await std::move(asking);
}

asio::awaitable<std::optional<std::expected<void, std::string>>> resync_session(
    std::shared_ptr<ProviderReactor> reactor, std::string thread_id) {
  auto reading = server::async_run_read_model_query(
      reactor->port,
      [thread_id](const contracts::OrchestrationReadModel& model) { return server::query_thread_session(model, thread_id); });
  std::optional<contracts::OrchestrationSession> session = co_await std::move(reading);
  if (!session) co_return std::nullopt;
  const std::string now = core::now_iso();
  // One timestamp serves both the record's update time and the command's creation time, so the two
  // agree.
  session->updated_at = now;
  contracts::ThreadSessionSetCommand command;
  // The fresh UUID gives each resync its own command id, so repeating it for thread "t1" does not
  // reuse "resync-session:t1:" with the same ending.
  command.command_id = contracts::CommandId::trusted("resync-session:" + thread_id + ":" + support::new_uuid_v4());
  command.thread_id = contracts::ThreadId::trusted(thread_id);
  command.session = std::move(*session);
  command.created_at = now;
  auto dispatching = server::async_dispatch_internal_via_port(reactor->port, contracts::InternalCommand(std::move(command)));
  std::optional<std::string> failure = co_await std::move(dispatching);
  // The result has two levels: an empty optional means there was no session to publish, and an
  // error inside it means the dispatch was tried and failed with that text.
  if (failure) co_return std::expected<void, std::string>(std::unexpected(std::move(*failure)));
  co_return std::expected<void, std::string>();
}

}  // namespace kavri::provider
