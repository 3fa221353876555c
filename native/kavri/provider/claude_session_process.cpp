#include "kavri/provider/claude_session_process.hpp"

namespace kavri::provider {
namespace asio = boost::asio;

namespace {

class HandleProcess final : public ClaudeSessionProcess {
 public:
  explicit HandleProcess(std::shared_ptr<ClaudeProcessHandle> handle) : handle_(std::move(handle)) {}

  asio::awaitable<std::expected<support::Json, std::string>> control_request(support::Json body,
                                                                             codex::Duration limit) override {
    auto locking = handle_->lock.lock();
    auto held = co_await std::move(locking);
    auto requesting = claude::send_claude_control_request(
        handle_->process, std::move(body), std::chrono::duration_cast<std::chrono::milliseconds>(limit));
    auto answered = co_await std::move(requesting);
    if (!answered) co_return std::unexpected(claude::claude_error_display(answered.error()));
    co_return std::move(*answered);
  }

  asio::awaitable<void> close_input() override {
    auto locking = handle_->lock.lock();
    auto held = co_await std::move(locking);
    auto closing = claude::close_claude_stdin(handle_->process);
    co_await std::move(closing);
  }

  // The whole group goes at once: a CLI that neither stopped when asked nor ended with its input will not
  // honour a gentler signal either. Not under the child's lock, which the stdout reader holds while it
  // waits for the exit.
  asio::awaitable<void> end_process() override {
    auto child = claude::claude_child(handle_->process);
    if (!child || !child->child) co_return;
    child->child.kill();
    auto waiting = child->child.wait();
    co_await std::move(waiting);
  }

 private:
  std::shared_ptr<ClaudeProcessHandle> handle_;
};

}  // namespace

std::unique_ptr<ClaudeSessionProcess> claude_session_process(std::shared_ptr<ClaudeProcessHandle> handle) {
  return std::make_unique<HandleProcess>(std::move(handle));
}

}  // namespace kavri::provider
