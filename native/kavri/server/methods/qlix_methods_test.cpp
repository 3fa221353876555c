#include "kavri/server/methods/qlix_methods.hpp"

#include <gtest/gtest.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <fstream>
#include <set>
#include <thread>
#include <future>
#include <stdexcept>

#include "kavri/server/methods/account_pool_fake_test_support.hpp"
#include "kavri/server/methods/methods_test_support.hpp"
#include "kavri/server/methods/method_table.hpp"

namespace kavri::server::methods {
namespace {

namespace asio = boost::asio;
using support::Json;
using testing::RecordingAccountPool;

Json qlix_json(std::string_view text) {
  auto value = support::parse_json(text);
  if (!value) std::abort();
  return std::move(*value);
}

class QlixMethodsTest : public ::testing::Test {
 protected:
  QlixMethodsTest() {
    MethodHooks hooks = *built_in_method_hooks();
    hooks.account_pool = pool_;
    env_.use_hooks(std::move(hooks));
  }

  testing::MethodsTestState env_;
  std::shared_ptr<RecordingAccountPool> pool_ = std::make_shared<RecordingAccountPool>();
};

TEST_F(QlixMethodsTest, EveryRowRunsItsOperationWithTheParametersAsRead) {
  env_.state()->listen_addr.offer(ListenAddr{"127.0.0.1", 43117});
  struct Row {
    const char* method;
    const char* params;
    const char* call;  // what the operation was asked, [name, arguments...]
  };
  const Row rows[] = {
      {"qlix.getUsage", "{}", R"(["read_qlix_usage"])"},
      {"qlix.getActive", "null", R"(["read_qlix_active"])"},
      {"qlix.getLink", "{}", R"(["read_qlix_link_status"])"},
      {"qlix.getHistory", "{}", R"(["read_qlix_history",30])"},
      {"qlix.getHistory", R"({"days":7})", R"(["read_qlix_history",7])"},
      {"qlix.getHistory", R"({"days":7.5})", R"(["read_qlix_history",30])"},
      {"qlix.getHistory", R"({"days":"7"})", R"(["read_qlix_history",30])"},
      {"qlix.getHistory", R"({"days":-2})", R"(["read_qlix_history",30])"},
      {"qlix.getHistory", R"({"days":99999999999})", R"(["read_qlix_history",4294967295])"},
      {"qlix.getCodexPool", "{}", R"(["read_codex_pool"])"},
      {"qlix.getStatusline", "{}", R"(["read_statusline_status"])"},
      {"qlix.pollCodexLogin", R"({"loginId":" l-1 "})", R"(["poll_codex_login"," l-1 "])"},
      {"qlix.activateAccount", R"({"accountId":"a1"})", R"(["activate_qlix_account","a1",false])"},
      {"qlix.activateAccount", R"({"accountId":"a1","resetClaudeOverageCache":true})",
       R"(["activate_qlix_account","a1",true])"},
      {"qlix.renameAccount", R"({"accountId":"a1","label":"  Work  "})", R"(["rename_qlix_account","a1","  Work  "])"},
      {"qlix.removeAccount", R"({"accountId":"a1"})", R"(["remove_qlix_account","a1"])"},
      {"qlix.setAutoswitch", R"({"enabled":true})", R"(["set_qlix_autoswitch",true])"},
      {"qlix.setAutoswitch", R"({"enabled":"yes"})", R"(["set_qlix_autoswitch",false])"},
      {"qlix.setAutoswitch", "{}", R"(["set_qlix_autoswitch",false])"},
      {"qlix.getUsageToken", R"({"rotate":true})", R"(["issue_qlix_usage_token",true])"},
      {"qlix.getUsageToken", R"({"rotate":1})", R"(["issue_qlix_usage_token",false])"},
      {"qlix.beginAccountLogin", "{}", R"(["begin_claude_account_login"])"},
      {"qlix.completeAccountLogin", R"({"code":"c0de","label":"Home"})",
       R"(["complete_qlix_account_login","c0de","Home"])"},
      {"qlix.completeAccountLogin", R"({"code":"c0de","label":5})", R"(["complete_qlix_account_login","c0de",null])"},
      {"qlix.snapshotLocalAccount", R"({"label":" Laptop "})", R"(["snapshot_local_claude_account"," Laptop "])"},
      {"qlix.snapshotLocalAccount", "{}", R"(["snapshot_local_claude_account",null])"},
      {"qlix.link", R"({"token":"  tok  ","server":" https://pool.example "})",
       R"(["link_qlix_machine","tok",null," https://pool.example "])"},
      {"qlix.link", R"({"token":"   ","oauthAccessToken":" oat "})", R"(["link_qlix_machine",null,"oat",null])"},
      {"qlix.unlink", "{}", R"(["unlink_qlix_machine"])"},
      {"qlix.beginOAuth", "{}", R"(["begin_qlix_oauth","http://127.0.0.1:43117/qlix/oauth/callback"])"},
      {"qlix.pollOAuth", R"({"state":"st-1"})", R"(["poll_qlix_oauth","st-1"])"},
      {"qlix.getPresencePrefs", "{}", R"(["read_qlix_presence_prefs"])"},
      {"qlix.setPresencePrefs", R"({"enabled":false})", R"(["set_qlix_presence_prefs",false])"},
      {"qlix.activateCodexAccount", R"({"accountId":"c1"})", R"(["change_codex_account","c1",false])"},
      {"qlix.removeCodexAccount", R"({"accountId":"c1"})", R"(["change_codex_account","c1",true])"},
      {"qlix.renameCodexAccount", R"({"accountId":"c1","label":"  Work  "})", R"(["rename_codex_account","c1","Work"])"},
      {"qlix.setCodexAutoswitch", R"({"enabled":true})", R"(["set_codex_autoswitch",true])"},
      {"qlix.importCodexLogin", R"({"label":"Main"})", R"(["import_codex_login","Main"])"},
      {"qlix.beginCodexLogin", "{}", R"(["begin_codex_login",null])"},
      {"qlix.installStatusline", "{}", R"(["install_statusline"])"},
      {"qlix.removeStatusline", "{}", R"(["remove_statusline"])"},
  };
  std::set<std::string> methods;
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.method) + " " + row.params);
    const std::size_t before = pool_->calls().size();
    const MethodResult answer = env_.call(row.method, row.params);
    ASSERT_TRUE(answer) << answer.error().message;
    const Json call = qlix_json(row.call);
    EXPECT_EQ(*answer, (Json{{"op", call[0]}}));
    const auto calls = pool_->calls();
    ASSERT_EQ(calls.size(), before + 1);
    EXPECT_EQ(calls.back().call, call);
    // Everything but the sign-in poll blocks, so it must not hold up the calling task.
    EXPECT_EQ(calls.back().pooled, std::string_view(row.method) != "qlix.pollOAuth");
    methods.insert(row.method);
  }
  // With qlix.getThreadAccounts (its own test), every account-pool name of the method table.
  methods.insert("qlix.getThreadAccounts");
  std::set<std::string> table;
  for (const auto& entry : exact_method_names())
    if (entry.route == MethodRoute::qlix) table.insert(std::string(entry.name));
  EXPECT_EQ(methods, table);
}

TEST_F(QlixMethodsTest, ParametersAreCheckedBeforeAnyOperationRuns) {
  struct Row {
    const char* method;
    const char* params;
    const char* message;
  };
  const Row rows[] = {
      {"qlix.link", "{}", "pass token or oauthAccessToken"},
      {"qlix.link", R"({"token":" \t ","server":"s"})", "pass token or oauthAccessToken"},
      {"qlix.link", R"({"token":7,"oauthAccessToken":null})", "pass token or oauthAccessToken"},
      {"qlix.setPresencePrefs", R"({"enabled":"yes"})", "enabled must be a boolean"},
      {"qlix.setPresencePrefs", "{}", "enabled must be a boolean"},
      {"qlix.setCodexAutoswitch", R"({"enabled":"yes"})", "enabled must be a boolean"},
      {"qlix.pollOAuth", "{}", "state is required"},
      {"qlix.pollOAuth", R"({"state":"  "})", "state is required"},
      {"qlix.pollCodexLogin", "[]", "loginId is required"},
      {"qlix.activateAccount", R"({"accountId":3})", "accountId is required"},
      {"qlix.renameAccount", R"({"accountId":"a1"})", "label is required"},
      {"qlix.renameCodexAccount", R"({"accountId":"c1","label":"   "})", "label is required"},
      {"qlix.removeCodexAccount", R"({"label":"x"})", "accountId is required"},
      {"qlix.completeAccountLogin", R"({"label":"x"})", "code is required"},
      {"qlix.beginOAuth", "{}",
       "the Vorn sign-in needs the local desktop server; link a remote environment from the desktop app"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.method) + " " + row.params);
    const MethodResult answer = env_.call(row.method, row.params);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().code, RpcErrorCode::invalid_params);
    EXPECT_EQ(answer.error().message, row.message);
  }
  EXPECT_TRUE(pool_->calls().empty());
}

