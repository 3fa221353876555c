/*
 * Pins down the header merge, the session environment, the launch options and the prediction of a
 * refusal, mostly with tables of inputs and expected results. The option tests go through
 * build_claude_launch_options, and one follows its result on into claude_cli_args to fix the order
 * of the whole command line. The refusal test also builds its options this way, so it covers the
 * two functions working together. One test changes the process environment and removes its
 * variable at the end.
 */
#include "kavri/provider/claude_launch.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace kavri::provider {
namespace {

using Env = std::map<std::string, std::string>;
using Args = std::vector<std::string>;
using contracts::RuntimeMode;

TEST(ClaudeLaunchTest, SessionHeaderReplacesAnEarlierOneAndKeepsTheUserLines) {
  // The second row joins several rules: the old session line is found despite its capitals and
  // indentation, the blank line goes, and the other two lines are trimmed and keep their order.
  // The last two rows show that blank text gives the same result as no value.
  const struct {
    std::optional<std::string> existing;
    std::string merged;
  } cases[] = {
      {std::nullopt, "X-Vorn-Session: s-1"},
      {"X-Team: blue\n  X-VORN-SESSION: old \n\nX-Other: 2  ", "X-Team: blue\nX-Other: 2\nX-Vorn-Session: s-1"},
      {" \n\t\n", "X-Vorn-Session: s-1"},
      {"", "X-Vorn-Session: s-1"},
  };
  for (const auto& c : cases) EXPECT_EQ(merge_custom_headers(c.existing, "s-1"), c.merged);
}

TEST(ClaudeLaunchTest, SessionEnvironmentNamesTheThreadAndTheConversation) {
  ::setenv("ANTHROPIC_CUSTOM_HEADERS", "X-From-Server: 1", 1);
  // The base has no header variable, so the server's line is taken over, while the stale thread
  // value is replaced rather than kept.
  Env env = build_claude_session_env({{"ANTHROPIC_BASE_URL", "http://proxy"}, {"KAVRICODE_SESSION", "stale"}}, "t1", "c-1");
  EXPECT_EQ(env, (Env{{"ANTHROPIC_BASE_URL", "http://proxy"},
                      {"ANTHROPIC_CUSTOM_HEADERS", "X-From-Server: 1\nX-Vorn-Session: c-1"},
                      {"KAVRICODE_SESSION", "t1"}}));
  // An empty value in the base hides the server's own variable.
  env = build_claude_session_env({{"ANTHROPIC_CUSTOM_HEADERS", ""}}, "t1", "c-2");
  // The server's variable still holds X-From-Server: 1 at this point, so the missing line shows
  // that the base's empty value won.
  EXPECT_EQ(env.at("ANTHROPIC_CUSTOM_HEADERS"), "X-Vorn-Session: c-2");
  ::unsetenv("ANTHROPIC_CUSTOM_HEADERS");
}

TEST(ClaudeLaunchTest, PermissionModeFollowsTheRuntimeAndInteractionModes) {
  using claude::ClaudePermissionMode;
  // The last three rows separate the two outputs. Plan mode under full access loses the skip flag,
  // while a sandbox sets the flag even for ApprovalRequired and leaves the permission as it would
  // be without one.
  const struct {
    bool plan;
    RuntimeMode mode;
    bool sandboxed;
    std::optional<ClaudePermissionMode> permission;
    bool skip;
  } cases[] = {
      {false, RuntimeMode::ApprovalRequired, false, std::nullopt, false},
      {false, RuntimeMode::AutoAcceptEdits, false, ClaudePermissionMode::AcceptEdits, false},
      {false, RuntimeMode::Auto, false, ClaudePermissionMode::Auto, false},
      {false, RuntimeMode::FullAccess, false, ClaudePermissionMode::BypassPermissions, true},
      {true, RuntimeMode::FullAccess, false, ClaudePermissionMode::Plan, false},
      {true, RuntimeMode::ApprovalRequired, true, ClaudePermissionMode::Plan, true},
      {false, RuntimeMode::ApprovalRequired, true, std::nullopt, true},
  };
  for (const auto& c : cases) {
    ClaudeLaunchRequest request;
    request.plan_mode = c.plan;
    request.runtime_mode = c.mode;
    request.sandboxed = c.sandboxed;
    claude::ClaudeLaunchConfig options = build_claude_launch_options(request);
    EXPECT_EQ(options.permission_mode, c.permission) << static_cast<int>(c.mode) << c.plan;
    EXPECT_EQ(options.allow_dangerously_skip_permissions, c.skip) << static_cast<int>(c.mode) << c.plan;
    // The request's environment starts empty, so the marker can come only from the sandboxed flag.
    EXPECT_EQ(options.env.contains("IS_SANDBOX"), c.sandboxed);
  }
}

TEST(ClaudeLaunchTest, TheMcpEndpointGoesBeforeTheUserArgumentsAndItsTokenOnlyIntoTheEnvironment) {
  ClaudeLaunchRequest request;
  request.program = "/bin/claude";
  request.working_directory = "/work/p";
  request.extra_args = {"--debug", "--agents", R"({"a":{"description":"a","prompt":"p"}})"};
  request.model = "claude-opus-4-1";
  request.session_id = "c-1";
  request.mcp_endpoint = server::McpGrant{"http://127.0.0.1:5/mcp", "Bearer tok-1"};
  // Set against sandboxed = true below, to show that a value already present is kept while the
  // missing marker is added.
  request.environment = {{"IS_SANDBOX", "0"}};
  request.sandboxed = true;
  request.prompt_suggestions = true;
  request.runtime_mode = RuntimeMode::FullAccess;
  claude::ClaudeLaunchConfig options = build_claude_launch_options(request);
  EXPECT_EQ(options.env, (Env{{"CLAUDE_CODE_SANDBOXED", "1"}, {"IS_SANDBOX", "0"}, {"KAVRICODE_MCP_BEARER_TOKEN", "tok-1"}}));
  // The text is compared exactly, so the key order counts: headers, timeout, type, url is
  // alphabetical and not the order in which the code assigns them.
  const std::string mcp =
      R"({"mcpServers":{"kavricode-code":{"headers":{"Authorization":"Bearer ${KAVRICODE_MCP_BEARER_TOKEN}"},)"
      R"("timeout":90000,"type":"http","url":"http://127.0.0.1:5/mcp"}}})";
  EXPECT_EQ(options.args, (Args{"--mcp-config", mcp, "--debug", "--agents", R"({"a":{"description":"a","prompt":"p"}})"}));
  // The generated options come first, then options.args in its own order, which leaves the user's
  // arguments last. Full access in a sandbox shows up as both the bypassPermissions mode and the
  // separate allow flag.
  EXPECT_EQ(claude::claude_cli_args(options),
            (Args{"-p", "--output-format", "stream-json", "--verbose", "--input-format", "stream-json",
                  "--include-partial-messages", "--permission-prompt-tool", "stdio", "--model", "claude-opus-4-1",
                  "--prompt-suggestions", "--session-id", "c-1", "--permission-mode", "bypassPermissions",
                  "--allow-dangerously-skip-permissions", "--mcp-config", mcp, "--debug", "--agents",
                  R"({"a":{"description":"a","prompt":"p"}})"}));

  // Only one leading "Bearer " in exactly this case is cut. A bare prefix leaves an empty token, a
  // lower-case one stays whole, and a doubled prefix keeps its second half.
  const struct {
    std::string bearer;
    std::string token;
  } bearers[] = {{"Bearer ", ""}, {"bearer abc", "bearer abc"}, {"raw", "raw"}, {"Bearer Bearer x", "Bearer x"}};
  for (const auto& b : bearers) {
    request.mcp_endpoint->authorization = b.bearer;
    // The request is passed as an lvalue and so copied, which leaves its fields in place for the
    // next round and for the checks below.
    EXPECT_EQ(build_claude_launch_options(request).env.at("KAVRICODE_MCP_BEARER_TOKEN"), b.token);
  }
  request.mcp_endpoint.reset();
  claude::ClaudeLaunchConfig without = build_claude_launch_options(request);
  // Without a grant neither the variable nor --mcp-config is added, so the user's first argument
  // leads the list.
  EXPECT_FALSE(without.env.contains("KAVRICODE_MCP_BEARER_TOKEN"));
  EXPECT_EQ(without.args.front(), "--debug");
}

TEST(ClaudeLaunchTest, OnlyALaunchThatSkipsThePermissionPromptsAsRootOutsideASandboxIsRefused) {
  // Leaves sandboxed at false, so an IS_SANDBOX value in the options comes only from the
  // environment a row passes in.
  const auto launch = [](bool plan, RuntimeMode mode, Args extra = {}, Env environment = {}) {
    ClaudeLaunchRequest request;
    request.plan_mode = plan;
    request.runtime_mode = mode;
    request.extra_args = std::move(extra);
    request.environment = std::move(environment);
    return build_claude_launch_options(std::move(request));
  };
  // Stands for a server whose environment has no IS_SANDBOX, as opposed to one with an empty
  // value.
  const std::optional<std::string_view> none;
  // Plan mode under full access passes because it sets neither the bypass mode nor the skip flag.
  // In the last row ApprovalRequired sets neither as well, so the refusal comes from the scan of
  // the arguments alone.
  const struct {
    const char* name;
    claude::ClaudeLaunchConfig options;
    bool root;
    std::optional<std::string_view> inherited_sandbox;
    bool refused;
  } cases[] = {
      {"full access as root", launch(false, RuntimeMode::FullAccess), true, none, true},
      {"full access as another user", launch(false, RuntimeMode::FullAccess), false, none, false},
      {"full access told of a sandbox by the server's environment", launch(false, RuntimeMode::FullAccess), true, "1", false},
      {"full access told of a sandbox by the session's", launch(false, RuntimeMode::FullAccess, {}, {{"IS_SANDBOX", "1"}}), true, none, false},
      // the CLI takes "1" alone; "yes" or an empty value tell it nothing, and the session's value is the one it sees
      {"a sandbox variable of another value", launch(false, RuntimeMode::FullAccess), true, "yes", true},
      {"the session's value over the server's", launch(false, RuntimeMode::FullAccess, {}, {{"IS_SANDBOX", ""}}), true, "1", true},
      {"auto-accept edits as root", launch(false, RuntimeMode::AutoAcceptEdits), true, none, false},
      {"auto as root", launch(false, RuntimeMode::Auto), true, none, false},
      {"plan mode under full access as root", launch(true, RuntimeMode::FullAccess), true, none, false},
      {"the flag among the user's launch arguments",
       launch(false, RuntimeMode::ApprovalRequired, {"--dangerously-skip-permissions"}), true, none, true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(claude_refuses_skipping_permissions(c.options, c.root, c.inherited_sandbox), c.refused) << c.name;
}

}  // namespace
}  // namespace kavri::provider
