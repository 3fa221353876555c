#pragma once
// The effective server settings: the built-in defaults with the top-level keys of settings.json laid over them.

#include <filesystem>

#include "kavri/support/json.hpp"

namespace kavri::server {
struct ServerIdentity;
}

namespace kavri::server::config {

// The built-in settings document (thirteen keys), freshly parsed.
support::Json default_server_settings_document();

// Reads `<state_dir>/settings.json` afresh. A missing, unreadable or malformed file, or one whose top level is
// not an object, gives the defaults in silence. The merge is one level deep: a file's nested object replaces
// the whole default of its key; keys the defaults lack pass through.
support::Json load_server_settings(const std::filesystem::path& state_dir);
support::Json load_server_settings(const ServerIdentity& identity);

// The defaults with the top-level keys of `document` (the file's parsed contents) laid over them, by the rule
// of load_server_settings; a document that is not an object gives the defaults.
support::Json merge_server_settings(support::Json document);

// Update checks stay on unless the merged settings hold the boolean false.
bool provider_update_checks_enabled(const support::Json& settings);

}  // namespace kavri::server::config
