/*
 * Drives the workspace methods through their coroutine against a temporary git sandbox whose
 * `repo` folder is registered as a project. The base fixture supplies the sandbox, the server
 * state and helpers that build parameters and run a call to its end. A derived fixture makes the
 * repository the home folder and fills it with secrets, to compare what the owner and paired
 * clients can reach; a null caller counts as the owner. The last test calls the blocking body
 * directly with an empty context, so no server state or confinement takes part.
 */
#include "kavri/server/runtime/coroutine_test_support.hpp"
#include "kavri/server/workspace/workspace_methods.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>

#include "kavri/server/methods/method_hooks.hpp"
#include "kavri/server/methods/streams/stream_hooks.hpp"
#include "kavri/server/workspace/git_test_support.hpp"

namespace kavri::server::workspace {
namespace {

namespace fs = std::filesystem;
using support::Json;
using testing::GitSandbox;

RpcError invalid(std::string message) { return RpcError{RpcErrorCode::invalid_params, std::move(message), std::nullopt}; }

class WorkspaceMethods : public ::testing::Test {
 protected:
  void SetUp() override {
    box_.repo_with_commit("repo");
    state_ = testing::state_with_project(box_.path() / "state", box_.path("repo").string());
    // A fatal failure in SetUp keeps the test body from running, so the tests use `state_` without
    // a null check.
    ASSERT_TRUE(state_);
  }
  // Blocks until the coroutine has finished. The defaults stand for the owner with no editor
  // launcher, and calls within one test share the same server state and files.
  WorkspaceMethodResult call(std::string method, Json params, EditorLauncher launcher = {},
                             methods::CallerPrincipal caller = nullptr) {
    return server::testing::run_coroutine(
        run_workspace_method(state_, std::move(caller), std::move(method), std::move(params), std::move(launcher)));
  }
  // `cwd` is set first and the members after it, so a member named `cwd` would replace the
  // repository.
  Json at(std::initializer_list<std::pair<const char*, Json>> members = {}) {
    Json p = Json::object();
    p["cwd"] = box_.path("repo").string();
    for (const auto& [key, value] : members) p[key] = value;
    return p;
  }
  GitSandbox box_;
  std::shared_ptr<AppState> state_;
};

TEST_F(WorkspaceMethods, NameFirstThenParametersInOrder) {
  // The lower-case `f` makes the name unknown, and the null parameters show that it is refused
  // before they are looked at.
  EXPECT_EQ(call("projects.readfile", Json(nullptr)).error(), RpcError::unknown_method("projects.readfile"));
  EXPECT_EQ(call("projects.readFile", Json(nullptr)).error(), invalid("cwd is required"));
  // Text made of blanks or tabs counts as missing.
  EXPECT_EQ(call("projects.readFile", at({{"relativePath", "  "}})).error(), invalid("relativePath is required"));
  EXPECT_EQ(call("projects.searchContents", at({{"query", " \t"}})).error(), invalid("query is required"));
  // `oldPath` is present, so the check moves on and names the second text.
  EXPECT_EQ(call("review.getDiffFileContents", at({{"oldPath", "a.txt"}})).error(), invalid("newPath is required"));
  EXPECT_EQ(call("filesystem.browse", Json::object()).error(), invalid("partialPath is required"));
}

TEST_F(WorkspaceMethods, CwdMustBeAKnownProjectFolder) {
  // A real repository that is not registered with the server, so only the lookup of known projects
  // can refuse it.
  box_.repo_with_commit("other");
  const std::string other = box_.path("other").string();
  for (const char* method : {"projects.listEntries", "projects.readFile", "projects.writeFile",
                             "projects.searchContents", "review.getDiffPreview", "vcs.refreshStatus",
                             "shell.openInEditor"}) {
    // One set of parameters serves all the methods: each required text is present, which leaves
    // the folder as the reason for the refusal.
    Json params = Json::object({{"cwd", other}, {"relativePath", "a.txt"}, {"query", "one"}});
    // `shell.openInEditor` has no launcher here and still gives the folder's refusal, because
    // confinement comes before the launcher test.
    EXPECT_EQ(call(method, params).error(),
              (RpcError{RpcErrorCode::rejected, other + " is not a project directory of this server", std::nullopt}))
        << method;
  }
  EXPECT_FALSE(fs::exists(box_.path("other") / "a.txt.kavritmp"));
  // The folder chooser browses anywhere.
  EXPECT_TRUE(call("filesystem.browse", Json::object({{"partialPath", box_.path().string() + "/"}})));
}

// A caller other than the owner: a session whose rights are exactly `scopes`.
methods::CallerPrincipal paired(std::vector<std::string> scopes) {
  auth::SessionPrincipal session;
  session.record.scopes = std::move(scopes);
  return std::make_shared<const auth::AuthPrincipal>(std::move(session));
}

// A project that was made at the home folder before such roots were refused.
class WorkspaceAtHome : public WorkspaceMethods {
 protected:
  // The constructor runs before SetUp, so these files come first and the repository is made around
  // them afterwards. The sandbox already exists, as it belongs to the base class.
  WorkspaceAtHome() : home_("HOME", box_.path("repo").string()) {
    write(".ssh/id_ed25519", "PRIVATE KEY kavri-secret\n");
    write(".claude/.credentials.json", "{\"token\":\"kavri-secret\"}");
    write(".config/gh/hosts.yml", "oauth_token: kavri-secret\n");
    // The credentials of other tools, in dot-entries of the home folder that nothing names one by one.
    for (const char* relative : kOtherCredentials) write(relative, "kavri-secret\n");
    write("src/app.ts", "export {};\n");
  }
  // Missing parent folders are created first, since a stream does not make them. The stream is a
  // temporary, so the text is on disk when the statement ends.
  void write(const std::string& relative, std::string_view text) {
    const fs::path path = box_.path("repo") / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
  }
  // Reads the answer without testing it, so it suits only calls that are expected to succeed.
  std::vector<std::string> listed(const methods::CallerPrincipal& caller) {
    auto list = call("projects.listEntries", at(), {}, caller);
    std::vector<std::string> paths;
    for (const Json& entry : (*list)["entries"]) paths.push_back(entry["path"]);
    return paths;
  }
  static constexpr const char* kOtherCredentials[] = {
      ".aws/credentials", ".kube/config", ".docker/config.json", ".local/share/keyrings/login.keyring",
      ".password-store/mail.gpg", ".mozilla/firefox/a1.default/logins.json", ".azure/msal_token_cache.json",
      ".netrc"};
  // As a member of the derived class it is destroyed before the sandbox that its value points
  // into.
  testing::ScopedEnv home_;
  // Holds the scope that run_workspace_method looks for, so its browsing is not confined to the
  // projects; `reader_` lacks it.
  const methods::CallerPrincipal operate_ = paired({"orchestration:read", "orchestration:operate"});
  const methods::CallerPrincipal reader_ = paired({"orchestration:read"});
};

TEST_F(WorkspaceAtHome, AClientOtherThanTheOwnerNeverReachesTheSecretFolders) {
  const auto owner = std::make_shared<const auth::AuthPrincipal>(auth::OwnerPrincipal{});
  std::vector<std::string> secrets = {".ssh/id_ed25519", ".claude/.credentials.json", ".config/gh/hosts.yml"};
  secrets.insert(secrets.end(), std::begin(kOtherCredentials), std::end(kOtherCredentials));
  for (const std::string& relative : secrets) {
    SCOPED_TRACE(relative);
    // The owner's read comes first and proves that the file exists, so the refusals below are due
    // to the caller and not to a missing path.
    EXPECT_TRUE(call("projects.readFile", at({{"relativePath", relative}}), {}, owner));
    // Both sets of scopes are tried, because the wider one must not open these folders either.
    for (const auto& caller : {reader_, operate_}) {
      EXPECT_EQ(call("projects.readFile", at({{"relativePath", relative}}), {}, caller).error().message,
                relative + " is outside the workspace root");
    }
  }
  const auto of_owner = listed(owner);
  EXPECT_NE(std::find(of_owner.begin(), of_owner.end(), ".ssh/id_ed25519"), of_owner.end());
  // Comparing the full list catches a dot-entry that slips in, even one this test does not name.
  // `a.txt` is the file the sandbox commits.
  EXPECT_EQ(listed(reader_), (std::vector<std::string>{"src", "src/app.ts", "a.txt"}));
  auto found = call("projects.searchContents", at({{"query", "kavri-secret"}}), {}, reader_);
  ASSERT_TRUE(found) << found.error().message;
  // The search succeeds with no matches: the hidden files are left out as if they were absent,
  // rather than causing an error.
  EXPECT_EQ((*found)["matches"], Json::array());

  // Programs the owner's own tools run: an AWS credential process, a kubectl exec plugin.
  for (const char* relative : {".ssh/authorized_keys", ".config/autostart/x.desktop", ".aws/config", ".kube/config",
                               ".bashrc", ".new-tool/config"}) {
    // The client with the wider scopes is used, so a missing scope is not what stops it.
    // `.new-tool` is a name the fixture never creates, which shows that the rule covers
    // dot-entries of the home folder in general.
    EXPECT_EQ(call("projects.writeFile", at({{"relativePath", relative}, {"contents", "x"}}), {}, operate_).error().message,
              std::string(relative) + " is outside the workspace root");
  }
  // An error alone does not prove that nothing was written, so the disk is checked as well,
  // including folders that a write might have created on the way.
  EXPECT_FALSE(fs::exists(box_.path("repo") / ".ssh" / "authorized_keys"));
  EXPECT_FALSE(fs::exists(box_.path("repo") / ".config" / "autostart"));
  EXPECT_FALSE(fs::exists(box_.path("repo") / ".aws" / "config"));
  // This file existed beforehand, so its contents are compared instead of its absence.
  EXPECT_EQ(box_.out(box_.path("repo").string(), "cat .kube/config"), "kavri-secret");
  EXPECT_FALSE(fs::exists(box_.path("repo") / ".bashrc"));
  EXPECT_FALSE(fs::exists(box_.path("repo") / ".new-tool"));
}

TEST_F(WorkspaceAtHome, OnlyTheOwnerWritesTheFilesThatMakeClaudeRunPrograms) {
  const std::string refusal = "Only the owner can change which programs Claude Code runs.";
  fs::create_directories(box_.path("repo") / "pkg" / ".claude");
  // Through this link `tools/settings.local.json` lies in a `.claude` folder although its text
  // does not say so, which a check of the path's spelling alone would miss.
  fs::create_symlink("pkg/.claude", box_.path("repo") / "tools");
  for (const char* relative : {".mcp.json", "pkg/.claude/settings.json", "tools/settings.local.json"}) {
    SCOPED_TRACE(relative);
    EXPECT_EQ(call("projects.writeFile", at({{"relativePath", relative}, {"contents", "{}"}}), {}, operate_).error().message,
              refusal);
  }
  EXPECT_FALSE(fs::exists(box_.path("repo") / ".mcp.json"));
  // Covers both settings files at once, as the link leads to this same folder.
  EXPECT_TRUE(fs::is_empty(box_.path("repo") / "pkg" / ".claude"));
  // The same client may write an ordinary source file, so the refusals above depend on the file
  // and not on the client's right to write.
  EXPECT_TRUE(call("projects.writeFile", at({{"relativePath", "src/b.ts"}, {"contents", "x"}}), {}, operate_));
  EXPECT_TRUE(call("projects.writeFile", at({{"relativePath", ".mcp.json"}, {"contents", "{}"}})));  // the owner
}

TEST_F(WorkspaceAtHome, AReadOnlyClientBrowsesOnlyInsideTheProjects) {
  const std::string repo = box_.path("repo").string();
  auto browse = [this](std::string partial, const methods::CallerPrincipal& caller) {
    Json params = Json::object();
    params["partialPath"] = std::move(partial);
    return call("filesystem.browse", std::move(params), {}, caller);
  };
  // A refusal becomes a single "refused: ..." entry, so one comparison form covers listings and
  // errors.
  auto names = [](const WorkspaceMethodResult& answer) {
    std::vector<std::string> out;
    if (!answer) return std::vector<std::string>{"refused: " + answer.error().message};
    for (const Json& entry : (*answer)["entries"]) out.push_back(entry["name"]);
    return out;
  };
  // The sandbox is the parent of the project: it contains the project but does not lie inside it.
  auto outside = browse(box_.path().string() + "/", reader_);
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error().message, box_.path().string() + "/ is not a project directory of this server");
  // The part after the last slash is a prefix: the folder `repo` is listed and only names that
  // begin with `s` remain.
  auto inside = browse(repo + "/s", reader_);
  EXPECT_EQ(names(inside), (std::vector<std::string>{"src"}));
  EXPECT_EQ((*inside)["entries"][0]["fullPath"], repo + "/src");
  // Hidden folders on a "." prefix: those of the home folder (here the project) only for the owner.
  EXPECT_EQ(names(browse(repo + "/.c", reader_)), std::vector<std::string>{});
  // The null caller is the owner and sees both folders that the fixture's constructor made.
  EXPECT_EQ(names(browse(repo + "/.c", nullptr)), (std::vector<std::string>{".claude", ".config"}));
  EXPECT_EQ(names(browse(repo + "/.g", reader_)), std::vector<std::string>{});
  EXPECT_EQ(names(browse(repo + "/.g", nullptr)), (std::vector<std::string>{".git"}));
  fs::create_directories(box_.path("repo") / "src" / ".github");
  // One level down a dot-folder is ordinary: the hiding applies to the home folder's own entries,
  // so the reader sees `.github`.
  EXPECT_EQ(names(browse(repo + "/src/.g", reader_)), (std::vector<std::string>{".github"}));
  EXPECT_TRUE(browse(box_.path().string() + "/", operate_));
  // Being free to browse outside the projects does not help here: the secret folder answers as one
  // that cannot be read.
  EXPECT_EQ(names(browse(repo + "/.ssh/", operate_)), (std::vector<std::string>{"refused: io: Permission denied"}));
}

TEST_F(WorkspaceMethods, ARepositoryWhoseWorkTreeLiesAboveTheProjectNamesNothingOutsideIt) {
  // The word `outside` stands in this file's name and in both contents, so one search for it
  // detects a leak by path as well as by text.
  box_.write("outside-secret.txt", "kavri-outside\n");
  box_.write("a.txt", "kavri-outside changed\n");  // where the repository's tracked a.txt now lies
  // Git takes a relative `core.worktree` from the git folder: seen from `repo/.git`, `..` is the
  // project and `../..` the sandbox above it.
  box_.sh("repo", "git config core.worktree ../..");  // from the git folder: the sandbox
  const auto reader = paired({"orchestration:read"});
  for (const auto& [method, params] : std::initializer_list<std::pair<const char*, Json>>{
           {"vcs.refreshStatus", at()},
           {"review.getDiffPreview", at()},
           {"projects.listEntries", at()},
           {"projects.searchEntries", at({{"query", "secret"}})},
           {"projects.searchContents", at({{"query", "kavri-outside"}})},
       }) {
    SCOPED_TRACE(method);
    auto answer = call(method, params, {}, reader);
    // An error is searched like an answer, because its message could name an outside file too.
    const std::string text = answer ? support::to_json_text(*answer) : answer.error().message;
    EXPECT_EQ(text.find("outside"), std::string::npos) << text;
  }
}

TEST_F(WorkspaceMethods, EachMethodAnswersItsRecord) {
  auto written = call("projects.writeFile", at({{"relativePath", "src/b.txt"}, {"contents", "hello\n"}}));
  ASSERT_TRUE(written) << written.error().message;
  EXPECT_EQ(*written, Json::object({{"relativePath", "src/b.txt"}}));
  auto read = call("projects.readFile", at({{"relativePath", "src/b.txt"}}));
  EXPECT_EQ((*read)["contents"], "hello\n");

  auto listed = call("projects.listEntries", at());
  // Comparing the text also fixes the order: a folder is followed by its contents and comes before
  // the files beside it.
  EXPECT_EQ(support::to_json_text(*listed),
            R"({"entries":[{"kind":"directory","path":"src"},{"kind":"file","path":"src/b.txt"},)"
            R"({"kind":"file","path":"a.txt"}],"truncated":false})");
  // The capital `B` finds `src/b.txt`, so the entry search ignores case.
  auto searched = call("projects.searchEntries", at({{"query", "B"}, {"kind", "file"}}));
  EXPECT_EQ((*searched)["entries"].size(), 1u);

  // caseSensitive given as text counts as false: "ONE" still finds "one".
  auto found = call("projects.searchContents", at({{"query", "ONE"}, {"caseSensitive", "true"}}));
  ASSERT_TRUE(found) << found.error().message;
  EXPECT_EQ((*found)["matches"].size(), 1u);

  auto preview = call("review.getDiffPreview", at({{"baseRef", "main"}}));
  ASSERT_TRUE(preview) << preview.error().message;
  EXPECT_EQ((*preview)["cwd"], box_.path("repo").string());
  EXPECT_EQ((*preview)["sources"].size(), 2u);
  // A base that git does not know is reported as a refusal, not as an empty preview.
  EXPECT_EQ(call("review.getDiffPreview", at({{"baseRef", "nope"}})).error().code, RpcErrorCode::rejected);

  auto contents = call("review.getDiffFileContents", at({{"oldPath", "a.txt"}, {"newPath", "a.txt"}}));
  // The exact text is pinned: the new side keeps the file's final newline and the old side has
  // none.
  EXPECT_EQ(support::to_json_text(*contents), R"({"newContents":"one\n","oldContents":"one"})");
  // The second path climbs out of the project to the server's state folder beside it, and the
  // refusal repeats the path as the client wrote it.
  EXPECT_EQ(call("review.getDiffFileContents", at({{"oldPath", "x"}, {"newPath", "../state"}})).error(),
            (RpcError{RpcErrorCode::rejected, "../state is outside the workspace root", std::nullopt}));

  auto status = call("vcs.refreshStatus", at());
  EXPECT_EQ((*status)["refName"], "main");
  auto refs = call("vcs.listRefs", at({{"limit", 1}}));
  EXPECT_EQ((*refs)["refs"].size(), 1u);
}

TEST_F(WorkspaceMethods, EditorLauncherAndAFailingBody) {
  // The folder is a known project, so the missing launcher alone decides this answer.
  EXPECT_EQ(call("shell.openInEditor", at()).error().code, RpcErrorCode::unavailable);
  std::vector<std::string> launched;
  // The launcher runs on a pool, but `call` waits for the answer, so the test reads the vector
  // only after the launcher is done with it.
  EditorLauncher record = [&](const methods::EditorTarget& target, const std::string& editor) -> WorkspaceMethodResult {
    launched.push_back(editor + " " + target.path);
    return Json(nullptr);
  };
  EXPECT_EQ(*call("shell.openInEditor", at(), record), Json(nullptr));
  EXPECT_EQ(*call("shell.openInEditor", at({{"editor", "zed"}}), record), Json(nullptr));
  EXPECT_EQ(launched, (std::vector<std::string>{"file-manager " + box_.path("repo").string(),
                                                "zed " + box_.path("repo").string()}));

  // Stands for a body that throws: the exception crosses from the pool into the coroutine and
  // comes back as `internal` with its text kept.
  EditorLauncher failing = [](const methods::EditorTarget&, const std::string&) -> WorkspaceMethodResult {
    throw std::runtime_error("launcher broke");
  };
  auto failed = call("shell.openInEditor", at(), failing);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().code, RpcErrorCode::internal);
  EXPECT_NE(failed.error().message.find("launcher broke"), std::string::npos);
  EXPECT_TRUE(call("projects.listEntries", at()));  // the server goes on
}

