/*
 * Collects commands in the outbox under a short mutex, reports when they are due, and on a flush
 * takes the whole list, coalesces it and dispatches it one command at a time. Two locks divide the
 * work: mutex_ guards the pending list and its timing, while flush_lock_ is held across the waits
 * of a dispatch. A flush takes the pending list after it has the flush lock, which keeps batches
 * in the order they were pushed.
 */
#include "kavri/provider/outbox.hpp"

#include <boost/asio/awaitable.hpp>
#include <unordered_map>

#include "kavri/support/log.hpp"

namespace kavri::provider {

namespace asio = boost::asio;
namespace log = support::log;
using contracts::InternalCommand;

namespace {

constexpr std::string_view kOutboxTarget = "kavri_provider::outbox";

// These kinds are all deferrable as well, so an activity that may be replaced does not by itself
// make a batch urgent.
bool is_coalesced_kind(std::string_view kind) {
  return kind == "turn.phase" || kind == "turn.stats" || kind == "task.progress" || kind == "agent.message" ||
         kind == "runtime.warning" || kind == "reasoning.progress";
}

// The standard library has no hash for tuples. The parts are weighted 961, 31 and 1, so the same
// strings in another order usually hash differently; unsigned overflow simply wraps.
struct KeyHash {
  std::size_t operator()(const OutboxKey& k) const {
    std::hash<std::string> h;
    return h(std::get<0>(k)) * 31 * 31 ^ h(std::get<1>(k)) * 31 ^ h(std::get<2>(k));
  }
};

}  // namespace

// A false answer makes the push mark the outbox urgent, which ends the wait for everything pending
// and not just for this command.
bool is_deferrable_outbox_item(const InternalCommand& command) {
  if (std::holds_alternative<contracts::ThreadMessageAssistantDeltaCommand>(command)) return true;
  if (const auto* append = std::get_if<contracts::ThreadActivityAppendCommand>(&command)) {
    const std::string& kind = append->activity.kind;
    return kind != "approval.requested" && kind != "approval.resolved" && kind != "user-input.requested" &&
           kind != "user-input.resolved";
  }
  return false;
}

// Text deltas have no key: they must not replace one another and are joined in
// coalesce_outbox_items instead.
std::optional<OutboxKey> outbox_coalescing_key(const InternalCommand& command) {
  const auto* append = std::get_if<contracts::ThreadActivityAppendCommand>(&command);
  if (!append || !is_coalesced_kind(append->activity.kind)) return std::nullopt;
  return OutboxKey{append->thread_id.str(), append->activity.id.str(), append->activity.kind};
}

// The start time is set by the first command and left alone by later ones, so steady output cannot
// postpone a flush: pushes at 0 and 40 ms are both due at 50 ms.
void push_outbox_items(Outbox& outbox, std::vector<InternalCommand> commands) {
  if (commands.empty()) return;
  std::lock_guard lock(outbox.mutex_);
  if (outbox.pending_.empty()) {
    outbox.pending_.swap(commands);  // the common case: the batch becomes the pending list as it is
    // After the swap the batch lives in pending_ and `commands` is empty, so the scan has to read
    // pending_.
    for (const auto& command : outbox.pending_)
      if (!is_deferrable_outbox_item(command)) outbox.urgent_ = true;
    if (!outbox.pending_since_) outbox.pending_since_ = outbox.timers_->now();
    return;
  }
  outbox.pending_.reserve(outbox.pending_.size() + commands.size());
  for (auto& command : commands) {
    if (!is_deferrable_outbox_item(command)) outbox.urgent_ = true;
    if (!outbox.pending_since_) outbox.pending_since_ = outbox.timers_->now();
    outbox.pending_.push_back(std::move(command));
  }
}

std::optional<OutboxInstant> next_outbox_deadline(const Outbox& outbox) {
  std::lock_guard lock(outbox.mutex_);
  if (!outbox.pending_since_) return std::nullopt;
  // The start time already lies in the past or present, so returning it without the delay means
  // due at once.
  if (outbox.urgent_) return outbox.pending_since_;
  return *outbox.pending_since_ + kOutboxDelay;
}

std::vector<InternalCommand> take_outbox_items(Outbox& outbox) {
  std::lock_guard lock(outbox.mutex_);
  std::vector<InternalCommand> taken;
  // The list, start time and urgent flag are reset together under the lock, so the next push
  // starts a fresh delay.
  taken.swap(outbox.pending_);
  outbox.pending_since_.reset();
  outbox.urgent_ = false;
  return coalesce_outbox_items(std::move(taken));
}

// The first pass records the last position of each key, and the second drops earlier holders of
// that key and joins deltas. A surviving activity keeps its own later place: progress, approval,
// progress with one key becomes approval, progress.
std::vector<InternalCommand> coalesce_outbox_items(std::vector<InternalCommand> commands) {
  if (commands.size() < 2) return commands;
  std::vector<std::optional<OutboxKey>> keys;
  keys.reserve(commands.size());
  std::unordered_map<OutboxKey, std::size_t, KeyHash> last;
  for (std::size_t i = 0; i < commands.size(); ++i) {
    keys.push_back(outbox_coalescing_key(commands[i]));
    if (keys.back()) last[*keys.back()] = i;
  }
  // Compacted in place: the commands that stay move down to `kept`, so no second batch-sized list is made.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < commands.size(); ++i) {
    // Dropping leaves `kept` where it is, so deltas on both sides of a replaced activity become
    // neighbours: "Hel", old progress, "lo", new progress ends as "Hello", new progress.
    if (keys[i] && last[*keys[i]] != i) continue;  // a later command with the same key replaces it
    if (auto* delta = std::get_if<contracts::ThreadMessageAssistantDeltaCommand>(&commands[i]); delta && kept > 0) {
      // Compares with the last kept command, not with commands[i - 1], which may have been dropped
      // or moved from.
      if (auto* previous = std::get_if<contracts::ThreadMessageAssistantDeltaCommand>(&commands[kept - 1]);
          previous && previous->thread_id == delta->thread_id && previous->message_id == delta->message_id &&
          previous->turn_id == delta->turn_id) {
        previous->delta += delta->delta;
        continue;
      }
    }
    // When nothing has been dropped yet both positions are the same, and the check avoids moving a
    // command onto itself.
    if (kept != i) commands[kept] = std::move(commands[i]);
    ++kept;
  }
  commands.erase(commands.begin() + static_cast<std::ptrdiff_t>(kept), commands.end());
  return commands;
}

