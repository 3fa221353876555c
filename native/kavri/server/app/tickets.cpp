#include "kavri/server/app/tickets.hpp"

#include <algorithm>
#include <utility>
#include <variant>

#include "kavri/support/uuid.hpp"

namespace kavri::server {

namespace {

std::string holder_of(const auth::AuthPrincipal& principal) {
  if (const auto* session = std::get_if<auth::SessionPrincipal>(&principal))
    return "session:" + session->record.session_id;
  return std::holds_alternative<auth::OwnerPrincipal>(principal) ? "owner" : "account-api";
}

}  // namespace

TicketStore::TicketStore(Clock clock) : clock_(std::move(clock)) {}

void TicketStore::forget_locked(const std::string& holder, const std::string& ticket) {
  auto list = by_holder_.find(holder);
  if (list == by_holder_.end()) return;
  std::erase(list->second, ticket);
  if (list->second.empty()) by_holder_.erase(list);
}

std::string TicketStore::issue_ws_ticket(auth::AuthPrincipal principal) {
  std::string ticket = support::new_uuid_v4(support::UuidForm::simple) + support::new_uuid_v4(support::UuidForm::simple);
  std::string holder = holder_of(principal);
  std::lock_guard lock(mutex_);
  const auto now = clock_();
  std::deque<std::string>& mine = by_holder_[holder];
  // Oldest first, so the expired ones and the one past the share are at the front.
  while (!mine.empty() && (mine.size() >= kMaxTicketsPerHolder || entries_.at(mine.front()).expiry <= now)) {
    entries_.erase(mine.front());
    mine.pop_front();
  }
  mine.push_back(ticket);
  entries_.insert_or_assign(ticket, Entry{now + kTicketLifetime, std::move(principal), std::move(holder)});
  return ticket;
}

std::optional<auth::AuthPrincipal> TicketStore::consume_ws_ticket(std::string_view ticket) {
  std::lock_guard lock(mutex_);
  auto found = entries_.find(std::string(ticket));
  if (found == entries_.end()) return std::nullopt;
  Entry entry = std::move(found->second);
  entries_.erase(found);
  forget_locked(entry.holder, std::string(ticket));
  if (clock_() < entry.expiry) return std::move(entry.principal);
  return std::nullopt;
}

namespace {

bool session_active(const auth::AuthPrincipal& principal, const auth::AuthStore& store) {
  const auto* session = std::get_if<auth::SessionPrincipal>(&principal);
  return !session || store.session_end_ms(session->record.session_id).has_value();
}

}  // namespace

std::optional<auth::AuthPrincipal> TicketStore::consume_ws_ticket(std::string_view ticket,
                                                                   const auth::AuthStore& store) {
  std::optional<auth::AuthPrincipal> principal = consume_ws_ticket(ticket);
  if (principal && !session_active(*principal, store)) return std::nullopt;
  return principal;
}

std::size_t TicketStore::drop_inactive_session_tickets(const auth::AuthStore& store) {
  std::lock_guard lock(mutex_);
  std::size_t dropped = 0;
  for (auto it = entries_.begin(); it != entries_.end();) {
    if (session_active(it->second.principal, store)) {
      ++it;
      continue;
    }
    forget_locked(it->second.holder, it->first);
    it = entries_.erase(it);
    ++dropped;
  }
  return dropped;
}

std::size_t TicketStore::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

}  // namespace kavri::server
