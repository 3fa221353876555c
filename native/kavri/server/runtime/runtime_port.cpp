/*
 * Builds each store operation once as a lambda over the engine, then runs it through either the
 * engine's blocking `with` or its coroutine counterpart `co_with`, so both forms do the same work.
 * Answers are shaped after the lock call has returned: for the lookups, a failed read and an
 * absent row both become an empty optional. Dispatches go through dispatch_command or
 * async_dispatch_command, and the MCP credential calls use only the runtime's registry. The query
 * functions at the end take no lock themselves, so their caller must hold it while they run, as
 * run_read_model_query does.
 */
#include "kavri/server/runtime/runtime_port.hpp"

#include "kavri/contracts/orchestration/json_value_access.hpp"
#include "kavri/core/read_model/read_model.hpp"
#include "kavri/core/time/time.hpp"
#include "kavri/server/runtime/runtime_async.hpp"
#include "kavri/store/store/reads.hpp"
#include "kavri/support/json.hpp"
#include "kavri/support/log.hpp"
#include "kavri/support/unicode.hpp"

namespace kavri::server {

namespace asio = boost::asio;

namespace {

using contracts::OrchestrationSessionStatus;
using contracts::OrchestrationThread;

constexpr std::string_view kRuntimePortLogTarget = "kavri_server::runtime";

// Shared by session_busy and query_busy_threads, so a status added here changes both the stale and
// the busy listing.
bool status_busy(OrchestrationSessionStatus status) {
  return status == OrchestrationSessionStatus::Starting || status == OrchestrationSessionStatus::Running;
}

// Either sign is enough: a session with some other status still counts as busy while it carries an
// active turn id. query_busy_threads is stricter and wants both from a session.
bool session_busy(const contracts::OrchestrationSession& session) {
  return status_busy(session.status) || session.active_turn_id.has_value();
}

}  // namespace

// The locked bodies and answer shaping below are shared by the blocking forms and the coroutine forms
// (runtime_async.hpp); each form only chooses how to wait for the engine lock.
namespace {

auto events_after_body(std::int64_t after, std::int64_t page_size) {
  return [after, page_size](CommandEngine& engine) { return store::read_events_after(engine.store, after, page_size); };
}

// `[=]` copies the view, not the characters, so the thread id's text must outlive the run of the
// lambda. In the blocking form the caller's argument does; in the coroutine form the view points
// at the by-value string parameter, which lives in the coroutine frame across the wait.
auto thread_events_after_body(std::string_view thread_id, std::int64_t after, std::int64_t page_size) {
  return [=](CommandEngine& engine) -> store::StoreResult<ThreadEventsPage> {
    // An error from either read ends the body with that error, so a caller gets the head together
    // with its events or neither.
    auto head = store::read_head_sequence(engine.store);
    if (!head) return std::unexpected(std::move(head.error()));
    auto events = store::read_thread_events_after(engine.store, thread_id, after, page_size);
    if (!events) return std::unexpected(std::move(events.error()));
    return ThreadEventsPage{*head, std::move(*events)};
  };
}

auto session_thread_body(std::string_view provider_name, std::string_view provider_session_id) {
  return [=](CommandEngine& engine) {
    return store::find_provider_session_thread(engine.store, provider_name, provider_session_id);
  };
}

// `found` is a result holding an optional: the checks go from failed read to no row to blank id,
// and each one makes the next dereference valid. An id of two spaces therefore answers none, like
// an unknown session.
template <class Found>
std::optional<std::string> session_thread_answer(Found found) {
  if (!found || !*found || support::is_blank(**found)) return std::nullopt;
  // `**found` is not a plain local name, so without std::move the string would be copied on
  // return.
  return std::move(**found);
}

// The sense is inverted compared with DispatchResult: an empty optional means the command went
// through, and a filled one is the failure text. A caller testing `if (answer)` is testing for an
// error.
std::optional<std::string> port_answer(const DispatchResult& result) {
  if (result) return std::nullopt;
  return store::engine_error_display(result.error());
}

// Copies whichever alternative is held into the wider command type. An alternative added to
// InternalCommand must be convertible to OrchestrationCommand, or this stops compiling.
contracts::OrchestrationCommand wrap_internal(const contracts::InternalCommand& command) {
  return std::visit([](const auto& c) { return contracts::OrchestrationCommand(c); }, command);
}

auto read_cursor_body(std::string_view thread_id) {
  return [=](CommandEngine& engine) { return store::read_provider_session(engine.store, thread_id); };
}

// A failed read and a missing row give the same empty answer, and nothing is logged here to tell
// them apart. `cursor` is taken by value, so its strings can be moved out.
template <class Row>
std::optional<ProviderCursor> cursor_answer(Row cursor) {
  if (!cursor || !*cursor) return std::nullopt;
  return ProviderCursor{std::move((*cursor)->provider_name), std::move((*cursor)->provider_session_id),
                        std::move((*cursor)->resume_at)};
}

// Turns the views into owned strings and stamps the current time. Both callers build the row
// before asking for the engine lock, so the stamp tells when the save was requested, not when a
// possibly long wait ended.
store::ProviderSessionCursor cursor_row(std::string_view thread_id, std::string_view provider_name,
                                        std::string_view provider_session_id, std::optional<std::string> resume_at) {
  return {std::string(thread_id), std::string(provider_name), std::string(provider_session_id), std::move(resume_at),
          core::now_iso()};
}

// Captures the row by reference, so the caller must keep it in a named variable until the lambda
// has run. A temporary passed here would be gone before the lock is taken.
auto save_cursor_body(const store::ProviderSessionCursor& cursor) {
  return [&cursor](CommandEngine& engine) { return store::upsert_provider_session(engine.store, cursor); };
}

// Hands the outcome back as a bool for the coroutine form; the blocking form drops it.
template <class Saved>
bool log_cursor_save(const Saved& saved, std::string_view thread_id) {
  if (!saved)
    support::log::warn(kRuntimePortLogTarget, "saving provider cursor failed",
                       {{"error", store::store_error_display(saved.error())}, {"thread", thread_id}});
  return saved.has_value();
}

}  // namespace

store::StoreResult<std::vector<contracts::OrchestrationEvent>> fetch_events_after(const ServerRuntime& runtime,
                                                                                  std::int64_t after,
                                                                                  std::int64_t page_size) {
  return runtime.engine->with(events_after_body(after, page_size));
}

store::StoreResult<ThreadEventsPage> fetch_thread_events_after(const ServerRuntime& runtime, std::string_view thread_id,
                                                               std::int64_t after, std::int64_t page_size) {
  return runtime.engine->with(thread_events_after_body(thread_id, after, page_size));
}

std::optional<std::string> lookup_provider_session_thread(const ServerRuntime& runtime, std::string_view provider_name,
                                                          std::string_view provider_session_id) {
  return session_thread_answer(runtime.engine->with(session_thread_body(provider_name, provider_session_id)));
}

std::optional<std::string> dispatch_via_port(const ServerRuntime& runtime,
                                             const contracts::OrchestrationCommand& command) {
  return port_answer(dispatch_command(runtime, command, contracts::OrchestrationActorKind::Server));
}

// Differs from dispatch_via_port in the wrapping and in the actor: these commands are dispatched
// as Provider, the others as Server.
std::optional<std::string> dispatch_internal_via_port(const ServerRuntime& runtime,
                                                      const contracts::InternalCommand& command) {
  return port_answer(dispatch_command(runtime, wrap_internal(command), contracts::OrchestrationActorKind::Provider));
}

std::optional<ProviderCursor> read_provider_cursor(const ServerRuntime& runtime, std::string_view thread_id) {
  return cursor_answer(runtime.engine->with(read_cursor_body(thread_id)));
}

void save_provider_cursor(const ServerRuntime& runtime, std::string_view thread_id, std::string_view provider_name,
                          std::string_view provider_session_id, std::optional<std::string> resume_at) {
  const auto cursor = cursor_row(thread_id, provider_name, provider_session_id, std::move(resume_at));
  log_cursor_save(runtime.engine->with(save_cursor_body(cursor)), thread_id);
}

asio::awaitable<store::StoreResult<std::vector<contracts::OrchestrationEvent>>> async_fetch_events_after(
    ServerRuntime runtime, std::int64_t after, std::int64_t page_size) {
  // An awaitable can only be moved, hence the std::move on the next line. `runtime` stays in the
  // coroutine frame, which keeps the engine handle alive while this waits for its turn.
  auto locked = runtime.engine->co_with(events_after_body(after, page_size));
  co_return co_await std::move(locked);
}

asio::awaitable<store::StoreResult<ThreadEventsPage>> async_fetch_thread_events_after(ServerRuntime runtime,
                                                                                      std::string thread_id,
                                                                                      std::int64_t after,
                                                                                      std::int64_t page_size) {
  auto locked = runtime.engine->co_with(thread_events_after_body(thread_id, after, page_size));
  co_return co_await std::move(locked);
}

asio::awaitable<std::optional<std::string>> async_lookup_provider_session_thread(ServerRuntime runtime,
                                                                                 std::string provider_name,
                                                                                 std::string provider_session_id) {
  auto locked = runtime.engine->co_with(session_thread_body(provider_name, provider_session_id));
  auto found = co_await std::move(locked);
  co_return session_thread_answer(std::move(found));
}

asio::awaitable<std::optional<std::string>> async_dispatch_via_port(ServerRuntime runtime,
                                                                    contracts::OrchestrationCommand command) {
  // The runtime and the command are handed over to the inner coroutine, so neither may be used in
  // this function afterwards.
  auto dispatched = async_dispatch_command(std::move(runtime), std::move(command), contracts::OrchestrationActorKind::Server);
  const DispatchResult result = co_await std::move(dispatched);
  co_return port_answer(result);
}

asio::awaitable<std::optional<std::string>> async_dispatch_internal_via_port(ServerRuntime runtime,
                                                                             contracts::InternalCommand command) {
  auto wrapped = wrap_internal(command);
  auto dispatched =
      async_dispatch_command(std::move(runtime), std::move(wrapped), contracts::OrchestrationActorKind::Provider);
  const DispatchResult result = co_await std::move(dispatched);
  co_return port_answer(result);
}

asio::awaitable<std::optional<ProviderCursor>> async_read_provider_cursor(ServerRuntime runtime, std::string thread_id) {
  auto locked = runtime.engine->co_with(read_cursor_body(thread_id));
  auto row = co_await std::move(locked);
  co_return cursor_answer(std::move(row));
}

asio::awaitable<bool> async_save_provider_cursor(ServerRuntime runtime, std::string thread_id, std::string provider_name,
                                                 std::string provider_session_id, std::optional<std::string> resume_at) {
  // `cursor` must be a local of the coroutine: the lambda below refers to it, and the frame keeps
  // it in place across the suspension. cursor_row copies the thread id, which leaves `thread_id`
  // intact for the log call at the end.
  const auto cursor = cursor_row(thread_id, provider_name, provider_session_id, std::move(resume_at));
  auto locked = runtime.engine->co_with(save_cursor_body(cursor));
  const auto saved = co_await std::move(locked);
  co_return log_cursor_save(saved, thread_id);
}

std::optional<McpGrant> issue_agent_mcp_credential(const ServerRuntime& runtime, std::string_view thread_id,
                                                   std::string_view provider_instance_id) {
  auto issued = mcp::issue_mcp_credential(*runtime.mcp, thread_id, provider_instance_id);
  if (!issued) return std::nullopt;
  return McpGrant{.endpoint = std::move(issued->endpoint_url), .authorization = std::move(issued->authorization)};
}

void revoke_agent_mcp_credentials(const ServerRuntime& runtime, std::string_view thread_id) {
  mcp::revoke_mcp_credentials(*runtime.mcp, thread_id);
}

// The registry's critical sections are short and never wait, so these run inline on the caller's executor.
asio::awaitable<std::optional<McpGrant>> async_issue_agent_mcp_credential(ServerRuntime runtime, std::string thread_id,
                                                                          std::string provider_instance_id) {
  co_return issue_agent_mcp_credential(runtime, thread_id, provider_instance_id);
}

asio::awaitable<void> async_revoke_agent_mcp_credentials(ServerRuntime runtime, std::string thread_id) {
  revoke_agent_mcp_credentials(runtime, thread_id);
  // Makes this function a coroutine; without it there would be no awaitable to return. The
  // revocation thus runs when the awaitable is awaited, not when the function is called.
  co_return;
}

// find_thread yields a pointer into the model, so the session is returned as a copy that stays
// valid once the lock is released.
std::optional<contracts::OrchestrationSession> query_thread_session(const OrchestrationReadModel& model,
                                                                    std::string_view thread_id) {
  const OrchestrationThread* thread = core::find_thread(model, thread_id);
  if (!thread || !thread->session) return std::nullopt;
  return *thread->session;
}

// False covers an unknown thread and one without a session as well as an idle one.
bool query_thread_busy(const OrchestrationReadModel& model, std::string_view thread_id) {
  const OrchestrationThread* thread = core::find_thread(model, thread_id);
  return thread && thread->session && session_busy(*thread->session);
}

std::vector<std::pair<std::string, bool>> query_stale_busy_threads(const OrchestrationReadModel& model,
                                                                   const std::set<std::string, std::less<>>& known,
                                                                   std::chrono::system_clock::time_point cutoff) {
  std::vector<std::pair<std::string, bool>> stale;
  for (const OrchestrationThread& thread : model.threads) {
    // Uses the wide sense of busy, so a session left with an active turn id is considered even if
    // its status is neither Starting nor Running.
    if (thread.deleted_at || !thread.session || !session_busy(*thread.session)) continue;
    const auto updated = core::parse_system_time(thread.session->updated_at);
    // The bound is inclusive: with a cutoff of 12:00:00, a session updated at 12:00:00 is listed
    // and one updated at 12:00:01 is not.
    if (!updated || cutoff < *updated) continue;
    stale.emplace_back(thread.id.str(), known.contains(thread.id.str()));
  }
  return stale;
}

std::vector<std::string> query_busy_threads(const OrchestrationReadModel& model,
                                            const std::set<std::string, std::less<>>& known) {
  std::vector<std::string> busy;
  for (const OrchestrationThread& thread : model.threads) {
    if (thread.deleted_at || known.contains(thread.id.str())) continue;
    // A running latest turn is enough by itself, even if the thread has no session.
    const bool turn_running =
        thread.latest_turn && thread.latest_turn->state == contracts::OrchestrationLatestTurnState::Running;
    // Needs both the turn id and a busy status. A session that is Starting without an active turn
    // is not listed on its own account, though query_stale_busy_threads would consider it.
    const bool session_running =
        thread.session && thread.session->active_turn_id && status_busy(thread.session->status);
    if (turn_running || session_running) busy.push_back(thread.id.str());
  }
  return busy;
}

std::optional<std::string> query_task_tool_use(const OrchestrationReadModel& model, std::string_view thread_id,
                                               std::string_view task_id) {
  const OrchestrationThread* thread = core::find_thread(model, thread_id);
  if (!thread) return std::nullopt;
  // Walks from the back, so the last usable entry wins. If the last entry for task "a" has no
  // toolUseId but an earlier one has "tu1", the search passes over the former and answers "tu1".
  for (auto it = thread->activities.rbegin(); it != thread->activities.rend(); ++it) {
    if (!it->kind.starts_with("task.")) continue;
    const support::Json& payload = contracts::json_of(it->payload);
    if (!payload.is_object()) continue;
    const support::Json* task = support::find_member(payload, "taskId");
    // The is_string check must come before get_ref, which needs the value to hold a string. A
    // payload of another shape is skipped and does not end the search.
    if (!task || !task->is_string() || task->get_ref<const std::string&>() != task_id) continue;
    const support::Json* tool = support::find_member(payload, "toolUseId");
    if (!tool || !tool->is_string()) continue;
    const std::string_view trimmed = support::trim_unicode_white_space(tool->get_ref<const std::string&>());
    // An id of only white space does not count, and the search goes on to earlier entries.
    // `trimmed` is a view into the payload, so the answer is copied out.
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return std::nullopt;
}

// None means the thread was not found; a thread without messages gives an empty string. A user's
// "Hi" answered by "Hello" gives "User: Hi", a blank line, then "Assistant: Hello".
std::optional<std::string> query_title_transcript(const OrchestrationReadModel& model, std::string_view thread_id) {
  const OrchestrationThread* thread = core::find_thread(model, thread_id);
  if (!thread) return std::nullopt;
  std::string transcript;
  for (const auto& message : thread->messages) {
    // Recognises the first message by its address, which works only because the loop binds by
    // reference. With a copy, the separator would also precede the first message.
    if (&message != &thread->messages.front()) transcript += "\n\n";
    // Any role other than User is labelled as the assistant.
    transcript += message.role == contracts::OrchestrationMessageRole::User ? "User: " : "Assistant: ";
    transcript += message.text;
  }
  return transcript;
}

// Looks only at the turn id and ignores the session's status, so an id can be returned while the
// status is neither Starting nor Running.
std::optional<std::string> query_active_turn_id(const OrchestrationReadModel& model, std::string_view thread_id) {
  const OrchestrationThread* thread = core::find_thread(model, thread_id);
  if (!thread || !thread->session || !thread->session->active_turn_id) return std::nullopt;
  return thread->session->active_turn_id->str();
}

}  // namespace kavri::server
