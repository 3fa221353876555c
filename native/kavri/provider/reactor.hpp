// The provider reactor: the one task that follows the event broadcast for the life of the server and hands
// every stored event to the provider handler, which starts, steers and stops the agent sessions. Each
// thread's events are handled in order in a lane of their own, so that one agent that is slow to start (or
// never does) holds up no other thread. It also settles turns the read model still shows as running although
// no agent works on them any more: once at start-up and every 30 seconds. This header holds the shared
// record the reactor and its handler read, the loop and the two settle passes.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "kavri/support/async/awaitable_fwd.hpp"
#include "kavri/server/runtime/engine_lock.hpp"
#include "kavri/server/runtime/runtime.hpp"

namespace kavri::support::async {
class KeyedLanes;
}  // namespace kavri::support::async

namespace kavri::provider {

using server::CodexRoute;
using server::SessionPinRequest;

using ClaudePrelaunchHook = std::function<support::async::Awaitable<void>(SessionPinRequest)>;
using CodexRouteHook = std::function<support::async::Awaitable<CodexRoute>()>;

// One thread's live agent session (Claude or Codex kind); defined with the session handling.
struct LiveProviderSession;
using SessionMap = std::map<std::string, std::shared_ptr<LiveProviderSession>, std::less<>>;
// At most one live session per thread, behind one first-come, first-served lock that is held only while the
// map itself is read or changed (a thread's own events are kept in order by its lane, not by this lock).
// Lock order: the table, then an entry's shared state or its process or client handle, then its outbox's
// flush lock.
using SessionTable = server::Locked<SessionMap>;

// How new sessions are built (the Codex app-server spawn and mapping, the Claude output mapping, the time
// source of the Claude driver); defined with the turn start. Tests put scripted parts here.
struct ReactorParts;

inline constexpr std::chrono::milliseconds kSettlePeriod = std::chrono::seconds(30);
inline constexpr std::chrono::milliseconds kStaleSessionAge = std::chrono::seconds(90);
// Agent processes kept alive between turns; the least recently used beyond it stop (session_limit.hpp).
inline constexpr std::size_t kLiveSessionLimit = 6;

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
  std::size_t live_session_limit = kLiveSessionLimit;
  // Counts the turns taken by live sessions; an entry's `last_used` is its value at the entry's last turn.
  // Both are read and written only with the session table locked.
  std::uint64_t session_uses = 0;
  std::shared_ptr<const ReactorParts> parts;  // none: the real programs and mappings
  // The last event stored before the broadcast receiver was subscribed: after a lag, the events above it
  // that the receiver lost are read back from the log.
  std::uint64_t subscribed_after = 0;
  std::chrono::milliseconds settle_period = kSettlePeriod;
  // One lane per thread; made when the loop starts (none when the handler is called directly).
  std::shared_ptr<support::async::KeyedLanes> lanes;
};

// Handles one stored event for the agent sessions; a failure comes back as text. Events that concern no
// agent session answer nothing at once. The handler runs in the event's thread lane.
support::async::Awaitable<std::optional<std::string>> handle_provider_event(
    std::shared_ptr<ProviderReactor> reactor, server::StoredEvent event);

// Start-up pass: every thread still running a turn without a live session is set `interrupted`, "The turn
// was interrupted: the server restarted while it was running.", and the approvals and questions such threads
// still show open are closed.
support::async::Awaitable<void> settle_stranded_turns(std::shared_ptr<ProviderReactor> reactor);

// Periodic pass at `now_ms` (Unix milliseconds): threads whose busy session record is 90 s old or older are
// settled, `interrupted` when their session is gone, and then the approvals and questions they show open are
// closed; `ready` when it lives but its turn has closed. A live session with an open turn is left alone, and
// so is a thread whose lane is still handling an event (a session being launched is not in the table yet).
support::async::Awaitable<void> settle_stale_turns(std::shared_ptr<ProviderReactor> reactor, std::int64_t now_ms);

// Runs the start-up pass, then hands the broadcast's events to handle_provider_event, each thread's in order
// in its lane, with the periodic pass every `settle_period`, until the broadcast closes; then it waits for
// the lanes to finish. A receiver that fell behind logs how many events it lost, and the lost events are
// read back from the log and handled in order.
support::async::Awaitable<void> run_provider_reactor(std::shared_ptr<ProviderReactor> reactor,
                                                  server::EventBroadcast::Receiver receiver);

}  // namespace kavri::provider
