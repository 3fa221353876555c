#include "kavri/provider/live_session.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/system/system_error.hpp>

#include "kavri/provider/mapping/codex_requests.hpp"
#include "kavri/server/runtime/engine_lock_async.hpp"
#include "kavri/server/runtime/runtime_async.hpp"
#include "kavri/support/log.hpp"

namespace kavri::provider {
namespace asio = boost::asio;

LiveSessionHandles split_session_handles(const LiveProviderSession& session) {
  if (const auto* claude = std::get_if<ClaudeSession>(&session.session))
    return LiveSessionHandles{LiveSessionHandles::Claude{claude->process, claude->mapper}};
  const auto& codex_session = std::get<CodexSession>(session.session);
  return LiveSessionHandles{LiveSessionHandles::Codex{codex_session.client, codex_session.mapper}};
}

asio::awaitable<std::shared_ptr<LiveProviderSession>> find_live_session(std::shared_ptr<SessionTable> sessions,
                                                                        std::string thread_id) {
  auto looking = sessions->co_with([&thread_id](SessionMap& map) -> std::shared_ptr<LiveProviderSession> {
    auto it = map.find(thread_id);
    return it == map.end() ? nullptr : it->second;
  });
  co_return co_await std::move(looking);
}

std::uint8_t peek_session_flag(const LiveProviderSession& session) {
  if (const auto* claude = std::get_if<ClaudeSession>(&session.session))
    return static_cast<std::uint8_t>(claude->runtime_mode);
  const auto& codex_session = std::get<CodexSession>(session.session);
  auto held = codex_session.mapper->mutex.try_lock();
  if (!held) return 0;
  return static_cast<std::uint8_t>(codex_session.mapper->value.runtime_mode);
}

bool session_ids_match(const LiveProviderSession& session, const std::optional<std::string>& model,
                       const std::optional<std::string>& effort) {
  if (const auto* claude = std::get_if<ClaudeSession>(&session.session))
    return claude->model == model && claude->effort == effort;
  // A Codex turn carries its own effort, so an effort change needs no new app-server.
  return std::get<CodexSession>(session.session).model == model;
}

asio::awaitable<std::optional<std::string>> session_open_turn_id(LiveSessionHandles handles) {
  if (auto* claude = std::get_if<LiveSessionHandles::Claude>(&handles.handles)) {
    if (!claude->mapper) co_return std::nullopt;
    auto asking = claude->mapper->open_turn_id();
    co_return co_await std::move(asking);
  }
  auto& codex_handles = std::get<LiveSessionHandles::Codex>(handles.handles);
  auto locking = codex_handles.mapper->mutex.lock();
  auto held = co_await std::move(locking);
  const auto& open = codex_handles.mapper->value.open_turn;
  co_return open ? std::optional<std::string>(open->turn_id.str()) : std::nullopt;
}

asio::awaitable<bool> ClaudeSessionMapping::has_open_turn() {
  auto naming = open_turn_id();
  co_return (co_await std::move(naming)).has_value();
}

asio::awaitable<bool> session_has_open_turn(LiveSessionHandles handles) {
  auto naming = session_open_turn_id(std::move(handles));
  co_return (co_await std::move(naming)).has_value();
}

asio::awaitable<bool> session_process_exited(LiveSessionHandles handles) {
  if (auto* claude = std::get_if<LiveSessionHandles::Claude>(&handles.handles)) {
    if (!claude->mapper) co_return false;
    auto asking = claude->mapper->process_exited();
    co_return co_await std::move(asking);
  }
  auto& codex_handles = std::get<LiveSessionHandles::Codex>(handles.handles);
  auto locking = codex_handles.mapper->mutex.lock();
  auto held = co_await std::move(locking);
  co_return codex_handles.mapper->value.process_exited;
}

asio::awaitable<void> note_stop_requested(LiveSessionHandles handles) {
  if (auto* claude = std::get_if<LiveSessionHandles::Claude>(&handles.handles)) {
    if (!claude->mapper) co_return;
    auto noting = claude->mapper->note_stop_requested();
    co_await std::move(noting);
    co_return;
  }
  auto& codex_handles = std::get<LiveSessionHandles::Codex>(handles.handles);
  auto locking = codex_handles.mapper->mutex.lock();
  auto held = co_await std::move(locking);
  codex_handles.mapper->value.stop_requested = true;
}

asio::awaitable<std::optional<std::string>> lookup_session_task_tool_use_id(
    std::shared_ptr<ClaudeSessionMapping> mapper, std::string task_id) {
  if (!mapper) co_return std::nullopt;
  auto asking = mapper->task_tool_use_id(std::move(task_id));
  co_return co_await std::move(asking);
}

asio::awaitable<std::expected<support::Json, std::string>> send_session_control_request(
    codex::SharedLocked<std::unique_ptr<ClaudeSessionProcess>> process, support::Json body) {
  auto locking = process->mutex.lock();
  auto held = co_await std::move(locking);
  if (!process->value) co_return std::unexpected(std::string("stdin closed"));
  auto requesting = process->value->control_request(std::move(body), kClaudeControlTimeout);
  co_return co_await std::move(requesting);
}

namespace {

asio::awaitable<void> shutdown_claude(ClaudeSession session) {
  try {
    {
      auto locking = session.process->mutex.lock();
      auto held = co_await std::move(locking);
      if (session.process->value) {
        auto closing = session.process->value->close_input();
        co_await std::move(closing);
      }
    }
    // The pump drains the CLI's last output into the thread; after the limit it is left to end on its own.
    const auto deadline = std::chrono::steady_clock::now() + codex::scaled(kClaudePumpWait);
    while (!session.pump.finished() && std::chrono::steady_clock::now() < deadline) {
      auto pausing = codex::sleep_for(std::chrono::milliseconds(50));
      co_await std::move(pausing);
    }
    {
      auto locking = session.process->mutex.lock();
      auto held = co_await std::move(locking);
      if (session.process->value) {
        auto ending = session.process->value->end_process();
        co_await std::move(ending);
      }
    }
  } catch (const boost::system::system_error&) {
  }
}

asio::awaitable<std::vector<contracts::InternalCommand>> shutdown_codex(CodexSession session) {
  session.pump.stop();
  std::vector<contracts::InternalCommand> closing;
  try {
    {
      auto locking = session.client->mutex.lock();
      auto held = co_await std::move(locking);
      auto shutting = codex::shutdown_codex_client(session.client->value);
      co_await std::move(shutting);
    }
    // The stopped pump maps nothing more: the requests the app-server left are closed here.
    auto locking = session.mapper->mutex.lock();
    auto held = co_await std::move(locking);
    closing = mapping::drop_pending_codex_requests(session.mapper->value);
  } catch (const boost::system::system_error&) {
  }
  co_return closing;
}

}  // namespace

asio::awaitable<std::vector<contracts::InternalCommand>> shutdown_provider_session(LiveProviderSession session) {
  if (auto* claude = std::get_if<ClaudeSession>(&session.session)) {
    auto shutting = shutdown_claude(std::move(*claude));
    co_await std::move(shutting);
    co_return std::vector<contracts::InternalCommand>{};
  }
  auto shutting = shutdown_codex(std::get<CodexSession>(std::move(session.session)));
  co_return co_await std::move(shutting);
}

}  // namespace kavri::provider

namespace kavri::provider {

asio::awaitable<void> end_provider_session(LiveProviderSession session, server::ServerRuntime port, std::string thread) {
  auto shutting = shutdown_provider_session(std::move(session));
  std::vector<contracts::InternalCommand> closing = co_await std::move(shutting);
  for (auto& command : closing) {
    auto dispatching = server::async_dispatch_internal_via_port(port, std::move(command));
    if (std::optional<std::string> refused = co_await std::move(dispatching))
      support::log::warn("kavri_provider::reactor", "could not close a request of an ended session",
                         {{"thread", thread}, {"error", *refused}});
  }
}

}  // namespace kavri::provider