TEST_F(WorkspaceMethods, TheMethodTableReachesThemThroughItsHooks) {
  // Uses the built-in tables instead of `call`, so it fails when they are put together without the
  // workspace hooks.
  const auto hooks = methods::built_in_method_hooks();
  ASSERT_TRUE(hooks->workspace_method && hooks->pull_request_method);
  auto listed = server::testing::run_coroutine(hooks->workspace_method(state_, nullptr, "projects.listEntries", at()));
  ASSERT_TRUE(listed) << listed.error().message;
  // Just the committed `a.txt`: each test has a sandbox of its own, so files written by other
  // tests do not show up.
  EXPECT_EQ((*listed)["entries"].size(), 1u);
  auto resolved = server::testing::run_coroutine(
      hooks->pull_request_method(state_, nullptr, "git.resolvePullRequest", at({{"reference", "12"}})));
  EXPECT_EQ(resolved.error().code, RpcErrorCode::rejected);  // no GitHub repository here
  // Only the presence of the stream hook is checked; it is not run.
  EXPECT_TRUE(streams::built_in_stream_hooks()->git_action_stream);
}

TEST(WorkspaceMethodTask, OptionalParametersTakeTheirDefaults) {
  server::testing::TempDir dir;
  // Sixty files lie above the entry default of 50 and below the content default of 200, so the two
  // results tell the defaults apart.
  for (int i = 0; i < 60; ++i) std::ofstream(dir.path() / ("f" + std::to_string(i))) << "needle\n";
  // A limit of -1 is no usable count, so 50 applies and the list is marked as cut off.
  auto entries = workspace_method_task("projects.searchEntries",
                                       Json::object({{"cwd", dir.path().string()}, {"query", "f"}, {"limit", -1}}), {});
  EXPECT_EQ((*entries)["entries"].size(), 50u);
  EXPECT_TRUE((*entries)["truncated"].get<bool>());
  // A limit of 1.5 is not a whole number and gives way to 200, so all sixty matches fit, one from
  // each file.
  auto contents = workspace_method_task(
      "projects.searchContents", Json::object({{"cwd", dir.path().string()}, {"query", "needle"}, {"limit", 1.5}}), {});
  ASSERT_TRUE(contents) << contents.error().message;
  EXPECT_EQ((*contents)["matches"].size(), 60u);
}

}  // namespace
}  // namespace kavri::server::workspace
