// Shared set-up of the reactor tests: a reactor over a real runtime (store, read model, dispatch) in a
// private state directory, threads of either agent, user turns, and a fake Claude CLI written as a shell
// script that records how it was launched and what it was sent, and answers control requests.
#pragma once

#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "kavri/provider/codex_test_support.hpp"
#include "kavri/provider/reactor.hpp"
#include "kavri/provider/turn_start.hpp"

namespace kavri::provider::testing {

inline std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

inline std::vector<std::string> read_lines(const std::filesystem::path& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A Claude CLI stand-in in `dir` for several sessions at once: it touches `launched-<session>` at once,
// answers control requests and files each user line in `users-<session>`. The session "slow" first runs
// `slow_start` (shell; `$d` is the folder), so its launch (the `initialize` request) lasts as long as that.
inline std::filesystem::path write_session_cli(const std::filesystem::path& dir, std::string_view slow_start) {
  std::filesystem::create_directories(dir);
  const auto program = dir / "claude";
  std::ofstream(program) << R"SH(#!/bin/sh
d=$(dirname "$0")
s=$KAVRICODE_SESSION
touch "$d/launched-$s"
if [ "$s" = slow ]; then )SH" << slow_start << R"SH(; fi
while IFS= read -r line; do
  case "$line" in
    *'"control_request"'*)
      id=$(printf '%s' "$line" | sed 's/.*"request_id":"\([^"]*\)".*/\1/')
      printf '{"response":{"request_id":"%s","response":{},"subtype":"success"},"type":"control_response"}\n' "$id"
      ;;
    *'"type":"user"'*) printf '%s\n' "$line" >> "$d/users-$s" ;;
  esac
done
)SH";
  ::chmod(program.c_str(), 0755);
  return program;
}

// A Claude CLI stand-in. Each launch appends its arguments (one per line, then "--END--") to `argv` and its
// session variables to `env`; every input line goes to `stdin`, and control requests are answered with
// success. Behaviours by the text of the file `mode`: "fail-init" exits at once; "fail-init-loud" writes why to
// its error output (a key among it) and exits; "close-input" answers the first control request after closing its
// input; "exit-after-user" exits once it has read a user message, as a CLI killed between turns.
class FakeClaude {
 public:
  explicit FakeClaude(const std::filesystem::path& dir) : dir_(dir) {
    std::filesystem::create_directories(dir_);
    const auto program = dir_ / "claude";
    std::ofstream(program) << R"SH(#!/bin/sh
d=$(dirname "$0")
for a in "$@"; do printf '%s\n' "$a"; done >> "$d/argv"
echo "--END--" >> "$d/argv"
printf 'KAVRICODE_SESSION=%s\n' "$KAVRICODE_SESSION" >> "$d/env"
printf 'HEADERS=%s\n' "$(printf '%s' "$ANTHROPIC_CUSTOM_HEADERS" | tr '\n' '|')" >> "$d/env"
printf 'TOKEN=%s\n' "$KAVRICODE_MCP_BEARER_TOKEN" >> "$d/env"
mode=$(cat "$d/mode" 2>/dev/null)
[ "$mode" = fail-init ] && exit 3
if [ "$mode" = fail-init-loud ]; then
  echo "starting up" >&2
  echo "--dangerously-skip-permissions cannot be used with root/sudo privileges for security reasons" >&2
  echo "ANTHROPIC_API_KEY=sk-ant-api03-kavriTestSecret0123456789abcdefghij" >&2
  exit 1
fi
while IFS= read -r line; do
  printf '%s\n' "$line" >> "$d/stdin"
  case "$mode:$line" in exit-after-user:*'"type":"user"'*) exit 9 ;; esac
  case "$line" in
    *'"control_request"'*)
      id=$(printf '%s' "$line" | sed 's/.*"request_id":"\([^"]*\)".*/\1/')
      [ "$mode" = close-input ] && exec 0<&-
      case "$mode:$line" in
        refuse-bypass:*'"bypassPermissions"'*)
          printf '{"response":{"error":"Cannot set permission mode to bypassPermissions","request_id":"%s","subtype":"error"},"type":"control_response"}\n' "$id"
          continue ;;
      esac
      printf '{"response":{"request_id":"%s","response":{},"subtype":"success"},"type":"control_response"}\n' "$id"
      [ "$mode" = close-input ] && exec sleep 3
      ;;
  esac
