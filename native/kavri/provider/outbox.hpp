// A Claude session's outbox: the commands its output maps to wait here and go to the central dispatch in
// batches. A batch is due 50 ms after its first command, or at once when a command must not wait (approval
// and user-input activities, session records, completions). Progress activities that a later one with the
// same (thread, activity id, kind) replaces are dropped, and adjacent text deltas of one message are joined.
// A flush dispatches the batch in order; flushes never interleave.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "kavri/support/async/awaitable_fwd.hpp"
#include "kavri/contracts/commands/commands.hpp"
#include "kavri/provider/session_port.hpp"
#include "kavri/support/process/async_mutex.hpp"
#include "kavri/support/process/timers.hpp"

namespace kavri::provider {

using OutboxInstant = support::process::TimerSource::Instant;
inline constexpr std::chrono::milliseconds kOutboxDelay{50};

class Outbox {
 public:
  explicit Outbox(const support::process::TimerSource& timers = support::process::steady_timers()) : timers_(&timers) {}

 private:
  friend void push_outbox_items(Outbox&, std::vector<contracts::InternalCommand>);
  friend std::optional<OutboxInstant> next_outbox_deadline(const Outbox&);
  friend std::vector<contracts::InternalCommand> take_outbox_items(Outbox&);
  friend class OutboxFlushGuard;
  friend support::async::Awaitable<class OutboxFlushGuard> lock_outbox_flush(std::shared_ptr<Outbox>);

  const support::process::TimerSource* timers_;
  mutable std::mutex mutex_;  // the "outbox lock": short work only, never across a wait
  std::vector<contracts::InternalCommand> pending_;
  std::optional<OutboxInstant> pending_since_;
  bool urgent_ = false;
  support::process::AsyncMutex flush_lock_;  // held for a whole flush
};

// A held flush lock with its outbox.
class OutboxFlushGuard {
 public:
  OutboxFlushGuard() = default;
  OutboxFlushGuard(std::shared_ptr<Outbox> outbox, support::process::AsyncMutex::Guard guard)
      : outbox_(std::move(outbox)), guard_(std::move(guard)) {}
  Outbox& outbox() const { return *outbox_; }
  void release() { guard_.unlock(); }

 private:
  std::shared_ptr<Outbox> outbox_;
  support::process::AsyncMutex::Guard guard_;
};

// False for approval/user-input activities and every internal command other than text deltas and activities.
bool is_deferrable_outbox_item(const contracts::InternalCommand& command);

using OutboxKey = std::tuple<std::string, std::string, std::string>;  // threadId, activity id, kind
// Only activities of kind turn.phase, turn.stats, task.progress, agent.message, runtime.warning and
// reasoning.progress have one.
std::optional<OutboxKey> outbox_coalescing_key(const contracts::InternalCommand& command);

void push_outbox_items(Outbox& outbox, std::vector<contracts::InternalCommand> commands);
// When the pending commands are due; nothing when none are pending.
std::optional<OutboxInstant> next_outbox_deadline(const Outbox& outbox);
// The pending commands, coalesced; the outbox is left empty.
std::vector<contracts::InternalCommand> take_outbox_items(Outbox& outbox);
std::vector<contracts::InternalCommand> coalesce_outbox_items(std::vector<contracts::InternalCommand> commands);

// Dispatches each in order; a refused one is logged ("provider command rejected") and dropped.
support::async::Awaitable<void> dispatch_outbox_items(std::vector<contracts::InternalCommand> commands,
                                                   std::shared_ptr<SessionPort> port, std::string thread);
support::async::Awaitable<void> flush_outbox(std::shared_ptr<Outbox> outbox, std::shared_ptr<SessionPort> port,
                                          std::string thread);
support::async::Awaitable<OutboxFlushGuard> lock_outbox_flush(std::shared_ptr<Outbox> outbox);
// Flushes under the held lock, then dispatches `command` right behind; its failure text comes back unlogged.
support::async::Awaitable<std::optional<std::string>> flush_outbox_then_dispatch(OutboxFlushGuard guard,
                                                                              contracts::InternalCommand command,
                                                                              std::shared_ptr<SessionPort> port,
                                                                              std::string thread);

}  // namespace kavri::provider
