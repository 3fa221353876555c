// A Claude session's pump: the one task that takes what the CLI says off its event channel, hands it to the
// session's mapping, collects the resulting commands in the outbox and flushes them, logs the CLI's error
// output, warns when an open turn has been silent for 5 minutes, saves the CLI session cursor after each turn
// result and sends the permission answers the mapping decides by itself. It ends when the CLI's output ends.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kavri/claude/process.hpp"
#include "kavri/provider/outbox.hpp"
#include "kavri/provider/session_port.hpp"
#include "kavri/support/process/async_mutex.hpp"

namespace kavri::provider {

inline constexpr std::chrono::seconds kClaudeStallPeriod{300};

// The mapping of one Claude session's output, kept behind the session's mapper lock. This default maps
// nothing; the output mapping overrides it.
class ClaudeMapping {
 public:
  virtual ~ClaudeMapping() = default;
  struct Mapped {
    std::vector<contracts::InternalCommand> commands;
    // A permission answer the mapping decided by itself: the CLI's request id and the decision.
    std::optional<std::pair<std::string, claude::PermissionDecision>> answer;
  };
  // Every channel item but error-output lines, the exit included.
  virtual Mapped map_claude_message(const claude::ClaudeProcessEvent& item);
  // Empty when no turn is open.
  virtual std::vector<contracts::InternalCommand> map_stall_warning(std::uint64_t minutes);
  virtual void push_stderr_tail(std::string_view line);
  // None while the CLI session id is not known.
  virtual std::optional<ProviderSessionRecord> build_claude_session_record();
};

struct ClaudeMapperHandle {
  support::process::AsyncMutex lock;
  std::unique_ptr<ClaudeMapping> mapping = std::make_unique<ClaudeMapping>();
};

struct ClaudeProcessHandle {
  support::process::AsyncMutex lock;
  claude::ClaudeProcess process;
};

boost::asio::awaitable<void> run_claude_session_pump(
    std::string thread, claude::ClaudeEventReceiver receiver, std::shared_ptr<Outbox> outbox,
    std::shared_ptr<SessionPort> port, std::shared_ptr<ClaudeMapperHandle> mapper,
    std::shared_ptr<ClaudeProcessHandle> process,
    const support::process::TimerSource& timers = support::process::steady_timers());

}  // namespace kavri::provider
