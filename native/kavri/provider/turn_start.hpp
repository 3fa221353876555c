// A user's message becomes a turn of the thread's agent: the turn start makes sure the thread has a session
// of the right agent with the thread's current selection (launching, reusing or restarting one; the session
// table is locked only to look the entry up and to put it in) and delivers the message to it, the Claude CLI
// as one stream-json line and the Codex app-server as a `turn/start` request, once the turn's baseline
// checkpoint is done. A delivery that fails closes the turn it opened and settles the thread `interrupted`
// with the failure text, so no thread shows a turn running that no agent received.
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kavri/support/async/awaitable_fwd.hpp"
#include "kavri/provider/claude_pump.hpp"
#include "kavri/provider/codex_session.hpp"
#include "kavri/provider/launch_settings.hpp"
#include "kavri/provider/live_session.hpp"
#include "kavri/provider/reactor.hpp"
#include "kavri/provider/turn_context.hpp"
#include "kavri/support/json.hpp"
#include "kavri/support/process/default_timers.hpp"

namespace kavri::provider {

using mapping::kClaudeProviderName;
inline constexpr std::string_view kCodexNotFound = "codex CLI not found; install codex or set its path in settings";

// What the output mapping of a new Claude session starts from.
struct ClaudeMappingSeed {
  contracts::ThreadId thread_id;
  std::optional<contracts::ProviderInstanceId> provider_instance_id;
  contracts::RuntimeMode runtime_mode = contracts::kDefaultRuntimeMode;
  std::optional<std::string> model;
  std::string conversation_id;  // the CLI session id: the resumed one, or the new one given by --session-id
  std::optional<std::string> resume_at;
  std::optional<double> session_cost_usd;  // the conversation's total so far: 0 for a new one
};
using ClaudeMappingFactory = std::function<std::unique_ptr<ClaudeMapping>(const ClaudeMappingSeed&)>;

struct ReactorParts {
  CodexSessionParts codex;
  ClaudeMappingFactory claude_mapping;  // empty: the Claude CLI's output mapping
  const support::process::TimerSource* timers = nullptr;  // none: the default timers when the session starts
  std::optional<bool> running_as_root;  // none: whether the server's effective user is root
};

enum class SessionKind : std::uint8_t { Claude, Codex };

// Codex when the driver configured for the instance is "codex", or, with none configured, when the instance
// is Codex's own ("codex"); Claude for every other driver, a blank instance id included.
SessionKind session_kind_for(std::string_view instance_id, const std::optional<std::string>& configured_driver);

// The instance text of MCP credentials and launch settings: the instance id, or "claudeAgent" when blank.
std::string instance_text(const TurnContext& context);

// A stored resume point serves a new session only when it was written by the same agent.
bool resume_point_counts(const server::ProviderCursor& cursor, SessionKind kind);

// The collaboration mode a Codex turn asks for (the thread's interaction mode), the one the app-server thread is
// in now, and the app-server thread's own model.
struct CodexCollaboration {
  contracts::ProviderInteractionMode wanted = contracts::kDefaultProviderInteractionMode;
  contracts::ProviderInteractionMode app_thread = contracts::kDefaultProviderInteractionMode;
  std::optional<std::string> app_thread_model;
};

// The `turn/start` params of a Codex turn (keys in byte order); `service_tier` is asked for this turn alone.
support::Json codex_turn_start_params(std::string_view codex_thread_id, std::string_view text,
                                      const std::vector<std::string>& image_urls, contracts::RuntimeMode runtime_mode,
                                      const std::optional<std::string>& session_model,
                                      const std::optional<std::string>& effort, const CodexCollaboration& collaboration,
                                      const std::optional<std::string>& service_tier = std::nullopt);

// The content of a Claude user message: the text block, then the image blocks.
support::Json claude_user_content(std::string_view text, std::vector<support::Json> image_blocks);

// The `thread.turn-start-requested` handling; nothing or the failure text. A turn that went through may
// start the thread's first-title task (`title_seed`: the title the client gave the thread before its first
// turn). With `request_sequence` (the request event's), the prompt waits for the baseline checkpoint of that
// request, at most 60 s (past that the turn goes on, and the log says so).
support::async::Awaitable<std::optional<std::string>> start_turn(std::shared_ptr<ProviderReactor> reactor,
                                                              std::string thread_id, std::string message_id,
                                                              std::optional<std::string> title_seed = std::nullopt,
                                                              std::optional<std::uint64_t> request_sequence = std::nullopt);

}  // namespace kavri::provider
