/*
 * Carries each event of a Claude process through the session's mapping into an outbox and decides
 * when that outbox is sent. The pump loops over next_item, which wakes it for an item, for the end
 * of the channel or for a point in time. Mapping and queueing happen under the mapper lock, which
 * is released before a flush, a cursor save or a permission answer is awaited. The process has a
 * lock of its own, taken only to send an answer.
 */
#include "kavri/provider/claude_pump.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "kavri/provider/mapping/claude_mapping.hpp"
#include "kavri/provider/mapping/stall_warning.hpp"
#include "kavri/provider/session_diagnostics.hpp"
#include "kavri/support/async/queue_async.hpp"
#include "kavri/support/log.hpp"

namespace kavri::provider {

namespace asio = boost::asio;
namespace log = support::log;

// These defaults let a handle without a real mapping be pumped: its items are still taken off the
// channel but yield no commands.
ClaudeMapping::Mapped ClaudeMapping::map_claude_message(const claude::ClaudeProcessEvent&) { return {}; }
std::vector<contracts::InternalCommand> ClaudeMapping::map_stall_warning(std::uint64_t) { return {}; }
void ClaudeMapping::push_stderr_tail(std::string_view) {}
std::optional<ProviderSessionRecord> ClaudeMapping::build_claude_session_record() { return std::nullopt; }

// A null side is replaced, because map_claude_message dereferences side_ without a test.
ClaudeOutputMapping::ClaudeOutputMapping(mapping::ProviderMapper mapper, std::shared_ptr<mapping::ClaudeSideEvents> side)
    : mapper_(std::move(mapper)), side_(side ? std::move(side) : mapping::no_claude_side_events()) {}

ClaudeMapping::Mapped ClaudeOutputMapping::map_claude_message(const claude::ClaudeProcessEvent& item) {
  return mapping::map_claude_message(mapper_, *side_, item);
}
std::vector<contracts::InternalCommand> ClaudeOutputMapping::map_stall_warning(std::uint64_t minutes) {
  return mapping::map_stall_warning(mapper_, minutes);
}
void ClaudeOutputMapping::push_stderr_tail(std::string_view line) { mapping::push_stderr_tail(mapper_, line); }
std::optional<ProviderSessionRecord> ClaudeOutputMapping::build_claude_session_record() {
  return mapping::build_claude_session_record(mapper_);
}

std::shared_ptr<ClaudeMapperHandle> make_claude_mapper_handle(contracts::ThreadId thread_id,
                                                              std::optional<contracts::ProviderInstanceId> instance,
                                                              contracts::RuntimeMode runtime_mode,
                                                              std::optional<std::string> model,
                                                              std::shared_ptr<mapping::ClaudeSideEvents> side) {
  auto handle = std::make_shared<ClaudeMapperHandle>();
  // Replaces the handle's default mapping before anyone else can hold the handle, so the lock is
  // not needed here.
  handle->mapping = std::make_unique<ClaudeOutputMapping>(
      mapping::new_claude_mapper(std::move(thread_id), std::move(instance), runtime_mode, std::move(model)),
      std::move(side));
  return handle;
}

namespace {

constexpr std::string_view kClaudePumpTarget = "kavri_provider::session";

enum class Woke : std::uint8_t { item, closed, timer };

// The item is set exactly when woke is Woke::item; the pump relies on this when it dereferences
// it.
struct Wait {
  Woke woke = Woke::timer;
  std::optional<claude::ClaudeProcessEvent> item;
};

// The next item, or the end of the channel, or `until`. A ready item is always taken, even when the time is
// up; an item that arrives while the timer fires is never lost.
asio::awaitable<Wait> next_item(claude::ClaudeEventReceiver& receiver, const support::process::TimerSource& timers,
                                OutboxInstant until) {
  // Queued items are taken before the end is tested, so what was sent before the channel closed is
  // still delivered. A steady flow of items never reaches the timer, which is why the pump checks
  // the outbox deadline itself after mapping.
  if (auto ready = receiver.try_recv()) co_return Wait{Woke::item, std::move(ready)};
  if (receiver.finished()) co_return Wait{Woke::closed, std::nullopt};
  auto executor = co_await asio::this_coro::executor;
  // Deferred operations do not start here; the group starts both together.
  auto receiving = asio::co_spawn(executor, receiver.recv(), asio::deferred);
  auto sleeping = asio::co_spawn(executor, timers.sleep_until(until), asio::deferred);
  auto group = asio::experimental::make_parallel_group(std::move(receiving), std::move(sleeping));
  auto first = group.async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
  // wait_for_one cancels the slower operation but waits for it to finish, so both results are
  // present. The receive is looked at first: an item that arrived as the timer fired is returned,
  // and only a receive that ended in an error counts as a timer wake.
  auto [order, recv_error, item, sleep_error] = co_await std::move(first);
  (void)order;
  (void)sleep_error;
  if (!recv_error) {
    if (item) co_return Wait{Woke::item, std::move(item)};
    // A receive that succeeds without an item means that the channel has ended.
    co_return Wait{Woke::closed, std::nullopt};
  }
  co_return Wait{Woke::timer, std::nullopt};
}

bool is_turn_result(const claude::ClaudeProcessEvent& item) {
  const auto* message = std::get_if<claude::MessageEvent>(&item);
  return message && std::holds_alternative<claude::ResultMessage>(message->message);
}

}  // namespace

// The coroutine keeps timers as a reference across its waits, so the timer source must outlive it.
// The other arguments are owned or shared by the coroutine.
asio::awaitable<void> run_claude_session_pump(std::string thread, claude::ClaudeEventReceiver receiver,
                                              std::shared_ptr<Outbox> outbox, std::shared_ptr<SessionPort> port,
                                              std::shared_ptr<ClaudeMapperHandle> mapper,
                                              std::shared_ptr<ClaudeProcessHandle> process,
                                              const support::process::TimerSource& timers) {
  std::uint64_t stall_minutes = 0;
  auto flush = [&]() -> asio::awaitable<void> {
    auto flushing = flush_outbox(outbox, port, thread);
    co_await std::move(flushing);
  };
  for (;;) {
    // Waiting commands set the wake-up time; with none, the pump sleeps for the full stall period.
    // A timer wake without a deadline therefore means 300 seconds without an item.
    const std::optional<OutboxInstant> deadline = next_outbox_deadline(*outbox);
    const OutboxInstant until = deadline ? *deadline : timers.now() + kClaudeStallPeriod;
    auto waiting = next_item(receiver, timers, until);
    Wait wait = co_await std::move(waiting);

    if (wait.woke == Woke::closed) {
      co_await flush();
      co_return;
    }
    if (wait.woke == Woke::timer) {
      if (!deadline) {
        // The 5 is kClaudeStallPeriod in minutes, so the two must change together. Continued
        // silence counts 5, 10, 15 until an item sets it back to 0.
        stall_minutes += 5;
        auto guard = co_await mapper->lock.lock();
        auto commands = mapper->mapping->map_stall_warning(stall_minutes);
        if (!commands.empty())
          log::warn(kClaudePumpTarget, "no output from claude", {{"thread", thread}, {"minutes", stall_minutes}});
        push_outbox_items(*outbox, std::move(commands));
        guard.unlock();
      }
      co_await flush();
      continue;
    }

    // Error-output lines count as a sign of life too, since this comes before they are sorted out.
    stall_minutes = 0;
    claude::ClaudeProcessEvent& item = *wait.item;
    if (const auto* line = std::get_if<claude::StderrLine>(&item)) {
      if (looks_like_crash(line->line))
        log::warn(kClaudePumpTarget, "claude stderr: " + line->line, {{"thread", thread}});
      else
        log::debug(kClaudePumpTarget, "claude: " + line->line, {{"thread", thread}});
      auto guard = co_await mapper->lock.lock();
      mapper->mapping->push_stderr_tail(line->line);
      continue;
    }

    const bool result = is_turn_result(item);
    const bool exited = std::holds_alternative<claude::Exited>(item);
    ClaudeMapping::Mapped mapped;
    std::optional<ProviderSessionRecord> record;
    {
      // Commands are queued while the lock is still held, so their order in the outbox follows the
      // order of mapping. The session record is built under the same lock and so reflects the
      // state right after this result.
      auto guard = co_await mapper->lock.lock();
      mapped = mapper->mapping->map_claude_message(item);
      push_outbox_items(*outbox, std::move(mapped.commands));
      if (result) record = mapper->mapping->build_claude_session_record();
    }
    // The cursor is saved before the flush below, so it is stored before this pump sends out the
    // commands of the same result.
    if (record) {
      auto saving = port->save_provider_cursor(thread, std::move(*record));
      co_await std::move(saving);
    }
    const auto due = next_outbox_deadline(*outbox);
    // Ordinary output waits in the outbox until its deadline. An answer, a turn result or the exit
    // sends it at once, and for an answer this means the commands go out before the CLI can
    // continue.
    if (mapped.answer || result || exited || (due && *due <= timers.now())) co_await flush();
    if (mapped.answer) {
      auto guard = co_await process->lock.lock();
      auto answering = claude::send_permission_answer(process->process, std::move(mapped.answer->first),
                                                      std::move(mapped.answer->second));
      auto answered = co_await std::move(answering);
      guard.unlock();
      // A failed answer is only logged; the loop goes on and ends with the exit event or the end
      // of the channel.
      if (!answered)
        log::warn(kClaudePumpTarget, "permission answer failed",
                  {{"thread", thread}, {"error", claude::claude_error_display(answered.error())}});
    }
    // The flush above has already run for the exit. This one picks up commands that other holders
    // of the outbox may have added since.
    if (exited) {
      co_await flush();
      co_return;
    }
  }
}

}  // namespace kavri::provider
