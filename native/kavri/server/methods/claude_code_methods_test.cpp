#include "kavri/server/methods/claude_code_methods.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <mutex>

#include "kavri/server/catalog/catalog_services.hpp"
#include "kavri/server/catalog/catalog_test_support.hpp"
#include "kavri/server/methods/claude_config_operations.hpp"
#include "kavri/server/methods/methods_test_support.hpp"
#include "kavri/server/workspace/git_test_support.hpp"

namespace kavri::server::methods {
namespace {

namespace fs = std::filesystem;
using support::Json;

Json claude_json(std::string_view text) {
  auto value = support::parse_json(text);
  if (!value) std::abort();
  return std::move(*value);
}

// Records what each operation was given and answers it, or refuses with `refusal` when that is set.
class RecordingClaudeConfig : public ClaudeConfigOperations {
 public:
  OperationResult read_claude_code_settings(const ClaudeConfigContext& context, bool refresh) const override {
    return hit(context, {"read", refresh});
  }
  OperationResult update_claude_code_settings(const ClaudeConfigContext& context, std::optional<Json> patch,
                                              std::optional<Json> replace) const override {
    return hit(context, {"update", patch.value_or(nullptr), replace.value_or(nullptr)});
  }
  std::vector<Json> calls() const {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  std::optional<std::string> refusal;

 private:
  OperationResult hit(const ClaudeConfigContext& context, Json call) const {
    call.push_back(context.state_dir.string());
    call.push_back(context.claude_program ? Json(context.claude_program->string()) : Json(nullptr));
    std::lock_guard lock(mutex_);
    calls_.push_back(call);
    if (refusal) return std::unexpected(*refusal);
    return Json{{"snapshot", call[0]}};
  }
  mutable std::mutex mutex_;
  mutable std::vector<Json> calls_;
};

class ClaudeCodeMethodsTest : public ::testing::Test {
 protected:
  ClaudeCodeMethodsTest() { use_hooks(config_, "/opt/claude/bin/claude"); }
  void use_hooks(std::shared_ptr<const ClaudeConfigOperations> config, std::optional<fs::path> program) {
    MethodHooks hooks = *built_in_method_hooks();
    hooks.claude_config = std::move(config);
    hooks.claude_program = std::move(program);
    env_.use_hooks(std::move(hooks));
  }

