// The Claude driver's process handle and the session pump's mapping as a live session's CLI and mapping
// state: control requests, user messages and closing the input go through the same process lock the pump
// uses for its permission answers, and the turn bookkeeping through the pump's mapping lock.
#pragma once

#include <memory>

#include "kavri/provider/claude_pump.hpp"
#include "kavri/provider/live_session.hpp"

namespace kavri::provider {

// Ending the process kills the CLI's whole process group and waits until the child is collected.
std::unique_ptr<ClaudeSessionProcess> claude_session_process(std::shared_ptr<ClaudeProcessHandle> handle);

// A mapping that keeps no state (no provider mapper) has no open turn and opens none.
std::shared_ptr<ClaudeSessionMapping> claude_session_mapping(std::shared_ptr<ClaudeMapperHandle> handle);

}  // namespace kavri::provider
