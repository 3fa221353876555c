#include "kavri/server/methods/account_lookup_threads.hpp"

#include <algorithm>
#include <boost/asio/awaitable.hpp>
#include <utility>

#include "kavri/core/time/time.hpp"
#include "kavri/server/app/app_state.hpp"
#include "kavri/server/runtime/engine_lock_async.hpp"
#include "kavri/server/runtime/session_scan.hpp"
#include "kavri/store/store/reads.hpp"

namespace kavri::server::methods {

namespace asio = boost::asio;

asio::awaitable<std::vector<AccountLookupThread>> collect_account_lookup_threads(std::shared_ptr<AppState> state,
                                                                               IsoClock clock) {
  Locked<CommandEngine>& engine = *state->runtime.engine;
  auto reading = engine.co_with([](CommandEngine& held) {
    SessionsByThread sessions;
    auto rows = store::list_provider_sessions(held.store, "claudeAgent");
    if (rows)
      for (store::ProviderSessionCursor& row : *rows)
        sessions.insert_or_assign(std::move(row.thread_id), std::move(row.provider_session_id));
    return sessions;
  });
  const SessionsByThread sessions = co_await std::move(reading);
  if (sessions.empty()) co_return std::vector<AccountLookupThread>{};

  const std::string now_text = clock ? clock() : core::now_iso();
  const __int128 now_ms = core::parse_timestamp_ms(now_text).value_or(0);

  auto scanning = engine.co_with([&sessions, now_ms](CommandEngine& held) {
    std::vector<StoredSessionEntry> kept;
    auto scan = collect_stored_sessions(held.read_model.threads, sessions, now_ms);
    while (auto entry = scan.next()) kept.push_back(std::move(*entry));
    std::ranges::stable_sort(kept, std::ranges::greater{}, &StoredSessionEntry::updated_ms);
    if (kept.size() > kAccountLookupLimit) kept.resize(kAccountLookupLimit);
    std::vector<AccountLookupThread> threads;
    threads.reserve(kept.size());
    for (StoredSessionEntry& entry : kept)
      threads.push_back(AccountLookupThread{std::move(entry.thread_id), std::move(entry.provider_session_id),
                                            std::move(entry.account), entry.live});
    return threads;
  });
  co_return co_await std::move(scanning);
}

}  // namespace kavri::server::methods
