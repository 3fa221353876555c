// The server's answer on whether background work may run. This server keeps no host-power state and no
// client-activity leases, so the answer is always the same permissive one: one active foreground client,
// nothing known about the host's power, opportunistic work allowed. Only its two times change.
#pragma once

#include "kavri/server/methods/method_hooks.hpp"
#include "kavri/support/json.hpp"

namespace kavri::server::methods {

// The BackgroundPolicySnapshot; each `updatedAt` is read from the clock separately.
support::Json background_policy();

// Serves `server.getBackgroundPolicy` and `server.discoverSourceControl` (vcs_availability.hpp) from the
// method table (sets `server_status_method`).
void add_server_status_hook(MethodHooks& hooks);

}  // namespace kavri::server::methods
