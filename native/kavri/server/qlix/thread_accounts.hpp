// Which pool account each recent thread with a Claude session uses (qlix.getThreadAccounts): its own pin,
// the account the pool reports as serving its session in the last ten minutes, or the pool's active account
// for a live session. At most three requests; nothing is kept.
#pragma once

#include <vector>

#include "kavri/server/methods/account_pool_operations.hpp"
#include "kavri/server/qlix/context.hpp"
#include "kavri/support/json.hpp"

namespace kavri::server::qlix {

inline constexpr std::size_t kLookupSessions = 200;      // session ids sent at most
inline constexpr std::size_t kLookupSessionChars = 200;  // characters of each
inline constexpr std::int64_t kServingFreshMs = 600000;

// QlixThreadAccountsSnapshot; never fails.
support::Json get_qlix_thread_accounts(const QlixContext& context,
                                       const std::vector<methods::AccountLookupThread>& candidates);

}  // namespace kavri::server::qlix
