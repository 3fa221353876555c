#include "kavri/net/rpc/dispatch.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "kavri/net/testing/native_harness.hpp"

namespace kavri::net {
namespace {

namespace asio = boost::asio;
using server::RpcErrorCode;

class DispatchTest : public ::testing::Test {
 protected:
  RpcResult call(std::string method, std::string_view params_text) {
    auto params = support::parse_json(params_text);
    EXPECT_TRUE(params) << params_text;
    auto future = asio::co_spawn(io_, dispatch_rpc_method(env_.state(), std::move(method), std::move(*params)),
                                 asio::use_future);
    io_.run();
    io_.restart();
    return future.get();
  }

  static std::string project_create(std::string_view command_id, std::string_view project) {
    return R"({"type":"project.create","commandId":")" + std::string(command_id) + R"(","projectId":")" +
           std::string(project) +
           R"(","title":"P","workspaceRoot":"/work/p","createdAt":"2026-02-01T00:00:00.000Z"})";
  }

  testing::NativeTestState env_;
  asio::io_context io_;
};

TEST_F(DispatchTest, AnswersTheProbeAndTheNativeConfig) {
  auto probe = call("server.probe", R"({"ignored":1})");
  ASSERT_TRUE(probe);
  EXPECT_EQ(support::to_json_text(*probe), R"({"ok":true})");

  auto config = call("server.getConfig", "null");
  ASSERT_TRUE(config);
  const auto& environment = (*config)["environment"];
  EXPECT_EQ(config->size(), 1u);
  EXPECT_EQ(environment["protocolVersion"], 1);
  EXPECT_EQ(environment["environmentId"], "env-1");
  EXPECT_TRUE(environment.contains("capabilities"));
}

TEST_F(DispatchTest, DispatchesAClientCommandAndAnswersItsSequence) {
  auto first = call("orchestration.dispatchCommand", project_create("c1", "p1"));
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(support::to_json_text(*first), R"({"sequence":1})");
  // the same command id again answers from its receipt
  auto again = call("orchestration.dispatchCommand", project_create("c1", "p1"));
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(support::to_json_text(*again), R"({"sequence":1})");
}

TEST_F(DispatchTest, MapsDecodingAndEngineFailuresToTheirCodes) {
  ASSERT_TRUE(call("orchestration.dispatchCommand", project_create("c1", "p1")));
  struct Case {
    std::string params;
    RpcErrorCode code;
    std::string message;  // a part of it
  };
  const Case cases[] = {
      {R"({"type":"thread.message.assistant.delta","commandId":"c9"})", RpcErrorCode::invalid_params,
       "unknown variant `thread.message.assistant.delta`"},
      {R"({"type":"project.create","commandId":"c2"})", RpcErrorCode::invalid_params, "missing field"},
      {"null", RpcErrorCode::invalid_params, "invalid type: null"},
      {project_create("c1", "p2"), RpcErrorCode::conflict, "command c1 was already used for"},
      {project_create("c3", "p1"), RpcErrorCode::rejected, "command invariant failed (project.create)"},
  };
  for (const auto& c : cases) {
    auto result = call("orchestration.dispatchCommand", c.params);
    ASSERT_FALSE(result) << c.params;
    EXPECT_EQ(result.error().code, c.code) << c.params << ": " << result.error().message;
    EXPECT_NE(result.error().message.find(c.message), std::string::npos) << result.error().message;
    EXPECT_FALSE(result.error().details);
  }
}

TEST_F(DispatchTest, RefusesNamesItDoesNotServeExactly) {
  for (const char* method : {"server.Probe", " server.probe", "orchestration.subscribeShell", "projects.list", ""}) {
    auto result = call(method, "{}");
    ASSERT_FALSE(result) << method;
    EXPECT_EQ(result.error(), server::RpcError::unknown_method(method));
  }
  // a unary name never starts a stream
  auto items = StreamItems::create(kStreamItemCapacity);
  EXPECT_FALSE(dispatch_stream_method(env_.state(), "server.probe", support::Json(), std::move(items.first),
                                      io_.get_executor()));
}

}  // namespace
}  // namespace kavri::net
