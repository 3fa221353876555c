/*
 * Turns the catalogue's JSON text into a map of permission manifests. Each entry's commands,
 * aliases and scopes become permissions in one map, and only then is its default group checked
 * against that map. The first problem ends the whole build: the inner steps return a plain error
 * and the outer one adds the manifest's key, so a partly filled catalogue is never returned.
 */
#include "kavri/desktop/context/manifests.hpp"

namespace kavri::desktop {

namespace {

using support::Json;

// One item of another type fails the whole list, while an empty list is fine.
support::Result<std::vector<std::string>> string_list(const Json& value, std::string_view what) {
  if (!value.is_array()) return support::fail(std::string(what) + " must be a list of texts");
  std::vector<std::string> out;
  out.reserve(value.size());
  for (const auto& item : value) {
    if (!item.is_string()) return support::fail(std::string(what) + " must be a list of texts");
    out.push_back(item.get<std::string>());
  }
  return out;
}

CommandPermission allow_permission(std::string identifier, std::string command) {
  CommandPermission p;
  p.identifier = std::move(identifier);
  p.commands_allowed.push_back(std::move(command));
  return p;
}
CommandPermission deny_permission(std::string identifier, std::string command) {
  CommandPermission p;
  p.identifier = std::move(identifier);
  p.commands_denied.push_back(std::move(command));
  return p;
}

// One manifest entry of the data: {"key", "commands": [...], "default": [...]?, "aliases": {permission
// word: command}?, "scopes": [{"id", "allow": [...]}]?}.
support::Result<PermissionManifest> build_manifest(const Json& entry) {
  PermissionManifest manifest;
  // A missing "commands" counts as an empty list, which allows a manifest that holds only a
  // default group. `entry` must be an object here; the caller makes sure of that when it looks for
  // the key.
  auto commands = string_list(entry.value("commands", Json::array()), "commands");
  if (!commands) return std::unexpected(commands.error());
  // A repeated identifier replaces the earlier permission, so aliases win over commands, and
  // scopes over both.
  auto insert = [&](CommandPermission p) { manifest.permissions.insert_or_assign(p.identifier, std::move(p)); };
  for (const auto& command : *commands) {
    insert(allow_permission(permission_identifier("allow-", command), command));
    insert(deny_permission(permission_identifier("deny-", command), command));
  }
  if (const auto* aliases = support::find_member(entry, "aliases")) {
    if (!aliases->is_object()) return support::fail("aliases must be an object");
    for (const auto& [word, command] : aliases->items()) {
      if (!command.is_string()) return support::fail("alias " + word + " must name a command");
      // The alias word makes the identifier and the value gives the command: {"ask": "message"}
      // yields "allow-ask", which allows "message".
      insert(allow_permission(permission_identifier("allow-", word), command.get<std::string>()));
      insert(deny_permission(permission_identifier("deny-", word), command.get<std::string>()));
    }
  }
  if (const auto* scopes = support::find_member(entry, "scopes")) {
    if (!scopes->is_array()) return support::fail("scopes must be a list");
    for (const auto& scope : *scopes) {
      // The `contains` tests must come before the indexing, because `scope` is constant and []
      // cannot add a missing member to it.
      if (!scope.is_object() || !scope.contains("id") || !scope["id"].is_string() || !scope.contains("allow") ||
          !scope["allow"].is_array())
        return support::fail("a scope permission needs an id and an allow list");
      CommandPermission p;
      p.identifier = scope["id"].get<std::string>();
      p.scope_allow = std::vector<Json>(scope["allow"].begin(), scope["allow"].end());
      insert(std::move(p));
    }
  }
  // Handled last because bare names are looked up among the permissions gathered above. Names with
  // a colon point to another manifest, which may not be built yet, and are accepted unchecked.
  if (const auto* group = support::find_member(entry, "default")) {
    auto members = string_list(*group, "default");
    if (!members) return std::unexpected(members.error());
    for (const auto& member : *members)
      if (member.find(':') == std::string::npos && !manifest.permissions.contains(member))
        return support::fail("default group names the unknown permission " + member);
    manifest.default_group = PermissionGroup{"default", "", std::move(*members)};
  }
  return manifest;
}

}  // namespace

// "allow-" and "open_url" give "allow-open-url". The change cannot be undone: "a_b" and "a-b" end
// up with the same identifier.
std::string permission_identifier(std::string_view prefix, std::string_view command) {
  std::string out(prefix);
  for (char c : command) out += c == '_' ? '-' : c;
  return out;
}

support::Result<ManifestCatalogue> build_manifest_catalogue(std::string_view catalogue_json) {
  auto parsed = support::parse_json(catalogue_json);
  if (!parsed) return std::unexpected(std::move(parsed.error()).context("reading the permission catalogue"));
  const Json* list = support::find_member(*parsed, "manifests");
  if (!list || !list->is_array()) return support::fail("the permission catalogue has no manifest list");
  ManifestCatalogue catalogue;
  for (const auto& entry : *list) {
    const Json* key = entry.is_object() ? support::find_member(entry, "key") : nullptr;
    if (!key || !key->is_string()) return support::fail("a manifest of the permission catalogue has no key");
    auto manifest = build_manifest(entry);
    if (!manifest)
      return std::unexpected(std::move(manifest.error()).context("permission manifest " + key->get<std::string>()));
    // If a key occurs twice, the later manifest replaces the earlier one.
    catalogue.insert_or_assign(key->get<std::string>(), std::move(*manifest));
  }
  return catalogue;
}

}  // namespace kavri::desktop
