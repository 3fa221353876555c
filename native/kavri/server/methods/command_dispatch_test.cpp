#include <boost/asio/awaitable.hpp>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>

#include "kavri/server/methods/dispatch.hpp"
#include "kavri/server/methods/methods_test_support.hpp"
#include "kavri/support/log.hpp"

namespace kavri::server::methods {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;

constexpr std::string_view kPng5 = "data:image/png;base64,iVBORw0=";

// Sets or clears an environment variable for one test.
class DispatchEnv {
 public:
  DispatchEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) ::setenv(name, value->c_str(), 1);
    else ::unsetenv(name);
  }
  ~DispatchEnv() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

std::string project_create(std::string_view command_id, std::string_view project, std::string_view root,
                           std::string_view extra = "") {
  support::Json command = support::Json::object();
  command["type"] = "project.create";
  command["commandId"] = command_id;
  command["projectId"] = project;
  command["title"] = "P";
  command["workspaceRoot"] = root;
  command["createdAt"] = "2026-02-01T00:00:00.000Z";
  std::string text = support::to_json_text(command);
  if (!extra.empty()) text.insert(text.size() - 1, "," + std::string(extra));
  return text;
}

std::string thread_create(std::string_view command_id, std::string_view thread, std::string_view project) {
  return R"({"type":"thread.create","commandId":")" + std::string(command_id) + R"(","threadId":")" +
         std::string(thread) + R"(","projectId":")" + std::string(project) +
         R"(","title":"T","modelSelection":{"instanceId":"codex","model":"gpt-5"},"runtimeMode":"full-access",)"
         R"("interactionMode":"default","branch":null,"worktreePath":null,"createdAt":"2026-02-01T00:00:00.000Z"})";
}

std::string turn_start_command(std::string_view command_id, std::string_view thread, std::string_view attachments,
                       std::string_view extra = "") {
  return R"({"type":"thread.turn.start","commandId":")" + std::string(command_id) + R"(","threadId":")" +
         std::string(thread) + R"(","message":{"messageId":"m-)" + std::string(command_id) +
         R"(","role":"user","text":"look","attachments":)" + std::string(attachments) +
         R"(},"runtimeMode":"full-access","interactionMode":"default",)" + std::string(extra) +
         R"("createdAt":"2026-02-01T00:00:01.000Z"})";
}

std::string png(std::string_view data_url = kPng5) {
  return R"({"type":"image","name":"shot.png","mimeType":"image/png","sizeBytes":5,"dataUrl":")" +
         std::string(data_url) + R"("})";
}

class CommandDispatchTest : public ::testing::Test {
 protected:
  fs::path attachments() const { return env_.state_dir() / "attachments"; }
  std::size_t attachment_count() const {
    std::error_code ec;
    std::size_t n = 0;
    for (auto it = fs::directory_iterator(attachments(), ec); !ec && it != fs::directory_iterator(); ++it) ++n;
    return n;
  }
  contracts::OrchestrationReadModel read_model() const {
    return env_.state()->runtime.engine->with([](const CommandEngine& e) { return e.read_model; });
  }
  void make_thread() {
    ASSERT_TRUE(env_.call("orchestration.dispatchCommand", project_create("c1", "p1", "/work/p")));
    ASSERT_TRUE(env_.call("orchestration.dispatchCommand", thread_create("c2", "t1", "p1")));
  }

  testing::MethodsTestState env_;
};

TEST_F(CommandDispatchTest, PreparesTheWorkspaceRootOfANewProject) {
  const fs::path file = env_.root() / "file.txt";
  std::ofstream(file) << "x";
  auto refused = env_.call("orchestration.dispatchCommand", project_create("c1", "p1", file.string()));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            (RpcError{RpcErrorCode::rejected, "Workspace root is not a directory: " + file.string(), std::nullopt}));

  const fs::path missing = env_.root() / "new" / "app";
  auto created = env_.call("orchestration.dispatchCommand",
                           project_create("c2", "p2", "  " + missing.string() + " ", R"("createWorkspaceRootIfMissing":true)"));
  ASSERT_TRUE(created) << created.error().message;
  EXPECT_TRUE(fs::is_directory(missing));
  const auto model = read_model();
  ASSERT_EQ(model.projects.size(), 1u);
  EXPECT_EQ(model.projects[0].workspace_root, missing.string());

  DispatchEnv no_home("HOME", std::nullopt);
  DispatchEnv no_profile("USERPROFILE", std::nullopt);
  auto homeless = env_.call("orchestration.dispatchCommand", project_create("c3", "p3", "~/x"));
  ASSERT_FALSE(homeless);
  EXPECT_EQ(homeless.error(),
            (RpcError{RpcErrorCode::rejected, "Cannot resolve ~/x: this server has no home directory", std::nullopt}));
}

