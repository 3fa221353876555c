/*
 * Turns failures into the RpcError that answers a call. Dispatch failures go through the engine
 * mapping and are logged on the way, while exceptions from blocking tasks become text. The stop
 * check lets a caller tell cancellation from a real failure before it builds an answer.
 */
#include "kavri/server/methods/method_errors.hpp"

#include <boost/asio/error.hpp>
#include <boost/system/system_error.hpp>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "kavri/support/log.hpp"

namespace kavri::server::methods {

namespace {
constexpr std::string_view kMethodsTarget = "kavri_server::methods";
}

RpcError engine_error_to_rpc_error(const store::EngineError& error) {
  RpcErrorCode code = std::visit(
      [](const auto& e) {
        using E = std::decay_t<decltype(e)>;
        // Chosen per alternative at compile time. An alternative added to EngineError lands in
        // `rejected` unless it gets its own branch here.
        if constexpr (std::is_same_v<E, store::StoreError>) return RpcErrorCode::internal;
        else if constexpr (std::is_same_v<E, store::EngineCommandIdReused>) return RpcErrorCode::conflict;
        else return RpcErrorCode::rejected;
      },
      error);
  return RpcError{code, store::engine_error_display(error), std::nullopt};
}

std::expected<DispatchOutcome, RpcError> log_command_rejected(DispatchResult outcome) {
  if (outcome) return std::move(*outcome);
  RpcError error = engine_error_to_rpc_error(outcome.error());
  // Logged before the return below moves `error` away, message included.
  support::log::warn(kMethodsTarget, "command rejected", {{"error", error.message}});
  return std::unexpected(std::move(error));
}

RpcError internal_rpc_error(const std::exception_ptr& failure) {
  std::string text = "blocking task failed";
  try {
    // Rethrowing a null pointer is undefined, so null skips this and keeps the bare text. A
    // std::runtime_error("disk full") gives "blocking task failed: disk full".
    if (failure) std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    text += ": ";
    // A thrown value not derived from std::exception has no text to add, so the catch-all below
    // leaves the prefix alone.
    text += e.what();
  } catch (...) {
  }
  return RpcError{RpcErrorCode::internal, std::move(text), std::nullopt};
}

bool is_task_stop(const std::exception& failure) {
  // The pointer form of dynamic_cast yields null for other exception types instead of throwing, so
  // those answer false.
  const auto* system = dynamic_cast<const boost::system::system_error*>(&failure);
  return system && system->code() == boost::asio::error::operation_aborted;
}

RpcError method_not_available(std::string_view method) {
  std::string message(method);
  message += " is not available on this server yet";
  return RpcError{RpcErrorCode::unavailable, std::move(message), std::nullopt};
}

}  // namespace kavri::server::methods
