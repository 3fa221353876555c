// Workspace-file and project-favicon asset URLs: what they sign, and what serving them checks.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

#include "kavri/server/methods/asset_urls.hpp"
#include "kavri/server/methods/methods_test_support.hpp"
#include "kavri/server/runtime/runtime_test_support.hpp"

namespace kavri::server::methods {
namespace {

namespace fs = std::filesystem;
using testing::MethodsTestState;

// The half hour began at 1'749'999'600'000, a multiple of 1'800'000, and 400'000 ms have passed.
// Tests pass this time in instead of reading a clock, so expiries can be compared exactly.
constexpr std::int64_t kKindsNow = 1'750'000'000'000;  // 6 min 40 s into a half hour

// Creates asset URLs and serves them by direct calls on one server state, with the time as an
// argument. Project p is rooted at repo(); thread t-main has no worktree and so uses that root,
// while t-wt has worktree(). The two directories hold different files, which shows the root that
// was used.
class AssetKindsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(repo() / "dir");
    fs::create_directories(worktree());
    write(repo() / "notes.MD", "# notes");
    write(repo() / "data.bin", "\x01\x02");
    write(worktree() / "pic.PNG", "worktree png");
    // Lies beside repo(), where both "../secret.txt" and the link leak.txt lead, so a refusal
    // cannot be due to a missing file.
    write(env_.root() / "secret.txt", "secret");
    fs::create_symlink(env_.root() / "secret.txt", repo() / "leak.txt");
    auto project = server::testing::project_create("c-p", "p");
    std::get<contracts::ProjectCreateCommand>(project).workspace_root = repo().string();
    auto in_worktree = server::testing::thread_create("c-w", "t-wt", "p");
    std::get<contracts::ThreadCreateCommand>(in_worktree).worktree_path = worktree().string();
    // The project goes first because both threads name it. A failed ASSERT_TRUE here ends the
    // setup and skips the test body.
    for (const auto& command : {project, server::testing::thread_create("c-m", "t-main", "p"), in_worktree})
      ASSERT_TRUE(dispatch_command(env_.state()->runtime, command, contracts::OrchestrationActorKind::Client));
  }
  fs::path repo() const { return env_.root() / "repo"; }
  fs::path worktree() const { return env_.root() / "worktree"; }
  static void write(const fs::path& path, std::string_view bytes) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  }
  std::expected<support::Json, RpcError> create(const support::Json& resource, std::int64_t now = kKindsNow) {
    return create_asset_url_at(*env_.state(), resource, now);
  }
  // Serves a relative URL as the named route does: the token is the segment after "/api/assets/".
  routes::HttpResponse serve(std::string_view relative_url, std::int64_t now = kKindsNow) {
    // A URL without a further slash, such as the one for a missing icon, leaves its whole rest as
    // the token, since find then gives npos.
    std::string_view token = relative_url.substr(std::string_view("/api/assets/").size());
    return serve_asset_token(*env_.state(), token.substr(0, token.find('/')), now);
  }
  // What the listener sends: the body, or the bytes of the open file the answer carries.
  static std::string sent(const routes::HttpResponse& answer) {
    if (!answer.file) return answer.body;
    std::string bytes(static_cast<std::size_t>(answer.file_size), '\0');
    // Reads from offset 0 without moving the descriptor's own position. One call is enough for
    // these few bytes; a failed read gives an empty string.
    const ssize_t n = ::pread(answer.file->get(), bytes.data(), bytes.size(), 0);
    bytes.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    return bytes;
  }
  static support::Json file(std::string thread, std::string path) {
    return support::Json{{"_tag", "workspace-file"}, {"threadId", std::move(thread)}, {"path", std::move(path)}};
  }
  static support::Json favicon(std::string cwd) { return support::Json{{"_tag", "project-favicon"}, {"cwd", std::move(cwd)}}; }

  MethodsTestState env_;
};

