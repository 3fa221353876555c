// The provider reactor: the one task that follows the event broadcast for the life of the server and hands
// every stored event to the provider handler, which starts, steers and stops the agent sessions. This
// header holds the shared record the reactor and its handler read, and the loop.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "kavri/server/runtime/engine_lock.hpp"
#include "kavri/server/runtime/runtime.hpp"

namespace kavri::provider {

using server::CodexRoute;
using server::SessionPinRequest;

using ClaudePrelaunchHook = std::function<boost::asio::awaitable<void>(SessionPinRequest)>;
using CodexRouteHook = std::function<boost::asio::awaitable<CodexRoute>()>;

// One thread's live agent session (Claude or Codex kind); defined with the session handling.
struct LiveProviderSession;
using SessionMap = std::map<std::string, std::shared_ptr<LiveProviderSession>, std::less<>>;
// At most one live session per thread, behind one first-come, first-served lock.
using SessionTable = server::Locked<SessionMap>;

struct ProviderReactor {
  std::filesystem::path claude_program;
  std::optional<std::filesystem::path> codex_program;  // absent when no codex was found
  std::map<std::string, std::string> claude_environment;
  std::optional<std::filesystem::path> settings_path;
  ClaudePrelaunchHook claude_prelaunch_hook;  // optional
  CodexRouteHook codex_route_hook;            // optional
  bool sandboxed = false;
  // The reactor's own copy of the runtime: its way to the read model, the dispatch, provider cursors and
  // MCP credentials.
  server::ServerRuntime port;
  std::shared_ptr<SessionTable> sessions = std::make_shared<SessionTable>();
};

// Handles one stored event for the agent sessions; a failure comes back as text. Events that concern no
// agent session answer nothing at once.
boost::asio::awaitable<std::optional<std::string>> handle_provider_event(
    std::shared_ptr<ProviderReactor> reactor, server::StoredEvent event);

// Hands the broadcast's events to handle_provider_event one at a time, in order, until the broadcast
// closes. A receiver that fell behind logs how many events it lost and goes on with the oldest still held.
boost::asio::awaitable<void> run_provider_reactor(std::shared_ptr<ProviderReactor> reactor,
                                                  server::EventBroadcast::Receiver receiver);

}  // namespace kavri::provider
