// The threads `qlix.getThreadAccounts` asks the account service about: those with a stored Claude session
// that are live or were updated within the last day, newest first, at most kAccountLookupLimit.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kavri/server/methods/account_pool_operations.hpp"
#include "kavri/support/async/awaitable_fwd.hpp"

namespace kavri::server {
struct AppState;
}

namespace kavri::server::methods {

// Bounds what one lookup sends to the account service.
inline constexpr std::size_t kAccountLookupLimit = 200;

// The current time as an ISO-8601 text with milliseconds.
using IsoClock = std::function<std::string()>;

// Reads the stored "claudeAgent" sessions under the engine lock (a store error counts as none); with none,
// answers an empty list without reading the clock or looking at the read model again. Otherwise scans the
// read model under a second hold of the lock: not deleted, with a stored session, live or updated no more
// than a day before now (an `updatedAt` that does not parse counts as the epoch). Ordered by `updatedAt`,
// newest first, equal times in read-model order. Never fails. An empty `clock` reads the system clock.
support::async::Awaitable<std::vector<AccountLookupThread>> collect_account_lookup_threads(
    std::shared_ptr<AppState> state, IsoClock clock = {});

}  // namespace kavri::server::methods