TEST_F(AssetKindsTest, WorkspaceFilesAreServedFromTheThreadsWorktreeElseItsProjectRoot) {
  const struct {
    std::string thread;
    std::string path;
    int status;
    std::string_view type;
    std::string_view body;
  } cases[] = {
      {"t-wt", "pic.PNG", 200, "image/png", "worktree png"},
      {"t-main", "notes.MD", 200, "text/plain; charset=utf-8", "# notes"},
      {"t-main", "data.bin", 200, "application/octet-stream", "\x01\x02"},
      {"t-wt", "notes.MD", 403, "", ""},  // the worktree is the root, not the project
      {"t-main", "../secret.txt", 403, "", ""},
      {"t-main", "leak.txt", 403, "", ""},  // a link that leads out
      {"t-main", "missing.txt", 403, "", ""},
      {"t-main", "dir", 404, "", ""},  // resolves, cannot be read
      {"t-gone", "notes.MD", 404, "", ""},
      {" \t", "notes.MD", 400, "", ""},
  };
  for (const auto& c : cases) {
    // Creation succeeds for every row, even for an unknown or blank thread; the refusals come when
    // the URL is served. There 403 stands for a path that does not resolve beneath the root, 404
    // for an unknown thread or a path that resolves but cannot be read, and 400 for a blank thread
    // id.
    const auto made = create(file(c.thread, c.path));
    ASSERT_TRUE(made) << made.error().message;
    EXPECT_EQ(made->at("expiresAt").get<std::int64_t>(), kKindsNow + kAssetUrlLifetimeMs);
    const auto served = serve(made->at("relativeUrl").get<std::string>());
    EXPECT_EQ(served.status, c.status) << c.thread << " " << c.path;
    if (c.status != 200) continue;
    EXPECT_EQ(served.content_type, c.type) << c.path;
    EXPECT_EQ(sent(served), c.body) << c.path;
    EXPECT_EQ(served.headers.front(), (std::pair<std::string, std::string>{"cache-control", "private, max-age=300"}));
  }
  // The file is read when the URL is used, not when it is made.
  const auto url = create(file("t-main", "notes.MD"))->at("relativeUrl").get<std::string>();
  write(repo() / "notes.MD", "changed");
  EXPECT_EQ(sent(serve(url)), "changed");
  EXPECT_EQ(serve(url, kKindsNow + kAssetUrlLifetimeMs + 1).status, 410);

  const struct {
    support::Json resource;
    std::string_view message;
  } refusals[] = {
      {support::Json{{"_tag", "workspace-file"}, {"path", "a"}}, "threadId is required"},
      {support::Json{{"_tag", "workspace-file"}, {"threadId", "t-main"}, {"path", 3}}, "path is required"},
      {support::Json{{"_tag", "project-favicon"}}, "cwd is required"},
  };
  // A path of the wrong type gets the same message as one left out.
  for (const auto& r : refusals) EXPECT_EQ(create(r.resource).error().message, r.message) << r.resource.dump();
}

TEST_F(AssetKindsTest, AProjectWithoutAnIconGetsTheUnsignedMissingUrlWithTheHalfHourExpiry) {
  const auto made = create(favicon(repo().string()));
  ASSERT_TRUE(made) << made.error().message;
  EXPECT_EQ(made->at("relativeUrl"), "/api/assets/project-favicon-missing");
  // The hour is counted from the start of the half hour, not from now: the sum is
  // 1'750'003'200'000, which is 3'200'000 ms after kKindsNow.
  EXPECT_EQ(made->at("expiresAt").get<std::int64_t>(), 1'749'999'600'000 + 3'600'000);
  EXPECT_EQ(serve(made->at("relativeUrl").get<std::string>()).status, 404);
}

