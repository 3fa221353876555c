// A project's repository identity (with its git-remote locator) and its scripts as stored payloads
// carry them: read from JSON text or a buffered value, and script lists written back as compact text
// (members in declaration order).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "kavri/contracts/json/error.hpp"
#include "kavri/contracts/json/reader.hpp"
#include "kavri/contracts/project.hpp"

namespace kavri::contracts {

Decoded<RepositoryIdentityLocator> decode_repository_locator_json(JsonReader& r);
Decoded<RepositoryIdentityLocator> decode_repository_locator_content(const Content& v);

Decoded<RepositoryIdentity> decode_repository_identity_json(JsonReader& r);
Decoded<RepositoryIdentity> decode_repository_identity_content(const Content& v);
// null gives none.
Decoded<std::optional<RepositoryIdentity>> decode_optional_repository_identity_json(JsonReader& r);
Decoded<std::optional<RepositoryIdentity>> decode_optional_repository_identity_content(const Content& v);

Decoded<ProjectScript> decode_project_script_json(JsonReader& r);
Decoded<ProjectScript> decode_project_script_content(const Content& v);
// A JSON array of scripts ("invalid type: ..., expected a sequence" otherwise; null is refused).
Decoded<std::vector<ProjectScript>> decode_project_scripts_json(JsonReader& r);
Decoded<std::vector<ProjectScript>> decode_project_scripts_content(const Content& v);
// null gives none.
Decoded<std::optional<std::vector<ProjectScript>>> decode_optional_project_scripts_json(JsonReader& r);

// [{"id":…,"name":…,"command":…,"icon":…,"runOnWorktreeCreate":…[,"previewUrl":…][,"autoOpenPreview":…]},…]
// (The JSON value form, encode_project_scripts_value, lives with the read-model value encoders.)
void write_project_scripts_json(const std::vector<ProjectScript>& scripts, std::string& out);

}  // namespace kavri::contracts
