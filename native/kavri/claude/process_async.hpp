// Launching a Claude Code CLI child on an executor (the rest of its API is in process.hpp).
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <chrono>

#include "kavri/claude/process.hpp"
#include "kavri/support/process/default_timers.hpp"

namespace kavri::claude {

// What the launch takes besides the configuration; tests replace the time source (the default one when it
// is made, which a test's ScopedTimers sets) and the exit wait.
struct ClaudeRuntime {
  boost::asio::any_io_executor executor;
  const support::process::TimerSource* timers = &support::process::default_timers();
  std::chrono::milliseconds exit_wait{3000};
};

// Starts the child and its two readers; writes nothing and waits for no output.
ClaudeResult<ClaudeProcess> spawn_claude_process(const ClaudeLaunchConfig& config, ClaudeRuntime runtime);

}  // namespace kavri::claude
