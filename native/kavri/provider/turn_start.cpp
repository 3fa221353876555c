/*
 * Runs one user turn on an agent: start_turn reads the thread's context, session_for_turn finds a
 * usable live session or launches a Claude or Codex one, and deliver_turn sends the message once
 * the baseline checkpoint is done or has timed out. Failures travel as text, and an empty optional
 * means success. A failed launch is settled on the thread in session_for_turn and a failed
 * delivery in abandon_turn, so the caller receives the text after that attempt. Live sessions are
 * shared through the reactor's table, and the state a session shares with its running pump is
 * reached under coroutine locks. The commands that open a turn are dispatched before the prompt
 * goes to the agent.
 */
#include "kavri/claude/process_async.hpp"
#include "kavri/provider/turn_start.hpp"

#include <boost/asio/this_coro.hpp>
#include <unistd.h>

#include <cstdlib>
#include <utility>

#include "kavri/claude/message.hpp"
#include "kavri/core/time/time.hpp"
#include "kavri/provider/attachments.hpp"
#include "kavri/provider/claude_launch.hpp"
#include "kavri/provider/claude_session_process.hpp"
#include "kavri/provider/json_fields.hpp"
#include "kavri/provider/mapping/claude_system.hpp"
#include "kavri/provider/mapping/codex_messages.hpp"
#include "kavri/provider/outbox.hpp"
#include "kavri/provider/session_errors.hpp"
#include "kavri/provider/session_limit.hpp"
#include "kavri/provider/session_control.hpp"
#include "kavri/provider/session_port.hpp"
#include "kavri/provider/session_queries.hpp"
#include "kavri/provider/settle.hpp"
#include "kavri/provider/thread_titles.hpp"
#include "kavri/server/checkpoint/turn_baselines.hpp"
#include "kavri/server/runtime/engine_lock_async.hpp"
#include "kavri/server/runtime/runtime_async.hpp"
#include "kavri/support/async/task_async.hpp"
#include "kavri/support/log.hpp"
#include "kavri/support/uuid.hpp"

