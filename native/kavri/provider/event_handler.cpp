// The reactor's reaction to one stored event: turn starts, interrupts, stops and restarts, deletions, the
// user's answers, runtime modes and the MCP and sub-agent controls reach the thread's agent session; every
// other event passes at once.
#include <boost/asio/awaitable.hpp>
#include <utility>

#include "kavri/contracts/orchestration/json_value_access.hpp"
#include "kavri/provider/answers.hpp"
#include "kavri/provider/reactor.hpp"
#include "kavri/provider/session_control.hpp"
#include "kavri/provider/session_stop.hpp"
#include "kavri/provider/thread_titles.hpp"
#include "kavri/provider/turn_start.hpp"

namespace kavri::provider {

// Tries the event's body against one payload type after another and hands the match to its
// handler, whose result is passed back unchanged except for metadata updates. A body holds one
// type at a time, so the order of the branches does not matter and `reactor` is moved from at most
// once. `event` is taken by value: the coroutine keeps it alive while suspended, and with it the
// payload pointers used below.
boost::asio::awaitable<std::optional<std::string>> handle_provider_event(std::shared_ptr<ProviderReactor> reactor,
                                                                         server::StoredEvent event) {
  // An empty event is passed over; the body must not be read before this check.
  if (!event) co_return std::nullopt;
  if (const auto* started = std::get_if<contracts::ThreadTurnStartRequested>(&event->body)) {
    // The event's sequence goes along with the turn, which no other branch does.
    auto starting = start_turn(std::move(reactor), started->thread_id.str(), started->message_id.str(),
                               started->title_seed, event->sequence);
    co_return co_await std::move(starting);
  }
  if (const auto* interrupt = std::get_if<contracts::ThreadTurnInterruptRequested>(&event->body)) {
    // The turn id is optional; without one the interrupt still goes out, with an empty `turn`.
    std::optional<std::string> turn;
    if (interrupt->turn_id) turn = interrupt->turn_id->str();
    auto interrupting = interrupt_turn(std::move(reactor), interrupt->thread_id.str(), std::move(turn));
    co_return co_await std::move(interrupting);
  }
  if (const auto* stop = std::get_if<contracts::ThreadSessionStopRequestedPayload>(&event->body)) {
    auto stopping = stop_session(std::move(reactor), stop->thread_id.str());
    co_return co_await std::move(stopping);
  }
  // A restart is a stop: the next turn start launches a fresh session.
  if (const auto* restart = std::get_if<contracts::ThreadSessionRestartRequestedPayload>(&event->body)) {
    // Shares stop_session with the stop request above, so a change to stopping affects restarts
    // too.
    auto stopping = stop_session(std::move(reactor), restart->thread_id.str());
    co_return co_await std::move(stopping);
  }
  if (const auto* deleted = std::get_if<contracts::ThreadDeleted>(&event->body)) {
    auto forgetting = forget_deleted_thread(std::move(reactor), deleted->thread_id.str());
    co_return co_await std::move(forgetting);
  }
  if (const auto* approval = std::get_if<contracts::ThreadApprovalResponseRequested>(&event->body)) {
    auto answering =
        answer_approval(std::move(reactor), approval->thread_id.str(), approval->request_id.str(), approval->decision);
    co_return co_await std::move(answering);
  }
  if (const auto* input = std::get_if<contracts::ThreadUserInputResponseRequested>(&event->body)) {
    // The answers are turned into JSON here, before the call.
    auto answering = answer_user_input(std::move(reactor), input->thread_id.str(), input->request_id.str(),
                                       contracts::json_of(input->answers));
    co_return co_await std::move(answering);
  }
  if (const auto* mode = std::get_if<contracts::ThreadRuntimeModeSet>(&event->body)) {
    auto applying = apply_runtime_mode(std::move(reactor), mode->thread_id.str(), mode->runtime_mode);
    co_return co_await std::move(applying);
  }
  if (const auto* mcp = std::get_if<contracts::ThreadMcpControlRequested>(&event->body)) {
    auto controlling = control_mcp_server(std::move(reactor), mcp->thread_id.str(), mcp->server_name, mcp->action);
    co_return co_await std::move(controlling);
  }
  if (const auto* agent = std::get_if<contracts::ThreadAgentControlRequested>(&event->body)) {
    auto controlling = control_agent_task(std::move(reactor), agent->thread_id.str(), agent->task_id.str(),
                                          agent->action, agent->tool_use_id);
    co_return co_await std::move(controlling);
  }
  // The one branch that does not return the handler's result: it waits for the call, then falls
  // through to the empty result. The whole payload is passed, and this branch does not look at
  // which metadata changed.
  if (const auto* meta = std::get_if<contracts::ThreadMetaUpdated>(&event->body)) {
    auto regenerating = start_title_regeneration_task(std::move(reactor), *meta);
    co_await std::move(regenerating);
  }
  // Reached after a metadata update and for every body type not named above.
  co_return std::nullopt;
}

}  // namespace kavri::provider
