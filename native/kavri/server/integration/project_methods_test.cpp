/*
 * Drives the integration.ensureProject, integration.listProjects and integration.deleteProject
 * methods by name and compares whole JSON replies or errors. The fixture holds the server state,
 * whose root folder is where the tests make their folders, and the engine's read model is
 * consulted directly to confirm what a reply claims. Project counts are absolute, so a test
 * depends on starting with no projects. The concurrency test dispatches its two calls on an
 * io_context of its own and therefore has to run that loop itself until both have answered.
 */
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "kavri/core/read_model/read_model.hpp"
#include "kavri/server/integration/models.hpp"
#include "kavri/server/integration/models_test_support.hpp"
#include "kavri/server/methods/methods_test_support.hpp"

namespace kavri::server::integration {
namespace {

using support::Json;
namespace fs = std::filesystem;

// GoogleTest constructs this anew for each TEST_F, so every test has its own models_ and env_.
class ProjectMethodsTest : public ::testing::Test {
 protected:
  // The members of `extra`, a JSON object written as text, are merged over the path, so a test can
  // add options to the call. It must be valid JSON, because the parse result is dereferenced
  // directly.
  methods::MethodResult ensure(const fs::path& path, std::string_view extra = "") {
    Json params = {{"path", path.string()}};
    if (!extra.empty()) params.update(*support::parse_json(extra));
    return env_.call_value("integration.ensureProject", params);
  }
  std::string folder(std::string_view relative) const { return (env_.root() / relative).string(); }
  // Counts inside the engine's `with` callback, from the read model and not from a reply, so a
  // method that answers well but stores the wrong number of projects is noticed.
  std::size_t project_count() const {
    return env_.state()->runtime.engine->with([](const CommandEngine& e) { return e.read_model.projects.size(); });
  }

  // Declared before env_, so it is constructed first and destroyed last.
  testing::FixedModels models_;
  methods::testing::MethodsTestState env_;
};

TEST_F(ProjectMethodsTest, PathsThatNameNoUsableFolderAreRefusedWithTheirCodes) {
  std::ofstream(env_.root() / "file.txt") << "x";
  struct Case {
    std::string path;
    RpcErrorCode code;
    std::string api_code;
    std::string message;
  };
  // The explicit length 2 keeps the NUL byte, at which a plain string literal would end. Blanks
  // round the file.txt path are dropped before the lookup, and w/x/../app is reported as w/app, so
  // ".." is resolved without w/x having to exist.
  const Case cases[] = {
      {"  ", RpcErrorCode::invalid_params, "invalid_path", "path must not be empty"},
      {"src", RpcErrorCode::invalid_params, "invalid_path", "src is not an absolute path."},
      {folder("a") + std::string("\0b", 2), RpcErrorCode::invalid_params, "invalid_path",
       "path must not contain control characters"},
      {folder("a\nb"), RpcErrorCode::invalid_params, "invalid_path", "path must not contain control characters"},
      {" " + folder("file.txt") + " ", RpcErrorCode::rejected, "not_a_directory", folder("file.txt") + " is a file, not a folder."},
      {folder("w/x/../app"), RpcErrorCode::rejected, "path_not_found", folder("w/app") + " does not exist."},
  };
  for (const auto& c : cases) {
    auto result = env_.call_value("integration.ensureProject", Json{{"path", c.path}});
    ASSERT_FALSE(result) << c.path;
    EXPECT_EQ(result.error(), (RpcError{c.code, c.message, Json{{"code", c.api_code}}})) << c.path;
  }
  // Both control-character paths would name "a" if they were cut at the NUL or the line feed.
  EXPECT_FALSE(fs::exists(env_.root() / "a"));
  EXPECT_EQ(project_count(), 0u);
}

// The first call makes w/app together with its missing parent. Later spellings with dot segments,
// doubled slashes or a symbolic link have to return the very same project.
TEST_F(ProjectMethodsTest, OneFolderWrittenInSeveralWaysIsOneProject) {
  auto created = ensure(folder("w/x/../app/"), R"({"createFolder":true})");
  ASSERT_TRUE(created) << created.error().message;
  EXPECT_EQ((*created)["status"], "created");
  EXPECT_EQ((*created)["folderCreated"], true);
  EXPECT_TRUE(fs::is_directory(env_.root() / "w" / "app"));
  // The id is generated, so it is copied from the reply into the expected object; only its length
  // is checked separately.
  const Json project = (*created)["project"];
  EXPECT_EQ(project, (Json{{"defaultEffort", nullptr}, {"defaultModel", "claude-opus-4-6"}, {"path", folder("w/app")},
                           {"projectId", project["projectId"]}, {"title", "app"}}));
  EXPECT_EQ(project["projectId"].get<std::string>().size(), 36u);

  fs::create_directory_symlink(env_.root() / "w" / "app", env_.root() / "link");
  for (const std::string& again : {folder("w/app"), folder("w/./app//"), folder("link")}) {
    // createFolder and a different title are sent on purpose: for a known folder neither has an
    // effect, so folderCreated is false and the title stays "app".
    auto existing = ensure(again, R"({"createFolder":true,"title":"other"})");
    ASSERT_TRUE(existing) << existing.error().message;
    EXPECT_EQ(*existing, (Json{{"folderCreated", false}, {"project", project}, {"status", "existing"}})) << again;
  }
  EXPECT_EQ(project_count(), 1u);

  auto listed = env_.call("integration.listProjects", "null");
  ASSERT_TRUE(listed);
  EXPECT_EQ(*listed, (Json{{"projects", Json::array({project})}}));
}

TEST_F(ProjectMethodsTest, ConcurrentCallsForOneFolderMakeOneProject) {
  fs::create_directories(env_.root() / "same");
  boost::asio::io_context io;
  // Spawning only queues the coroutine. Neither call makes progress before `io` is run below, so
  // both are pending at the same time.
  auto call = [&] {
    return boost::asio::co_spawn(
        io, methods::dispatch_rpc_method(env_.state(), "integration.ensureProject", Json{{"path", folder("same")}}),
        boost::asio::use_future);
  };
  auto first = call();
  auto second = call();
  // Runs until both answered, with pool work handed back to `io` meanwhile (as run_call does for one).
  auto ready = [](auto& f) { return f.wait_for(std::chrono::seconds(0)) == std::future_status::ready; };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!(ready(first) && ready(second))) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline);
    // run_one_for leaves the context stopped when it runs out of handlers, and a stopped context
    // returns at once, so it is restarted before every turn.
    io.restart();
    io.run_one_for(std::chrono::milliseconds(5));
  }
  // Both futures can be ready while pool work or its last handlers are still pending. Draining the
  // pools and then running `io` to its end finishes them while `io` and env_ still exist.
  ASSERT_TRUE(support::async::drain_blocking_pools(std::chrono::seconds(20)));
  io.restart();
  io.run();
  auto a = first.get();
  auto b = second.get();
  ASSERT_TRUE(a && b);
  EXPECT_EQ((*a)["project"], (*b)["project"]);
  // The fixed order also demands that the call spawned first is the one that creates the project.
  EXPECT_EQ(Json::array({(*a)["status"], (*b)["status"]}), Json::array({"created", "existing"}));
  EXPECT_EQ(project_count(), 1u);
}