namespace kavri::provider {

namespace asio = boost::asio;
namespace log = support::log;
using support::Json;

namespace {

constexpr std::string_view kTurnStartTarget = "kavri_provider::reactor";

// Why a launch failed, and whether the agent refused the thread's permission mode.
struct LaunchFailure {
  std::string text;
  // Set for a Claude CLI that exited before answering although its launch options were ones it
  // refuses; every other failure leaves it false.
  bool permission_refused = false;
};
using Launched = std::expected<LiveProviderSession, LaunchFailure>;

LaunchFailure launch_failure(std::string text) { return LaunchFailure{.text = std::move(text)}; }

std::string_view agent_name(SessionKind kind) { return kind == SessionKind::Claude ? "Claude Code" : "Codex"; }

// A value in the parts overrides the check, so the root case can be exercised without being root;
// otherwise effective user id 0 decides.
bool running_as_root(const ReactorParts& parts) { return parts.running_as_root.value_or(::geteuid() == 0); }

// The context uses an empty string for "not set", while launch requests and sessions use an empty
// optional. Converting here keeps a blank model name from being passed on as a real one.
std::optional<std::string> non_empty(const std::string& text) {
  if (text.empty()) return std::nullopt;
  return text;
}

// The fallback is static because a reference is returned: it has to outlive the call. Callers hold
// the reactor by shared pointer, which covers the other case.
const ReactorParts& parts_of(const ProviderReactor& reactor) {
  static const ReactorParts defaults;
  return reactor.parts ? *reactor.parts : defaults;
}

// The seed's conversation id, resume point and cost are written into the state before it is moved
// into the mapping object. A conversation resumed at a recorded cost of 0.75 therefore starts from
// 0.75 instead of zero.
std::unique_ptr<ClaudeMapping> new_claude_output_mapping(const ClaudeMappingSeed& seed) {
  mapping::ProviderMapper state =
      mapping::new_claude_mapper(seed.thread_id, seed.provider_instance_id, seed.runtime_mode, seed.model);
  state.provider_session_id = seed.conversation_id;
  state.resume_at = seed.resume_at;
  state.session_cost_usd = seed.session_cost_usd;
  return std::make_unique<ClaudeOutputMapping>(std::move(state), mapping::claude_output_side_events());
}

// The session's actual runtime mode. A Codex session keeps it in its mapping state, which its pump may hold
// for a moment: waiting for it gives the real mode where a non-waiting look would report none and restart
// the session for nothing.
asio::awaitable<contracts::RuntimeMode> session_runtime_mode(LiveProviderSession& entry) {
  // A Claude session's runtime mode is fixed at launch and stored in the session itself, so no
  // lock is needed.
  if (const auto* claude = std::get_if<ClaudeSession>(&entry.session)) co_return claude->runtime_mode;
  auto& codex_session = std::get<CodexSession>(entry.session);
  auto locking = codex_session.mapper->mutex.lock();
  auto held = co_await std::move(locking);
  co_return codex_session.mapper->value.runtime_mode;
}

// Whether the live entry can take the turn as it is.
asio::awaitable<bool> keep_session(LiveProviderSession& entry, const TurnContext& context) {
  auto reading = session_runtime_mode(entry);
  const contracts::RuntimeMode mode = co_await std::move(reading);
  // Both the runtime mode and the model and effort must match. For instance, a session started
  // with effort "high" does not count as matching once the thread asks for "max".
  if (mode == context.runtime_mode && session_ids_match(entry, non_empty(context.model), context.effort)) co_return true;
  // A Claude session with a turn still open keeps running it; the new message joins that turn.
  if (auto* claude = std::get_if<ClaudeSession>(&entry.session)) {
    auto asking = claude->mapper->has_open_turn();
    co_return co_await std::move(asking);
  }
  // A Codex session whose mode or selection differs is not kept, whether or not it has a turn
  // open.
  co_return false;
}

// A kept Claude session may run in another permission mode than the thread asks for now: the agent entered
// plan mode by itself (a captured plan leaves it there, so it could never edit again), or the thread's plan
// mode was switched. The CLI is told the thread's mode before the message, so the turn runs under it; its
// refusal's text when it does not take it.
asio::awaitable<std::optional<std::string>> align_permission_mode(LiveProviderSession& entry,
                                                                  const TurnContext& context) {
  // A Codex session needs nothing here: its mode goes along with the turn request itself, in
  // codex_turn_start_params.
  auto* session = std::get_if<ClaudeSession>(&entry.session);
  if (!session) co_return std::nullopt;
  auto taking = session->mapper->take_agent_plan_mode();
  // Records the agent's own switch before the comparison below. Without it the session would still
  // be noted as running in the thread's mode, the function would return early, and the agent would
  // stay in plan mode.
  if (co_await std::move(taking)) session->permission_mode = claude::ClaudePermissionMode::Plan;
  // Uses the session's runtime mode, not the context's: a session kept because its turn is still
  // open may have been launched under another one.
  const claude::ClaudePermissionMode wanted = claude_permission_mode(context.interaction_mode, session->runtime_mode);
  if (session->permission_mode == wanted) co_return std::nullopt;
  auto locking = session->process->mutex.lock();
  auto held = co_await std::move(locking);
  if (!session->process->value) co_return std::string("stdin closed");
  auto setting = session->process->value->set_permission_mode(wanted);
  std::expected<void, std::string> set = co_await std::move(setting);
  if (!set) co_return std::move(set.error());
  // Noted after the CLI has accepted the mode. After a refusal the old value stays, so the next
  // turn finds the difference again and asks once more.
  session->permission_mode = wanted;
  co_return std::nullopt;
}

// Builds the command that shows the thread as starting while the CLI comes up. The fresh UUID
// gives each launch its own command id, so a second launch on the same thread does not reuse the
// first one's.
contracts::InternalCommand claude_starting_command(const std::string& thread_id, const TurnContext& context) {
  const std::string now = core::now_iso();
  contracts::ThreadSessionSetCommand command;
  command.command_id = contracts::CommandId::trusted("provider:" + thread_id + ":thread-session-set:" +
                                                     support::new_uuid_v4());
  command.thread_id = contracts::ThreadId::trusted(thread_id);
  command.session.thread_id = command.thread_id;
  command.session.status = contracts::OrchestrationSessionStatus::Starting;
  command.session.provider_name = std::string(kClaudeProviderName);
  // An empty instance id leaves the field unset instead of storing a blank id.
  if (!context.instance_id.empty())
    command.session.provider_instance_id = contracts::ProviderInstanceId::trusted(context.instance_id);
  command.session.runtime_mode = context.runtime_mode;
  command.session.updated_at = now;
  command.created_at = now;
  return command;
}

// Launches the CLI in a fixed order: the prelaunch hook, the process, the starting command, the
// initialize handshake, and last the pump. The pump is started after the handshake has been
// answered, so a launch that fails earlier leaves no pump task behind. Parameters are taken by
// value because the coroutine keeps using them after it suspends.
asio::awaitable<Launched> launch_claude_session(std::shared_ptr<ProviderReactor> reactor, std::string thread_id,
                                                TurnContext context, std::optional<server::ProviderCursor> resume,
                                                std::optional<server::McpGrant> endpoint, LaunchSettings settings) {
  const ReactorParts& parts = parts_of(*reactor);
  const support::process::TimerSource* timers = parts.timers ? parts.timers : &support::process::default_timers();
  // One id serves the hook, the environment, the mapping and the launch itself: the stored
  // conversation's id when resuming, a new UUID otherwise.
  const std::string conversation = resume ? resume->provider_session_id : support::new_uuid_v4();
  // Awaited before the environment is built and the process is spawned, so whatever the hook
  // arranges for this conversation is in place by then.
  if (reactor->claude_prelaunch_hook) {
    auto pinning = reactor->claude_prelaunch_hook(
        SessionPinRequest{thread_id, conversation, context.qlix_account_id, context.qlix_account_label});
    co_await std::move(pinning);
  }

  ClaudeLaunchRequest request;
  request.program = reactor->claude_program;
  request.working_directory = context.cwd;
  request.extra_args = std::move(settings.launch_args);
  // The agents option is appended after the configured launch arguments, as a flag followed by its
  // JSON value.
  if (settings.agents_json) {
    request.extra_args.push_back("--agents");
    request.extra_args.push_back(std::move(*settings.agents_json));
  }
  request.model = non_empty(context.model);
  request.effort = context.effort;
  // Exactly one of resume_id and session_id is set: the first continues a stored conversation, the
  // second gives a new one the id chosen above.
  if (resume) {
    request.resume_id = resume->provider_session_id;
    request.resume_at = resume->resume_at;
  } else {
    request.session_id = conversation;
  }
  request.mcp_endpoint = std::move(endpoint);
  request.environment = build_claude_session_env(reactor->claude_environment, thread_id, conversation);
  request.prompt_suggestions = true;
  request.plan_mode = context.interaction_mode == contracts::ProviderInteractionMode::Plan;
  request.sandboxed = reactor->sandboxed;
  request.runtime_mode = context.runtime_mode;

  auto executor = co_await asio::this_coro::executor;
  claude::ClaudeLaunchConfig options = build_claude_launch_options(std::move(request));
  // getenv returns null for an unset variable, and a string_view must not be built from null,
  // hence the explicit conversion to an empty optional below.
  const char* inherited_sandbox = std::getenv("IS_SANDBOX");
  // Worked out now because the options are moved into the spawn call next. The answer is used
  // further down, if the CLI exits without answering the handshake.
  const bool refuses = claude_refuses_skipping_permissions(
      options, running_as_root(parts),
      inherited_sandbox ? std::optional<std::string_view>(inherited_sandbox) : std::nullopt);
  auto spawned = claude::spawn_claude_process(std::move(options), claude::ClaudeRuntime{.executor = executor, .timers = timers});
  if (!spawned) co_return std::unexpected(launch_failure(claude::claude_error_display(spawned.error())));
  auto process = std::make_shared<ClaudeProcessHandle>();
  process->process = std::move(*spawned);
  // The receiver is taken here and later moved into the pump, which becomes the reader of the
  // process's events.
  claude::ClaudeEventReceiver receiver = claude::take_claude_events(process->process);

  // The starting cost has three cases: a new conversation starts at 0.0, a resumed one at the
  // total last recorded on the thread, and a resumed one without a recorded total stays unset, so
  // that an unknown cost is not mistaken for zero.
  const ClaudeMappingSeed seed{
      .thread_id = contracts::ThreadId::trusted(thread_id),
      .provider_instance_id = context.instance_id.empty()
                                  ? std::nullopt
                                  : std::optional(contracts::ProviderInstanceId::trusted(context.instance_id)),
      .runtime_mode = context.runtime_mode,
      .model = non_empty(context.model),
      .conversation_id = conversation,
      .resume_at = resume ? resume->resume_at : std::nullopt,
      .session_cost_usd = resume ? context.claude_session_cost_usd : std::optional<double>(0.0)};
  auto mapper = std::make_shared<ClaudeMapperHandle>();
  mapper->mapping = parts.claude_mapping ? parts.claude_mapping(seed) : new_claude_output_mapping(seed);
  auto outbox = std::make_shared<Outbox>(*timers);

  {
    // Dispatched before the handshake, so the thread reads as starting while the CLI is still
    // coming up. If the command is refused, the launch ends here.
    auto dispatching = server::async_dispatch_internal_via_port(reactor->port, claude_starting_command(thread_id, context));
    std::optional<std::string> refused = co_await std::move(dispatching);
    if (refused)
      co_return std::unexpected(launch_failure(claude_session_error_display(SessionDispatchError{std::move(*refused)})));
  }
  {
    // The process lock is held until the answer to the initialize request has arrived, and is
    // released at the end of this block.
    auto locking = process->lock.lock();
    auto held = co_await std::move(locking);
    auto initializing = claude::send_claude_control_request(process->process, Json::object({{"subtype", "initialize"}}),
                                                            claude::control_timeout(process->process));
    auto answered = co_await std::move(initializing);
    if (!answered) {
      LaunchFailure failure = launch_failure(claude::claude_error_display(answered.error()));
      // Only an exit before the answer gets the CLI's recent error output added to the text. Other
      // failures, such as a timeout, are reported as they are and do not count as a refused
      // permission mode.
      if (std::holds_alternative<claude::ExitedBeforeAnswer>(answered.error())) {
        failure.text = with_error_output(std::move(failure.text), claude::recent_stderr(process->process));
        failure.permission_refused = refuses;
        log::warn(kTurnStartTarget, "the claude CLI exited before it answered", {{"thread_id", thread_id}, {"error", failure.text}});
      }
      co_return std::unexpected(std::move(failure));
    }
  }

  std::shared_ptr<SessionPort> session_port = runtime_session_port(reactor->port);
  // The lambda is passed to the task uncalled. A coroutine lambda reads its captures from the
  // closure object, which therefore has to outlive the coroutine. It is mutable because the
  // receiver is moved out of it, so the body can run just once.
  auto pump_body = [thread_id, receiver = std::move(receiver), outbox, session_port, mapper, process,
                    timers]() mutable -> asio::awaitable<void> {
    auto pumping = run_claude_session_pump(thread_id, std::move(receiver), outbox, session_port, mapper, process, *timers);
    co_await std::move(pumping);
  };

  ClaudeSession session;
  session.thread_id = thread_id;
  session.cwd = context.cwd;
  session.model = non_empty(context.model);
  session.effort = context.effort;
  // The session and the pump share the same process, mapper and outbox handles: a turn writes
  // through the session while the pump reads the output.
  session.process = codex::make_shared_locked<std::unique_ptr<ClaudeSessionProcess>>(claude_session_process(process));
  session.mapper = claude_session_mapping(mapper);
  session.outbox = outbox;
  session.pump = support::async::TaskHandle::spawn(executor, std::move(pump_body));
  session.runtime_mode = context.runtime_mode;
  // Must name the mode the CLI was launched with, since align_permission_mode compares against it
  // before later turns.
  session.permission_mode = claude_permission_mode(context.interaction_mode, context.runtime_mode);
  co_return LiveProviderSession{std::move(session)};
}

// Gathers the options and leaves the process, the handshake and the pump to start_codex_session. A
// missing Codex program is reported before the route hook is run.
asio::awaitable<Launched> launch_codex_session(std::shared_ptr<ProviderReactor> reactor, std::string thread_id,
                                               TurnContext context, std::optional<server::ProviderCursor> resume,
                                               std::optional<server::McpGrant> endpoint, LaunchSettings settings) {
  if (!reactor->codex_program) co_return std::unexpected(launch_failure(std::string(kCodexNotFound)));
  // Without a hook the default route is passed on.
  CodexRoute route;
  if (reactor->codex_route_hook) {
    auto routing = reactor->codex_route_hook();
    route = co_await std::move(routing);
  }
  CodexStartOptions options;
  options.launch = CodexLaunchRequest{.program = *reactor->codex_program,
                                      .working_directory = context.cwd,
                                      .args = std::move(settings.launch_args),
                                      .mcp_endpoint = std::move(endpoint),
                                      .codex_route = std::move(route),
                                      .environment = reactor->claude_environment};
  options.model = non_empty(context.model);
  // Of the stored cursor only the thread id is used; resume_at matters to Claude alone.
  if (resume) options.resume_thread_id = resume->provider_session_id;
  if (!context.instance_id.empty())
    options.provider_instance_id = contracts::ProviderInstanceId::trusted(context.instance_id);
  options.interaction_mode = context.interaction_mode;
  options.runtime_mode = context.runtime_mode;
  auto starting = start_codex_session(thread_id, std::move(options), reactor->port, parts_of(*reactor).codex);
  auto started = co_await std::move(starting);
  if (!started) co_return std::unexpected(launch_failure(codex_session_error_display(started.error())));
  co_return LiveProviderSession{std::move(*started)};
}

// Opens the turn in the mapping, dispatches the commands for it, then writes the prompt. By the
// time the agent can react to the message, the turn it belongs to is open. A returned text means
// the delivery failed, and deliver_turn then closes the turn.
asio::awaitable<std::optional<std::string>> deliver_claude_turn(std::shared_ptr<ProviderReactor> reactor,
                                                                ClaudeSession& session, std::string text,
                                                                std::vector<Json> image_blocks,
                                                                mapping::ThreadTotals before) {
  auto opening = session.mapper->open_user_turn(std::move(before));
  std::vector<contracts::InternalCommand> commands = co_await std::move(opening);
  {
    // What the pump has collected goes first, so the log keeps the session's own order.
    std::shared_ptr<SessionPort> port = runtime_session_port(reactor->port);
    // The flush lock is kept over both the collected items and the turn's own commands, so another
    // flush of this outbox cannot slip in between them.
    auto locking = lock_outbox_flush(session.outbox);
    OutboxFlushGuard guard = co_await std::move(locking);
    auto flushing = dispatch_outbox_items(take_outbox_items(guard.outbox()), port, session.thread_id);
    co_await std::move(flushing);
    for (auto& command : commands) {
      auto dispatching = port->dispatch(std::move(command));
      std::optional<std::string> refused = co_await std::move(dispatching);
      // The prompt has not been written at this point, so a refused command means the agent never
      // sees the message.
      if (refused) co_return claude_session_error_display(SessionDispatchError{std::move(*refused)});
    }
  }
  auto locking = session.process->mutex.lock();
  auto held = co_await std::move(locking);
  // The process slot can be empty by the time the lock is obtained, so it is checked under the
  // lock and reported as a failure, not dereferenced.
  if (!session.process->value) co_return std::string("stdin closed");
  auto writing = session.process->value->write_user_message(claude_user_content(text, std::move(image_blocks)));
  auto written = co_await std::move(writing);
  if (!written) co_return std::move(written.error());
  co_return std::nullopt;
}

// Opens the turn in the mapper, dispatches its commands and sends the turn/start request. The
// mapper lock is released before each of the slow steps, so the values they need are copied out
// first, and the mapper's state has to be looked at again after the request.
asio::awaitable<std::optional<std::string>> deliver_codex_turn(std::shared_ptr<ProviderReactor> reactor,
                                                               CodexSession& session, TurnContext context,
                                                               std::string text, std::vector<std::string> image_urls) {
  std::vector<contracts::InternalCommand> commands;
  std::optional<std::string> app_thread;
  std::optional<contracts::TurnId> opened;
  contracts::RuntimeMode mode = contracts::kDefaultRuntimeMode;
  {
    auto locking = session.mapper->mutex.lock();
    auto held = co_await std::move(locking);
    session.mapper->value.totals_with_turn = context.thread_totals;
    commands = reset_and_open_turn(session.mapper->value);
    // Remembered so that the turn opened here can still be recognised after the request, when the
    // pump may have closed it or another may be open.
    if (session.mapper->value.open_turn) opened = session.mapper->value.open_turn->turn_id;
    app_thread = session.mapper->value.codex_thread_id;
    mode = session.mapper->value.runtime_mode;
  }
  for (auto& command : commands) {
    auto dispatching = server::async_dispatch_internal_via_port(reactor->port, std::move(command));
    std::optional<std::string> refused = co_await std::move(dispatching);
    if (refused) co_return codex_session_error_display(SessionDispatchError{std::move(*refused)});
  }
  // Without the app-server's thread id there is nothing to address the request to. The turn has
  // been opened by now, so the error sends it through abandon_turn.
  if (!app_thread) co_return codex_session_error_display(SessionDispatchError{"codex thread has not started"});

  const CodexCollaboration collaboration{.wanted = context.interaction_mode,
                                         .app_thread = session.interaction_mode,
                                         .app_thread_model = session.app_thread_model};
  Json params = codex_turn_start_params(*app_thread, text, image_urls, mode, session.model, context.effort, collaboration,
                                        context.service_tier);
  // Read before the parameters are moved into the request; afterwards they can no longer be
  // inspected.
  const bool mode_sent = params.contains("collaborationMode");
  codex::CodexResult<Json> result;
  {
    // The client stays locked until the answer to the request is in, so another user of this lock
    // cannot send in between.
    auto locking = session.client->mutex.lock();
    auto held = co_await std::move(locking);
    auto requesting = codex::send_codex_request(session.client->value, "turn/start", std::move(params));
    result = co_await std::move(requesting);
  }
  if (!result) {
    std::string failure = codex::codex_error_display(result.error());
    if (opened) {
      auto locking = session.mapper->mutex.lock();
      auto held = co_await std::move(locking);
      const auto& open = session.mapper->value.open_turn;
      // The app-server already reported the turn's end: the turn ran, so its settled result stands rather than
      // being undone as a turn that never started.
      if (!open || open->turn_id != *opened) {
        log::warn(kTurnStartTarget, "the app-server refused a turn start after the turn had ended; its end stands",
                  {{"thread_id", session.thread_id}, {"turn_id", opened->str()}, {"error", failure}});
        // Reports success, which keeps deliver_turn from abandoning a turn that already has its
        // end.
        co_return std::nullopt;
      }
    }
    co_return failure;
  }
  // Noted only for an accepted request that carried a mode. Leaving plan mode shows why: the first
  // default turn sends "default" and records it here, so the next default turn has no mode to
  // send. After a refusal the old value stays and the switch is sent again.
  if (mode_sent) session.interaction_mode = context.interaction_mode;
  // An answer that is not an object, or has no usable turn id, is no error: the turn goes on
  // without the id being noted.
  const Json* turn = result->is_object() ? support::find_member(*result, "turn") : nullptr;
  std::optional<std::string> turn_id = turn ? get_trimmed_str(*turn, "id") : std::nullopt;
  if (turn_id && opened) {
    auto locking = session.mapper->mutex.lock();
    auto held = co_await std::move(locking);
    // The mapper was unlocked during the request, so its open turn may have changed. Passing the
    // id opened here ties the answer to that turn and not to whichever is current.
    mapping::note_answered_codex_turn(session.mapper->value, std::move(*turn_id), *opened);
  }
  co_return std::nullopt;
}

// A failed delivery: the turn it opened will never run, so it is closed, the thread keeps why and is settled
// with the failure as its last error.
asio::awaitable<void> abandon_turn(std::shared_ptr<ProviderReactor> reactor, LiveProviderSession& entry,
                                   std::string thread_id, std::string message_id, std::string failure) {
  const bool claude_session = std::holds_alternative<ClaudeSession>(entry.session);
  if (auto* claude = std::get_if<ClaudeSession>(&entry.session)) {
    auto dropping = claude->mapper->drop_open_turn();
    co_await std::move(dropping);
  } else {
    auto& codex_session = std::get<CodexSession>(entry.session);
    auto locking = codex_session.mapper->mutex.lock();
    auto held = co_await std::move(locking);
    // Both ids go together, so the mapper keeps no app-server turn id for a turn that has been
    // closed. The lock ends with this block, before anything is dispatched.
    codex_session.mapper->value.open_turn.reset();
    codex_session.mapper->value.codex_turn_id.reset();
  }
  // Takes a copy of the failure text, because the settling command afterwards consumes the
  // original.
  auto recording = record_failed_start(
      reactor->port, thread_id,
      FailedStart{.failure = failure,
                  .agent = std::string(agent_name(claude_session ? SessionKind::Claude : SessionKind::Codex)),
                  .message_id = std::move(message_id)});
  co_await std::move(recording);
  auto settling = dispatch_provider_command(reactor->port, thread_id, std::move(failure));
  std::optional<std::string> refused = co_await std::move(settling);
  // A refused settle is logged and nothing more: deliver_turn still returns the original delivery
  // failure.
  if (refused)
    log::warn(kTurnStartTarget, "could not settle a turn whose delivery failed", {{"thread_id", thread_id}, {"error", *refused}});
}

// Takes `entry` out of the table when it is still the thread's.
asio::awaitable<void> drop_session(std::shared_ptr<SessionTable> sessions, std::string thread_id,
                                   std::shared_ptr<LiveProviderSession> entry) {
  auto removing = sessions->co_with([&thread_id, &entry](SessionMap& map) {
    // Compares the entry as well as the thread id: if another session has been stored for the
    // thread in the meantime, it stays.
    if (auto it = map.find(thread_id); it != map.end() && it->second == entry) map.erase(it);
  });
  co_await std::move(removing);
}

asio::awaitable<void> put_session(std::shared_ptr<ProviderReactor> reactor, std::string thread_id,
                                  std::shared_ptr<LiveProviderSession> entry) {
  auto adding = reactor->sessions->co_with([&reactor, &thread_id, &entry](SessionMap& map) {
    // The counter is shared by all sessions of the reactor, so a larger number means a more recent
    // use. It is raised inside the table's critical section, together with the insertion.
    entry->last_used = ++reactor->session_uses;
    map[thread_id] = entry;
  });
  co_await std::move(adding);
}

// The thread's session, kept when it can take the turn as it is, else restarted; a launch failure's text.
asio::awaitable<std::expected<std::shared_ptr<LiveProviderSession>, std::string>> session_for_turn(
    std::shared_ptr<ProviderReactor> reactor, std::string thread_id, TurnContext context, std::string message_id) {
  auto finding = find_live_session(reactor->sessions, thread_id);
  std::shared_ptr<LiveProviderSession> entry = co_await std::move(finding);
  if (entry) {
    // An agent process that has exited takes no more turns: a new one resumes the conversation, instead of
    // every later message failing on the dead one's input.
    auto checking = session_process_exited(split_session_handles(*entry));
    const bool ended = co_await std::move(checking);
    // Stays false for an ended process, which therefore goes straight to the restart without being
    // asked whether it suits the turn.
    bool keep = false;
    if (!ended) {
      auto deciding = keep_session(*entry, context);
      keep = co_await std::move(deciding);
    }
    if (keep) {
      auto aligning = align_permission_mode(*entry, context);
      // Only a Claude session can return a refusal, since align_permission_mode leaves at once for
      // Codex. The std::get below depends on that.
      if (std::optional<std::string> refused = co_await std::move(aligning)) {
        // A CLI launched without the leave to bypass permissions refuses that mode: a new launch gets it, unless
        // a turn is still running, which goes on as it is.
        auto asking = std::get<ClaudeSession>(entry->session).mapper->has_open_turn();
        keep = co_await std::move(asking);
        log::warn(kTurnStartTarget, "the agent refused the thread's permission mode",
                  {{"thread", thread_id}, {"error", *refused}, {"restart", keep ? "no" : "yes"}});
      }
    }
    // A kept session has its use noted, so that it does not look idle when the session limit is
    // applied.
    if (keep) {
      auto touching = touch_live_session(reactor, thread_id);
      co_await std::move(touching);
      co_return entry;
    }
    if (ended)
      log::info(kTurnStartTarget, "the agent's process has ended; starting a new one", {{"thread", thread_id}});
    else
      log::info(kTurnStartTarget, "restarting the provider session to apply the thread's selection",
                {{"thread", thread_id}, {"model", context.model}, {"effort", context.effort.value_or("")}});
    auto dropping = drop_session(reactor->sessions, thread_id, entry);
    co_await std::move(dropping);
    // The entry was taken out of the table first, because its contents are moved away here: a
    // lookup must not find the emptied session.
    auto ending = end_provider_session(std::move(*entry), reactor->port, thread_id);
    co_await std::move(ending);
  }

  // The launch runs without the table: other threads' turns start meanwhile.
  const std::string instance = instance_text(context);
  // Read after the old session has ended, so the launch starts from the cursor stored at that
  // point.
  auto loading = server::async_read_provider_cursor(reactor->port, thread_id);
  std::optional<server::ProviderCursor> resume = co_await std::move(loading);
  auto issuing = server::async_issue_agent_mcp_credential(reactor->port, thread_id, instance);
  std::optional<server::McpGrant> endpoint = co_await std::move(issuing);
  InstanceLaunchFile file = read_instance_launch_file(reactor->settings_path, instance);
  // The driver in the instance's launch file outranks the instance id, so the file has to be read
  // before the agent can be chosen.
  const SessionKind kind = session_kind_for(context.instance_id, file.driver);
  // A thread that last ran on Codex and now selects Claude has a cursor Claude cannot continue. It
  // is dropped, and the launch begins a new conversation.
  if (resume && !resume_point_counts(*resume, kind)) resume.reset();
  Launched launched;
  if (kind == SessionKind::Claude) {
    auto launching = launch_claude_session(reactor, thread_id, context, std::move(resume), std::move(endpoint),
                                           std::move(file.settings));
    launched = co_await std::move(launching);
  } else {
    auto launching = launch_codex_session(reactor, thread_id, context, std::move(resume), std::move(endpoint),
                                          std::move(file.settings));
    launched = co_await std::move(launching);
  }
  if (!launched) {
    // The thread shows why at once, instead of reading as starting until the stale-turn sweep calls it lost.
    auto settling = settle_failed_start(reactor->port, thread_id,
                                        FailedStart{.failure = launched.error().text,
                                                    .agent = std::string(agent_name(kind)),
                                                    .message_id = std::move(message_id),
                                                    .permission_refused = launched.error().permission_refused});
    if (std::optional<std::string> refused = co_await std::move(settling))
      log::warn(kTurnStartTarget, "could not record a failed agent start", {{"thread_id", thread_id}, {"error", *refused}});
    // The text was copied into the recorded failure above, so it can be moved out to the caller
    // now.
    co_return std::unexpected(std::move(launched.error().text));
  }
  entry = std::make_shared<LiveProviderSession>(std::move(*launched));
  // Stored before the limit is enforced, so the new session is counted and carries the newest use
  // number.
  auto putting = put_session(reactor, thread_id, entry);
  co_await std::move(putting);
  // One more process runs now: the least recently used idle ones beyond the limit stop.
  auto limiting = enforce_live_session_limit(reactor, thread_id);
  co_await std::move(limiting);
  co_return entry;
}

// Waits until the baseline checkpoint of the request at `sequence` is done, at most kBaselineWaitLimit.
asio::awaitable<void> wait_for_baseline(std::shared_ptr<ProviderReactor> reactor, std::string thread_id,
                                        std::uint64_t sequence) {
  const std::shared_ptr<server::checkpoint::TurnBaselines> baselines = reactor->port.turn_baselines;
  // Nothing to wait for when the port keeps no baselines or this one is already done.
  if (!baselines || baselines->done(sequence)) co_return;
  const ReactorParts& parts = parts_of(*reactor);
  const support::process::TimerSource& timers = parts.timers ? *parts.timers : support::process::default_timers();
  auto waiting = baselines->wait(sequence, server::checkpoint::kBaselineWaitLimit, timers);
  // A timeout does not fail the turn: it is logged and the message is still delivered.
  if (!co_await std::move(waiting))
    log::warn(kTurnStartTarget, "the turn goes on without its baseline checkpoint, which took too long",
              {{"thread", thread_id},
               {"waited_secs", std::chrono::duration_cast<std::chrono::seconds>(server::checkpoint::kBaselineWaitLimit).count()}});
}

// Loads the images in the form the session's agent takes, delivers the message, and cleans up
// after a failure. It relies on start_turn having checked that the context has a message text,
// which is dereferenced here without another check.
asio::awaitable<std::optional<std::string>> deliver_turn(std::shared_ptr<ProviderReactor> reactor,
                                                         std::shared_ptr<LiveProviderSession> entry,
                                                         std::string thread_id, std::string message_id,
                                                         TurnContext context) {
  std::optional<std::string> failure;
  const std::optional<std::filesystem::path>& attachments = reactor->port.attachments_dir;
  if (auto* claude = std::get_if<ClaudeSession>(&entry->session)) {
    std::vector<Json> blocks;
    // Without an attachments directory the text goes out alone. An image that does not load is
    // left out, and the others keep their order.
    if (attachments)
      for (const std::string& id : context.attachment_ids)
        if (auto block = load_attachment_image_block(*attachments, id)) blocks.push_back(std::move(*block));
    auto delivering = deliver_claude_turn(reactor, *claude, *context.message_text, std::move(blocks), context.thread_totals);
    failure = co_await std::move(delivering);
  } else {
    std::vector<std::string> urls =
        load_attachment_images(attachments, context.attachment_ids).value_or(std::vector<std::string>{});
    auto delivering =
        deliver_codex_turn(reactor, std::get<CodexSession>(entry->session), context, *context.message_text, std::move(urls));
    failure = co_await std::move(delivering);
  }
  if (failure) {
    // The failure is copied, since it is both recorded on the thread and returned to the caller.
    auto abandoning = abandon_turn(reactor, *entry, thread_id, std::move(message_id), *failure);
    co_await std::move(abandoning);
  }
  co_return failure;
}

}  // namespace

// A configured driver decides when there is one, otherwise the instance id does. Anything other
// than the Codex id means Claude, including the empty id and unknown names; an instance with an id
// of its own runs Codex only if its file names that driver.
SessionKind session_kind_for(std::string_view instance_id, const std::optional<std::string>& configured_driver) {
  const std::string_view driver = configured_driver ? std::string_view(*configured_driver) : instance_id;
  return driver == kCodexInstanceId ? SessionKind::Codex : SessionKind::Claude;
}

std::string instance_text(const TurnContext& context) {
  return context.instance_id.empty() ? std::string(kClaudeProviderName) : context.instance_id;
}

// A cursor counts only for the agent that wrote it, judged by its provider name. session_for_turn
// drops one that does not match.
bool resume_point_counts(const server::ProviderCursor& cursor, SessionKind kind) {
  return cursor.provider_name == (kind == SessionKind::Codex ? kCodexInstanceId : kClaudeProviderName);
}

// Builds the request from its arguments alone, without touching the session, so each combination
// of modes can be checked by itself. Optional values that are unset are left out of the request
// and not sent as null, apart from the reasoning effort inside the mode settings.
Json codex_turn_start_params(std::string_view codex_thread_id, std::string_view text,
                             const std::vector<std::string>& image_urls, contracts::RuntimeMode runtime_mode,
                             const std::optional<std::string>& session_model, const std::optional<std::string>& effort,
                             const CodexCollaboration& collaboration, const std::optional<std::string>& service_tier) {
  // The starting values are those of full access; the switch changes them for the stricter modes.
  // ApprovalRequired, for example, ends as "untrusted", "user" and "readOnly".
  std::string_view approval = "never", reviewer = "user", sandbox = "dangerFullAccess";
  switch (runtime_mode) {
    case contracts::RuntimeMode::ApprovalRequired:
      approval = "untrusted", sandbox = "readOnly";
      break;
    case contracts::RuntimeMode::AutoAcceptEdits:
      approval = "on-request", sandbox = "workspaceWrite";
      break;
    case contracts::RuntimeMode::Auto:
      // The one mode that changes the reviewer. Its approval policy and sandbox are the same as
      // for AutoAcceptEdits.
      approval = "on-request", reviewer = "auto_review", sandbox = "workspaceWrite";
      break;
    case contracts::RuntimeMode::FullAccess:
      break;
  }
  Json input = Json::array();
  // The text part comes first and is present even when there are images, which follow in the order
  // given.
  input.push_back(Json::object({{"text", std::string(text)}, {"type", "text"}}));
  for (const std::string& url : image_urls) input.push_back(Json::object({{"type", "image"}, {"url", url}}));

  Json params = Json::object();
  params["threadId"] = std::string(codex_thread_id);
  params["input"] = std::move(input);
  params["approvalPolicy"] = std::string(approval);
  params["approvalsReviewer"] = std::string(reviewer);
  params["sandboxPolicy"] = Json::object({{"type", std::string(sandbox)}});
  if (session_model) params["model"] = *session_model;
  if (effort) params["effort"] = *effort;
  // For this turn only: the thread-wide `serviceTier` would stay with the app-server thread, so a later turn on
  // Standard, which sends no tier, would still run at the earlier speed.
  if (service_tier) params["serviceTierForTurn"] = *service_tier;
  // The app-server keeps a thread's collaboration mode for the turns that follow, across a resume too: plan mode
  // is asked for on each plan turn, and left by asking for the default mode. The mode's settings need a model
  // (the app-server refuses a null one), so without any the mode is not sent.
  const bool plan = collaboration.wanted == contracts::ProviderInteractionMode::Plan;
  // The session's own model wins; the one known for the app-server thread is the fallback for the
  // mode settings and does not become the turn's top-level model.
  const std::optional<std::string>& model = session_model ? session_model : collaboration.app_thread_model;
  // Wanting plan sends "plan", even if the thread is in it already. Wanting default after plan
  // sends "default". Wanting default when the thread is not in plan sends nothing.
  if ((plan || collaboration.app_thread == contracts::ProviderInteractionMode::Plan) && model) {
    Json settings = Json::object();
    settings["developer_instructions"] = nullptr;
    settings["model"] = *model;
    // Within the settings a missing effort is written as an explicit null, while the top-level
    // "effort" is simply absent.
    settings["reasoning_effort"] = effort ? Json(*effort) : Json(nullptr);
    params["collaborationMode"] = Json::object({{"mode", plan ? "plan" : "default"}, {"settings", std::move(settings)}});
  }
  return params;
}

// Puts the text first and the image blocks after it in their given order. The blocks are moved out
// of the vector, which is taken by value for that reason.
Json claude_user_content(std::string_view text, std::vector<Json> image_blocks) {
  Json content = Json::array();
  content.push_back(Json::object({{"text", std::string(text)}, {"type", "text"}}));
  for (Json& block : image_blocks) content.push_back(std::move(block));
  return content;
}

// An empty result means that the agent has taken the message, not that the turn has finished; its
// output arrives through the session's pump. The strings are taken by value because the coroutine
// uses them across its suspensions.
asio::awaitable<std::optional<std::string>> start_turn(std::shared_ptr<ProviderReactor> reactor,
                                                       std::string thread_id, std::string message_id,
                                                       std::optional<std::string> title_seed,
                                                       std::optional<std::uint64_t> request_sequence) {
  auto fetching = fetch_turn_context(reactor, thread_id, message_id);
  std::optional<TurnContext> context = co_await std::move(fetching);
  // Both checks come before any session is looked up or launched, so a bad thread or message id
  // does not start an agent process.
  if (!context) co_return std::string("thread not found");
  if (!context->message_text) co_return std::string("message not found");
  // Copied now because the context itself is moved into the delivery, while the title task needs
  // it afterwards.
  TurnContext title_context = *context;
  auto preparing = session_for_turn(reactor, thread_id, *context, message_id);
  std::expected<std::shared_ptr<LiveProviderSession>, std::string> entry = co_await std::move(preparing);
  // The launch failure has already been settled on the thread by session_for_turn, so it is just
  // passed on.
  if (!entry) co_return std::move(entry.error());
  // The baseline was captured while the session started; the agent gets the prompt only once it is done.
  if (request_sequence) {
    auto waiting = wait_for_baseline(reactor, thread_id, *request_sequence);
    co_await std::move(waiting);
  }
  auto delivering = deliver_turn(reactor, std::move(*entry), thread_id, std::move(message_id), std::move(*context));
  std::optional<std::string> failure = co_await std::move(delivering);
  // A title is started for a delivered message only; a failed turn leaves the thread's title
  // alone.
  if (!failure) {
    auto naming = start_first_title_task(reactor, thread_id, std::move(title_context), std::move(title_seed));
    co_await std::move(naming);
  }
  co_return failure;
}

}  // namespace kavri::provider