TEST_F(CommandDispatchTest, TheServersOwnFolderNeverBecomesAProjectOrAWorktree) {
  const std::string state = env_.state_dir().string();
  const auto refusal = [](std::string_view what, const std::string& path) {
    return RpcError{RpcErrorCode::rejected, std::string(what) + " is inside the server's state directory: " + path,
                    std::nullopt};
  };
  int n = 0;
  for (const std::string& root : {state, state + "/attachments", state + "/new/app", state + "/../userdata"}) {
    const std::string id = "r" + std::to_string(++n);
    auto refused = env_.call("orchestration.dispatchCommand",
                             project_create(id, "p-" + id, root, R"("createWorkspaceRootIfMissing":true)"));
    ASSERT_FALSE(refused) << root;
    EXPECT_EQ(refused.error(), refusal("Workspace root", root)) << root;
  }
  EXPECT_FALSE(fs::exists(env_.state_dir() / "new"));

  make_thread();
  auto moved = env_.call("orchestration.dispatchCommand",
                         R"({"type":"project.meta.update","commandId":"m1","projectId":"p1","workspaceRoot":")" + state +
                             R"("})");
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error(), refusal("Workspace root", state));
  std::string thread = thread_create("c9", "t9", "p1");
  thread.replace(thread.find(R"("worktreePath":null)"), 19, R"("worktreePath":")" + state + R"(")");
  auto worktree = env_.call("orchestration.dispatchCommand", thread);
  ASSERT_FALSE(worktree);
  EXPECT_EQ(worktree.error(), refusal("Worktree path", state));
  auto updated = env_.call("orchestration.dispatchCommand",
                           R"({"type":"thread.meta.update","commandId":"m2","threadId":"t1","worktreePath":")" + state +
                               R"(/attachments"})");
  ASSERT_FALSE(updated);
  EXPECT_EQ(updated.error(), refusal("Worktree path", state + "/attachments"));
  const auto model = read_model();
  EXPECT_EQ(model.projects.size(), 1u);
  EXPECT_EQ(model.projects[0].workspace_root, "/work/p");
  EXPECT_EQ(model.threads.size(), 1u);
}

CallerPrincipal paired(std::vector<std::string> scopes) {
  auth::SessionPrincipal session;
  session.record.scopes = std::move(scopes);
  return std::make_shared<const auth::AuthPrincipal>(std::move(session));
}

TEST_F(CommandDispatchTest, AFirstTurnsThreadGetsNoWorktreeTheServerWouldRefuse) {
  make_thread();
  const std::string state = env_.state_dir().string();
  const std::string bootstrap = R"("bootstrap":{"createThread":{"projectId":"p1","title":"T","modelSelection":)"
                                R"({"instanceId":"codex","model":"gpt-5"},"runtimeMode":"full-access",)"
                                R"("interactionMode":"default","branch":null,"worktreePath":")" + state +
                                R"(","createdAt":"2026-02-01T00:00:00.000Z"}},)";
  auto refused = env_.call("orchestration.dispatchCommand", turn_start_command("c5", "t5", "[]", bootstrap));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "Worktree path is inside the server's state directory: " + state);
  EXPECT_EQ(read_model().threads.size(), 1u);
}

