// Shared set-up of the Claude session tests: builders of the internal commands the outbox sees, and a session
// port that records what reaches it (and can refuse chosen commands).
#pragma once

#include <boost/asio/awaitable.hpp>
#include <set>
#include <string>
#include <vector>

#include "kavri/contracts/commands/commands.hpp"
#include "kavri/provider/session_port.hpp"

namespace kavri::provider::testing {

// Builds an activity whose summary repeats its kind. The time is fixed, so two commands built from
// the same arguments are equal.
inline contracts::InternalCommand activity(std::string id, std::string kind, std::string thread = "t1",
                                           std::string command_id = "c") {
  contracts::ThreadActivityAppendCommand c;
  // An empty command id falls back to "c", the same as leaving the argument out.
  c.command_id = contracts::CommandId::trusted(command_id.empty() ? "c" : command_id);
  c.thread_id = contracts::ThreadId::trusted(thread);
  c.activity.id = contracts::EventId::trusted(std::move(id));
  c.activity.kind = std::move(kind);
  c.activity.summary = c.activity.kind;
  c.activity.created_at = "2026-01-01T00:00:00.000Z";
  c.created_at = c.activity.created_at;
  return c;
}

// The optional arguments come in a different order than in activity: turn, command id, then
// thread. Passing std::nullopt as the turn leaves turn_id unset.
inline contracts::InternalCommand delta(std::string message, std::string text, std::optional<std::string> turn = "turn-1",
                                        std::string command_id = "d", std::string thread = "t1") {
  contracts::ThreadMessageAssistantDeltaCommand c;
  c.command_id = contracts::CommandId::trusted(std::move(command_id));
  c.thread_id = contracts::ThreadId::trusted(std::move(thread));
  c.message_id = contracts::MessageId::trusted(std::move(message));
  c.delta = std::move(text);
  if (turn) c.turn_id = contracts::TurnId::trusted(*turn);
  c.created_at = "2026-01-01T00:00:00.000Z";
  return c;
}

// A running session without an active turn. The thread id is set both on the command and inside
// the session, and the two must agree.
inline contracts::InternalCommand session_set(std::string thread = "t1") {
  contracts::ThreadSessionSetCommand c;
  c.command_id = contracts::CommandId::trusted("s");
  c.thread_id = contracts::ThreadId::trusted(thread);
  c.session.thread_id = c.thread_id;
  c.session.status = contracts::OrchestrationSessionStatus::Running;
  c.session.provider_name = "claudeAgent";
  c.session.updated_at = "2026-01-01T00:00:00.000Z";
  c.created_at = c.session.updated_at;
  return c;
}

// A readable name of a command: "activity:<id>:<kind>", "delta:<message>:<text>", or the command type.
inline std::string describe(const contracts::InternalCommand& command) {
  // For example, activity("done", "turn.completed") gives "activity:done:turn.completed", and
  // delta("m", "x") gives "delta:m:x". Other commands lose their details: only the type remains.
  if (const auto* a = std::get_if<contracts::ThreadActivityAppendCommand>(&command))
    return "activity:" + a->activity.id.str() + ":" + a->activity.kind;
  if (const auto* d = std::get_if<contracts::ThreadMessageAssistantDeltaCommand>(&command))
    return "delta:" + d->message_id.str() + ":" + d->delta;
  return std::string(contracts::command_type(command));
}

// Records calls as text, so a test can compare the whole order of dispatches and cursor saves with
// one list.
class RecordingPort final : public SessionPort {
 public:
  std::vector<std::string> calls;       // "dispatch <describe>" and "cursor <session id>" in order
  std::set<std::string> refused;        // described commands to refuse
  boost::asio::awaitable<std::optional<std::string>> dispatch(contracts::InternalCommand command) override {
    std::string name = describe(command);
    // Recorded before the check for refusal, so a refused command appears in `calls` as well.
    calls.push_back("dispatch " + name);
    // Names in `refused` have no "dispatch " in front: "delta:m:x" refuses that delta each time it
    // comes. The returned text is the error; an empty optional means accepted.
    if (refused.contains(name)) co_return std::optional<std::string>("refused " + name);
    co_return std::nullopt;
  }
  // The thread id is ignored and only the session id is recorded, so tests cannot see which thread
  // a cursor was saved for.
  boost::asio::awaitable<void> save_provider_cursor(std::string, ProviderSessionRecord record) override {
    calls.push_back("cursor " + record.provider_session_id);
    co_return;
  }
};

}  // namespace kavri::provider::testing
