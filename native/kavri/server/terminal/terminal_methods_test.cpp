// The unary terminal methods: their parameter rules and their answers, over real shells.
#include "kavri/server/terminal/terminal_methods.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "kavri/server/terminal/terminal_test_support.hpp"
#include "kavri/server/workspace/project_directory.hpp"

namespace kavri::server::terminal {
namespace {

using support::Json;
using testing::ChannelWatch;
using testing::types_of;

Json parse(std::string_view text) {
  auto value = support::parse_json(text);
  EXPECT_TRUE(value.has_value()) << text;
  return value ? std::move(*value) : Json();
}

TEST(TerminalParamsTest, SizesAreClampedAndAnythingButACountGivesTheDefault) {
  struct Case {
    std::string_view params;
    PtySize size;
  };
  const Case cases[] = {
      {R"({"cols":0,"rows":9999})", {1, 500}},
      {R"({"cols":5000,"rows":0})", {1000, 1}},
      {R"({"cols":0,"rows":0})", {1, 1}},
      {R"({"cols":80,"rows":24})", {80, 24}},
      {R"({"cols":-1,"rows":24.5})", {120, 30}},
      {R"({"cols":80.5,"rows":"24"})", {120, 30}},
      {R"({"cols":"80","rows":null})", {120, 30}},
      {R"({"cols":18446744073709551615})", {1000, 30}},
      {R"({})", {120, 30}},
      {R"([80,24])", {120, 30}},
  };
  for (const auto& c : cases) EXPECT_EQ(read_terminal_size(parse(c.params)), c.size) << c.params;
}

TEST(TerminalParamsTest, TheEnvironmentKeepsItsStringMembersOnly) {
  using Env = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    std::string_view params;
    Env env;
  };
  const Case cases[] = {
      {R"({"env":{"A":"1","B":2,"C":null}})", {{"A", "1"}}},
      {R"({"env":{"1 bad=name":"","PATH":"/x"}})", {{"1 bad=name", ""}, {"PATH", "/x"}}},
      {R"({"env":"A=1"})", {}},
      {R"({"env":["A"]})", {}},
      {R"({})", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(read_env_param(parse(c.params)), c.env) << c.params;
}

TEST(TerminalParamsTest, DataMustHoldAtLeastOneByteAndIsNotTrimmed) {
  EXPECT_EQ(require_data_param(parse(R"({"data":" "})")), " ");
  for (std::string_view params : {R"({"data":""})", R"({})", R"({"data":5})"}) {
    const auto data = require_data_param(parse(params));
    ASSERT_FALSE(data.has_value()) << params;
    EXPECT_EQ(data.error(), (RpcError{RpcErrorCode::invalid_params, "data is required", std::nullopt}));
  }
}

class TerminalMethodsTest : public testing::TerminalFixture {
 protected:
  std::expected<Json, RpcError> call(std::string_view method, Json params) {
    return run_terminal_method(method, params, manager_);
  }
  Json open_params(std::string_view thread_id) const {
    return Json{{"threadId", thread_id}, {"terminalId", "term-1"}, {"cwd", dir().string()}, {"env", {{"PS1", ""}}}};
  }
};

TEST_F(TerminalMethodsTest, RefusesMissingIdsCwdAndDataBeforeTouchingAnything) {
  const auto file = dir() / "a.txt";
  std::ofstream(file) << "x";
  const Json tagged_missing = {{"_tag", "TerminalCwdNotFoundError"}, {"cwd", "/nope"}};
  const Json tagged_file = {{"_tag", "TerminalCwdNotDirectoryError"}, {"cwd", file.string()}};
  const Json tagged_lookup = {{"_tag", "TerminalSessionLookupError"}, {"threadId", "T"}, {"terminalId", "term-1"}};
  struct Case {
    std::string_view method;
    Json params;
    RpcError error;
  };
  const auto invalid = [](std::string message) {
    return RpcError{RpcErrorCode::invalid_params, message, std::nullopt};
  };
  const Case cases[] = {
      {"terminal.open", Json{{"terminalId", "term-1"}, {"cwd", "/"}}, invalid("threadId is required")},
      {"terminal.close", Json{{"threadId", "  "}}, invalid("threadId is required")},
      {"terminal.open", Json{{"threadId", "T"}, {"cwd", "/"}}, invalid("terminalId is required")},
      {"terminal.open", Json{{"threadId", "T"}, {"terminalId", "term-1"}, {"cwd", "   "}}, invalid("cwd is required")},
      {"terminal.restart", Json{{"threadId", "T"}, {"terminalId", "term-1"}}, invalid("cwd is required")},
      {"terminal.write", Json{{"threadId", "T"}, {"terminalId", "term-1"}, {"data", ""}}, invalid("data is required")},
      {"terminal.resize", Json{{"threadId", "T"}, {"cols", 10}}, invalid("terminalId is required")},
      {"terminal.open", Json{{"threadId", "T"}, {"terminalId", "term-1"}, {"cwd", "/nope"}},
       RpcError{RpcErrorCode::rejected, "Terminal cwd does not exist: /nope", tagged_missing}},
      {"terminal.open", Json{{"threadId", "T"}, {"terminalId", "term-1"}, {"cwd", file.string()}},
       RpcError{RpcErrorCode::rejected, "Terminal cwd is not a directory: " + file.string(), tagged_file}},
      {"terminal.clear", Json{{"threadId", "T"}, {"terminalId", "term-1"}},
       RpcError{RpcErrorCode::rejected, "terminal term-1 on thread T not found", tagged_lookup}},
      {"terminal.write", Json{{"threadId", "T"}, {"terminalId", "term-1"}, {"data", "x"}},
       RpcError{RpcErrorCode::rejected, "terminal term-1 on thread T not found", tagged_lookup}},
      {"terminal.attach", Json{{"threadId", "T"}}, RpcError::unknown_method("terminal.attach")},
  };
  for (const auto& c : cases) {
    const auto answered = call(c.method, c.params);
    ASSERT_FALSE(answered.has_value()) << c.method << " " << support::to_json_text(c.params);
    EXPECT_EQ(answered.error(), c.error) << c.method << " " << support::to_json_text(c.params);
  }
  EXPECT_TRUE(list_terminal_metadata(manager_).empty());
}

TEST_F(TerminalMethodsTest, AManagerFailureCarriesTheWholeTextInItsRecord) {
  const RpcError error = terminal_error_to_rpc_error(to_terminal_manager_error("forkpty: Out of memory"));
  EXPECT_EQ(error, (RpcError{RpcErrorCode::rejected, "pty: forkpty: Out of memory",
                             Json{{"_tag", "TerminalManagerError"}, {"message", "pty: forkpty: Out of memory"}}}));
}

TEST_F(TerminalMethodsTest, OpenAnswersTheSnapshotAndResizeReachesTheShellClamped) {
  const auto opened = call("terminal.open", open_params("T"));
  ASSERT_TRUE(opened.has_value());
  EXPECT_EQ((*opened)["status"], "running");
  EXPECT_EQ((*opened)["sequence"], 0);
  EXPECT_EQ((*opened)["worktreePath"], nullptr);
  EXPECT_EQ((*opened)["label"], "");
  EXPECT_EQ((*opened)["exitSignal"], nullptr);
  EXPECT_FALSE(opened->contains("hasRunningSubprocess"));

  ChannelWatch events(*manager_.events);
  EXPECT_EQ(call("terminal.resize", Json{{"threadId", "T"}, {"terminalId", "term-1"}, {"cols", 0}, {"rows", 9999}}),
            Json(nullptr));
  EXPECT_EQ(
      call("terminal.write", Json{{"threadId", "T"}, {"terminalId", "term-1"}, {"data", "stty size; echo si''ze\n"}}),
      Json(nullptr));
  const std::string out = events.output_until("size\r\n");
  EXPECT_NE(out.find("500 1\r\n"), std::string::npos) << out;
}

TEST_F(TerminalMethodsTest, CloseWithoutATerminalIdClosesEveryTerminalOfTheThread) {
  for (const Json& terminal_id : {Json(nullptr), Json(7)}) {
    for (std::string_view id : {"term-1", "term-2"}) {
      Json params = open_params("T");
      params["terminalId"] = id;
      ASSERT_TRUE(call("terminal.open", params).has_value());
    }
    ChannelWatch events(*manager_.events);
    EXPECT_EQ(call("terminal.close", Json{{"threadId", "T"}, {"terminalId", terminal_id}}), Json(nullptr));
    EXPECT_EQ(types_of(events.drain()), (std::vector<std::string>{"closed", "closed"}));
    EXPECT_TRUE(list_terminal_metadata(manager_).empty());
  }
  EXPECT_EQ(call("terminal.close", Json{{"threadId", "T"}}), Json(nullptr));
}

TEST_F(TerminalMethodsTest, OpenAndRestartStartTheShellOnlyWhereTheConfinementAllowsAndInTheFolderItResolved) {
  const auto inside = dir() / "sub";
  std::filesystem::create_directories(inside);
  std::filesystem::create_directory_symlink(inside, dir() / "link");
  const std::string real_inside = std::filesystem::canonical(inside).string();
  const TerminalCwdConfinement confine = [&](std::string_view cwd) -> std::expected<std::filesystem::path, RpcError> {
    std::error_code ec;
    const auto resolved = std::filesystem::canonical(std::string(cwd), ec);
    if (ec || resolved.string().rfind(real_inside, 0) != 0) return std::unexpected(not_a_project_directory(cwd));
    return resolved;
  };
  for (std::string_view method : {"terminal.open", "terminal.restart"}) {
    Json outside = open_params("T");
    outside["cwd"] = "/tmp";
    EXPECT_EQ(run_terminal_method(method, outside, manager_, confine), std::unexpected(not_a_project_directory("/tmp")));
    // The terminal's own refusals come first.
    outside["cwd"] = "/nope";
    EXPECT_EQ(run_terminal_method(method, outside, manager_, confine).error().message, "Terminal cwd does not exist: /nope");
  }
  EXPECT_TRUE(list_terminal_metadata(manager_).empty());

  Json params = open_params("T");
  params["cwd"] = (dir() / "link").string();
  const auto opened = run_terminal_method("terminal.open", params, manager_, confine);
  ASSERT_TRUE(opened.has_value());
  EXPECT_EQ((*opened)["cwd"], (dir() / "link").string());  // as the client named it
  ChannelWatch events(*manager_.events);
  ASSERT_TRUE(call("terminal.write", Json{{"threadId", "T"}, {"terminalId", "term-1"}, {"data", "pwd -P; echo p''wd\n"}}));
  const std::string out = events.output_until("pwd\r\n");
  EXPECT_NE(out.find(real_inside + "\r\n"), std::string::npos) << out;
  // A running terminal is answered as it is, wherever it was asked for.
  params["cwd"] = "/tmp";
  EXPECT_EQ((*run_terminal_method("terminal.open", params, manager_, confine))["pid"], (*opened)["pid"]);
}

TEST_F(TerminalMethodsTest, RestartAnswersTheNewSnapshotAndKeepsTheWorktreePath) {
  Json params = open_params("T");
  params["worktreePath"] = "/w";
  ASSERT_TRUE(call("terminal.open", params).has_value());
  ChannelWatch events(*manager_.events);
  const auto restarted = call("terminal.restart", params);
  ASSERT_TRUE(restarted.has_value());
  EXPECT_EQ((*restarted)["sequence"], 0);
  EXPECT_EQ((*restarted)["worktreePath"], "/w");
  const auto seen = events.until("restarted");
  ASSERT_EQ(types_of(seen), (std::vector<std::string>{"started", "restarted"}));
  EXPECT_EQ(seen[1]["sequence"], 2);
  EXPECT_EQ(seen[1]["snapshot"]["sequence"], 1);
}

}  // namespace
}  // namespace kavri::server::terminal
