#include "kavri/server/methods/blocking_method.hpp"

#include <boost/asio/error.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/system/system_error.hpp>

#include "kavri/server/methods/method_errors.hpp"
#include "kavri/support/async/blocking_async.hpp"

namespace kavri::server::methods {

namespace asio = boost::asio;

asio::awaitable<MethodResult> run_blocking_method(BlockingOperation operation) {
  std::expected<support::Json, std::string> outcome;
  try {
    auto running = support::async::run_blocking(std::move(operation));
    outcome = co_await std::move(running);
  } catch (const std::exception& e) {
    if (is_task_stop(e)) throw;
    co_return std::unexpected(internal_rpc_error(std::current_exception()));
  } catch (...) {
    co_return std::unexpected(internal_rpc_error(std::current_exception()));
  }
  // The job ran to its end whatever happened to the call; a call given up meanwhile is not answered.
  const asio::cancellation_state stop = co_await asio::this_coro::cancellation_state;
  if (stop.cancelled() != asio::cancellation_type::none)
    throw boost::system::system_error(asio::error::operation_aborted);
  if (!outcome) co_return std::unexpected(RpcError{RpcErrorCode::rejected, std::move(outcome).error(), std::nullopt});
  co_return std::move(*outcome);
}

}  // namespace kavri::server::methods
