// A Claude session's pump: the one task that takes what the CLI says off its event channel, hands it to the
// session's mapping, collects the resulting commands in the outbox and flushes them, logs the CLI's error
// output, warns when an open turn has been silent for 5 minutes, saves the CLI session cursor after each turn
// result and sends the permission answers the mapping decides by itself. It ends when the CLI's output ends.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kavri/support/async/awaitable_fwd.hpp"
#include "kavri/claude/process.hpp"
#include "kavri/provider/mapping/claude_side_events.hpp"
#include "kavri/provider/mapping/provider_mapper.hpp"
#include "kavri/provider/outbox.hpp"
#include "kavri/provider/session_port.hpp"
#include "kavri/support/process/async_mutex.hpp"

namespace kavri::provider {

inline constexpr std::chrono::seconds kClaudeStallPeriod{300};

// The mapping of one Claude session's output, kept behind the session's mapper lock. This base maps nothing
// and keeps no state; ClaudeOutputMapping is the real one.
class ClaudeMapping {
 public:
  virtual ~ClaudeMapping() = default;
  // The commands of one item and a permission answer the mapping decided by itself.
  using Mapped = mapping::MappingOutput;
  // Every channel item but error-output lines, the exit included.
  virtual Mapped map_claude_message(const claude::ClaudeProcessEvent& item);
  // Empty when no turn is open.
  virtual std::vector<contracts::InternalCommand> map_stall_warning(std::uint64_t minutes);
  virtual void push_stderr_tail(std::string_view line);
  // None while the CLI session id is not known.
  virtual std::optional<ProviderSessionRecord> build_claude_session_record();
  // The mapping state, for the session's turn bookkeeping; none for a mapping without one.
  virtual mapping::ProviderMapper* provider_mapper() { return nullptr; }
};

// The output mapping over the session's mapping state; what the side events map is theirs to decide.
class ClaudeOutputMapping final : public ClaudeMapping {
 public:
  explicit ClaudeOutputMapping(mapping::ProviderMapper mapper,
                               std::shared_ptr<mapping::ClaudeSideEvents> side = mapping::no_claude_side_events());
  Mapped map_claude_message(const claude::ClaudeProcessEvent& item) override;
  std::vector<contracts::InternalCommand> map_stall_warning(std::uint64_t minutes) override;
  void push_stderr_tail(std::string_view line) override;
  std::optional<ProviderSessionRecord> build_claude_session_record() override;
  mapping::ProviderMapper* provider_mapper() override { return &mapper_; }

 private:
  mapping::ProviderMapper mapper_;
  std::shared_ptr<mapping::ClaudeSideEvents> side_;
};

struct ClaudeMapperHandle {
  support::process::AsyncMutex lock;
  std::unique_ptr<ClaudeMapping> mapping = std::make_unique<ClaudeMapping>();
};

// A handle over a new mapping state for the session's thread, instance, runtime mode and launch model.
std::shared_ptr<ClaudeMapperHandle> make_claude_mapper_handle(
    contracts::ThreadId thread_id, std::optional<contracts::ProviderInstanceId> instance,
    contracts::RuntimeMode runtime_mode, std::optional<std::string> model,
    std::shared_ptr<mapping::ClaudeSideEvents> side = mapping::no_claude_side_events());

struct ClaudeProcessHandle {
  support::process::AsyncMutex lock;
  claude::ClaudeProcess process;
};

support::async::Awaitable<void> run_claude_session_pump(
    std::string thread, claude::ClaudeEventReceiver receiver, std::shared_ptr<Outbox> outbox,
    std::shared_ptr<SessionPort> port, std::shared_ptr<ClaudeMapperHandle> mapper,
    std::shared_ptr<ClaudeProcessHandle> process,
    const support::process::TimerSource& timers = support::process::steady_timers());

}  // namespace kavri::provider
