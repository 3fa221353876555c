// The shell row of one thread: its settings and lifecycle fields, plus values derived from its contents
// (last user message, open approvals and questions, an actionable plan, the running phase, the agents).
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "kavri/contracts/orchestration/read_model.hpp"
#include "kavri/contracts/orchestration/shell.hpp"

namespace kavri::core {

// The most agents a shell row lists: the most recently started ones.
inline constexpr std::size_t kMaxShellAgents = 32;

// `backgroundLiveness` and `planProgress` are left absent; the callers that know them fill them in.
contracts::OrchestrationThreadShell build_thread_shell(const contracts::OrchestrationThread& thread);

// Request ids of `prefix` ("approval" or "user-input") that were requested and never resolved. A request
// resolved once stays resolved, whatever order the work log holds the entries in.
std::size_t count_pending_requests(const std::vector<contracts::OrchestrationThreadActivity>& activities,
                                   std::string_view prefix);

}  // namespace kavri::core
