// A server state in a private directory and a loop runner for the native framing's tests and benchmark.
#pragma once

#include <boost/asio/io_context.hpp>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "kavri/server/app/app_state.hpp"
#include "kavri/server/runtime/runtime.hpp"
#include "kavri/server/runtime/runtime_test_support.hpp"

namespace kavri::net::testing {

class NativeTestState {
 public:
  NativeTestState() {
    auto runtime = server::open_server_runtime(dir_.path());
    if (!runtime) std::abort();
    server::ServerIdentity identity;
    identity.state_dir = dir_.path();
    identity.environment_id = contracts::EnvironmentId::trusted("env-1");
    identity.server_token = "owner-token-0123456789";
    identity.host_name = "host";
    identity.server_version = "0.1.0";
    state_ = server::build_server_state(std::move(*runtime), identity);
  }

  const std::shared_ptr<server::AppState>& state() const { return state_; }

  // A stored client session with `scopes` (every known scope when none are given).
  // A session paired by a link; with `owner_device`, one issued for the owner's own device.
  server::auth::AuthSessionRecord new_session(std::optional<std::vector<std::string>> scopes = std::nullopt,
                                              bool owner_device = false) {
    auto& store = *state_->auth;
    const auto link = store.create_pairing_link(std::nullopt, scopes, 3600, owner_device);
    auto session = store.exchange_pairing_credential(link.credential, {}, std::nullopt);
    return std::get<server::auth::AuthSessionRecord>(std::move(session));
  }

 private:
  server::testing::TempDir dir_;
  std::shared_ptr<server::AppState> state_;
};

// Runs `io` until `done()` holds or five seconds pass (work on other threads, such as the blocking pool,
// completes meanwhile). True when `done()` held.
template <class Pred>
bool run_until(boost::asio::io_context& io, Pred done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    io.restart();
    io.run_one_for(std::chrono::milliseconds(5));
  }
  return true;
}

// Runs every handler that is ready now, repeatedly, until none is.
inline void settle(boost::asio::io_context& io) {
  io.restart();
  while (io.poll() > 0) io.restart();
}

}  // namespace kavri::net::testing
