// Fresh event ids: random UUIDs of version 4 in lower-case hyphenated form.
#pragma once

#include "kavri/contracts/identifiers.hpp"

namespace kavri::core {

// Draws 16 bytes from support::default_random(). When the random source fails, the process stops with
// "could not retrieve random bytes for uuid: " and the system's error: an event without an id cannot be
// stored.
contracts::EventId new_event_id();

}  // namespace kavri::core
