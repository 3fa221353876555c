/*
 * Keeps the number of live sessions near a limit by stopping those used longest ago. Each use
 * stamps a session from a growing counter; enforcement sorts by that stamp, picks the excess and
 * hands each pick, with its stamp, to a stop routine. Time can pass between picking and stopping,
 * so the stop routine checks the stamp and the open turn again before it removes anything.
 */
#include "kavri/provider/session_limit.hpp"

#include <algorithm>
#include <boost/asio/awaitable.hpp>
#include <utility>

#include "kavri/provider/live_session.hpp"
#include "kavri/server/runtime/engine_lock_async.hpp"
#include "kavri/server/runtime/runtime_async.hpp"
#include "kavri/support/async/keyed_lanes.hpp"
#include "kavri/support/log.hpp"

namespace kavri::provider {

namespace asio = boost::asio;

namespace {

constexpr std::string_view kLimitTarget = "kavri_provider::reactor";

// In the thread's lane: its session ends unless it took a turn since it was picked, or runs one now.
asio::awaitable<void> stop_unused_session(std::shared_ptr<ProviderReactor> reactor, std::string thread_id,
                                          std::uint64_t picked_at_use) {
  auto looking = reactor->sessions->co_with([&thread_id, picked_at_use](SessionMap& map) {
    auto it = map.find(thread_id);
    // The stamp works as a version: if the session was picked at use 7 and has since been touched
    // to 9, the values differ and it is left alone.
    if (it == map.end() || !it->second || it->second->last_used != picked_at_use) return std::shared_ptr<LiveProviderSession>();
    return it->second;
  });
  std::shared_ptr<LiveProviderSession> entry = co_await std::move(looking);
  if (!entry) co_return;
  auto asking = session_has_open_turn(split_session_handles(*entry));
  if (co_await std::move(asking)) co_return;
  // The lane keeps the thread's own events away meanwhile, so nothing can open a turn before it is out.
  auto removing = reactor->sessions->co_with([&thread_id, &entry](SessionMap& map) {
    auto it = map.find(thread_id);
    if (it == map.end() || it->second != entry) return false;
    map.erase(it);
    return true;
  });
  if (!co_await std::move(removing)) co_return;
  support::log::info(kLimitTarget, "stopping the least recently used provider session to stay within the live session limit",
                     {{"thread", thread_id}, {"limit", static_cast<std::int64_t>(reactor->live_session_limit)}});
  // The session is already out of the table here, so lookups no longer find it while it ends. The
  // local shared pointer keeps the object alive after the erase.
  auto ending = end_provider_session(std::move(*entry), reactor->port, thread_id);
  co_await std::move(ending);
  auto revoking = server::async_revoke_agent_mcp_credentials(reactor->port, thread_id);
  co_await std::move(revoking);
}

}  // namespace

std::vector<std::string> sessions_over_limit(std::vector<SessionUse> uses, std::size_t limit, std::string_view keep) {
  std::vector<std::string> over;
  if (uses.size() <= limit) return over;
  // Only a selected thread uses up the excess. With uses a=1, b=2, c=3, a limit of 2 and keep "a",
  // the excess is 1: a is passed over and b is chosen. With a limit of 0 the kept thread still
  // stays, so the result can be shorter than the excess.
  std::size_t excess = uses.size() - limit;
  std::sort(uses.begin(), uses.end(), [](const SessionUse& a, const SessionUse& b) { return a.last_used < b.last_used; });
  for (SessionUse& use : uses) {
    if (excess == 0) break;
    if (use.thread_id == keep) continue;
    over.push_back(std::move(use.thread_id));
    --excess;
  }
  return over;
}

asio::awaitable<void> touch_live_session(std::shared_ptr<ProviderReactor> reactor, std::string thread_id) {
  auto touching = reactor->sessions->co_with([&reactor, &thread_id](SessionMap& map) {
    // The counter advances under the table lock and only when a session is found, so two touches
    // cannot share a stamp.
    if (auto it = map.find(thread_id); it != map.end() && it->second) it->second->last_used = ++reactor->session_uses;
  });
  co_await std::move(touching);
}

asio::awaitable<void> enforce_live_session_limit(std::shared_ptr<ProviderReactor> reactor, std::string keep) {
  struct Pick {
    std::string thread_id;
    std::uint64_t last_used;
  };
  auto choosing = reactor->sessions->co_with([&reactor, &keep](SessionMap& map) {
    std::vector<SessionUse> uses;
    for (const auto& [thread, session] : map)
      if (session) uses.push_back(SessionUse{thread, session->last_used});
    std::vector<Pick> picks;
    // The lookup needs no end check: the ids were read from this same map under the same lock.
    // Sessions with an open turn are not filtered out here; if one is picked, it stays and no
    // other session is chosen in its stead during this pass.
    for (std::string& thread : sessions_over_limit(std::move(uses), reactor->live_session_limit, keep))
      picks.push_back(Pick{thread, map.find(thread)->second->last_used});
    return picks;
  });
  std::vector<Pick> picks = co_await std::move(choosing);
  for (Pick& pick : picks) {
    if (reactor->lanes) {
      // The lane key is a separate copy because the queued lambda needs the thread id from its own
      // copy of the pick.
      std::string key = pick.thread_id;
      reactor->lanes->post_unsequenced(std::move(key), [reactor, pick]() -> asio::awaitable<void> {
        auto stopping = stop_unused_session(reactor, pick.thread_id, pick.last_used);
        co_await std::move(stopping);
      });
    } else {
      auto stopping = stop_unused_session(reactor, std::move(pick.thread_id), pick.last_used);
      co_await std::move(stopping);
    }
  }
}

}  // namespace kavri::provider
