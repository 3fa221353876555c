// Adding Claude accounts to the pool: a sign-in at Claude whose code the person pastes back
// (qlix.beginAccountLogin, qlix.completeAccountLogin), or the Claude login this machine already has
// (qlix.snapshotLocalAccount). Either way the tokens go to the pool server's POST /accounts and nothing of
// them stays here; the answer is the usage snapshot read afterwards, so the new account shows at once.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "kavri/server/qlix/context.hpp"
#include "kavri/server/qlix/link.hpp"

namespace kavri::server::qlix {

inline constexpr std::string_view kClaudeClientId = "6b2f9e14-3ac7-4d58-b091-e7c35a28d4f6";
inline constexpr std::string_view kClaudeScope = "org:create_api_key user:profile user:inference";

// QlixAccountLoginBegin {url, state}; the sign-in stays pending for ten minutes. Needs a link.
QlixOutcome begin_claude_account_login(const QlixContext& context);

// `pasted` is the "CODE#STATE" text of Claude's code page. The pending sign-in is used up by the first
// attempt that names it, whatever its outcome.
QlixOutcome complete_claude_account_login(const QlixContext& context, std::string_view pasted,
                                          const std::optional<std::string>& label);

// This machine's own Claude login (`.credentials.json` of the Claude folder, the account of `~/.claude.json`).
QlixOutcome snapshot_local_claude_account(const QlixContext& context, const std::optional<std::string>& label);

// "claude-cli/{version} (external, cli)" from `claude --version` on the context's PATH; nothing when the
// program is missing, fails or prints nothing.
std::optional<std::string> claude_cli_user_agent(const QlixContext& context);

// "401 Unauthorized"; "599 <unknown status code>" for a code without a standard phrase.
std::string status_with_reason(long status);

}  // namespace kavri::server::qlix
