// What of the server settings chooses the programs the server starts and how it starts them: a provider's
// or an instance's program path, its home folders, its launch arguments and custom agents, and an
// instance's environment. A client that is not the owner may change the rest of a provider (its name,
// colour, switch, models), never these; comparing the choices before and after a write decides it.
#pragma once

#include "kavri/support/json.hpp"

namespace kavri::server::methods {

// The choices `settings` (a settings.json document) makes, as one value that compares equal for two
// documents exactly when they start the same programs the same way. A value that leaves the driver's
// default (nothing, blanks, an empty list, the driver's own program name) chooses nothing; a record of an
// unexpected shape counts as itself, so any change of it counts.
support::Json program_choices(const support::Json& settings);

}  // namespace kavri::server::methods
