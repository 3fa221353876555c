// Scripted stand-ins for the Claude side of a live session: a CLI that answers control requests (or stays
// silent until their time limit) and a mapping state whose open turn the test sets.
#pragma once

#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/this_coro.hpp>
#include <vector>

#include "kavri/provider/live_session.hpp"

namespace kavri::provider::testing {

// One script is shared by the scripted process and the scripted mapping. A test sets the switches
// before a call and reads the records after it. Only the two atomics may be written while another
// thread reads them; the plain fields need the writing coroutine to have finished first.
struct ClaudeScript {
  bool silent = false;  // control requests are never answered
  std::vector<std::string> requests;
  std::vector<support::Json> bodies;  // the control requests' bodies, in order
  // The time limit passed with each control request, at the same index as its entries in requests
  // and bodies.
  std::vector<codex::Duration> limits;
  int closed_inputs = 0;
  int ended = 0;
  std::atomic<bool> open_turn{true};
  // open_turn_id builds the id from this number, so raising it from 1 to 2 turns "turn-1" into
  // "turn-2" without a gap in which no turn is open.
  std::atomic<int> turn_number{1};  // the open turn is "turn-<n>"
  // The CLI ends the open turn when asked to stop, then opens the turn of a message that waited behind it.
  bool next_turn_on_interrupt = false;
  int opened_turns = 0;
  support::Json answer = support::Json::object();  // what every control request is answered with
  std::vector<support::Json> user_messages;
  // When set, write_user_message fails with this text, but the message is still added to
  // user_messages.
  std::optional<std::string> write_failure;
  // Permission answers as (CLI request id, answer object), and permission modes set, in order.
  std::vector<std::pair<std::string, support::Json>> answers;
  std::vector<claude::ClaudePermissionMode> modes;
  std::optional<std::string> answer_failure;  // what every permission answer and mode change fails with
  bool stop_requested = false;
};

// Each call is recorded before its outcome is decided, so tests can also see the attempts that
// fail or time out.
class ScriptedClaudeProcess final : public ClaudeSessionProcess {
 public:
  explicit ScriptedClaudeProcess(std::shared_ptr<ClaudeScript> script) : script_(std::move(script)) {}
  boost::asio::awaitable<std::expected<support::Json, std::string>> control_request(support::Json body,
                                                                                     codex::Duration limit) override {
    // A body without a "subtype" is recorded as an empty string, which keeps the three vectors the
    // same length.
    script_->requests.push_back(body.value("subtype", ""));
    script_->bodies.push_back(body);
    script_->limits.push_back(limit);
    // This comes before the silent check, so an interrupt can move on to the next turn even when
    // its own request then times out. open_turn is left as it is.
    if (script_->next_turn_on_interrupt && body.value("subtype", "") == "interrupt") ++script_->turn_number;
    if (!script_->silent) co_return script_->answer;
    // A silent CLI uses up the whole limit before failing, so callers see the delay as well as the
    // error.
    auto waiting = codex::sleep_for(limit);
    co_await std::move(waiting);
    // The limit is cut down to whole seconds for the text: 60 s reads "control request interrupt
    // timed out after 60s", and 1500 ms would read "1s".
    co_return std::unexpected("control request " + body.value("subtype", std::string()) + " timed out after " +
                              std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limit).count()) + "s");
  }
  boost::asio::awaitable<void> close_input() override {
    // A count rather than a flag, so a test can tell closing once from closing twice.
    ++script_->closed_inputs;
    co_return;
  }
  boost::asio::awaitable<void> end_process() override {
    ++script_->ended;
    co_return;
  }
  boost::asio::awaitable<std::expected<void, std::string>> write_user_message(support::Json content) override {
    script_->user_messages.push_back(std::move(content));
    if (script_->write_failure) co_return std::unexpected(*script_->write_failure);
    co_return std::expected<void, std::string>();
  }
  boost::asio::awaitable<std::expected<void, std::string>> answer_permission(
      std::string cli_request_id, claude::PermissionDecision decision) override {
    // Stored in its JSON form, so tests compare the answer object itself and not the decision it
    // was made from.
    script_->answers.emplace_back(std::move(cli_request_id), claude::permission_answer_json(decision));
    if (script_->answer_failure) co_return std::unexpected(*script_->answer_failure);
    co_return std::expected<void, std::string>();
  }
  boost::asio::awaitable<std::expected<void, std::string>> set_permission_mode(
      claude::ClaudePermissionMode mode) override {
    script_->modes.push_back(mode);
    // Shares answer_failure with answer_permission, so setting it makes both calls fail.
    if (script_->answer_failure) co_return std::unexpected(*script_->answer_failure);
    co_return std::expected<void, std::string>();
  }

 private:
  std::shared_ptr<ClaudeScript> script_;
};

