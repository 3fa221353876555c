/*
 * Adapts the process handle and the mapper handle, both shared with the session pump, to the
 * interfaces a live session uses. HandleProcess forwards to the claude process functions and turns
 * their errors into display strings; HandleMapping reads and changes the ProviderMapper behind the
 * pump's mapping. Apart from end_process, each method first awaits its handle's lock and keeps the
 * guard until the coroutine returns, so calls on one handle run one after another even while one
 * of them is suspended. The two factory functions at the end are the only way in from outside.
 */
#include "kavri/provider/claude_session_process.hpp"

#include <boost/asio/awaitable.hpp>

#include "kavri/provider/mapping/claude_requests.hpp"
#include "kavri/provider/mapping/provider_mapper.hpp"

namespace kavri::provider {
namespace asio = boost::asio;

namespace {

// Needs a handle whose process has been set before a method is called, since the methods pass
// handle_->process straight on.
class HandleProcess final : public ClaudeSessionProcess {
 public:
  explicit HandleProcess(std::shared_ptr<ClaudeProcessHandle> handle) : handle_(std::move(handle)) {}

  asio::awaitable<std::expected<support::Json, std::string>> control_request(support::Json body,
                                                                             codex::Duration limit) override {
    // The guard is held until the reply or an error is in. Until then user messages, permission
    // answers and close_input wait for the same lock.
    auto locking = handle_->lock.lock();
    auto held = co_await std::move(locking);
    // The cast drops any fraction of a millisecond from the limit.
    auto requesting = claude::send_claude_control_request(
        handle_->process, std::move(body), std::chrono::duration_cast<std::chrono::milliseconds>(limit));
    auto answered = co_await std::move(requesting);
    if (!answered) co_return std::unexpected(claude::claude_error_display(answered.error()));
    co_return std::move(*answered);
  }

  // Waiting for the lock lets a write in progress finish before the input closes. The method gives
  // no result, so the caller learns nothing here about how the close went.
  asio::awaitable<void> close_input() override {
    auto locking = handle_->lock.lock();
    auto held = co_await std::move(locking);
    auto closing = claude::close_claude_stdin(handle_->process);
    co_await std::move(closing);
  }

  asio::awaitable<std::expected<void, std::string>> write_user_message(support::Json content) override {
    auto locking = handle_->lock.lock();
    auto held = co_await std::move(locking);
    // The session id is read under the lock just before the write, so the line carries the id
    // known at that moment and not the one from when the call was made.
    support::Json line = claude::user_message_json(std::move(content), claude::current_session_id(handle_->process));
    auto writing = claude::write_claude_line(handle_->process, std::move(line));
    auto written = co_await std::move(writing);
    if (!written) co_return std::unexpected(claude::claude_error_display(written.error()));
    co_return std::expected<void, std::string>();
  }

  // Expects the CLI's own request id, which resolve_approval and resolve_user_input hand back in
  // their resolution, not the request id those two take.
  asio::awaitable<std::expected<void, std::string>> answer_permission(std::string cli_request_id,
                                                                      claude::PermissionDecision decision) override {
    auto locking = handle_->lock.lock();
    auto held = co_await std::move(locking);
    auto answering = claude::send_permission_answer(handle_->process, std::move(cli_request_id), std::move(decision));
    auto answered = co_await std::move(answering);
    if (!answered) co_return std::unexpected(claude::claude_error_display(answered.error()));
    co_return std::expected<void, std::string>();
  }

  // Tells only the CLI. The mapper's own runtime mode is changed separately, through
  // HandleMapping::set_runtime_mode.
  asio::awaitable<std::expected<void, std::string>> set_permission_mode(claude::ClaudePermissionMode mode) override {
    auto locking = handle_->lock.lock();
    auto held = co_await std::move(locking);
    auto setting = claude::set_claude_permission_mode(handle_->process, mode);
    auto set = co_await std::move(setting);
    if (!set) co_return std::unexpected(claude::claude_error_display(set.error()));
    co_return std::expected<void, std::string>();
  }

