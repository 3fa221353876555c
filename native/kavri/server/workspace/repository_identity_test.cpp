#include "kavri/server/workspace/repository_identity.hpp"

#include <gtest/gtest.h>

#include "kavri/server/workspace/git_test_support.hpp"

namespace kavri::server::workspace {
namespace {

using testing::GitSandbox;

TEST(RepositoryIdentity, AddressesOfOneRepositoryShareTheirKey) {
  struct Case {
    const char* url;
    const char* key;
  };
  const Case cases[] = {
      {"https://github.com/Acme/Widgets.git", "github.com/acme/widgets"},
      {"git@github.com:acme/widgets.git", "github.com/acme/widgets"},
      {"ssh://git@GitHub.com:22/acme/widgets/", "github.com/acme/widgets"},
      {"  https://user:secret@github.com//acme/widgets  ", "github.com/acme/widgets"},
      // other hosts keep the path's case; groups and sub-groups stay in the path
      {"https://git.example.com:8443/Team/Sub/Tool.git", "git.example.com/Team/Sub/Tool"},
      {"ssh://git@[::1]:2222/team/tool.git", "[::1]/team/tool"},
      {"/srv/git/tool.git/", "/srv/git/tool.git"},
      {"file:///srv/git/tool/.git", "/srv/git/tool"},
      {"../tool.git", "/work/tool.git"},
      {"./a:b", "/work/app/a:b"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(repository_canonical_key(c.url, "/work/app"), c.key) << c.url;
}

TEST(RepositoryIdentity, NamesOwnerAndProviderComeFromTheAddress) {
  auto hosted = repository_identity_from_remote("origin", " git@gitlab.com:group/sub/tool.git ", "/w/tool");
  EXPECT_EQ(hosted.canonical_key, "gitlab.com/group/sub/tool");
  EXPECT_EQ(hosted.locator, (contracts::RepositoryIdentityLocator{"origin", "git@gitlab.com:group/sub/tool.git"}));
  EXPECT_EQ(hosted.root_path, "/w/tool");
  EXPECT_EQ(hosted.provider, "gitlab");
  EXPECT_EQ(hosted.owner, "group/sub");
  EXPECT_EQ(hosted.name, "tool");
  EXPECT_EQ(hosted.display_name, "tool");

  auto local = repository_identity_from_remote("upstream", "/srv/git/tool.git", "/w/tool");
  EXPECT_EQ(local.canonical_key, "/srv/git/tool.git");
  EXPECT_EQ(local.provider, std::nullopt);
  EXPECT_EQ(local.owner, std::nullopt);
  EXPECT_EQ(local.name, "tool");

  // a password in the address is not passed on
  auto secret = repository_identity_from_remote("origin", "https://me:hunter2@github.com/acme/app.git", "/w/app");
  EXPECT_EQ(secret.locator.remote_url, "https://me@github.com/acme/app.git");
  EXPECT_EQ(secret.canonical_key, "github.com/acme/app");

  auto self_hosted = repository_identity_from_remote("origin", "https://git.example.com/tool", "/w/tool");
  EXPECT_EQ(self_hosted.provider, std::nullopt);
  EXPECT_EQ(self_hosted.owner, std::nullopt);
  EXPECT_EQ(self_hosted.name, "tool");
}

TEST(RepositoryIdentity, ClonesAndWorktreesOfOneRepositoryAreOneRepository) {
  GitSandbox box;
  box.clone_with_origin("shop");
  box.sh("", "git clone -q origin.git shop-copy");
  box.sh("shop", "git worktree add -q ../shop-feature -b feature");
  box.sh("shop", "mkdir -p web && echo x > web/a.txt");
  box.repo_with_commit("local-only");
  box.sh("", "mkdir plain");
  box.sh("", "git init -q -b main forked && cd forked && git remote add upstream ../origin.git && "
             "git remote add fork https://github.com/me/shop.git");

  const std::string origin = box.path("origin.git").string();
  auto shop = read_repository_identity(box.path("shop").string());
  ASSERT_TRUE(shop);
  EXPECT_EQ(shop->canonical_key, origin);
  EXPECT_EQ(shop->locator, (contracts::RepositoryIdentityLocator{"origin", origin}));
  EXPECT_EQ(shop->root_path, box.path("shop").string());
  EXPECT_EQ(shop->name, "origin");

  for (const char* other : {"shop-copy", "shop-feature", "shop/web"}) {
    auto identity = read_repository_identity(box.path(other).string());
    ASSERT_TRUE(identity) << other;
    EXPECT_EQ(identity->canonical_key, shop->canonical_key) << other;
  }
  // a worktree and a folder inside one name their own top folder as the root
  EXPECT_EQ(read_repository_identity(box.path("shop-feature").string())->root_path, box.path("shop-feature").string());
  EXPECT_EQ(read_repository_identity(box.path("shop/web").string())->root_path, box.path("shop").string());

  // a relative address is taken from the repository's top folder
  box.sh("", "git init -q -b main relative && cd relative && git remote add origin ../origin.git");
  EXPECT_EQ(read_repository_identity(box.path("relative").string())->canonical_key, origin);

  // without "origin", the first remote by name
  auto forked = read_repository_identity(box.path("forked").string());
  ASSERT_TRUE(forked);
  EXPECT_EQ(forked->locator.remote_name, "fork");
  EXPECT_EQ(forked->canonical_key, "github.com/me/shop");

  EXPECT_EQ(read_repository_identity(box.path("local-only").string()), std::nullopt);
  EXPECT_EQ(read_repository_identity(box.path("plain").string()), std::nullopt);
  EXPECT_EQ(read_repository_identity(box.path("missing").string()), std::nullopt);
  EXPECT_EQ(read_repository_identity(""), std::nullopt);
}

TEST(RepositoryIdentity, TheCacheReadsAgainOnlyOnceAnEntryIsOld) {
  GitSandbox box;
  box.repo_with_commit("app");
  const std::string root = box.path("app").string();
  RepositoryIdentityCache lasting(std::chrono::hours(1));
  RepositoryIdentityCache fresh(std::chrono::seconds(0));
  // without git: a folder not yet read is unknown; a missing folder has no identity
  const std::optional<std::optional<contracts::RepositoryIdentity>> known_without_identity{std::in_place};
  EXPECT_EQ(lasting.known(root), std::nullopt);
  EXPECT_EQ(lasting.known(box.path("elsewhere").string()), known_without_identity);
  EXPECT_EQ(lasting.get(root), std::nullopt);
  EXPECT_EQ(lasting.known(root), known_without_identity);
  EXPECT_EQ(fresh.get(root), std::nullopt);
  box.sh("app", "git remote add origin https://github.com/acme/app.git");
  EXPECT_EQ(lasting.get(root), std::nullopt);
  ASSERT_TRUE(fresh.get(root));
  EXPECT_EQ(fresh.get(root)->canonical_key, "github.com/acme/app");

  // only shells without an identity are filled
  std::vector<contracts::OrchestrationProjectShell> shells(3);
  shells[0].workspace_root = root;
  shells[1].workspace_root = root;
  shells[1].repository_identity = support::Tristate<contracts::RepositoryIdentity>::null();
  shells[2].workspace_root = box.path("elsewhere").string();
  EXPECT_FALSE(fill_known_repository_identities(shells, fresh));
  EXPECT_TRUE(shells[0].repository_identity.is_absent());
  fill_repository_identities(shells, fresh);
  ASSERT_TRUE(shells[0].repository_identity.is_set());
  EXPECT_EQ(shells[0].repository_identity.value().canonical_key, "github.com/acme/app");
  EXPECT_TRUE(shells[1].repository_identity.is_null());
  EXPECT_TRUE(shells[2].repository_identity.is_absent());
}

}  // namespace
}  // namespace kavri::server::workspace
