/*
 * Checks the catalogue built from the embedded data: its keys, the size of each manifest, the
 * naming rule for permissions and the match with the registered command table. The tests share one
 * constant catalogue and can run in any order; only the last one builds its own, from broken text.
 * Many expectations are exact counts, so adding or removing a command in the data means updating
 * them here.
 */
#include "kavri/desktop/context/manifests.hpp"

#include <gtest/gtest.h>

#include "kavri/desktop/commands/command_table.hpp"
#include "kavri/desktop/context/embedded_data.hpp"

namespace kavri::desktop {
namespace {

// The local static is built on the first call and reused afterwards, so the embedded text is
// parsed once for all the tests in the process.
const ManifestCatalogue& catalogue() {
  static const ManifestCatalogue built = *build_manifest_catalogue(embedded::catalogue_json());
  return built;
}

TEST(Manifests, CatalogueHoldsFourteenManifestsInKeyOrder) {
  std::vector<std::string> keys;
  for (const auto& [key, manifest] : catalogue()) keys.push_back(key);
  // The map orders keys by bytes: "_" comes before the lower-case letters, and "core" before the
  // longer keys that begin with it.
  EXPECT_EQ(keys, (std::vector<std::string>{"__app-acl__", "core", "core:app", "core:event", "core:image", "core:menu",
                                            "core:path", "core:resources", "core:tray", "core:webview", "core:window",
                                            "dialog", "opener", "updater"}));
}

TEST(Manifests, SizesOfEveryManifestAndItsDefaultGroup) {
  struct Case {
    const char* key;
    std::size_t permissions;
    int default_members;  // -1: no default group
  };
  // Each command or alias adds an allow and a deny permission, so the counts are even. The
  // exception is "opener" with 7: three pairs plus the scope permission "allow-default-urls".
  for (auto [key, permissions, members] : std::initializer_list<Case>{{"__app-acl__", 110, -1},
                                                                      {"core", 0, 9},
                                                                      {"core:app", 30, 8},
                                                                      {"core:event", 8, 4},
                                                                      {"core:image", 10, 5},
                                                                      {"core:menu", 44, 22},
                                                                      {"core:path", 16, 8},
                                                                      {"core:resources", 2, 1},
                                                                      {"core:tray", 24, 12},
                                                                      {"core:webview", 36, 4},
                                                                      {"core:window", 156, 28},
                                                                      {"dialog", 10, 3},
                                                                      {"opener", 7, 3},
                                                                      {"updater", 8, 4}}) {
    const auto& m = catalogue().at(key);
    EXPECT_EQ(m.permissions.size(), permissions) << key;
    // A missing group is told apart from an empty one, which would be written as 0.
    if (members < 0) {
      EXPECT_FALSE(m.default_group) << key;
    } else {
      // Must be an ASSERT, since the lines below read through the optional.
      ASSERT_TRUE(m.default_group) << key;
      EXPECT_EQ(m.default_group->identifier, "default");
      EXPECT_EQ(m.default_group->description, "");
      EXPECT_EQ(m.default_group->permissions.size(), static_cast<std::size_t>(members)) << key;
      // bare members name permissions of the same manifest, and only allow permissions
      for (const auto& member : m.default_group->permissions) {
        // Members with a colon belong to other manifests, so looking them up in this one would
        // fail.
        if (member.find(':') != std::string::npos) continue;
        EXPECT_TRUE(m.permissions.contains(member)) << key << " " << member;
        EXPECT_TRUE(member.starts_with("allow-")) << key << " " << member;
      }
    }
    // The builder fills only the permissions and the default group, so these two stay empty for
    // every manifest.
    EXPECT_TRUE(m.permission_groups.empty());
    EXPECT_FALSE(m.global_scope_schema);
  }
}

TEST(Manifests, EveryPermissionFollowsTheAllowDenyRule) {
  for (const auto& [key, m] : catalogue()) {
    for (const auto& [id, p] : m.permissions) {
      // The identifier is stored twice, as the map key and inside the permission, and the two must
      // agree.
      EXPECT_EQ(id, p.identifier);
      EXPECT_FALSE(p.description) << key << " " << id;
      EXPECT_FALSE(p.platforms);
      EXPECT_FALSE(p.version);
      EXPECT_FALSE(p.scope_deny);
      EXPECT_EQ(id.find('_'), std::string::npos) << key << " " << id;
      // This permission carries a scope and no command, so the checks below for exactly one named
      // command do not fit it. The opener test covers it.
      if (key == "opener" && id == "allow-default-urls") continue;
      bool allow = id.starts_with("allow-");
      ASSERT_TRUE(allow || id.starts_with("deny-")) << id;
      // Picking the lists by prefix lets the same checks serve both kinds: the matching list names
      // one command and the opposite list stays empty.
      const auto& named = allow ? p.commands_allowed : p.commands_denied;
      const auto& other = allow ? p.commands_denied : p.commands_allowed;
      ASSERT_EQ(named.size(), 1u) << id;
      EXPECT_TRUE(other.empty()) << id;
      EXPECT_FALSE(p.scope_allow) << id;
      // These two are aliases whose command is "message". Rebuilding the identifier from the
      // command would give "allow-message" or "deny-message", so the final comparison is skipped.
      if (key == "dialog" && (id.ends_with("-ask") || id.ends_with("-confirm"))) {
        EXPECT_EQ(named[0], "message");
        continue;
      }
      EXPECT_EQ(permission_identifier(allow ? "allow-" : "deny-", named[0]), id);
    }
  }
}

TEST(Manifests, ApplicationManifestCoversTheRegisteredCommandsButPresence) {
  const auto& app = catalogue().at("__app-acl__");
  std::size_t registered = 0;
  for (const auto& spec : CommandTable::specs()) {
    bool presence = spec.name == "set_discord_presence_enabled" || spec.name == "get_discord_presence_status";
    // Comparing with `!presence` tests both directions: the two presence commands must have no
    // permission, and every other registered command must have its pair.
    EXPECT_EQ(app.permissions.contains(permission_identifier("allow-", spec.name)), !presence) << spec.name;
    EXPECT_EQ(app.permissions.contains(permission_identifier("deny-", spec.name)), !presence) << spec.name;
    registered += presence ? 0 : 1;
  }
  // The loop shows that no command lacks its pair; the equal count shows that the manifest holds
  // nothing beyond those pairs.
  EXPECT_EQ(registered * 2, app.permissions.size());
  EXPECT_EQ(app.permissions.at("allow-set-tailscale-serve-enabled").commands_allowed,
            std::vector<std::string>{"set_tailscale_serve_enabled"});
  EXPECT_TRUE(app.permissions.contains("allow-zoom"));
  // all allow permissions sort before all deny permissions
  EXPECT_EQ(std::prev(app.permissions.end())->first.substr(0, 5), "deny-");
  // With 110 permissions, the 55 allow entries take positions 0 to 54 and the deny entries start
  // at 55, so these two checks sit on either side of the border.
  EXPECT_EQ(std::next(app.permissions.begin(), 54)->first.substr(0, 6), "allow-");
  EXPECT_EQ(std::next(app.permissions.begin(), 55)->first.substr(0, 5), "deny-");
}

TEST(Manifests, UmbrellaGroupAndSharedIdentifiersStayApart) {
  const auto& core = catalogue().at("core");
  // A group's members are a list and keep the order of the data, unlike the sorted keys of the
  // catalogue.
  EXPECT_EQ(core.default_group->permissions,
            (std::vector<std::string>{"core:path:default", "core:event:default", "core:window:default",
                                      "core:webview:default", "core:app:default", "core:image:default",
                                      "core:resources:default", "core:menu:default", "core:tray:default"}));
  // Identifiers need to be unique only within a manifest, since each has its own map. The command
  // has to be looked up under the right key.
  EXPECT_EQ(catalogue().at("core:resources").permissions.at("allow-close").commands_allowed[0], "close");
  EXPECT_TRUE(catalogue().at("core:tray").permissions.contains("allow-set-visible"));
  EXPECT_FALSE(catalogue().at("core:window").permissions.contains("allow-set-visible"));
  EXPECT_FALSE(catalogue().at("core:window").permissions.contains("allow-webview-close"));
  const auto& event = catalogue().at("core:event").permissions;
  std::vector<std::string> ids;
  for (const auto& [id, p] : event) ids.push_back(id);
  // A shorter identifier sorts before a longer one that begins with it, so "allow-emit" comes
  // ahead of "allow-emit-to".
  EXPECT_EQ(ids[0], "allow-emit");
  EXPECT_EQ(ids[1], "allow-emit-to");
  EXPECT_EQ(ids[2], "allow-listen");
}

TEST(Manifests, OpenerHoldsTheOnlyScopeEntries) {
  const auto& urls = catalogue().at("opener").permissions.at("allow-default-urls");
  EXPECT_TRUE(urls.commands_allowed.empty());
  EXPECT_TRUE(urls.commands_denied.empty());
  ASSERT_TRUE(urls.scope_allow);
  std::vector<std::string> patterns;
  for (const auto& entry : *urls.scope_allow) {
    // Each scope entry has "url" as its only member, and the patterns are compared in the order
    // they were listed.
    EXPECT_EQ(entry.size(), 1u);
    patterns.push_back(entry.at("url").get<std::string>());
  }
  EXPECT_EQ(patterns, (std::vector<std::string>{"mailto:*", "tel:*", "http://*", "https://*"}));
  // The group may name "allow-default-urls" because the builder adds scope permissions before it
  // checks the default group.
  EXPECT_EQ(catalogue().at("opener").default_group->permissions,
            (std::vector<std::string>{"allow-open-url", "allow-reveal-item-in-dir", "allow-default-urls"}));
}

TEST(Manifests, MalformedDataFailsNamingTheManifest) {
  // Command "a" yields only "allow-a" and "deny-a", so "allow-b" is unknown. The expected text has
  // the manifest's key in front, added by the outer function, and the cause after it.
  auto bad = build_manifest_catalogue(R"({"manifests":[{"key":"x","commands":["a"],"default":["allow-b"]}]})");
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().to_string(), "permission manifest x: default group names the unknown permission allow-b");
  // This text already fails in the JSON parser, before there is a manifest to name, so only the
  // failure itself is checked.
  EXPECT_FALSE(build_manifest_catalogue("{"));
}

}  // namespace
}  // namespace kavri::desktop