done
)SH";
    ::chmod(program.c_str(), 0755);
  }
  std::filesystem::path program() const { return dir_ / "claude"; }
  void set_mode(std::string_view mode) { std::ofstream(dir_ / "mode") << mode; }
  // The argument lists of every launch so far.
  std::vector<std::vector<std::string>> launches() const {
    std::vector<std::vector<std::string>> all(1);
    for (auto& line : read_lines(dir_ / "argv")) {
      if (line == "--END--") all.emplace_back();
      else all.back().push_back(line);
    }
    all.pop_back();
    return all;
  }
  std::vector<std::string> env() const { return read_lines(dir_ / "env"); }
  std::vector<std::string> input() const { return read_lines(dir_ / "stdin"); }
  std::vector<std::string> user_lines() const {
    std::vector<std::string> users;
    for (auto& line : input())
      if (line.find(R"("type":"user")") != std::string::npos) users.push_back(line);
    return users;
  }

 private:
  std::filesystem::path dir_;
};

class ReactorFixture {
 public:
  ReactorFixture() {
    reactor_->port = fx_.runtime();
    reactor_->settings_path = dir_.path() / "settings.json";
    reactor_->claude_program = dir_.path() / "no-claude";
  }

  RuntimeFixture& fx() { return fx_; }
  std::shared_ptr<ProviderReactor>& reactor() { return reactor_; }
  const std::filesystem::path& dir() const { return dir_.path(); }

  void create_thread(const std::string& thread, std::string instance, std::string model,
                     contracts::RuntimeMode mode = contracts::RuntimeMode::FullAccess) {
    auto command = std::get<contracts::ThreadCreateCommand>(server::testing::thread_create("c-" + thread, thread, "p1"));
    command.runtime_mode = mode;
    command.model_selection.instance_id = contracts::ProviderInstanceId::trusted(std::move(instance));
    command.model_selection.model = std::move(model);
    // The agent runs in the thread's worktree: a folder that exists.
    std::filesystem::create_directories(dir_.path() / "work");
    command.worktree_path = (dir_.path() / "work").string();
    fx_.dispatch(command);
  }

  void select_model(const std::string& thread, std::string instance, std::string model,
                    std::optional<std::vector<contracts::ProviderOptionSelection>> options = std::nullopt) {
    contracts::ThreadMetaUpdateCommand command;
    command.command_id = contracts::CommandId::trusted("meta-" + std::to_string(++counter_));
    command.thread_id = contracts::ThreadId::trusted(thread);
    command.model_selection = contracts::ModelSelection{.instance_id = contracts::ProviderInstanceId::trusted(std::move(instance)),
                                                        .model = std::move(model),
                                                        .options = std::move(options)};
    fx_.dispatch(command);
  }

  void set_interaction(const std::string& thread, contracts::ProviderInteractionMode mode) {
    contracts::ThreadInteractionModeSetCommand command;
    command.command_id = contracts::CommandId::trusted("mode-" + std::to_string(++counter_));
    command.thread_id = contracts::ThreadId::trusted(thread);
    command.interaction_mode = mode;
    command.created_at = "2026-02-01T00:00:00.500Z";
    fx_.dispatch(command);
  }

  // Records a user message that starts a turn (the reactor is not running: call start_turn for it).
  void send(const std::string& thread, const std::string& message, std::string text,
            std::vector<std::string> attachment_ids = {}) {
    contracts::ClientThreadTurnStartCommand command;
    command.command_id = contracts::CommandId::trusted("turn-" + std::to_string(++counter_));
    command.thread_id = contracts::ThreadId::trusted(thread);
    command.message.message_id = contracts::MessageId::trusted(message);
    command.message.text = std::move(text);
    for (auto& id : attachment_ids)
      command.message.attachments.push_back(contracts::UploadChatAttachment{
          .id = id, .name = id + ".png", .mime_type = "image/png", .size_bytes = 1, .data_url = "data:image/png;base64,eA=="});
    command.created_at = "2026-02-01T00:00:01.000Z";
    fx_.dispatch(command);
  }

  std::optional<std::string> start(const std::string& thread, const std::string& message) {
    return fx_.run(start_turn(reactor_, thread, message));
  }

  std::size_t table_size() {
    return reactor_->sessions->with([](SessionMap& map) { return map.size(); });
  }
  std::shared_ptr<LiveProviderSession> entry(const std::string& thread) {
    return reactor_->sessions->with([&](SessionMap& map) {
      auto it = map.find(thread);
      return it == map.end() ? nullptr : it->second;
    });
  }
  // Ends every live session (their processes and pumps).
  void shut_down_all() {
    auto all = reactor_->sessions->with([](SessionMap& map) { return std::exchange(map, {}); });
    for (auto& [thread, session] : all) fx_.run(shutdown_provider_session(std::move(*session)));
  }

 private:
  server::testing::TempDir dir_;
  RuntimeFixture fx_;
  std::shared_ptr<ProviderReactor> reactor_ = std::make_shared<ProviderReactor>();
  int counter_ = 0;
};

}  // namespace kavri::provider::testing
