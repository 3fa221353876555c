/*
 * Pins which workspace roots are accepted, what text comes back and the exact message of each
 * refusal. The first test covers expansion and the state of the disk, the second the places
 * refused to everyone, the third those refused only to a client other than the owner. The first
 * two pass a made-up environment as the lookup; the third sets real environment variables, because
 * its calls leave the lookup out. Folders are made in the fixture's temporary directory, while
 * system folders are only named and never created.
 */
#include "kavri/server/workspace/workspace_root.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "kavri/server/runtime/runtime_test_support.hpp"
#include "kavri/server/workspace/git_test_support.hpp"
#include "kavri/server/workspace/private_paths.hpp"

namespace kavri::server::workspace {
namespace {

namespace fs = std::filesystem;

// A lookup over a fixed map, where a name not in the map reads as unset. Even env_of({}) is a
// callable lookup, so it does not fall back to the process environment the way the default
// argument does.
EnvLookup env_of(std::map<std::string, std::string> values) {
  return [values = std::move(values)](const char* name) -> std::optional<std::string> {
    auto found = values.find(name);
    if (found == values.end()) return std::nullopt;
    return found->second;
  };
}

class WorkspaceRootTest : public ::testing::Test {
 protected:
  server::testing::TempDir dir_;
};

void write_bytes(const fs::path& path, std::string_view bytes) { std::ofstream(path, std::ios::binary) << bytes; }

TEST_F(WorkspaceRootTest, PreparesRootsFromHomeAndTheDisk) {
  const std::string home = dir_.path().string();
  const auto with_home = env_of({{"HOME", home}});
  // The blanks go before "~" is recognised. The expansion itself succeeds, and the result is then
  // refused for being the home folder.
  EXPECT_EQ(prepare_workspace_root("  ~  ", false, with_home),
            std::unexpected("Workspace root is the home folder: " + home));
  EXPECT_EQ(prepare_workspace_root("~/app", false, with_home), home + "/app");
  // The backslash is kept as written rather than turned into "/". The path does not exist, which
  // is accepted as long as nothing is to be created.
  EXPECT_EQ(prepare_workspace_root("~\\x", false, with_home), home + "\\x");
  EXPECT_EQ(prepare_workspace_root("~/x", false, env_of({{"USERPROFILE", "/u"}})), "/u/x");
  // The byte 0xff cannot occur in UTF-8, so HOME is passed over and USERPROFILE supplies "/u".
  EXPECT_EQ(prepare_workspace_root("~/x", false, env_of({{"HOME", "\xff"}, {"USERPROFILE", "/u"}})), "/u/x");
  EXPECT_EQ(prepare_workspace_root("~/x", false, env_of({})),
            std::unexpected(std::string("Cannot resolve ~/x: this server has no home directory")));
  // Only "~" alone or followed by a separator is expanded. "~ana/x" stays as it is and, being
  // relative, is returned unchecked even though no home is known.
  EXPECT_EQ(prepare_workspace_root("~ana/x", false, env_of({})), "~ana/x");
  // The create flag has no effect on a relative root: the text comes back before the disk is
  // touched, which the check for "projects/app" below confirms.
  EXPECT_EQ(prepare_workspace_root("projects/app", true, env_of({})), "projects/app");
  EXPECT_EQ(prepare_workspace_root("", true, env_of({})), "");
  EXPECT_FALSE(fs::exists("projects/app"));

  write_bytes(dir_.path() / "file.txt", "x");
  const std::string file = (dir_.path() / "file.txt").string();
  // An existing path is judged before the create flag is looked at, so a file is refused with or
  // without it.
  EXPECT_EQ(prepare_workspace_root(file, true, with_home),
            std::unexpected("Workspace root is not a directory: " + file));
  const std::string missing = (dir_.path() / "new" / "deep").string();
  EXPECT_EQ(prepare_workspace_root(missing, false, with_home), missing);
  EXPECT_FALSE(fs::exists(missing));
  EXPECT_EQ(prepare_workspace_root(missing, true, with_home), missing);
  EXPECT_TRUE(fs::is_directory(missing));
  // A path below a regular file fails with an error other than "no such file", so creation is not
  // tried. Only the start of the message is compared, since the rest is the system's own wording.
  const std::string under_file = file + "/sub";
  auto refused = prepare_workspace_root(under_file, true, with_home);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("Cannot read workspace root " + under_file + ": ")) << refused.error();
}

TEST_F(WorkspaceRootTest, NeverMakesARootThatHoldsPrivateFolders) {
  // The expected messages name resolved folders, so the base must be free of links itself;
  // otherwise a temporary directory reached through a link would make the texts differ.
  const fs::path base = fs::canonical(dir_.path());
  const std::string home = (base / "home").string();
  fs::create_directories(base / "home" / ".ssh");
  fs::create_directories(base / "home" / ".config" / "nvim");
  fs::create_directories(base / "home" / "src");
  fs::create_directories(base / "srv");
  fs::create_symlink(base / "home", base / "home-link");
  const auto env = env_of({{"HOME", home}, {"CLAUDE_CONFIG_DIR", (base / "srv" / "claude").string()}});
  const std::string ssh = home + "/.ssh";
  struct Case {
    std::string root;
    std::string refusal;  // empty: accepted
  };
  // The refusals show the root as expanded, not as resolved: "~/src/.." resolves to the home
  // folder but is shown as home + "/src/..". A private folder counts as holding itself, so ~/.ssh
  // gets the same text as the folder above the home.
  const Case cases[] = {
      {"/", "Workspace root is the filesystem root: /"},
      {"//", "Workspace root is the filesystem root: //"},
      {"~", "Workspace root is the home folder: " + home},
      {"~/", "Workspace root is the home folder: " + home + "/"},
      {(base / "home-link").string(), "Workspace root is the home folder: " + (base / "home-link").string()},
      {base.string(), "Workspace root holds the private folder " + ssh + ": " + base.string()},
      {ssh, "Workspace root holds the private folder " + ssh + ": " + ssh},
      {"~/src/..", "Workspace root is the home folder: " + home + "/src/.."},
      // Claude's folder where its variable puts it, whether or not it exists yet
      {(base / "srv").string(), "Workspace root holds the private folder " + (base / "srv" / "claude").string() + ": " +
                                    (base / "srv").string()},
      {"~/src", ""},
      {"~/.config/nvim", ""},  // inside one is no root of it; what is read there is judged per client
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.root);
    const auto prepared = prepare_workspace_root(c.root, false, env);
    if (c.refusal.empty()) {
      EXPECT_TRUE(prepared) << prepared.error();
    } else {
      EXPECT_EQ(prepared, std::unexpected(c.refusal));
    }
  }
  // The same holds for worktrees, and for a state directory a root would hold.
  EXPECT_EQ(refuse_private_location("Worktree path", "/", env), "Worktree path is the filesystem root: /");
  const PrivateDirectory state(base / "srv" / "kavri");
  const std::string srv = (base / "srv").string();
  // The empty lookup leaves CLAUDE_CONFIG_DIR unset, so the private folder found under srv is now
  // the state directory and not srv/claude.
  EXPECT_EQ(refuse_private_location("Workspace root", srv, env_of({})),
            "Workspace root holds the private folder " + srv + "/kavri: " + srv);
  EXPECT_EQ(refuse_private_location("Workspace root", "relative/root", env), std::nullopt);
}

