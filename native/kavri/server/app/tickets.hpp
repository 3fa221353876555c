// One-time tickets for opening the RPC socket: issued over HTTP to an authenticated caller, redeemed once
// by the socket upgrade within five minutes. Kept in memory only; a restart forgets them all.
#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "kavri/server/auth/access.hpp"
#include "kavri/server/auth/store.hpp"

namespace kavri::server {

inline constexpr std::chrono::seconds kTicketLifetime{300};
// Unused tickets one holder (the owner, one session, the account API) keeps at once: a new one past these
// takes the place of its oldest, so a client that asks without end holds no more memory, and no issue
// looks at more than its own holder's tickets.
inline constexpr std::size_t kMaxTicketsPerHolder = 32;

class TicketStore {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  explicit TicketStore(Clock clock = [] { return std::chrono::steady_clock::now(); });

  // A new ticket (64 lower-case hex digits: two random version-4 UUIDs without hyphens) acting for
  // `principal`. Issuing also sweeps out the holder's tickets that have expired, and its oldest past its share.
  std::string issue_ws_ticket(auth::AuthPrincipal principal);
  // The ticket's principal when it exists and has not expired. The ticket is gone afterwards either way.
  std::optional<auth::AuthPrincipal> consume_ws_ticket(std::string_view ticket);
  // The same, and a session principal's session must still be active in `store`: a ticket issued before
  // its session was revoked or expired opens nothing.
  std::optional<auth::AuthPrincipal> consume_ws_ticket(std::string_view ticket, const auth::AuthStore& store);
  // Drops every ticket whose session is no longer active in `store` (called after a revocation); returns
  // how many went.
  std::size_t drop_inactive_session_tickets(const auth::AuthStore& store);

  std::size_t size() const;

 private:
  struct Entry {
    std::chrono::steady_clock::time_point expiry;
    auth::AuthPrincipal principal;
    std::string holder;
  };
  // Removes `ticket` from its holder's list (the entry itself is the caller's to remove).
  void forget_locked(const std::string& holder, const std::string& ticket);
  Clock clock_;
  mutable std::mutex mutex_;  // "tickets": held only for the sweep and insert or the one removal
  std::unordered_map<std::string, Entry> entries_;
  // Each holder's unused tickets, oldest (first to expire) first.
  std::unordered_map<std::string, std::deque<std::string>> by_holder_;
};

}  // namespace kavri::server
