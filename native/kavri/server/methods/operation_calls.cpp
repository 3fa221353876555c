#include "kavri/server/methods/operation_calls.hpp"

#include <memory>
#include <utility>

#include "kavri/server/methods/blocking_method.hpp"
#include "kavri/server/methods/method_errors.hpp"
#include "kavri/support/async/blocking_async.hpp"

namespace kavri::server::methods {

namespace asio = boost::asio;

MethodResult answer_operation(std::string_view method, OperationResult outcome) {
  if (outcome) return std::move(*outcome);
  if (outcome.error().not_provided) return std::unexpected(method_not_available(method));
  return std::unexpected(RpcError{RpcErrorCode::rejected, std::move(outcome).error().text, std::nullopt});
}

asio::awaitable<MethodResult> run_operation_task(std::string method, OperationJob job) {
  OperationResult outcome{std::unexpected(OperationError::unsupported())};
  try {
    auto running = support::async::run_blocking(std::move(job));
    outcome = co_await std::move(running);
  } catch (const std::exception& e) {
    if (is_task_stop(e)) throw;
    co_return std::unexpected(internal_rpc_error(std::current_exception()));
  } catch (...) {
    co_return std::unexpected(internal_rpc_error(std::current_exception()));
  }
  co_return answer_operation(method, std::move(outcome));
}

asio::awaitable<MethodResult> run_operation_runner(std::string method, OperationJob job) {
  // The runner knows refusal texts only; an operation this server does not run is told apart through a
  // flag the job sets before it ends (its end happens before the runner's join returns).
  auto unsupported = std::make_shared<bool>(false);
  BlockingOperation operation = [job = std::move(job),
                                 unsupported]() -> std::expected<support::Json, std::string> {
    OperationResult outcome = job();
    if (outcome) return std::move(*outcome);
    if (outcome.error().not_provided) *unsupported = true;
    return std::unexpected(std::move(outcome).error().text);
  };
  auto running = run_blocking_method(std::move(operation));
  MethodResult answer = co_await std::move(running);
  if (*unsupported) co_return std::unexpected(method_not_available(method));
  co_return answer;
}

}  // namespace kavri::server::methods
