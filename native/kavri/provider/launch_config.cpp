/*
 * Builds the Codex command line and environment by appending to the user's own arguments. The MCP
 * overrides come first and do not depend on the routing; the provider overrides follow only if the
 * user named no provider. Secrets go into environment variables, and the arguments carry just the
 * variables' names.
 */
#include "kavri/provider/launch_config.hpp"

#include "kavri/support/json.hpp"

namespace kavri::provider {

std::string quoted_config_value(std::string_view text) {
  std::string out;
  support::append_json_string(out, text);
  return out;
}

codex::CodexLaunchConfig build_codex_launch_config(const CodexLaunchRequest& request) {
  codex::CodexLaunchConfig config{request.program, request.working_directory, request.args, request.environment};
  auto override_arg = [&config](std::string setting) {
    config.args.emplace_back("-c");
    config.args.push_back(std::move(setting));
  };

  if (request.mcp_endpoint) {
    std::string_view bearer = request.mcp_endpoint->authorization;
    // The variable holds the bare token: "Bearer abc" becomes "abc", and a value without the
    // prefix is kept whole.
    if (bearer.starts_with("Bearer ")) bearer.remove_prefix(7);
    config.env[std::string(kMcpBearerVariable)] = std::string(bearer);
    override_arg("mcp_servers.kavricode.url=" + request.mcp_endpoint->endpoint);
    override_arg("mcp_servers.kavricode.bearer_token_env_var=" + quoted_config_value(kMcpBearerVariable));
  }

  // A provider the user chose in their own arguments is left alone, whatever the routing.
  for (const std::string& arg : request.args)
    if (arg.find("model_provider") != std::string::npos) return config;

  // Reached only when no user argument contains "model_provider". That is a substring match, so
  // "model_providers.x.name=y" counts too. The early return keeps the MCP overrides already added.
  switch (request.codex_route.kind) {
    case server::CodexRoute::Kind::none:
      break;
    case server::CodexRoute::Kind::default_provider:
      override_arg("model_provider=" + quoted_config_value("openai"));
      break;
    case server::CodexRoute::Kind::account_proxy: {
      // The proxy credential travels only in the environment, never on the command line.
      config.env[std::string(kQlixCodexTokenVariable)] = request.codex_route.token;
      const std::string prefix = "model_providers.kavricode_qlix.";
      override_arg("model_provider=" + quoted_config_value("kavricode_qlix"));
      override_arg(prefix + "name=" + quoted_config_value("Vorn Codex"));
      override_arg(prefix + "base_url=" + quoted_config_value(request.codex_route.base_url));
      override_arg(prefix + "wire_api=" + quoted_config_value("responses"));
      override_arg(prefix + "env_key=" + quoted_config_value(kQlixCodexTokenVariable));
      override_arg(prefix + "request_max_retries=0");
      override_arg(prefix + "stream_max_retries=0");
      override_arg(prefix + "supports_websockets=false");
      break;
    }
  }
  return config;
}

}  // namespace kavri::provider
