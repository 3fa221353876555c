#include "kavri/server/app/app_state.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <filesystem>

#include "kavri/server/app/session_watch.hpp"
#include "kavri/server/runtime/broadcast_async.hpp"
#include "kavri/support/async/task_async.hpp"

namespace kavri::server {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;

class AppStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("kavri-app-state-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    ServerIdentity identity;
    identity.state_dir = dir_;
    state_ = build_server_state(ServerRuntime{}, identity);
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
  std::shared_ptr<AppState> state_;
};

TEST_F(AppStateTest, TheFirstStateDirectoryStaysTheProcessOne) {
  const auto first = process_state_dir();
  ASSERT_TRUE(first.has_value());
  ServerIdentity other;
  other.state_dir = dir_ / "other";
  auto second = build_server_state(ServerRuntime{}, other);
  EXPECT_EQ(process_state_dir(), first);
  EXPECT_EQ(second->config.state_dir, dir_ / "other");
  EXPECT_FALSE(second->provider_reactor.get().has_value());
}

TEST_F(AppStateTest, AgentCredentialsCarryTheServerEnvironmentOnceAListenerIsKnown) {
  ServerIdentity identity;
  identity.state_dir = dir_;
  identity.environment_id = contracts::EnvironmentId::trusted("env-1");
  auto state = build_server_state(ServerRuntime{}, identity);
  auto& registry = *state->runtime.mcp;
  EXPECT_FALSE(mcp::issue_mcp_credential(registry, "t1", "claudeAgent").has_value());
  mcp::set_mcp_endpoint(registry, {"127.0.0.1", 4100});
  const auto issued = mcp::issue_mcp_credential(registry, "t1", "claudeAgent");
  ASSERT_TRUE(issued.has_value());
  EXPECT_EQ(issued->endpoint_url, "http://127.0.0.1:4100/mcp");
  const auto credential = mcp::resolve_mcp_credential(registry, issued->authorization.substr(7));
  ASSERT_TRUE(credential.has_value());
  EXPECT_EQ(credential->environment_id, "env-1");
}

TEST_F(AppStateTest, ConfigEventsReachOpenStreamsInKeyOrder) {
  publish_server_config_event(*state_, "settingsUpdated", support::Json::object());  // nobody listens: dropped
  asio::io_context io;
  auto receiver = state_->server_config_events->subscribe();
  std::vector<std::string> got;
  asio::co_spawn(io, [&]() -> asio::awaitable<void> {
    auto item = co_await async_recv<support::Json>(receiver);
    got.push_back(support::to_json_text(std::get<support::Json>(item)));
  }, asio::detached);
  io.poll();
  publish_server_config_event(*state_, "providerStatuses", support::Json{{"providers", support::Json::array()}});
  io.run();
  EXPECT_EQ(got, std::vector<std::string>{R"({"payload":{"providers":[]},"type":"providerStatuses","version":1})"});
}

TEST_F(AppStateTest, ConnectionGuardAndRevocationWatchOfASession) {
  auto& store = *state_->auth;
  const auto link = store.create_pairing_link(std::nullopt, std::nullopt, 3600);
  const auto session = std::get<auth::AuthSessionRecord>(store.exchange_pairing_credential(link.credential, {}, std::nullopt));
  asio::io_context io;
  bool session_ended = false;
  bool owner_ended = false;
  auto watch_session = support::async::TaskHandle::spawn(io.get_executor(), [&]() -> asio::awaitable<void> {
    // Named first: g++ 12 mishandles temporaries inside co_await expressions.
    auth::AuthPrincipal access = auth::SessionPrincipal{session};
    co_await await_session_revoked(store, std::move(access));
    session_ended = true;
  });
  auto watch_owner = support::async::TaskHandle::spawn(io.get_executor(), [&]() -> asio::awaitable<void> {
    auth::AuthPrincipal access = auth::OwnerPrincipal{};
    co_await await_session_revoked(store, std::move(access));
    owner_ended = true;
  });
  io.poll();
  EXPECT_FALSE(session_ended);
  {
    auth::AuthPrincipal access = auth::SessionPrincipal{session};
    SessionConnectionGuard guard(store, access);
    EXPECT_TRUE(store.session_presence(session.session_id).connected);
  }
  EXPECT_FALSE(store.session_presence(session.session_id).connected);
  store.revoke_client_session(session.session_id);
  io.poll();
  io.restart();
  EXPECT_TRUE(session_ended);
  EXPECT_FALSE(owner_ended);
  watch_owner.stop();
  io.run();
  EXPECT_FALSE(owner_ended);
  EXPECT_TRUE(watch_owner.finished());
}

// Two connections of one session: the session stays connected until the second closes; closing rewrites no
// auth.json, and every change reaches the auth-access subscribers.
TEST_F(AppStateTest, TwoConnectionsOfOneSession) {
  auto& store = *state_->auth;
  const auto link = store.create_pairing_link(std::nullopt, std::nullopt, 3600);
  const auto session = std::get<auth::AuthSessionRecord>(store.exchange_pairing_credential(link.credential, {}, std::nullopt));
  auth::AuthPrincipal access = auth::SessionPrincipal{session};
  auto read_auth = [&] {
    std::ifstream in(dir_ / "auth.json");
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::uint64_t start = store.revision().current();
  std::optional<SessionConnectionGuard> first(std::in_place, store, access);
  std::optional<SessionConnectionGuard> second(std::in_place, store, access);
  EXPECT_EQ(store.revision().current(), start + 2);
  const std::string written = read_auth();
  first.reset();
  EXPECT_TRUE(store.session_presence(session.session_id).connected);
  EXPECT_EQ(store.revision().current(), start + 3);
  second.reset();
  EXPECT_FALSE(store.session_presence(session.session_id).connected);
  EXPECT_EQ(store.revision().current(), start + 4);
  EXPECT_EQ(read_auth(), written) << "closing writes nothing";
  EXPECT_TRUE(store.session_presence(session.session_id).last_connected);
}

}  // namespace
}  // namespace kavri::server