// Turn state lives in the shared script, where the process can change it too; the mode, plan flag,
// exit flag and session id are this object's own public fields, which a test sets directly.
class ScriptedClaudeMapping final : public ClaudeSessionMapping {
 public:
  explicit ScriptedClaudeMapping(std::shared_ptr<ClaudeScript> script) : script_(std::move(script)) {}
  boost::asio::awaitable<std::optional<std::string>> open_turn_id() override {
    if (!script_->open_turn) co_return std::nullopt;
    co_return "turn-" + std::to_string(script_->turn_number.load());
  }
  boost::asio::awaitable<std::optional<std::string>> task_tool_use_id(std::string task_id) override {
    if (task_id == "task-1") co_return std::optional<std::string>("toolu_1");
    co_return std::nullopt;
  }
  // Marks the turn open without raising turn_number, so dropping and reopening a turn gives the
  // same "turn-1" again. No commands come back, and the totals are ignored.
  boost::asio::awaitable<std::vector<contracts::InternalCommand>> open_user_turn(mapping::ThreadTotals) override {
    ++script_->opened_turns;
    script_->open_turn = true;
    co_return std::vector<contracts::InternalCommand>{};
  }
  boost::asio::awaitable<void> drop_open_turn() override {
    script_->open_turn = false;
    co_return;
  }
  // Nothing is ever pending here; tests of answers use the real mapping.
  boost::asio::awaitable<ClaudeResolving> resolve_approval(std::string, contracts::ProviderApprovalDecision,
                                                           std::shared_ptr<Outbox> outbox) override {
    // The outbox flush lock is taken even though nothing gets resolved, and it travels to the
    // caller in out.flush, so the caller holds it for as long as it keeps the result.
    auto flushing = lock_outbox_flush(std::move(outbox));
    ClaudeResolving out;
    out.flush = co_await std::move(flushing);
    co_return out;
  }
  boost::asio::awaitable<ClaudeResolving> resolve_user_input(std::string, support::Json,
                                                             std::shared_ptr<Outbox> outbox) override {
    // Same contract as resolve_approval: an otherwise default result that owns the flush lock.
    auto flushing = lock_outbox_flush(std::move(outbox));
    ClaudeResolving out;
    out.flush = co_await std::move(flushing);
    co_return out;
  }
  boost::asio::awaitable<void> set_runtime_mode(contracts::RuntimeMode mode) override {
    // Changes the mapping's own mode only; ClaudeSession has a separate runtime_mode, which
    // scripted_claude_session sets to AutoAcceptEdits.
    runtime_mode = mode;
    co_return;
  }
  boost::asio::awaitable<std::optional<std::string>> claude_session_id() override { co_return session_id; }
  // Reading clears the flag: after a test sets it to true, the first call answers true and the
  // next one false.
  boost::asio::awaitable<bool> take_agent_plan_mode() override { co_return std::exchange(agent_plan_mode, false); }
  boost::asio::awaitable<void> note_stop_requested() override {
    script_->stop_requested = true;
    co_return;
  }
  boost::asio::awaitable<bool> process_exited() override { co_return exited; }

  contracts::RuntimeMode runtime_mode = contracts::kDefaultRuntimeMode;
  bool agent_plan_mode = false;
  bool exited = false;
  std::optional<std::string> session_id;

 private:
  std::shared_ptr<ClaudeScript> script_;
};

// The process and the mapping get the same script, which is how an interrupt sent to the process
// changes the turn id the mapping reports. The pump is left default, so a test that needs one
// assigns it afterwards.
inline ClaudeSession scripted_claude_session(const std::string& thread, std::shared_ptr<ClaudeScript> script) {
  ClaudeSession session;
  session.thread_id = thread;
  session.cwd = "/work/p";
  // live_session_test.cpp matches against this model and the effort below, so changing either one
  // breaks its launch-value checks.
  session.model = "claude-sonnet-4-5";
  session.effort = "high";
  session.process = codex::make_shared_locked<std::unique_ptr<ClaudeSessionProcess>>(
      std::make_unique<ScriptedClaudeProcess>(script));
  session.mapper = std::make_shared<ScriptedClaudeMapping>(script);
  session.outbox = std::make_shared<Outbox>();
  session.runtime_mode = contracts::RuntimeMode::AutoAcceptEdits;
  return session;
}

}  // namespace kavri::provider::testing
