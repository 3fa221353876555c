// Which authenticated principal a preview host belongs to: the owner's token is one principal, each
// session token another. In-process callers (no principal) act as the owner.
#pragma once

#include <string>

#include "kavri/server/auth/access.hpp"

namespace kavri::server::automation {

std::string automation_owner_of(const auth::AuthPrincipal* principal);

}  // namespace kavri::server::automation