TEST(QlixBeginOAuth, OnlyALoopbackListenerOfTheServerItselfWillDo) {
  struct Case {
    std::optional<ListenAddr> listener;
    std::optional<std::string> redirect;  // none: refused
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt},
      {ListenAddr{"0.0.0.0", 3773}, std::nullopt},
      {ListenAddr{"192.168.1.20", 3773}, std::nullopt},
      {ListenAddr{"::", 3773}, std::nullopt},
      {ListenAddr{"127.0.0.1", 3773}, "http://127.0.0.1:3773/qlix/oauth/callback"},
      {ListenAddr{"127.8.0.1", 80}, "http://127.0.0.1:80/qlix/oauth/callback"},
      {ListenAddr{"[::1]", 9000}, "http://127.0.0.1:9000/qlix/oauth/callback"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.listener ? c.listener->host : "no listener");
    testing::MethodsTestState env;
    auto pool = std::make_shared<RecordingAccountPool>();
    MethodHooks hooks = *built_in_method_hooks();
    hooks.account_pool = pool;
    env.use_hooks(std::move(hooks));
    if (c.listener) env.state()->listen_addr.offer(*c.listener);
    const MethodResult answer = env.call("qlix.beginOAuth", "{}");
    if (!c.redirect) {
      ASSERT_FALSE(answer);
      EXPECT_EQ(answer.error().code, RpcErrorCode::invalid_params);
      EXPECT_EQ(answer.error().message,
                "the Vorn sign-in needs the local desktop server; link a remote environment from the desktop app");
      EXPECT_TRUE(pool->calls().empty());
    } else {
      ASSERT_TRUE(answer) << answer.error().message;
      ASSERT_EQ(pool->calls().size(), 1u);
      EXPECT_EQ(pool->calls()[0].call, (Json{"begin_qlix_oauth", *c.redirect}));
    }
  }
}

