// The reactor's reaction to one stored event. Only a turn start concerns an agent session in this build;
// interrupts, stops, answers, runtime modes, control requests, deletions and title requests come with their
// own handling and are passed over until then.
#include <utility>

#include "kavri/provider/reactor.hpp"
#include "kavri/provider/turn_start.hpp"

namespace kavri::provider {

boost::asio::awaitable<std::optional<std::string>> handle_provider_event(std::shared_ptr<ProviderReactor> reactor,
                                                                         server::StoredEvent event) {
  if (!event) co_return std::nullopt;
  if (const auto* started = std::get_if<contracts::ThreadTurnStartRequested>(&event->body)) {
    auto starting = start_turn(std::move(reactor), started->thread_id.str(), started->message_id.str());
    co_return co_await std::move(starting);
  }
  co_return std::nullopt;
}

}  // namespace kavri::provider
