/*
 * Reduces a principal to an owner string, so every principal that is neither owner nor session
 * shares the single name "account-api".
 */
#include "kavri/server/automation/automation_owner.hpp"

#include <variant>

namespace kavri::server::automation {

std::string automation_owner_of(const auth::AuthPrincipal* principal) {
  if (!principal || std::holds_alternative<auth::OwnerPrincipal>(*principal)) return "owner";
  if (const auto* session = std::get_if<auth::SessionPrincipal>(principal))
    return "session:" + session->record.session_id;
  return "account-api";
}

}  // namespace kavri::server::automation
