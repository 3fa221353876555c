#include "kavri/server/workspace/search_slots.hpp"

#include <boost/asio/awaitable.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <utility>

#include "kavri/server/methods/params.hpp"
#include "kavri/support/async/wait_async.hpp"

// g++ 12 reports Asio's coroutine frame allocation inlined into these coroutines as a mismatched
// new/delete pair; both sides are Asio's own aligned operators.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace kavri::server::workspace {

namespace asio = boost::asio;

SearchSlots::Held::Held(std::shared_ptr<SearchSlots> owner, std::optional<std::string> client, bool running)
    : owner_(std::move(owner)), client_(std::move(client)), running_(running) {}

SearchSlots::Held::Held(Held&& other) noexcept
    : owner_(std::move(other.owner_)), client_(std::move(other.client_)), running_(other.running_) {}

SearchSlots::Held& SearchSlots::Held::operator=(Held&& other) noexcept {
  if (this != &other) {
    if (owner_) owner_->leave(client_, running_);
    owner_ = std::move(other.owner_);
    client_ = std::move(other.client_);
    running_ = other.running_;
  }
  return *this;
}

SearchSlots::Held::~Held() {
  if (owner_) owner_->leave(client_, running_);
}

asio::awaitable<std::expected<SearchSlots::Held, RpcError>> SearchSlots::enter(std::optional<std::string> client) {
  if (client) {
    std::lock_guard lock(mutex_);
    std::size_t& mine = by_client_[*client];
    if (mine >= per_client_)
      co_return std::unexpected(methods::rpc_error(RpcErrorCode::rejected, std::string(kTooManySearches)));
    ++mine;
  }
  // From here on the client's slot is held, and left again however this ends.
  Held held(shared_from_this(), std::move(client), false);
  for (;;) {
    const std::uint64_t seen = freed_.version();
    {
      std::lock_guard lock(mutex_);
      std::size_t& running = held.client_ ? running_ : owner_running_;
      if (running < (held.client_ ? at_once_ : owner_at_once_)) {
        ++running;
        held.running_ = true;
        co_return std::move(held);
      }
    }
    co_await support::async::async_wait_changed(freed_, seen, asio::use_awaitable);
  }
}

std::size_t SearchSlots::running() const {
  std::lock_guard lock(mutex_);
  return running_;
}

std::size_t SearchSlots::owner_running() const {
  std::lock_guard lock(mutex_);
  return owner_running_;
}

void SearchSlots::leave(const std::optional<std::string>& client, bool running) {
  {
    std::lock_guard lock(mutex_);
    if (auto found = client ? by_client_.find(*client) : by_client_.end(); found != by_client_.end() && --found->second == 0)
      by_client_.erase(found);
    if (running) --(client ? running_ : owner_running_);
  }
  if (running) freed_.notify();
}

std::shared_ptr<SearchSlots> new_search_slots() { return std::make_shared<SearchSlots>(); }

}  // namespace kavri::server::workspace
