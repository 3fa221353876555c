#include "kavri/server/app/session_watch.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <string>

#include "kavri/core/time/time.hpp"
#include "kavri/support/async/wait_async.hpp"

namespace kavri::server {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;

SessionConnectionGuard::SessionConnectionGuard(auth::AuthStore& store, const auth::AuthPrincipal& access)
    : store_(store) {
  if (const auto* session = std::get_if<auth::SessionPrincipal>(&access)) {
    if (store_.record_session_connected(session->record.session_id)) session_id_ = session->record.session_id;
    else admitted_ = false;
  }
}

SessionConnectionGuard::~SessionConnectionGuard() {
  if (!session_id_.empty()) store_.record_session_disconnected(session_id_);
}

asio::awaitable<void> await_session_revoked(const auth::AuthStore& store, auth::AuthPrincipal access) {
  auto executor = co_await asio::this_coro::executor;
  asio::steady_timer timer(executor);
  const auto* session = std::get_if<auth::SessionPrincipal>(&access);
  if (!session) {
    timer.expires_at(asio::steady_timer::time_point::max());
    co_await timer.async_wait(asio::use_awaitable);
    co_return;
  }
  const std::string session_id = session->record.session_id;
  const support::async::AsyncNotifier& changes = store.revision().notifier();
  for (;;) {
    const std::uint64_t seen = changes.version();
    const auto end = store.session_end_ms(session_id);
    if (!end) co_return;
    if (*end == INT64_MAX) {
      co_await support::async::async_wait_changed(changes, seen);
      continue;
    }
    // One millisecond past the end, so the store's comparison then sees the session as expired.
    const std::int64_t left = std::max<std::int64_t>(*end - core::now_ms() + 1, 0);
    timer.expires_after(std::chrono::milliseconds(left));
    co_await (timer.async_wait(asio::use_awaitable) || support::async::async_wait_changed(changes, seen));
  }
}

}  // namespace kavri::server
