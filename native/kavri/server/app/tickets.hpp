// One-time tickets for opening the RPC socket: issued over HTTP to an authenticated caller, redeemed once
// by the socket upgrade within five minutes. Kept in memory only; a restart forgets them all.
#pragma once

#include <chrono>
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

class TicketStore {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  explicit TicketStore(Clock clock = [] { return std::chrono::steady_clock::now(); });

  // A new ticket (64 lower-case hex digits: two random version-4 UUIDs without hyphens) acting for
  // `principal`. Issuing also sweeps out every ticket that has expired.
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
  };
  Clock clock_;
  mutable std::mutex mutex_;  // "tickets": held only for the sweep and insert or the one removal
  std::unordered_map<std::string, Entry> entries_;
};

}  // namespace kavri::server