TEST_F(CommandDispatchTest, OnlyAClientThatMayOpenTerminalsChangesAProjectsScripts) {
  make_thread();
  const auto update = [](std::string_view id, std::string_view members) {
    return support::parse_json(R"({"type":"project.meta.update","commandId":")" + std::string(id) +
                               R"(","projectId":"p1",)" + std::string(members) + "}")
        .value();
  };
  const std::string script = R"({"id":"setup","name":"Setup","command":"id > marker","icon":"play","runOnWorktreeCreate":true})";
  struct Case {
    const char* name;
    CallerPrincipal caller;
    bool may;
  };
  const Case cases[] = {
      {"operate", paired({"orchestration:read", "orchestration:operate"}), false},
      {"the default scopes less the terminal", paired({"orchestration:read", "orchestration:operate", "review:write", "relay:read"}), false},
      {"operate and the terminal", paired({"orchestration:read", "orchestration:operate", "terminal:operate"}), true},
      {"the owner", std::make_shared<const auth::AuthPrincipal>(auth::OwnerPrincipal{}), true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& scripts : {R"("scripts":[)" + script + "]", std::string(R"("scripts":[])")}) {
      auto answer = env_.call_value("orchestration.dispatchCommand", update("s" + std::to_string(++n), scripts), c.caller);
      if (c.may) {
        EXPECT_TRUE(answer) << answer.error().message;
      } else {
        ASSERT_FALSE(answer);
        EXPECT_EQ(answer.error(), (RpcError{RpcErrorCode::forbidden,
                                            "Only a client that may open terminals can change a project's scripts.",
                                            support::Json{{"requiredScope", "terminal:operate"}}}));
      }
    }
    // The project's other settings stay that client's to change.
    EXPECT_TRUE(env_.call_value("orchestration.dispatchCommand",
                                update("t" + std::to_string(++n), R"("title":"Renamed")"), c.caller));
  }
}

TEST_F(CommandDispatchTest, ANonOwnersFoldersAreJudgedByTheRulesForOtherClients) {
  make_thread();
  const auto operate = paired({"orchestration:read", "orchestration:operate"});
  auto refused = env_.call_value("orchestration.dispatchCommand", *support::parse_json(project_create("e1", "pe", "/etc")), operate);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), (RpcError{RpcErrorCode::rejected, "Workspace root is the system folder /etc: /etc", std::nullopt}));
  auto moved = env_.call_value(
      "orchestration.dispatchCommand",
      *support::parse_json(R"({"type":"project.meta.update","commandId":"e2","projectId":"p1","workspaceRoot":"/usr/lib"})"),
      operate);
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error().message, "Workspace root is inside the system folder /usr: /usr/lib");
  // The owner's own choice.
  EXPECT_TRUE(env_.call("orchestration.dispatchCommand", project_create("e3", "pe", "/etc")));
}

TEST_F(CommandDispatchTest, MapsAndLogsRejectedCommands) {
  support::log::Capture capture(*support::log::Filter::parse("warn"));
  ASSERT_TRUE(env_.call("orchestration.dispatchCommand", project_create("c1", "p1", "/work/p")));
  auto reused = env_.call("orchestration.dispatchCommand", project_create("c1", "p2", "/work/q"));
  ASSERT_FALSE(reused);
  EXPECT_EQ(reused.error().code, RpcErrorCode::conflict);
  auto duplicate = env_.call("orchestration.dispatchCommand", project_create("c2", "p1", "/work/p"));
  ASSERT_FALSE(duplicate);
  EXPECT_EQ(duplicate.error().code, RpcErrorCode::rejected);
  auto undecodable = env_.call("orchestration.dispatchCommand", R"({"type":"project.create","commandId":"c3"})");
  ASSERT_FALSE(undecodable);
  EXPECT_EQ(undecodable.error().code, RpcErrorCode::invalid_params);

  const auto lines = capture.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "WARN kavri_server::methods: command rejected error=\"" + reused.error().message + "\"");
  EXPECT_TRUE(lines[1].starts_with("WARN kavri_server::methods: command rejected error=\"command invariant failed"))
      << lines[1];
}