TEST_F(AssetKindsTest, AFaviconUrlStaysTheSameForAHalfHourAndChangesWithTheIcon) {
  write(repo() / "public/favicon.ico", "icon one");
  const auto first = create(favicon(repo().string()));
  ASSERT_TRUE(first) << first.error().message;
  const std::string url = first->at("relativeUrl").get<std::string>();
  EXPECT_TRUE(url.ends_with("-favicon.ico")) << url;
  // Later in the same half hour: the same answer, so the browser keeps its copy.
  EXPECT_EQ(create(favicon(repo().string()), kKindsNow + 23 * 60'000), first);
  // Counted from the start of the half hour, 23 minutes later is 29 min 40 s and still within it,
  // while 24 minutes later is 30 min 40 s, in the next one, so the expiry moves.
  EXPECT_NE(create(favicon(repo().string()), kKindsNow + 24 * 60'000)->at("expiresAt"), first->at("expiresAt"));

  const auto served = serve(url);
  ASSERT_EQ(served.status, 200);
  EXPECT_EQ(served.content_type, "image/x-icon");
  EXPECT_EQ(sent(served), "icon one");

  // Both contents are eight bytes long, so a version taken from the size alone would not change.
  write(repo() / "public/favicon.ico", "icon two");
  const std::string changed = create(favicon(repo().string()))->at("relativeUrl").get<std::string>();
  // Cuts from the last "/v", so what stands before it can be compared on its own. The result is a
  // view into the argument, which must outlive it.
  const auto version = [](std::string_view u) { return u.substr(u.rfind("/v")); };
  EXPECT_EQ(changed.substr(0, changed.rfind("/v")), url.substr(0, url.rfind("/v")));  // same payload
  EXPECT_NE(version(changed), version(url));
}

TEST_F(AssetKindsTest, FaviconsAreOnlyMadeAndServedForProjectDirectories) {
  // The icon exists, so the refusal below is due to the directory and not to a failed search.
  write(env_.root() / "elsewhere/favicon.ico", "not a project's");
  const std::string outside = (env_.root() / "elsewhere").string();
  const auto refused = create(favicon(outside));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), (RpcError{RpcErrorCode::rejected, outside + " is not a project directory of this server",
                                      std::nullopt}));
  // Over the socket method too, with the same code.
  const auto call = env_.call_value("assets.createUrl", support::Json{{"resource", favicon(outside)}});
  ASSERT_FALSE(call);
  EXPECT_EQ(call.error().code, RpcErrorCode::rejected);

  // A worktree is a project directory; the icon's name in the URL is "icon" when it is not UTF-8.
  write(worktree() / "\xff.svg", "<svg/>");
  // The search finds the link under its candidate name favicon.svg. The URL still ends in "-icon",
  // so the name comes from the link's target, whose bytes are not UTF-8.
  fs::create_symlink(worktree() / "\xff.svg", worktree() / "favicon.svg");
  const auto named = create(favicon(worktree().string()));
  ASSERT_TRUE(named) << named.error().message;
  EXPECT_TRUE(named->at("relativeUrl").get<std::string>().ends_with("-icon"));

  // A signed URL for a directory that is no project's (say, its project was deleted since) serves nothing.
  const std::string forged = make_asset_token(
      env_.state()->asset_url_key,
      support::Json{{"cwd", outside}, {"exp", kKindsNow}, {"k", "project-favicon"}, {"path", "favicon.ico"}});
  // exp equals the serving time and the answer is 404, not 410, so the refusal concerns the
  // directory and not the age.
  EXPECT_EQ(serve_asset_token(*env_.state(), forged, kKindsNow).status, 404);
  // Here the directory is a project's, but the path climbs out of it to an icon that exists. The
  // token is signed with the server's own key, so only a check of the path while serving can
  // refuse it.
  const std::string in_project = make_asset_token(
      env_.state()->asset_url_key,
      support::Json{{"cwd", repo().string()}, {"exp", kKindsNow}, {"k", "project-favicon"}, {"path", "../elsewhere/favicon.ico"}});
  EXPECT_EQ(serve_asset_token(*env_.state(), in_project, kKindsNow).status, 404);
}

}  // namespace
}  // namespace kavri::server::methods
