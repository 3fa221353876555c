#include "kavri/net/rpc/dispatch.hpp"

#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>
#include <exception>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "kavri/contracts/commands/command_decode.hpp"
#include "kavri/contracts/decode/state_files.hpp"
#include "kavri/server/config/environment.hpp"
#include "kavri/server/runtime/runtime.hpp"
#include "kavri/server/runtime/runtime_async.hpp"
#include "kavri/store/engine/engine_error.hpp"
#include "kavri/support/log.hpp"

namespace kavri::net {

namespace asio = boost::asio;
using server::RpcError;
using server::RpcErrorCode;

namespace {

constexpr std::string_view kMethodsTarget = "kavri_server::methods";

// The one place where a command reaches the engine. The dispatch takes the engine lock and writes SQLite,
// so it leaves the connection's executor for the blocking pool.
//
// Waits for the engine lock without holding a thread, in the same first-come line as every other caller.
asio::awaitable<server::DispatchResult> dispatch_on_engine(std::shared_ptr<server::AppState> state,
                                                           contracts::OrchestrationCommand command,
                                                           contracts::OrchestrationActorKind actor) {
  server::ServerRuntime runtime = state->runtime;
  co_return co_await server::async_dispatch_command(std::move(runtime), std::move(command), actor);
}

RpcError engine_error_to_rpc(const store::EngineError& error) {
  RpcErrorCode code = std::visit(
      [](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, store::StoreError>) return RpcErrorCode::internal;
        else if constexpr (std::is_same_v<E, store::EngineCommandIdReused>) return RpcErrorCode::conflict;
        else return RpcErrorCode::rejected;
      },
      error);
  return RpcError{code, store::engine_error_display(error), std::nullopt};
}

bool is_cancellation(const std::exception& e) {
  const auto* system = dynamic_cast<const boost::system::system_error*>(&e);
  return system && system->code() == asio::error::operation_aborted;
}

asio::awaitable<RpcResult> dispatch_client_command(std::shared_ptr<server::AppState> state, support::Json params) {
  auto decoded = contracts::decode_client_command_value(std::move(params));
  if (!decoded) co_return std::unexpected(RpcError{RpcErrorCode::invalid_params, decoded.error().message(), std::nullopt});
  auto command = contracts::to_orchestration_command(std::move(*decoded));
  server::DispatchResult outcome = std::unexpected(store::EngineError(store::EngineNoEvents{}));
  try {
    outcome = co_await dispatch_on_engine(std::move(state), std::move(command),
                                          contracts::OrchestrationActorKind::Client);
  } catch (const std::exception& e) {
    if (is_cancellation(e)) throw;
    co_return std::unexpected(RpcError{RpcErrorCode::internal, e.what(), std::nullopt});
  }
  if (!outcome) {
    const std::string text = store::engine_error_display(outcome.error());
    support::log::warn(kMethodsTarget, "command rejected", {{"error", text}});
    co_return std::unexpected(engine_error_to_rpc(outcome.error()));
  }
  co_return contracts::encode_dispatch_result_value(static_cast<std::uint64_t>(outcome->sequence));
}

support::Json native_server_config(const server::AppState& state) {
  support::Json environment = server::config::build_environment_descriptor(state.config);
  environment["protocolVersion"] = 1;
  support::Json out = support::Json::object();
  out["environment"] = std::move(environment);
  return out;
}

}  // namespace

asio::awaitable<RpcResult> dispatch_rpc_method(std::shared_ptr<server::AppState> state, std::string method,
                                               support::Json params) {
  if (method == "server.getConfig") co_return native_server_config(*state);
  if (method == "server.probe") co_return support::Json{{"ok", true}};
  if (method == "orchestration.dispatchCommand") {
    co_return co_await dispatch_client_command(std::move(state), std::move(params));
  }
  co_return std::unexpected(RpcError::unknown_method(method));
}

}  // namespace kavri::net
