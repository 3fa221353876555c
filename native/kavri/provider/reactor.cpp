#include "kavri/provider/reactor.hpp"

#include <string_view>
#include <utility>
#include <variant>

#include "kavri/server/async/broadcast_recv.hpp"
#include "kavri/support/log.hpp"

namespace kavri::provider {

namespace {
constexpr std::string_view kLogTarget = "kavri_provider::reactor";
}  // namespace

boost::asio::awaitable<std::optional<std::string>> handle_provider_event(std::shared_ptr<ProviderReactor> /*reactor*/,
                                                                         server::StoredEvent /*event*/) {
  // No agent session can be started in this build, so no event has anything to act on.
  co_return std::nullopt;
}

boost::asio::awaitable<void> run_provider_reactor(std::shared_ptr<ProviderReactor> reactor,
                                                  server::EventBroadcast::Receiver receiver) {
  for (;;) {
    auto receiving = server::async::async_recv<server::StoredEvent>(receiver);
    server::RecvResult<server::StoredEvent> next = co_await std::move(receiving);
    if (auto* event = std::get_if<server::StoredEvent>(&next)) {
      auto handling = handle_provider_event(reactor, std::move(*event));
      std::optional<std::string> failure = co_await std::move(handling);
      if (failure) support::log::warn(kLogTarget, "provider reactor", {{"error", *failure}});
    } else if (const auto* lagged = std::get_if<server::Lagged>(&next)) {
      support::log::warn(kLogTarget, "provider reactor lagged", {{"skipped", lagged->count}});
    } else {
      co_return;  // closed: the runtime is gone
    }
  }
}

}  // namespace kavri::provider