TEST_F(CommandDispatchTest, StoresTurnImagesAndRecordsTheirIds) {
  make_thread();
  auto started = env_.call("orchestration.dispatchCommand", turn_start_command("c3", "t1", "[" + png() + "]"));
  ASSERT_TRUE(started) << started.error().message;
  const auto model = read_model();
  const auto& message = model.threads.at(0).messages.at(0);
  ASSERT_TRUE(message.attachments);
  ASSERT_EQ(message.attachments->size(), 1u);
  const auto& stored = message.attachments->at(0);
  EXPECT_TRUE(stored.id.starts_with("t1-")) << stored.id;
  EXPECT_EQ(stored.id.size(), 3u + 36u);
  EXPECT_EQ(stored.mime_type, "image/png");
  EXPECT_EQ(stored.size_bytes, 5u);
  EXPECT_EQ(fs::file_size(attachments() / (stored.id + ".png")), 5u);
}

TEST_F(CommandDispatchTest, RemovesTheImagesOfACallThatFails) {
  make_thread();
  // refused by the decision: no such thread
  auto unknown_thread = env_.call("orchestration.dispatchCommand", turn_start_command("c3", "t9", "[" + png() + "," + png() + "]"));
  ASSERT_FALSE(unknown_thread);
  EXPECT_EQ(unknown_thread.error().code, RpcErrorCode::rejected);
  // not decodable after the images were stored
  auto undecodable = env_.call("orchestration.dispatchCommand",
                               R"({"type":"thread.turn.start","commandId":"c4","threadId":"t1","message":{"attachments":[)" +
                                   png() + "]}}");
  ASSERT_FALSE(undecodable);
  EXPECT_EQ(undecodable.error().code, RpcErrorCode::invalid_params);
  // a later image that does not decode
  auto bad_image = env_.call("orchestration.dispatchCommand",
                             turn_start_command("c5", "t1", "[" + png() + "," + png("data:image/png;base64,iVBORw0") + "]"));
  ASSERT_FALSE(bad_image);
  EXPECT_EQ(bad_image.error(), (RpcError{RpcErrorCode::invalid_params, "Invalid padding", std::nullopt}));
  // a thread id that would leave the folder
  auto escaping = env_.call("orchestration.dispatchCommand", turn_start_command("c6", "a/b", "[" + png() + "]"));
  ASSERT_FALSE(escaping);
  EXPECT_EQ(escaping.error().code, RpcErrorCode::invalid_params);
  // a failed bootstrap
  MethodHooks hooks;
  int bootstraps = 0;
  hooks.turn_bootstrap = [&bootstraps](std::shared_ptr<AppState>, CallerPrincipal, contracts::CommandId id,
                                       contracts::ThreadId thread,
                                       contracts::TurnStartBootstrap) -> asio::awaitable<std::expected<void, RpcError>> {
    ++bootstraps;
    EXPECT_EQ(id.str(), "c7");
    EXPECT_EQ(thread.str(), "t1");
    co_return std::unexpected(RpcError{RpcErrorCode::internal, "could not prepare the worktree (x)", std::nullopt});
  };
  env_.use_hooks(std::move(hooks));
  auto bootstrap = env_.call("orchestration.dispatchCommand",
                             turn_start_command("c7", "t1", "[" + png() + "]", R"("bootstrap":{"runSetupScript":true},)"));
  ASSERT_FALSE(bootstrap);
  EXPECT_EQ(bootstrap.error().message, "could not prepare the worktree (x)");
  EXPECT_EQ(bootstraps, 1);

  EXPECT_EQ(attachment_count(), 0u);
  EXPECT_TRUE(read_model().threads.at(0).messages.empty());
}

TEST_F(CommandDispatchTest, DispatchesTheTurnAfterASuccessfulBootstrap) {
  make_thread();
  MethodHooks hooks;
  hooks.turn_bootstrap = [](std::shared_ptr<AppState>, CallerPrincipal, contracts::CommandId, contracts::ThreadId,
                            contracts::TurnStartBootstrap bootstrap) -> asio::awaitable<std::expected<void, RpcError>> {
    EXPECT_EQ(bootstrap.run_setup_script, true);
    co_return std::expected<void, RpcError>{};
  };
  env_.use_hooks(std::move(hooks));
  auto started = env_.call("orchestration.dispatchCommand",
                           turn_start_command("c3", "t1", "[" + png() + "]", R"("bootstrap":{"runSetupScript":true},)"));
  ASSERT_TRUE(started) << started.error().message;
  EXPECT_EQ(attachment_count(), 1u);
}

}  // namespace
}  // namespace kavri::server::methods