TEST_F(QlixMethodsTest, RefusalsAndFailuresOfOperationsBecomeErrorsAndTheNextCallWorks) {
  // through the runner, as a plain task and on the calling task
  for (const char* method : {"qlix.getUsageToken", "qlix.activateAccount", "qlix.pollOAuth"}) {
    SCOPED_TRACE(method);
    const std::string op = std::string_view(method) == "qlix.getUsageToken"   ? "issue_qlix_usage_token"
                           : std::string_view(method) == "qlix.activateAccount" ? "activate_qlix_account"
                                                                                : "poll_qlix_oauth";
    const char* params = R"({"accountId":"a1","state":"st"})";
    pool_->set_outcome(op, [] { return OperationResult(std::unexpected(std::string("state-missing"))); });
    const MethodResult refused = env_.call(method, params);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), (RpcError{RpcErrorCode::rejected, "state-missing", std::nullopt}));

    pool_->set_outcome(op, []() -> OperationResult { throw std::runtime_error("the pool file is corrupt"); });
    const MethodResult failed = env_.call(method, params);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().code, RpcErrorCode::internal);
    EXPECT_NE(failed.error().message.find("the pool file is corrupt"), std::string::npos) << failed.error().message;

    pool_->set_outcome("", {});
    const MethodResult next = env_.call(method, params);
    ASSERT_TRUE(next) << next.error().message;
    EXPECT_EQ(*next, (Json{{"op", op}}));
  }
}

