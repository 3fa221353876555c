// A server state in a private directory for the method tests, and a way to run one call to its end.
#pragma once

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <string_view>

#include "kavri/server/app/app_state.hpp"
#include "kavri/server/methods/dispatch.hpp"
#include "kavri/server/runtime/runtime.hpp"
#include "kavri/server/runtime/runtime_test_support.hpp"
#include "kavri/support/async/blocking_async.hpp"
#include "kavri/support/json.hpp"

namespace kavri::server::methods::testing {

// Runs `op` until it ends, letting work on the blocking pools finish meanwhile.
template <class T>
T run_call(boost::asio::awaitable<T> op) {
  boost::asio::io_context io;
  auto done = boost::asio::co_spawn(io, std::move(op), boost::asio::use_future);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (done.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
    if (std::chrono::steady_clock::now() > deadline) std::abort();
    io.restart();
    io.run_one_for(std::chrono::milliseconds(5));
  }
  // Work that the blocking pools still hold on `io` is released before `io` goes, and no pool thread may still be
  // inside its hand-over to `io` (it signals the context just after queuing the completion).
  if (!support::async::drain_blocking_pools(std::chrono::seconds(20))) std::abort();
  io.restart();
  io.run();
  return done.get();
}

class MethodsTestState {
 public:
  MethodsTestState() {
    std::filesystem::create_directories(state_dir());
    auto runtime = open_server_runtime(dir_.path() / "userdata");
    if (!runtime) std::abort();
    ServerIdentity identity;
    identity.state_dir = dir_.path() / "userdata";
    identity.environment_id = contracts::EnvironmentId::trusted("env-1");
    identity.server_token = "owner-token-0123456789";
    identity.host_name = "host";
    identity.server_version = "0.1.0";
    state_ = build_server_state(std::move(*runtime), identity);
  }

  const std::shared_ptr<AppState>& state() const { return state_; }
  const std::filesystem::path& root() const { return dir_.path(); }
  std::filesystem::path state_dir() const { return dir_.path() / "userdata"; }

  // Replaces the state's hooks with `hooks`.
  void use_hooks(MethodHooks hooks) { state_->method_hooks = std::make_shared<const MethodHooks>(std::move(hooks)); }

  MethodResult call(std::string method, std::string_view params_text) {
    auto params = support::parse_json(params_text);
    if (!params) std::abort();
    return call_value(std::move(method), std::move(*params));
  }
  MethodResult call_value(std::string method, support::Json params, CallerPrincipal caller = nullptr) {
    return run_call(dispatch_rpc_method(state_, std::move(method), std::move(params), std::move(caller)));
  }

 private:
  server::testing::TempDir dir_;
  std::shared_ptr<AppState> state_;
};

}  // namespace kavri::server::methods::testing
