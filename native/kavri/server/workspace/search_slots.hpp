// How many find-in-files searches run at once. Each one holds a thread of the child-process pool for up to
// its time limit, which a hostile pattern reaches: each paired client runs at most kSearchesPerClient at
// once (a further one is refused at once), and the paired clients together at most kSearchesAtOnce (a
// further one waits its turn holding no thread), so their searches never take more than half of the pool
// from the other git work. The owner's searches have slots of their own, kOwnerSearchesAtOnce: they never
// wait behind another client's.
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
#include "kavri/support/async/awaitable_fwd.hpp"
#include "kavri/support/async/notifier.hpp"

namespace kavri::server::workspace {

inline constexpr std::size_t kSearchesPerClient = 2;
inline constexpr std::size_t kSearchesAtOnce = 2;
inline constexpr std::size_t kOwnerSearchesAtOnce = 2;

// The text a client's search beyond its share is refused with (`rejected`).
inline constexpr std::string_view kTooManySearches =
    "this client already runs as many searches as it may at once; wait for one to end";

class SearchSlots : public std::enable_shared_from_this<SearchSlots> {
 public:
  explicit SearchSlots(std::size_t per_client = kSearchesPerClient, std::size_t at_once = kSearchesAtOnce,
                       std::size_t owner_at_once = kOwnerSearchesAtOnce)
      : per_client_(per_client), at_once_(at_once), owner_at_once_(owner_at_once) {}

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

  // A client's slot and then one of the paired clients' shared ones, or for the owner (no client) one of its
  // own; the refusal when the client holds all of its own. Stopping the waiting task ends the wait (and
  // leaves the client's slot).
  support::async::Awaitable<std::expected<Held, RpcError>> enter(std::optional<std::string> client);

  // The searches running: the paired clients', the owner's.
  std::size_t running() const;
  std::size_t owner_running() const;

 private:
  void leave(const std::optional<std::string>& client, bool running);

  std::size_t per_client_;
  std::size_t at_once_;
  std::size_t owner_at_once_;
  mutable std::mutex mutex_;
  std::map<std::string, std::size_t, std::less<>> by_client_;
  std::size_t running_ = 0;
  std::size_t owner_running_ = 0;
  support::async::AsyncNotifier freed_;
};

std::shared_ptr<SearchSlots> new_search_slots();

}  // namespace kavri::server::workspace
