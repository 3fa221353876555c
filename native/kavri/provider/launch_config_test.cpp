#include "kavri/provider/launch_config.hpp"

#include <gtest/gtest.h>

namespace kavri::provider {
namespace {

using Route = server::CodexRoute;
using Args = std::vector<std::string>;
using Env = std::map<std::string, std::string>;

CodexLaunchRequest request(Args args, std::optional<server::McpGrant> mcp, Route route) {
  return CodexLaunchRequest{"/usr/bin/codex", "/work/p", std::move(args), std::move(mcp), std::move(route),
                            Env{{"A", "1"}}};
}

const server::McpGrant kMcp{"http://127.0.0.1:4000/mcp", "Bearer tok"};
const Args kMcpArgs = {"-c", "mcp_servers.kavricode.url=http://127.0.0.1:4000/mcp", "-c",
                       "mcp_servers.kavricode.bearer_token_env_var=\"KAVRICODE_MCP_BEARER_TOKEN\""};

TEST(CodexLaunchConfig, ArgumentsAndEnvironmentByRoute) {
  const Route proxy{Route::Kind::account_proxy, "http://h/\"q\\\n", "secret"};
  struct Case {
    std::string name;
    CodexLaunchRequest in;
    Args args;
    Env env;
  };
  Args proxied = kMcpArgs;
  for (std::string a : {R"(model_provider="kavricode_qlix")", R"(model_providers.kavricode_qlix.name="Vorn Codex")",
                        R"(model_providers.kavricode_qlix.base_url="http://h/\"q\\\n")",
                        R"(model_providers.kavricode_qlix.wire_api="responses")",
                        R"(model_providers.kavricode_qlix.env_key="KAVRICODE_QLIX_CODEX_TOKEN")",
                        "model_providers.kavricode_qlix.request_max_retries=0",
                        "model_providers.kavricode_qlix.stream_max_retries=0",
                        "model_providers.kavricode_qlix.supports_websockets=false"}) {
    proxied.push_back("-c");
    proxied.push_back(a);
  }
  Args user_first = {"--x", "-c", "model_provider=mine"};
  user_first.insert(user_first.end(), kMcpArgs.begin(), kMcpArgs.end());
  Args pinned = {"--x"};
  pinned.insert(pinned.end(), {"-c", "model_provider=\"openai\""});
  const std::vector<Case> cases = {
      {"nothing to add", request({}, std::nullopt, Route{}), {}, {{"A", "1"}}},
      {"pinned", request({"--x"}, std::nullopt, Route{Route::Kind::default_provider, "", ""}), pinned, {{"A", "1"}}},
      {"proxy after the MCP overrides", request({}, kMcp, proxy), proxied,
       {{"A", "1"}, {"KAVRICODE_MCP_BEARER_TOKEN", "tok"}, {"KAVRICODE_QLIX_CODEX_TOKEN", "secret"}}},
      {"the user's provider wins", request({"--x", "-c", "model_provider=mine"}, kMcp, proxy), user_first,
       {{"A", "1"}, {"KAVRICODE_MCP_BEARER_TOKEN", "tok"}}},
      {"a bearer without the prefix is used whole",
       request({}, server::McpGrant{"u", "raw"}, Route{}),
       {"-c", "mcp_servers.kavricode.url=u", "-c",
        "mcp_servers.kavricode.bearer_token_env_var=\"KAVRICODE_MCP_BEARER_TOKEN\""},
       {{"A", "1"}, {"KAVRICODE_MCP_BEARER_TOKEN", "raw"}}},
  };
  for (const Case& c : cases) {
    codex::CodexLaunchConfig config = build_codex_launch_config(c.in);
    EXPECT_EQ(config.program, "/usr/bin/codex") << c.name;
    EXPECT_EQ(config.cwd, "/work/p") << c.name;
    EXPECT_EQ(config.args, c.args) << c.name;
    EXPECT_EQ(config.env, c.env) << c.name;
  }
}

TEST(CodexLaunchConfig, QuotesControlCharactersLikeJson) {
  EXPECT_EQ(quoted_config_value(std::string("a\b\t\f\r\x01\x1f\"\\/é", 12)), R"("a\b\t\f\r\u0001\u001f\"\\/é")");
}

}  // namespace
}  // namespace kavri::provider
