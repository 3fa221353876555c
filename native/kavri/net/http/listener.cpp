/*
 * Binds a TCP acceptor and serves the HTTP router on it in a coroutine. The acceptor from
 * bind_listener goes to start_serving for the server's first listener, or to start_serving_more
 * for a further one, which skips the steps done once per server. In both, the completion handler
 * owns the acceptor until serving ends.
 */
#include "kavri/net/http/listener.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/beast/core/error.hpp>
#include <utility>

#include "kavri/net/http/background.hpp"
#include "kavri/net/http/router.hpp"
#include "kavri/net/http/server.hpp"
#include "kavri/server/app/app_state.hpp"
#include "kavri/server/mcp/registry.hpp"

namespace kavri::net::http {

namespace asio = boost::asio;
using asio::ip::tcp;

support::Result<std::shared_ptr<tcp::acceptor>> bind_listener(asio::any_io_executor executor, const std::string& host,
                                                              std::uint16_t port) {
  boost::beast::error_code ec;
  const auto address = asio::ip::make_address(host, ec);
  if (ec) return support::fail("not an IP address: " + host);
  auto acceptor = std::make_shared<tcp::acceptor>(executor);
  const tcp::endpoint wanted(address, port);
  acceptor->open(wanted.protocol(), ec);
  if (!ec) keep_from_children(acceptor->native_handle());
  // Has to come before bind to have an effect on it. Each step runs only while ec is clear, so the
  // first failure is the one reported.
  if (!ec) acceptor->set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor->bind(wanted, ec);
  if (!ec) acceptor->listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return std::unexpected(support::Error(ec.message()).context("listening on " + host + ":" + std::to_string(port)));
  return acceptor;
}

void start_serving(asio::any_io_executor executor, std::shared_ptr<tcp::acceptor> acceptor,
                   std::shared_ptr<server::AppState> state, std::function<void(std::exception_ptr)> on_end) {
  // Read back from the acceptor, because with port 0 the real port is known only after binding.
  const tcp::endpoint bound = acceptor->local_endpoint();
  server::mcp::set_mcp_endpoint(*state->runtime.mcp, {bound.address().to_string(), bound.port()});
  state->listen_addr.offer(server::ListenAddr{bound.address().to_string(), bound.port()});
  auto router = build_router(state);
  start_background_tasks(executor, state, default_background_hooks());
  // Taken before the call, since the order in which arguments are evaluated is unspecified and the
  // move into the handler could come first and leave a null pointer.
  tcp::acceptor* listening = acceptor.get();
  asio::co_spawn(executor, serve_http(listening, std::move(router), default_ws_loops()),
                 [acceptor = std::move(acceptor), on_end = std::move(on_end)](std::exception_ptr error) {
                   if (on_end) on_end(error);
                 });
}

void start_serving_more(asio::any_io_executor executor, std::shared_ptr<tcp::acceptor> acceptor,
                        std::shared_ptr<server::AppState> state, ServeLimits limits,
                        std::function<void(std::exception_ptr)> on_end) {
  auto router = build_router(std::move(state));
  // The coroutine gets only this raw pointer; the handler's capture keeps the acceptor alive for
  // it.
  tcp::acceptor* listening = acceptor.get();
  asio::co_spawn(executor, serve_http(listening, std::move(router), default_ws_loops(), std::move(limits)),
                 [acceptor = std::move(acceptor), on_end = std::move(on_end)](std::exception_ptr error) {
                   if (on_end) on_end(error);
                 });
}

}  // namespace kavri::net::http
