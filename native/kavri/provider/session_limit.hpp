// How many agent processes stay alive between turns. Each live session keeps its agent program running
// after its turn (a Claude Code CLI holds about 150 MB), so a server that has run turns on many threads would
// otherwise keep one process per thread for good. Past the limit the sessions used least recently are
// stopped, each in its own thread's lane and only while it runs no turn; the thread's next turn launches
// a new session that resumes the stored conversation, as after a restart. A session running a turn is never
// stopped for the limit, so the table can hold more while that many turns run at once.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "kavri/support/async/awaitable_fwd.hpp"
#include "kavri/provider/reactor.hpp"

namespace kavri::provider {

// The threads whose sessions go first to bring the table down to `limit`: least recently used first,
// never `keep`. `uses` holds each live thread's last use, in any order.
struct SessionUse {
  std::string thread_id;
  std::uint64_t last_used = 0;
};
std::vector<std::string> sessions_over_limit(std::vector<SessionUse> uses, std::size_t limit, std::string_view keep);

// Marks the thread's session as used now (the table locked for it); nothing without one.
support::async::Awaitable<void> touch_live_session(std::shared_ptr<ProviderReactor> reactor, std::string thread_id);

// Stops the sessions over the reactor's limit, least recently used first, leaving `keep`'s (the thread
// that just took a turn; empty: none). Each stop is queued in its thread's lane behind the thread's own
// events (with no lanes, as in direct handler calls, it runs before this returns).
support::async::Awaitable<void> enforce_live_session_limit(std::shared_ptr<ProviderReactor> reactor, std::string keep);

}  // namespace kavri::provider
