// The Claude driver's process handle as a live session's CLI: control requests and closing the input go
// through the same process lock the session pump uses for its permission answers.
#pragma once

#include <memory>

#include "kavri/provider/claude_pump.hpp"
#include "kavri/provider/live_session.hpp"

namespace kavri::provider {

// Ending the process kills the CLI's whole process group and waits until the child is collected.
std::unique_ptr<ClaudeSessionProcess> claude_session_process(std::shared_ptr<ClaudeProcessHandle> handle);

}  // namespace kavri::provider
