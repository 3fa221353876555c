// The entry of a Claude session's output mapping: one driver item (a parsed CLI message, a permission
// request, a request cancellation, an error-output line, the process exit) into the thread's commands.
// Agent output that arrives with no turn open opens one first (an implicit turn, which the next user turn
// closes); the CLI's exit ends the open turn in error.
#pragma once

#include <optional>

#include "kavri/claude/process.hpp"
#include "kavri/provider/mapping/claude_side_events.hpp"
#include "kavri/provider/mapping/provider_mapper.hpp"

namespace kavri::provider::mapping {

MappingOutput map_claude_message(ProviderMapper& mapper, ClaudeSideEvents& side, const claude::ClaudeProcessEvent& item);

// Routes the item by its kind; never opens a turn.
MappingOutput dispatch_claude_output(ProviderMapper& mapper, ClaudeSideEvents& side,
                                     const claude::ClaudeProcessEvent& item);

// "Claude Code exited unexpectedly", with " with status {code}" when the code is known.
std::string claude_exit_message(std::optional<int> code);

}  // namespace kavri::provider::mapping
