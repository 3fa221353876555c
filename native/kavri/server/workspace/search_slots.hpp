// How many find-in-files searches run at once. Each one holds a thread of the child-process pool for up to
// its time limit, which a hostile pattern reaches: each paired client runs at most kSearchesPerClient at
// once (a further one is refused at once), and the whole server at most kSearchesAtOnce (a further one, the
// owner's included, waits its turn holding no thread), so searches never take the whole pool from the other
// git work.
#pragma once

#include <cstddef>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "kavri/server/app/rpc_error.hpp"
#include "kavri/server/auth/access.hpp"
#include "kavri/support/async/awaitable_fwd.hpp"
#include "kavri/support/async/notifier.hpp"

namespace kavri::server::workspace {

inline constexpr std::size_t kSearchesPerClient = 2;
inline constexpr std::size_t kSearchesAtOnce = 2;

// The text a client's search beyond its share is refused with (`rejected`).
inline constexpr std::string_view kTooManySearches =
    "this client already runs as many searches as it may at once; wait for one to end";

class SearchSlots : public std::enable_shared_from_this<SearchSlots> {
 public:
  explicit SearchSlots(std::size_t per_client = kSearchesPerClient, std::size_t at_once = kSearchesAtOnce)
      : per_client_(per_client), at_once_(at_once) {}

  // Leaves its slots when it goes.
  class Held {
   public:
    Held() = default;
    Held(Held&& other) noexcept;
    Held& operator=(Held&& other) noexcept;
    ~Held();

   private:
    friend class SearchSlots;
    Held(std::shared_ptr<SearchSlots> owner, std::optional<std::string> client, bool running);
    std::shared_ptr<SearchSlots> owner_;
    std::optional<std::string> client_;
    bool running_ = false;
  };

  // The client's slot (none for the owner) and then one of the server's; the refusal when the client holds
  // all of its own. Stopping the waiting task ends the wait (and leaves the client's slot).
  support::async::Awaitable<std::expected<Held, RpcError>> enter(std::optional<std::string> client);

  std::size_t running() const;

 private:
  void leave(const std::optional<std::string>& client, bool running);

  std::size_t per_client_;
  std::size_t at_once_;
  mutable std::mutex mutex_;
  std::map<std::string, std::size_t, std::less<>> by_client_;
  std::size_t running_ = 0;
  support::async::AsyncNotifier freed_;
};

std::shared_ptr<SearchSlots> new_search_slots();

// Who a search is counted against: a session by its id, or the account API; none for the owner.
std::optional<std::string> search_client_key(const auth::AuthPrincipal& principal);

}  // namespace kavri::server::workspace
