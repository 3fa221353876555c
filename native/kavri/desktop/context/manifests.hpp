// The permission catalogue: one manifest per command module, keyed by module name ("__app-acl__" for the
// application's own commands, "core:window", "opener", ...), each with an allow and a deny permission per
// command and a default group. It is built from assets/catalogue.json, which is compiled into the program.
//
// The shell does not read the catalogue to admit calls (the resolved `CommandAuthority` does that); it stays
// in the context for inspection.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kavri/support/error.hpp"
#include "kavri/support/json.hpp"

namespace kavri::desktop {

struct PermissionGroup {
  std::string identifier;
  std::string description;  // present even when empty
  // Bare identifiers name permissions of the same manifest; "<manifest>:<identifier>" names another's.
  std::vector<std::string> permissions;
  bool operator==(const PermissionGroup&) const = default;
};

struct CommandPermission {
  std::string identifier;
  std::optional<std::string> description;
  std::vector<std::string> commands_allowed;
  std::vector<std::string> commands_denied;
  std::optional<std::vector<support::Json>> scope_allow;
  std::optional<std::vector<support::Json>> scope_deny;
  std::optional<std::vector<std::string>> platforms;  // absent: every platform
  std::optional<std::uint64_t> version;
  bool operator==(const CommandPermission&) const = default;
};

// Byte-wise ordered maps (std::string's ordering compares bytes as unsigned).
struct PermissionManifest {
  std::optional<PermissionGroup> default_group;
  std::map<std::string, CommandPermission, std::less<>> permissions;
  std::map<std::string, PermissionGroup, std::less<>> permission_groups;
  std::optional<support::Json> global_scope_schema;
  bool operator==(const PermissionManifest&) const = default;
};

using ManifestCatalogue = std::map<std::string, PermissionManifest, std::less<>>;

// The manifest key under which the application's own commands sit.
inline constexpr std::string_view kAppManifestKey = "__app-acl__";

// "allow-" / "deny-" + the command with "_" turned into "-".
std::string permission_identifier(std::string_view prefix, std::string_view command);

// Builds the catalogue from its data text. The built-in text is valid; a malformed one fails naming the
// manifest and what is wrong.
support::Result<ManifestCatalogue> build_manifest_catalogue(std::string_view catalogue_json);

}  // namespace kavri::desktop