// The parameters are taken by value so that they live in the coroutine across its waits. A refusal
// does not stop the loop; the commands behind it are still sent.
asio::awaitable<void> dispatch_outbox_items(std::vector<InternalCommand> commands, std::shared_ptr<SessionPort> port,
                                            std::string thread) {
  for (auto& command : commands) {
    auto dispatching = port->dispatch(std::move(command));
    auto failure = co_await std::move(dispatching);
    if (failure) log::warn(kOutboxTarget, "provider command rejected", {{"thread", thread}, {"error", *failure}});
  }
}

asio::awaitable<OutboxFlushGuard> lock_outbox_flush(std::shared_ptr<Outbox> outbox) {
  auto locking = outbox->flush_lock_.lock();
  auto guard = co_await std::move(locking);
  // The guard shares ownership of the outbox, so the lock it holds cannot be destroyed before it.
  co_return OutboxFlushGuard(std::move(outbox), std::move(guard));
}

asio::awaitable<void> flush_outbox(std::shared_ptr<Outbox> outbox, std::shared_ptr<SessionPort> port,
                                   std::string thread) {
  auto locking = lock_outbox_flush(outbox);
  OutboxFlushGuard guard = co_await std::move(locking);
  // Taken after the lock is held, so commands pushed while waiting for another flush go out with
  // this one. The guard lasts until the coroutine ends, which covers the whole dispatch.
  auto dispatching = dispatch_outbox_items(take_outbox_items(*outbox), std::move(port), std::move(thread));
  co_await std::move(dispatching);
}

// The caller passes in the held lock, so no other flush can come between the pending batch and
// `command`.
asio::awaitable<std::optional<std::string>> flush_outbox_then_dispatch(OutboxFlushGuard guard, InternalCommand command,
                                                                       std::shared_ptr<SessionPort> port,
                                                                       std::string thread) {
  auto dispatching = dispatch_outbox_items(take_outbox_items(guard.outbox()), port, std::move(thread));
  co_await std::move(dispatching);
  auto extra = port->dispatch(std::move(command));
  auto failure = co_await std::move(extra);
  // Released after the extra command has been answered, so a waiting flush starts behind it.
  guard.release();
  co_return failure;
}

}  // namespace kavri::provider