TEST(QlixMethods, WithoutAnAccountPoolEveryOperationIsUnavailable) {
  testing::MethodsTestState env;
  MethodHooks hooks = *built_in_method_hooks();
  hooks.account_pool = nullptr;  // the interface's own defaults
  env.use_hooks(std::move(hooks));
  env.state()->listen_addr.offer(ListenAddr{"127.0.0.1", 3773});
  const char* params = R"({"accountId":"a","label":"l","code":"c","loginId":"x","state":"s","enabled":true,"token":"t"})";
  std::size_t names = 0;
  for (const auto& entry : exact_method_names()) {
    if (entry.route != MethodRoute::qlix) continue;
    // the status line is the Claude configuration tooling's and is served without the pool client
    if (std::string_view(entry.name).ends_with("Statusline")) continue;
    const MethodResult answer = env.call(std::string(entry.name), params);
    ASSERT_FALSE(answer) << entry.name;
    EXPECT_EQ(answer.error(), (RpcError{RpcErrorCode::unavailable,
                                        std::string(entry.name) + " is not available on this server yet", std::nullopt}));
    ++names;
  }
  EXPECT_EQ(names, 27u);
  const MethodResult status = env.call("qlix.getStatusline", "{}");
  ASSERT_TRUE(status) << status.error().message;
  EXPECT_EQ(status->at("linked"), false);
  const MethodResult install = env.call("qlix.installStatusline", "{}");
  ASSERT_FALSE(install);
  EXPECT_EQ(install.error(), (RpcError{RpcErrorCode::rejected, "link QLIX on this machine first", std::nullopt}));
}

TEST_F(QlixMethodsTest, AStoppedCallGetsNoAnswerAndItsOperationStillWritesItsFile) {
  const auto link_file = env_.root() / "qlix.json";
  std::promise<void> started;
  std::promise<void> release;
  auto released = release.get_future().share();
  pool_->set_outcome("link_qlix_machine", [&, released]() -> OperationResult {
    started.set_value();
    released.wait();
    std::ofstream(link_file) << R"({"linked":true})";
    return Json{{"linked", true}};
  });

  asio::io_context io;
  asio::cancellation_signal stop;
  auto answered = asio::co_spawn(io, dispatch_rpc_method(env_.state(), "qlix.link", qlix_json(R"({"token":"t"})")),
                                 asio::bind_cancellation_slot(stop.slot(), asio::use_future));
  std::thread stopper([&] {
    started.get_future().wait();
    asio::post(io, [&] { stop.emit(asio::cancellation_type::terminal); });
    release.set_value();
  });
  {
    auto guard = asio::make_work_guard(io);
    while (answered.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready)
      io.run_one_for(std::chrono::milliseconds(5));
  }
  stopper.join();
  ASSERT_TRUE(support::async::drain_blocking_pools(std::chrono::seconds(20)));
  io.restart();
  io.run();
  EXPECT_THROW(answered.get(), boost::system::system_error);
  EXPECT_TRUE(std::filesystem::exists(link_file));
}

}  // namespace
}  // namespace kavri::server::methods