TEST_F(WorkspaceRootTest, AClientOtherThanTheOwnerServesNoDotFolderOfTheHomeFolderNorASystemFolder) {
  const fs::path base = fs::canonical(dir_.path());
  const std::string home = (base / "home").string();
  for (const char* folder : {".aws", ".kube", ".docker", ".local/share/keyrings", ".password-store", ".azure",
                             ".mozilla/firefox/a1.default", ".config/google-chrome/Default", "src/app",
                             ".kavricode/worktrees/app/feature"})
    fs::create_directories(base / "home" / folder);
  fs::create_directories(base / "srv" / "app");
  // A link outside the home folder that leads into it. It is judged by its target, so the message
  // names ~/.aws as the private folder and still shows the link's own path.
  fs::create_symlink(base / "home" / ".aws", base / "srv" / "aws-link");
  // The calls below pass no lookup, so "~" is expanded from the process environment.
  testing::ScopedEnv env("HOME", home);
  // Where the variables put the secret folders is pinned too: at their usual places.
  testing::ScopedEnv claude("CLAUDE_CONFIG_DIR", home + "/.claude"), codex("CODEX_HOME", home + "/.codex"),
      gnupg("GNUPGHOME", home + "/.gnupg"), config("XDG_CONFIG_HOME", home + "/.config");
  // The server's worktrees folder lies in a dot-folder of this home: the threads' worktrees are served there.
  const PrivateDirectory state(base / "home" / ".kavricode" / "userdata");
  struct Case {
    std::string root;
    std::string refusal;  // for a client other than the owner; empty: accepted. The owner's are all accepted.
  };
  // The folder named is the dot-folder directly under the home, however deep the root lies:
  // ~/.local/share/keyrings is "inside" ~/.local, while ~/.aws "is" the folder itself.
  // ~/.not-made-yet shows that a dot-folder need not exist to be refused.
  const Case cases[] = {
      {"~/.aws", "Workspace root is the private folder " + home + "/.aws: " + home + "/.aws"},
      {home + "/.kube", "Workspace root is the private folder " + home + "/.kube: " + home + "/.kube"},
      {"~/.docker", "Workspace root is the private folder " + home + "/.docker: " + home + "/.docker"},
      {"~/.local/share/keyrings",
       "Workspace root is inside the private folder " + home + "/.local: " + home + "/.local/share/keyrings"},
      {"~/.password-store",
       "Workspace root is the private folder " + home + "/.password-store: " + home + "/.password-store"},
      {"~/.azure", "Workspace root is the private folder " + home + "/.azure: " + home + "/.azure"},
      {"~/.mozilla/firefox/a1.default",
       "Workspace root is inside the private folder " + home + "/.mozilla: " + home + "/.mozilla/firefox/a1.default"},
      {"~/.config/google-chrome/Default",
       "Workspace root is inside the private folder " + home + "/.config: " + home + "/.config/google-chrome/Default"},
      {"~/.not-made-yet", "Workspace root is the private folder " + home + "/.not-made-yet: " + home + "/.not-made-yet"},
      {(base / "srv" / "aws-link").string(),
       "Workspace root is the private folder " + home + "/.aws: " + (base / "srv" / "aws-link").string()},
      {"~/.kavricode/backup",
       "Workspace root is inside the private folder " + home + "/.kavricode: " + home + "/.kavricode/backup"},
      {"/etc", "Workspace root is the system folder /etc: /etc"},
      {"/etc/ssh", "Workspace root is inside the system folder /etc: /etc/ssh"},
      {"/root", "Workspace root is the system folder /root: /root"},
      {"/usr/local/src", "Workspace root is inside the system folder /usr: /usr/local/src"},
      {"/var/lib", "Workspace root is inside the system folder /var: /var/lib"},
      {"/boot", "Workspace root is the system folder /boot: /boot"},
      {"/sys/kernel", "Workspace root is inside the system folder /sys: /sys/kernel"},
      {"/dev/shm", "Workspace root is inside the system folder /dev: /dev/shm"},
      {"/proc/sys", "Workspace root is inside the system folder /proc: /proc/sys"},
      {"~/src/app", ""},
      {"~/.kavricode/worktrees/app/feature", ""},
      {(base / "srv" / "app").string(), ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.root);
    // Must come before the guard below, which changes the answer for this thread. The guard ends
    // with each round, so the next case starts as the owner again. Nothing is created, so a system
    // folder this machine lacks is accepted here as well.
    EXPECT_TRUE(prepare_workspace_root(c.root, false)) << "the owner's";
    const SecretFoldersHidden other_client;
    const auto prepared = prepare_workspace_root(c.root, false);
    if (c.refusal.empty()) {
      EXPECT_TRUE(prepared) << prepared.error();
    } else {
      EXPECT_EQ(prepared, std::unexpected(c.refusal));
    }
  }
  // The owner's refusals hold for everyone, and worktrees go by the same rule.
  const SecretFoldersHidden other_client;
  EXPECT_EQ(refuse_private_location("Worktree path", "/"), "Worktree path is the filesystem root: /");
  EXPECT_EQ(refuse_private_location("Worktree path", home + "/.aws/x"),
            "Worktree path is inside the private folder " + home + "/.aws: " + home + "/.aws/x");
  // This path also lies inside the dot-folder ~/.kavricode, but the state directory is checked
  // first and gives the message.
  EXPECT_EQ(refuse_private_location("Worktree path", home + "/.kavricode/userdata/x"),
            "Worktree path is inside the server's state directory: " + home + "/.kavricode/userdata/x");
  const SecretFoldersHidden for_the_owner(false);  // nests without changing the rule
  EXPECT_EQ(refuse_private_location("Worktree path", "/etc"), "Worktree path is the system folder /etc: /etc");
}

}  // namespace
}  // namespace kavri::server::workspace
