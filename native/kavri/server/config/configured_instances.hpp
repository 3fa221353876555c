#pragma once
// The provider list of the configuration: one snapshot per configured provider instance. The records of the
// settings' `providerInstances` come first (in id order), each built from its driver's built-in snapshot; then the
// built-in default instance of each shipped driver whose id no record takes. A record whose driver this build does
// not ship stays listed as unavailable, so that its settings can still be shown and kept.

#include "kavri/support/json.hpp"

namespace kavri::server::config {

// `settings`: the server settings (its `providerInstances` is read); `claude` and `codex`: the built-in snapshots
// of the two shipped drivers, as build_claude_provider_instance / build_codex_provider_instance make them.
support::Json configured_provider_list(const support::Json& settings, support::Json claude, support::Json codex);

}  // namespace kavri::server::config
