// A connection opened with a client session must close when the session's `expiresAt` passes, not at the
// next change of the store.
#include <gtest/gtest.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <chrono>
#include <filesystem>

#include "kavri/core/time/time.hpp"
#include "kavri/server/app/session_watch.hpp"
#include "kavri/support/async/task_async.hpp"
#include "kavri/server/auth/store.hpp"

namespace kavri::server::auth {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;

// Seeds a store with one session that expires 400 ms ahead, runs the revocation watch on a local
// io_context, and checks that the watch ends no earlier than that expiry while the store's
// revision stays as it was. The one record serves twice: with the digest as its token it is the
// stored entry, and with the plain token it becomes the principal given to the watch.
TEST(SessionExpiry, RevocationWatchCompletesWhenTheSessionExpires) {
  const fs::path dir = fs::temp_directory_path() / ("kavri-session-expiry-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  const std::int64_t expiry_ms = core::now_ms() + 400;
  AuthSessionRecord record{.session_id = "s-short",
                           .token = token_digest("short-lived-token"),
                           .subject = "paired-client",
                           .scopes = {"orchestration:read"},
                           .label = std::nullopt,
                           .issued_at = core::format_ms(core::now_ms()),
                           .expires_at = core::format_ms(expiry_ms),
                           .device_type = std::nullopt,
                           .os = std::nullopt,
                           .method = std::string(kBearerMethod)};
  AuthStoreFile body;
  body.sessions.push_back(record);
  AuthStore store(dir / "auth.json", std::nullopt, std::move(body), {});
  ASSERT_EQ(store.list_active_sessions().size(), 1u);
  const std::uint64_t revision = store.revision().current();

  asio::io_context io;
  std::optional<std::int64_t> ended_at;
  record.token = "short-lived-token";
  auto watch = support::async::TaskHandle::spawn(io.get_executor(), [&]() -> asio::awaitable<void> {
    AuthPrincipal access = SessionPrincipal{record};
    co_await await_session_revoked(store, std::move(access));
    ended_at = core::now_ms();
  });
  // Runs the watch up to the point where it has to wait; an end recorded already here would mean
  // it did not see the session as active.
  io.poll();
  EXPECT_FALSE(ended_at);
  // This returns as soon as the io_context has no work left, so ten seconds is only the ceiling
  // for a watch that never completes.
  io.run_for(std::chrono::seconds(10));
  ASSERT_TRUE(ended_at) << "the watch did not complete at the session's expiry";
  EXPECT_GE(*ended_at, expiry_ms);
  EXPECT_EQ(store.revision().current(), revision);  // no store change woke it
  EXPECT_TRUE(store.list_active_sessions().empty());
  fs::remove_all(dir);
}

}  // namespace
}  // namespace kavri::server::auth