  // The whole group goes at once: a CLI that neither stopped when asked nor ended with its input will not
  // honour a gentler signal either. Not under the child's lock, which the stdout reader holds while it
  // waits for the exit.
  asio::awaitable<void> end_process() override {
    // handle_->lock is not taken here, so a control request still waiting for its reply does not
    // hold up the kill.
    auto child = claude::claude_child(handle_->process);
    // Without a child there is nothing to kill or collect, and the call returns at once.
    if (!child || !child->child) co_return;
    child->child.kill();
    // The wait comes after the kill; the other way round it would last until the process ended by
    // itself.
    auto waiting = child->child.wait();
    co_await std::move(waiting);
  }

 private:
  std::shared_ptr<ClaudeProcessHandle> handle_;
};

// handle_->mapping must be set before any call, as it is used unchecked. provider_mapper() may
// give null, and each method then returns an empty or false result or changes nothing. The mapper
// pointer is valid for use only under the lock, so no method hands it out; callers get values
// instead.
class HandleMapping final : public ClaudeSessionMapping {
 public:
  explicit HandleMapping(std::shared_ptr<ClaudeMapperHandle> handle) : handle_(std::move(handle)) {}

  asio::awaitable<std::optional<std::string>> open_turn_id() override {
    auto locking = handle_->lock.lock();
    auto held = co_await std::move(locking);
    const mapping::ProviderMapper* state = handle_->mapping->provider_mapper();
    if (!state || !state->open_turn) co_return std::nullopt;
    co_return state->open_turn->turn_id.str();
  }

  asio::awaitable<std::optional<std::string>> task_tool_use_id(std::string task_id) override {
    auto locking = handle_->lock.lock();
    auto held = co_await std::move(locking);
    const mapping::ProviderMapper* state = handle_->mapping->provider_mapper();
    if (!state) co_return std::nullopt;
    co_return mapping::lookup_task_tool_use_id(*state, task_id);
  }

  // With no turn open, the new turn starts from the totals in `before`. If close_open_turn gives
  // commands, the mapper keeps the totals it already has, because `before` does not yet include
  // the turn just closed. If a turn is still open after that call, no new one is opened and
  // `before` is ignored.
  asio::awaitable<std::vector<contracts::InternalCommand>> open_user_turn(mapping::ThreadTotals before) override {
    auto locking = handle_->lock.lock();
    auto held = co_await std::move(locking);
    std::vector<contracts::InternalCommand> commands;
    mapping::ProviderMapper* state = handle_->mapping->provider_mapper();
    if (!state) co_return commands;
    // Runs before the check below because it may end the open turn. Its commands also stay first
    // in the result, so the old turn closes before the new one is announced.
    commands = mapping::close_open_turn(*state);
    // A turn opened by an earlier message is still running: this message joins it.
    if (!state->open_turn) {
      // The turn just closed here is not in the read model yet; its row's totals are.
      if (commands.empty()) state->totals_with_turn = std::move(before);
      mapping::OpenedTurn opened = mapping::open_turn(*state);
      for (auto& command : opened.commands) commands.push_back(std::move(command));
    }
    co_return commands;
  }

  // Forgets the turn without producing any command, so nothing is reported to the thread from
  // here. The implicit_turn flag is cleared along with the turn it belongs to.
  asio::awaitable<void> drop_open_turn() override {
    auto locking = handle_->lock.lock();
    auto held = co_await std::move(locking);
    if (mapping::ProviderMapper* state = handle_->mapping->provider_mapper()) {
      state->open_turn.reset();
      state->implicit_turn = false;
    }
  }

