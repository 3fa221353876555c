// One parsed CLI message into thread commands: tool uses reported by the complete assistant message, tool
// results completing their rows, the turn's result (final statistics, the error of a failed turn, the
// session status), tool progress, prompt suggestions, tool-use summaries and notification warnings.
// System messages, stream events and subagent text are routed on.
#pragma once

#include "kavri/claude/message.hpp"
#include "kavri/provider/mapping/claude_side_events.hpp"
#include "kavri/provider/mapping/provider_mapper.hpp"

namespace kavri::provider::mapping {

inline constexpr std::size_t kToolOutputChars = 4000;

Commands map_cli_message(ProviderMapper& mapper, ClaudeSideEvents& side, const claude::ClaudeMessage& message);

// A system "notification": a runtime.warning unless its priority is "low" or its text is blank.
Commands map_notification_warning(ProviderMapper& mapper, const Json& message);

// "1m 05s" from 65 seconds, "5s" from 5.
std::string format_elapsed_seconds(std::uint64_t seconds);

}  // namespace kavri::provider::mapping
