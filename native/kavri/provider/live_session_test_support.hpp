// Scripted stand-ins for the Claude side of a live session: a CLI that answers control requests (or stays
// silent until their time limit) and a mapping state whose open turn the test sets.
#pragma once

#include <boost/asio/this_coro.hpp>
#include <atomic>
#include <vector>

#include "kavri/provider/live_session.hpp"

namespace kavri::provider::testing {

struct ClaudeScript {
  bool silent = false;  // control requests are never answered
  std::vector<std::string> requests;
  std::vector<codex::Duration> limits;
  int closed_inputs = 0;
  int ended = 0;
  std::atomic<bool> open_turn{true};
};

class ScriptedClaudeProcess final : public ClaudeSessionProcess {
 public:
  explicit ScriptedClaudeProcess(std::shared_ptr<ClaudeScript> script) : script_(std::move(script)) {}
  boost::asio::awaitable<std::expected<support::Json, std::string>> control_request(support::Json body,
                                                                                     codex::Duration limit) override {
    script_->requests.push_back(body.value("subtype", ""));
    script_->limits.push_back(limit);
    if (!script_->silent) co_return support::Json::object();
    auto waiting = codex::sleep_for(limit);
    co_await std::move(waiting);
    co_return std::unexpected("control request " + body.value("subtype", std::string()) + " timed out after " +
                              std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limit).count()) + "s");
  }
  boost::asio::awaitable<void> close_input() override {
    ++script_->closed_inputs;
    co_return;
  }
  boost::asio::awaitable<void> end_process() override {
    ++script_->ended;
    co_return;
  }

 private:
  std::shared_ptr<ClaudeScript> script_;
};

class ScriptedClaudeMapping final : public ClaudeSessionMapping {
 public:
  explicit ScriptedClaudeMapping(std::shared_ptr<ClaudeScript> script) : script_(std::move(script)) {}
  bool has_open_turn() const override { return script_->open_turn.load(); }
  std::optional<std::string> task_tool_use_id(std::string_view task_id) const override {
    if (task_id == "task-1") return "toolu_1";
    return std::nullopt;
  }

 private:
  std::shared_ptr<ClaudeScript> script_;
};

inline ClaudeSession scripted_claude_session(const std::string& thread, std::shared_ptr<ClaudeScript> script) {
  ClaudeSession session;
  session.thread_id = thread;
  session.cwd = "/work/p";
  session.model = "claude-sonnet-4-5";
  session.effort = "high";
  session.process = codex::make_shared_locked<std::unique_ptr<ClaudeSessionProcess>>(
      std::make_unique<ScriptedClaudeProcess>(script));
  session.mapper = codex::make_shared_locked<std::unique_ptr<ClaudeSessionMapping>>(
      std::make_unique<ScriptedClaudeMapping>(script));
  session.runtime_mode = contracts::RuntimeMode::AutoAcceptEdits;
  return session;
}

}  // namespace kavri::provider::testing