TEST_F(ProjectMethodsTest, DeleteCountsLiveThreadsAndForgetsTheFolder) {
  fs::create_directories(env_.root() / "app");
  auto created = ensure(folder("app"));
  ASSERT_TRUE(created) << created.error().message;
  const std::string id = (*created)["project"]["projectId"];
  // Two threads are created and t2 is deleted again, so the reply further down has to count one,
  // not two.
  for (const char* thread : {"t1", "t2"}) {
    Json command = {{"type", "thread.create"}, {"commandId", std::string("c-") + thread}, {"threadId", thread},
                    {"projectId", id}, {"title", "T"},
                    {"modelSelection", {{"instanceId", "claudeAgent"}, {"model", "claude-opus-4-6"}}},
                    {"runtimeMode", "full-access"}, {"interactionMode", "default"}, {"branch", nullptr},
                    {"worktreePath", nullptr}, {"createdAt", "2026-02-01T00:00:00.000Z"}};
    ASSERT_TRUE(env_.call_value("orchestration.dispatchCommand", command));
  }
  ASSERT_TRUE(env_.call("orchestration.dispatchCommand", R"({"type":"thread.delete","commandId":"d1","threadId":"t2"})"));

  auto blank = env_.call("integration.deleteProject", R"({"projectId":" "})");
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().message, "projectId must not be empty");
  EXPECT_EQ(env_.call_value("integration.deleteProject", Json{{"projectId", id}}), (Json{{"deletedThreads", 1}}));
  // This time the id is sent as an array instead of an object. The expected error is a failed
  // lookup and not invalid parameters, so this form must be accepted too.
  auto again = env_.call_value("integration.deleteProject", Json::array({id}));
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), (RpcError{RpcErrorCode::not_found, "Project not found.", Json{{"code", "not_found"}}}));

  // The folder itself is still on disk, so no createFolder is needed. A fresh id shows that the
  // deleted project is not brought back.
  auto renewed = ensure(folder("app"));
  ASSERT_TRUE(renewed) << renewed.error().message;
  EXPECT_EQ((*renewed)["status"], "created");
  EXPECT_NE((*renewed)["project"]["projectId"], id);
}

TEST_F(ProjectMethodsTest, NewProjectsTakeTheDefaultClaudeModelOrNoneWithoutOne) {
  struct Case {
    Json models;
    std::string folder;
    Json default_model;
  };
  const Case cases[] = {
      // The first model marked default that is not custom, with no options.
      {Json::array({Json{{"slug", "custom"}, {"isCustom", true}, {"isDefault", true}}, Json{{"slug", "plain"}},
                    Json{{"slug", "chosen"}, {"isDefault", true}}}),
       "one", "chosen"},
      {Json::array(), "two", nullptr},
      {nullptr, "three", nullptr},
  };
  for (const auto& c : cases) {
    // Nothing refers to `models` by name: constructing it is what puts the case's list in force
    // for the call below.
    testing::FixedModels models(c.models);
    fs::create_directories(env_.root() / c.folder);
    auto created = ensure(folder(c.folder));
    ASSERT_TRUE(created) << created.error().message;
    EXPECT_EQ((*created)["project"]["defaultModel"], c.default_model) << c.folder;
    EXPECT_EQ((*created)["project"]["defaultEffort"], nullptr);
  }
  // The reply shows only the model's name, so the stored selection is compared as well. Projects
  // come in the order of their creation, which makes index 0 the "chosen" case and index 1 the
  // empty list.
  const auto stored = env_.state()->runtime.engine->with([](const CommandEngine& e) { return e.read_model.projects; });
  ASSERT_EQ(stored.size(), 3u);
  EXPECT_EQ(stored[0].default_model_selection, contracts::ModelSelection(claude_model_selection("chosen")));
  EXPECT_FALSE(stored[1].default_model_selection);
}

}  // namespace
}  // namespace kavri::server::integration