  // Resolves the request in the mapper and takes the outbox's flush lock before letting go of the
  // mapper lock. An unknown request id leaves the resolution empty, but the flush lock is still
  // taken and returned.
  asio::awaitable<ClaudeResolving> resolve_approval(std::string request_id, contracts::ProviderApprovalDecision decision,
                                                    std::shared_ptr<Outbox> outbox) override {
    auto locking = handle_->lock.lock();
    auto held = co_await std::move(locking);
    ClaudeResolving out;
    if (mapping::ProviderMapper* state = handle_->mapping->provider_mapper()) {
      if (auto resolved = mapping::map_permission_resolved(*state, request_id, decision))
        out.resolution = ClaudeResolution{std::move(resolved->pending.cli_request_id),
                                          std::move(resolved->pending.request), std::nullopt,
                                          std::move(resolved->command)};
    }
    // Taken while the mapper lock is still held, so no other mapping step can slip in between the
    // resolution and the flush. The caller receives the flush lock in `out` and keeps it after the
    // mapper lock is gone. The order is mapper first, then outbox; code that waits for the mapper
    // while holding the flush lock could deadlock with this.
    auto flushing = lock_outbox_flush(std::move(outbox));
    out.flush = co_await std::move(flushing);
    co_return out;
  }

  // Works like resolve_approval, with the same lock order, but its resolution also carries the
  // updated input built from the answers, which an approval leaves empty.
  asio::awaitable<ClaudeResolving> resolve_user_input(std::string request_id, support::Json answers,
                                                      std::shared_ptr<Outbox> outbox) override {
    auto locking = handle_->lock.lock();
    auto held = co_await std::move(locking);
    ClaudeResolving out;
    if (mapping::ProviderMapper* state = handle_->mapping->provider_mapper()) {
      if (auto resolved = mapping::map_user_input_resolved(*state, request_id, answers))
        out.resolution = ClaudeResolution{std::move(resolved->pending.cli_request_id),
                                          std::move(resolved->pending.request), std::move(resolved->updated_input),
                                          std::move(resolved->command)};
    }
    auto flushing = lock_outbox_flush(std::move(outbox));
    out.flush = co_await std::move(flushing);
    co_return out;
  }

  // Changes only the mapper's record; the CLI hears of a new mode through
  // HandleProcess::set_permission_mode.
  asio::awaitable<void> set_runtime_mode(contracts::RuntimeMode mode) override {
    auto locking = handle_->lock.lock();
    auto held = co_await std::move(locking);
    if (mapping::ProviderMapper* state = handle_->mapping->provider_mapper()) state->runtime_mode = mode;
  }

  // Reads and clears the flag in one step under the lock: once it is set, the first call gives
  // true and the next gives false.
  asio::awaitable<bool> take_agent_plan_mode() override {
    auto locking = handle_->lock.lock();
    auto held = co_await std::move(locking);
    mapping::ProviderMapper* state = handle_->mapping->provider_mapper();
    if (!state) co_return false;
    co_return std::exchange(state->agent_plan_mode, false);
  }

  // Reports what the mapper has recorded and does not ask the process itself.
  asio::awaitable<bool> process_exited() override {
    auto locking = handle_->lock.lock();
    auto held = co_await std::move(locking);
    const mapping::ProviderMapper* state = handle_->mapping->provider_mapper();
    co_return state && state->process_exited;
  }

  // Only sets a flag in the mapper; the process is not touched.
  asio::awaitable<void> note_stop_requested() override {
    auto locking = handle_->lock.lock();
    auto held = co_await std::move(locking);
    if (mapping::ProviderMapper* state = handle_->mapping->provider_mapper()) state->stop_requested = true;
  }

  asio::awaitable<std::optional<std::string>> claude_session_id() override {
    auto locking = handle_->lock.lock();
    auto held = co_await std::move(locking);
    const mapping::ProviderMapper* state = handle_->mapping->provider_mapper();
    if (!state) co_return std::nullopt;
    co_return state->provider_session_id;
  }

 private:
  std::shared_ptr<ClaudeMapperHandle> handle_;
};

}  // namespace

// The adapter shares ownership of the handle, so the mapper state lives at least as long as the
// adapter does.
std::shared_ptr<ClaudeSessionMapping> claude_session_mapping(std::shared_ptr<ClaudeMapperHandle> handle) {
  return std::make_shared<HandleMapping>(std::move(handle));
}

std::unique_ptr<ClaudeSessionProcess> claude_session_process(std::shared_ptr<ClaudeProcessHandle> handle) {
  return std::make_unique<HandleProcess>(std::move(handle));
}

}  // namespace kavri::provider
