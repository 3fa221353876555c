#include "kavri/provider/start.hpp"

#include <boost/asio/strand.hpp>
#include <exception>
#include <utility>

#include "kavri/provider/agent_transcripts.hpp"
#include "kavri/provider/commit_message_task.hpp"
#include "kavri/provider/session_queries.hpp"
#include "kavri/support/async/blocking_async.hpp"
#include "kavri/server/methods/method_hooks.hpp"
#include "kavri/server/runtime/search_path.hpp"
#include "kavri/support/async/task_async.hpp"

namespace kavri::provider {

namespace {

ClaudePrelaunchHook session_pin_hook(std::shared_ptr<server::RuntimeHooks> hooks) {
  return [hooks = std::move(hooks)](SessionPinRequest request) -> boost::asio::awaitable<void> {
    auto job = [hooks, request = std::move(request)] { hooks->assert_session_pin(request); };
    try {
      auto pinned = support::async::run_blocking(std::move(job));
      co_await std::move(pinned);
    } catch (const std::exception&) {
      // The pool logs its own failures; a launch never waits on them.
    }
  };
}

CodexRouteHook codex_pool_hook(std::shared_ptr<server::RuntimeHooks> hooks) {
  return [hooks = std::move(hooks)]() -> boost::asio::awaitable<CodexRoute> {
    auto job = [hooks] { return hooks->resolve_codex_pool_route(); };
    std::optional<CodexRoute> route;
    try {
      auto resolving = support::async::run_blocking(std::move(job));
      route = co_await std::move(resolving);
    } catch (const std::exception&) {
      route.reset();  // a failed lookup leaves Codex on its own configuration
    }
    co_return route.value_or(CodexRoute{});
  };
}

}  // namespace

support::async::TaskHandle start_provider_reactor(boost::asio::any_io_executor executor,
                                                 const std::shared_ptr<server::AppState>& state,
                                                 std::filesystem::path claude_program, ReactorLoop loop,
                                                 ReactorGate gate) {
  const std::shared_ptr<server::RuntimeHooks> hooks = state->runtime.hooks;
  auto reactor = std::make_shared<ProviderReactor>();
  reactor->claude_program = std::move(claude_program);
  reactor->codex_program = server::find_executable("codex");
  reactor->claude_environment = server::claude_launch_env([&hooks] { return hooks->qlix_anthropic_proxy_url(); });
  reactor->settings_path = state->config.state_dir / "settings.json";
  reactor->claude_prelaunch_hook = session_pin_hook(hooks);
  reactor->codex_route_hook = codex_pool_hook(hooks);
  reactor->sandboxed = false;
  reactor->port = state->runtime;

  state->provider_reactor.offer(reactor);
  // orchestration.listMcpServers and orchestration.getAgentTranscript ask through the reactor.
  server::methods::extend_method_hooks(*state, [](server::methods::MethodHooks& methods) {
    methods.fetch_mcp_servers = [](std::shared_ptr<ProviderReactor> running, contracts::ThreadId thread_id) {
      return fetch_mcp_servers(std::move(running), std::string(thread_id.view()));
    };
    methods.read_agent_transcript = [](std::shared_ptr<ProviderReactor> running, contracts::ThreadId thread_id,
                                       std::string task_id) {
      return read_agent_transcript(std::move(running), std::string(thread_id.view()), std::move(task_id));
    };
  });
  // git.runStackedAction writes missing commit messages with the same Claude program and environment.
  server::methods::extend_method_hooks(*state, [&reactor](server::methods::MethodHooks& methods) {
    add_commit_message_writer(methods, CommitWriterLaunch{reactor->claude_program, reactor->claude_environment});
  });
  // The Claude Code methods report and configure the program of the reactor the cell kept (a second start's
  // reactor never serves).
  const std::shared_ptr<ProviderReactor> kept = state->provider_reactor.get().value_or(reactor);
  server::methods::extend_method_hooks(
      *state, [&kept](server::methods::MethodHooks& methods) { methods.claude_program = kept->claude_program; });
  // Subscribed before the task exists, so nothing stored from here on slips past the reactor. Events go out
  // on the broadcast under the engine lock, so under the same lock the log's last sequence is exactly the
  // one before the receiver's first event.
  auto receiver = state->runtime.engine->with([&](server::CommandEngine& engine) {
    reactor->subscribed_after = engine.read_model.snapshot_sequence;
    return state->runtime.event_broadcast->subscribe();
  });
  auto body = [loop = std::move(loop), gate = std::move(gate), reactor = std::move(reactor),
               receiver = std::move(receiver)]() mutable -> boost::asio::awaitable<void> {
    if (gate) {
      auto waiting = gate();
      co_await std::move(waiting);
    }
    auto running = loop(std::move(reactor), std::move(receiver));
    co_await std::move(running);
  };
  // One strand for the reactor and everything it starts (session pumps, process readers, their races of a
  // read against a timer): the server runs its context on several threads, and a race's cancellation must not
  // run on one thread while the branch it cancels completes on another.
  return support::async::TaskHandle::spawn(boost::asio::make_strand(std::move(executor)), std::move(body));
}

}  // namespace kavri::provider
