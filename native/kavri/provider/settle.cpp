/*
 * Rewrites a thread's session record through internal commands so that it stops showing a running
 * turn, and adds rows that say why a turn ended. The public settling functions differ in status,
 * command id prefix and reason, and all meet in `settle`, which reads the thread, replaces its
 * session record and then closes the answers left streaming. Where a row is written too, it goes
 * before the settling. A refused row is only logged, while a refused settling command comes back
 * as failure text.
 */
#include "kavri/provider/settle.hpp"

#include <vector>

#include "kavri/core/read_model/read_model.hpp"
#include "kavri/core/time/time.hpp"
#include "kavri/provider/mapping/activity_builders.hpp"
#include "kavri/server/runtime/runtime_async.hpp"
#include "kavri/support/log.hpp"
#include "kavri/support/uuid.hpp"

namespace kavri::provider {
namespace asio = boost::asio;
using contracts::OrchestrationSessionStatus;

namespace {

constexpr std::string_view kSettleTarget = "kavri_provider::reactor";

// A row of the provider side's own about `thread`, outside any turn until the caller names one.
contracts::ThreadActivityAppendCommand thread_row(const std::string& thread, contracts::OrchestrationThreadActivityTone tone,
                                                  std::string_view kind, std::string summary, support::Json payload) {
  // The mapper exists for this one call, so building a row touches no mapper that belongs to a
  // live session. The Claude one is used whatever agent the thread runs.
  mapping::ProviderMapper scratch = mapping::new_claude_mapper(contracts::ThreadId::trusted(thread), std::nullopt,
                                                              contracts::kDefaultRuntimeMode, std::nullopt);
  return mapping::append_activity(scratch, mapping::new_event_id(), tone, kind, std::move(summary), std::move(payload));
}

// Gives its caller no result: a refusal is logged and swallowed, so a row that cannot be written
// never keeps the turn from being settled.
asio::awaitable<void> append_row(server::ServerRuntime port, std::string thread, contracts::ThreadActivityAppendCommand row) {
  auto dispatching = server::async_dispatch_internal_via_port(std::move(port), contracts::InternalCommand(std::move(row)));
  std::optional<std::string> refused = co_await std::move(dispatching);
  if (refused)
    support::log::warn(kSettleTarget, "could not note in the thread why its turn ended", {{"thread_id", thread}, {"error", *refused}});
}

// What a closing command needs to name its message, copied out so that the read model is not held
// while commands are dispatched.
struct StreamingMessage {
  contracts::MessageId id;
  std::optional<contracts::TurnId> turn_id;
};

// Filled by a single query, so the session and the streaming messages come from the same state of
// the model. For a missing thread all fields stay empty, and `settle` still builds and dispatches
// its command from them.
struct SettleRead {
  std::optional<contracts::OrchestrationSession> session;
  std::optional<contracts::RuntimeMode> thread_runtime_mode;  // none when the thread is missing
  std::vector<StreamingMessage> streaming;
};

// The common path of every settling. It does not look at the present status, so a caller that
// wants to spare an idle thread has to check first, as `dispatch_provider_command_after` does.
asio::awaitable<std::optional<std::string>> settle(server::ServerRuntime port, std::string thread,
                                                   OrchestrationSessionStatus status, std::string prefix,
                                                   std::optional<std::string> reason) {
  auto reading = server::async_run_read_model_query(port, [thread](const contracts::OrchestrationReadModel& model) {
    SettleRead read;
    if (const contracts::OrchestrationThread* found = core::find_thread(model, thread)) {
      read.thread_runtime_mode = found->runtime_mode;
      read.session = found->session;
      // Both conditions count: a finished assistant message needs no closing, and a message of
      // another role is not an agent's answer.
      for (const contracts::OrchestrationMessage& message : found->messages)
        if (message.streaming && message.role == contracts::OrchestrationMessageRole::Assistant)
          read.streaming.push_back({message.id, message.turn_id});
    }
    return read;
  });
  SettleRead read = co_await std::move(reading);
  const auto thread_id = contracts::ThreadId::trusted(thread);
  contracts::ThreadSessionSetCommand command =
      build_settle_command(thread_id, read.session, read.thread_runtime_mode, status, std::move(reason));
  // The prefix tells which kind of settling wrote the record, as in "stranded-turn:t1:" followed
  // by a new UUID. Since the UUID is new each time, settling one thread twice gives two distinct
  // command ids.
  command.command_id = contracts::CommandId::trusted(prefix + thread + ":" + support::new_uuid_v4());
  auto dispatching = server::async_dispatch_internal_via_port(port, contracts::InternalCommand(std::move(command)));
  std::optional<std::string> failure = co_await std::move(dispatching);
  // If the session record was refused, the streaming messages are left as they are.
  if (failure) co_return failure;
  // No agent adds to a settled turn's answer any more: an answer it left mid-stream is closed with the text
  // it had, or the thread would show it still being written.
  for (StreamingMessage& message : read.streaming) {
    contracts::ThreadMessageAssistantCompleteCommand closing;
    closing.command_id = contracts::CommandId::trusted("closed-message:" + thread + ":" + support::new_uuid_v4());
    closing.thread_id = thread_id;
    closing.message_id = std::move(message.id);
    closing.turn_id = std::move(message.turn_id);
    closing.created_at = core::now_iso();
    auto completing =
        server::async_dispatch_internal_via_port(port, contracts::InternalCommand(std::move(closing)));
    failure = co_await std::move(completing);
    // The first refusal ends the loop. By then the session record is already rewritten and the
    // earlier messages are closed, so a failure text from here does not mean that nothing changed.
    if (failure) co_return failure;
  }
  co_return std::nullopt;
}

}  // namespace

// Builds the command without dispatching it and leaves `command_id` for the caller to set.
contracts::ThreadSessionSetCommand build_settle_command(const contracts::ThreadId& thread,
                                                        const std::optional<contracts::OrchestrationSession>& current,
                                                        std::optional<contracts::RuntimeMode> thread_runtime_mode,
                                                        OrchestrationSessionStatus status,
                                                        std::optional<std::string> last_error) {
  const std::string now = core::now_iso();
  contracts::OrchestrationSession session;
  session.thread_id = thread;
  session.status = status;
  // Only the provider's name, its instance id and the runtime mode are carried over. The record is
  // otherwise built anew, so an old error or active turn cannot slip through.
  if (current) {
    session.provider_name = current->provider_name;
    session.provider_instance_id = current->provider_instance_id;
    session.runtime_mode = current->runtime_mode;
  } else {
    session.runtime_mode = thread_runtime_mode.value_or(contracts::RuntimeMode::FullAccess);
  }
  session.active_turn_id = std::nullopt;
  session.last_error = std::move(last_error);
  // The record and the command carry the same instant, because the clock is read once.
  session.updated_at = now;
  contracts::ThreadSessionSetCommand command;
  command.thread_id = thread;
  command.session = std::move(session);
  command.created_at = now;
  return command;
}

asio::awaitable<std::optional<std::string>> dispatch_provider_command(server::ServerRuntime port, std::string thread,
                                                                      std::string reason) {
  auto settling = settle(std::move(port), std::move(thread), OrchestrationSessionStatus::Interrupted,
                         "stranded-turn:", std::optional<std::string>(std::move(reason)));
  co_return co_await std::move(settling);
}

// Keeps three outcomes apart: false when the thread was not busy and nothing was dispatched, true
// when it was settled, and the failure text when a dispatch was refused.
asio::awaitable<std::expected<bool, std::string>> dispatch_provider_command_after(server::ServerRuntime port,
                                                                                  std::string thread,
                                                                                  std::string reason) {
  // The lambda holds its own copy of `thread`, which is moved into the settling further down.
  // `settle` reads the model again, so the fields it carries over come from that later read and
  // not from this check.
  auto asking = server::async_run_read_model_query(port, [thread](const contracts::OrchestrationReadModel& model) {
    return server::query_thread_busy(model, thread);
  });
  const bool busy = co_await std::move(asking);
  if (!busy) co_return false;
  auto settling = dispatch_provider_command(std::move(port), std::move(thread), std::move(reason));
  std::optional<std::string> failure = co_await std::move(settling);
  if (failure) co_return std::unexpected(std::move(*failure));
  co_return true;
}

asio::awaitable<void> record_failed_start(server::ServerRuntime port, std::string thread, FailedStart start) {
  support::Json payload = support::Json::object();
  // The key is present only for a refused permission mode; any other failure has no class at all.
  if (start.permission_refused) payload["class"] = "permission_error";
  payload["detail"] = start.failure;
  payload["message"] = start.failure;
  payload["messageId"] = std::move(start.message_id);
  // The heading is put together from the agent's name, for example "Codex did not start".
  contracts::ThreadActivityAppendCommand row = thread_row(thread, contracts::OrchestrationThreadActivityTone::Error,
                                                          "runtime.error", start.agent + " did not start", std::move(payload));
  auto appending = append_row(std::move(port), std::move(thread), std::move(row));
  co_await std::move(appending);
}

asio::awaitable<std::optional<std::string>> settle_failed_start(server::ServerRuntime port, std::string thread,
                                                                 FailedStart start) {
  // Copied before `start` is moved into the recording, because the same text is needed afterwards
  // as the session's last error.
  std::string failure = start.failure;
  auto recording = record_failed_start(port, thread, std::move(start));
  co_await std::move(recording);
  // Reached even when the row was refused; the returned text is therefore about the settling
  // alone.
  auto settling = settle(std::move(port), std::move(thread), OrchestrationSessionStatus::Error, "failed-start:",
                         std::optional<std::string>(std::move(failure)));
  co_return co_await std::move(settling);
}

// The views point at string literals, so they stay valid for as long as the program runs.
std::string_view cut_off_reason(TurnCutOff cause) {
  return cause == TurnCutOff::ServerRestart ? "The turn was interrupted: the server restarted while it was running."
                                            : "The turn was interrupted: its provider session was no longer running.";
}

std::string_view cut_off_heading(TurnCutOff cause) {
  return cause == TurnCutOff::ServerRestart ? "Interrupted by a server restart" : "Interrupted by a lost agent session";
}

asio::awaitable<std::optional<std::string>> settle_cut_off_turn(server::ServerRuntime port, std::string thread,
                                                                 TurnCutOff cause) {
  // The turn has to be read before the settling, which clears the session's active turn.
  auto reading = server::async_run_read_model_query(port, [thread](const contracts::OrchestrationReadModel& model) {
    std::optional<contracts::TurnId> cut;
    if (const contracts::OrchestrationThread* found = core::find_thread(model, thread)) {
      // The session's active turn wins. Without one, a latest turn turn-2 is taken if it is still
      // running; if it has already ended, `cut` stays empty and the row belongs to no turn.
      if (found->session && found->session->active_turn_id) cut = found->session->active_turn_id;
      else if (found->latest_turn && found->latest_turn->state == contracts::OrchestrationLatestTurnState::Running)
        cut = found->latest_turn->turn_id;
    }
    return cut;
  });
  std::optional<contracts::TurnId> cut = co_await std::move(reading);
  const std::string_view reason = cut_off_reason(cause);
  contracts::ThreadActivityAppendCommand row =
      thread_row(thread, contracts::OrchestrationThreadActivityTone::Info, "turn.aborted", std::string(cut_off_heading(cause)),
                 support::Json::object({{"reason", std::string(reason)}}));
  // `thread_row` leaves the row outside any turn; this places it in the one that was cut off.
  row.activity.turn_id = std::move(cut);
  // The row first: a client that sees the turn interrupted already knows it was not the user.
  auto appending = append_row(port, thread, std::move(row));
  co_await std::move(appending);
  // The session's last error gets the same sentence as the row's reason, so the two agree.
  auto settling = dispatch_provider_command(std::move(port), std::move(thread), std::string(reason));
  co_return co_await std::move(settling);
}

// Passing no reason also clears a last error left in the record, since the record is built anew.
asio::awaitable<std::optional<std::string>> settle_finished_turn(server::ServerRuntime port, std::string thread) {
  auto settling = settle(std::move(port), std::move(thread), OrchestrationSessionStatus::Ready, "finished-turn:",
                         std::nullopt);
  co_return co_await std::move(settling);
}

}  // namespace kavri::provider