  testing::MethodsTestState env_;
  std::shared_ptr<RecordingClaudeConfig> config_ = std::make_shared<RecordingClaudeConfig>();
};

TEST_F(ClaudeCodeMethodsTest, SettingsOperationsGetTheirParametersTheStateFolderAndTheClaudeProgram) {
  struct Row {
    const char* method;
    const char* params;
    const char* call;  // without the two facts of the server, which every call ends with
  };
  const Row rows[] = {
      {"claudeCode.getSettings", "{}", R"(["read",false])"},
      {"claudeCode.getSettings", R"({"refresh":true})", R"(["read",true])"},
      {"claudeCode.getSettings", R"({"refresh":"true"})", R"(["read",false])"},
      {"claudeCode.updateSettings", R"({"patch":{"model":"opus"}})", R"(["update",{"model":"opus"},null])"},
      {"claudeCode.updateSettings", R"({"patch":[1],"replace":{}})", R"(["update",null,{}])"},
      {"claudeCode.updateSettings", R"({"patch":{"a":1},"replace":{"b":2}})", R"(["update",{"a":1},{"b":2}])"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.method) + " " + row.params);
    const std::size_t before = config_->calls().size();
    const MethodResult answer = env_.call(row.method, row.params);
    ASSERT_TRUE(answer) << answer.error().message;
    Json call = claude_json(row.call);
    EXPECT_EQ(*answer, (Json{{"snapshot", call[0]}}));
    call.push_back(env_.state_dir().string());
    call.push_back("/opt/claude/bin/claude");
    ASSERT_EQ(config_->calls().size(), before + 1);
    EXPECT_EQ(config_->calls().back(), call);
  }
}

// Answers a snapshot whose settings carry the owner's secrets.
class SecretClaudeConfig : public ClaudeConfigOperations {
 public:
  OperationResult read_claude_code_settings(const ClaudeConfigContext&, bool) const override { return snapshot(); }
  OperationResult update_claude_code_settings(const ClaudeConfigContext&, std::optional<Json>,
                                              std::optional<Json>) const override {
    return snapshot();
  }
  static Json snapshot() {
    return Json{{"path", "/home/u/.claude/settings.json"},
                {"settings", Json{{"apiKeyHelper", "/usr/local/bin/print-key"},
                                  {"env", Json{{"ANTHROPIC_AUTH_TOKEN", "sk-ant-oat01-abcdefghijklmnop"},
                                               {"GITHUB_TOKEN", "ghp_0123456789abcdefghij0123456789abcdef"},
                                               {"ANTHROPIC_BASE_URL", "https://gateway.example"}}},
                                  {"model", "opus"}}}};
  }
};

TEST_F(ClaudeCodeMethodsTest, AClientOtherThanTheOwnerSeesTheSettingsWithTheirSecretsMasked) {
  use_hooks(std::make_shared<SecretClaudeConfig>(), std::nullopt);
  const auto owner = std::make_shared<const auth::AuthPrincipal>(auth::OwnerPrincipal{});
  const auto paired = std::make_shared<const auth::AuthPrincipal>(auth::SessionPrincipal{});
  const Json masked_settings = Json{{"apiKeyHelper", "***"},
                                    {"env", Json{{"ANTHROPIC_AUTH_TOKEN", "***"},
                                                 {"GITHUB_TOKEN", "***"},
                                                 {"ANTHROPIC_BASE_URL", "https://gateway.example"}}},
                                    {"model", "opus"}};
  for (const char* method : {"claudeCode.getSettings", "claudeCode.updateSettings"}) {
    SCOPED_TRACE(method);
    const Json params = Json{{"patch", Json{{"model", "opus"}}}};
    const MethodResult seen = env_.call_value(method, params, paired);
    ASSERT_TRUE(seen) << seen.error().message;
    EXPECT_EQ((*seen)["settings"], masked_settings);
    EXPECT_EQ((*seen)["path"], "/home/u/.claude/settings.json");
    for (const CallerPrincipal& own : {owner, CallerPrincipal{}}) {
      const MethodResult whole = env_.call_value(method, params, own);
      ASSERT_TRUE(whole) << whole.error().message;
      EXPECT_EQ(*whole, SecretClaudeConfig::snapshot());
    }
  }
}

TEST_F(ClaudeCodeMethodsTest, RefusalsMissingParametersAndAServerWithoutTheTooling) {
  for (const char* params : {"{}", R"({"patch":[{"op":"add"}]})", R"({"patch":null,"replace":"x"})", "[]"}) {
    const MethodResult answer = env_.call("claudeCode.updateSettings", params);
    ASSERT_FALSE(answer) << params;
    EXPECT_EQ(answer.error(), (RpcError{RpcErrorCode::invalid_params, "pass patch or replace", std::nullopt}));
  }
  EXPECT_TRUE(config_->calls().empty());

  config_->refusal = "settings.json is not valid JSON";
  for (const char* method : {"claudeCode.getSettings", "claudeCode.updateSettings"}) {
    const MethodResult answer = env_.call(method, R"({"patch":{}})");
    ASSERT_FALSE(answer) << method;
    EXPECT_EQ(answer.error(), (RpcError{RpcErrorCode::rejected, "settings.json is not valid JSON", std::nullopt}));
  }

  use_hooks(nullptr, std::nullopt);
  for (const char* method : {"claudeCode.getSettings", "claudeCode.updateSettings"}) {
    const MethodResult answer = env_.call(method, R"({"patch":{}})");
    ASSERT_FALSE(answer) << method;
    EXPECT_EQ(answer.error(), (RpcError{RpcErrorCode::unavailable,
                                        std::string(method) + " is not available on this server yet", std::nullopt}));
  }
}

TEST(ClaudeCodeModelCatalog, AnswersTheCatalogReadAfterRepublishingTheProviders) {
  testing::MethodsTestState env;
  const fs::path bin = env.root() / "bin";
  fs::create_directories(bin);
  fs::create_directories(env.root() / "home");
  workspace::testing::ScopedEnv path("PATH", bin.string());
  workspace::testing::ScopedEnv home("HOME", (env.root() / "home").string());
  const fs::path claude = bin / "claude";
  catalog::testing::write_text(claude, "#!/bin/sh\necho '2.1.0 (Claude Code)'\n");
  ::chmod(claude.c_str(), 0755);
  MethodHooks hooks = *built_in_method_hooks();
  hooks.claude_program = claude;
  env.use_hooks(std::move(hooks));
  auto events = env.state()->server_config_events->subscribe();
  catalog::CatalogServices services;

  const MethodResult report = testing::run_call(
      handle_claude_code_method(env.state(), "claudeCode.getModelCatalog", claude_json(R"({"refresh":true})"), {&services}));
  ASSERT_TRUE(report) << report.error().message;
  EXPECT_EQ((*report)["installedCliVersion"], "2.1.0");
  EXPECT_EQ((*report)["source"], "unavailable");
  EXPECT_EQ((*report)["error"], "no catalog address is configured");
  // The providers were published before the answer came.
  const auto published = catalog::testing::drain_events(events);
  ASSERT_EQ(published.size(), 1u);
  EXPECT_EQ(published[0]["type"], "providerStatuses");
  EXPECT_TRUE(published[0]["payload"]["providers"].is_array());
}

}  // namespace
}  // namespace kavri::server::methods
