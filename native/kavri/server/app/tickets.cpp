#include "kavri/server/app/tickets.hpp"

#include <utility>

#include "kavri/support/uuid.hpp"

namespace kavri::server {

TicketStore::TicketStore(Clock clock) : clock_(std::move(clock)) {}

std::string TicketStore::issue_ws_ticket(auth::AuthPrincipal principal) {
  std::string ticket = support::new_uuid_v4(support::UuidForm::simple) + support::new_uuid_v4(support::UuidForm::simple);
  std::lock_guard lock(mutex_);
  const auto now = clock_();
  std::erase_if(entries_, [&](const auto& entry) { return entry.second.expiry <= now; });
  entries_.insert_or_assign(ticket, Entry{now + kTicketLifetime, std::move(principal)});
  return ticket;
}

std::optional<auth::AuthPrincipal> TicketStore::consume_ws_ticket(std::string_view ticket) {
  std::lock_guard lock(mutex_);
  auto found = entries_.find(std::string(ticket));
  if (found == entries_.end()) return std::nullopt;
  Entry entry = std::move(found->second);
  entries_.erase(found);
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
  return std::erase_if(entries_, [&](const auto& entry) { return !session_active(entry.second.principal, store); });
}

std::size_t TicketStore::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

}  // namespace kavri::server
