#include "kavri/server/terminal/thread_terminals.hpp"

#include <boost/asio/strand.hpp>
#include <set>
#include <string>
#include <utility>
#include <variant>

#include "kavri/contracts/orchestration/read_model.hpp"
#include "kavri/core/read_model/read_model.hpp"
#include "kavri/server/app/app_state.hpp"
#include "kavri/server/preview/preview_store.hpp"
#include "kavri/server/runtime/broadcast_async.hpp"
#include "kavri/server/runtime/runtime_async.hpp"
#include "kavri/server/terminal/registry.hpp"
#include "kavri/server/terminal/sessions.hpp"
#include "kavri/support/async/task_async.hpp"

// g++ 12 reports Asio's coroutine frame allocation inlined into these coroutines as a mismatched
// new/delete pair; both sides are Asio's own aligned operators.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace kavri::server::terminal {

namespace asio = boost::asio;

namespace {

// What a deleted thread leaves: its terminals, and its browser tabs (which would count against the server's
// bound on tabs with nobody able to see or close them).
void close_thread(AppState& state, const std::string& thread_id) {
  close_terminal_sessions(state.terminals, thread_id, std::nullopt);
  if (state.previews) state.previews->close(thread_id, std::nullopt);
}

// The threads that have terminals or browser tabs and are deleted in the read model.
asio::awaitable<void> close_deleted(const std::shared_ptr<AppState>& state) {
  std::set<std::string, std::less<>> with_leftovers;
  for (const TerminalSummary& summary : list_terminal_metadata(state->terminals)) with_leftovers.insert(summary.thread_id);
  if (state->previews)
    for (std::string& thread : state->previews->thread_ids()) with_leftovers.insert(std::move(thread));
  if (with_leftovers.empty()) co_return;
  auto reading = state->runtime.engine->co_with([with_leftovers = std::move(with_leftovers)](CommandEngine& engine) {
    std::set<std::string, std::less<>> deleted;
    for (const auto& thread : engine.read_model.threads)
      if (thread.deleted_at && with_leftovers.contains(thread.id.view())) deleted.insert(thread.id.str());
    return deleted;
  });
  const std::set<std::string, std::less<>> deleted = co_await std::move(reading);
  for (const std::string& thread : deleted) close_thread(*state, thread);
}

}  // namespace

support::async::TaskHandle spawn_deleted_thread_closer(asio::any_io_executor executor, std::shared_ptr<AppState> state) {
  auto receiver = state->runtime.event_broadcast->subscribe();
  auto body = [state = std::move(state), receiver = std::move(receiver)]() mutable -> asio::awaitable<void> {
    auto first = close_deleted(state);
    co_await std::move(first);
    for (;;) {
      auto receiving = async_recv<StoredEvent>(receiver);
      RecvResult<StoredEvent> next = co_await std::move(receiving);
      if (auto* event = std::get_if<StoredEvent>(&next)) {
        const auto* deleted = *event ? std::get_if<contracts::ThreadDeleted>(&(*event)->body) : nullptr;
        if (deleted) close_thread(*state, deleted->thread_id.str());
      } else if (std::holds_alternative<Lagged>(next)) {
        auto again = close_deleted(state);  // some deletions went by unseen
        co_await std::move(again);
      } else if (std::holds_alternative<Closed>(next)) {
        co_return;
      }
    }
  };
  return support::async::TaskHandle::spawn(asio::make_strand(executor), std::move(body));
}

void close_all_terminals(const AppState& state) {
  std::set<std::string, std::less<>> threads;
  for (const TerminalSummary& summary : list_terminal_metadata(state.terminals)) threads.insert(summary.thread_id);
  for (const std::string& thread : threads) close_terminal_sessions(state.terminals, thread, std::nullopt);
}

}  // namespace kavri::server::terminal
