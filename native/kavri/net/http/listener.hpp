// Binding a server's listener and serving the router on it: the steps every start of the server shares
// (the headless program and the desktop's embedded server).
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>

#include "kavri/net/http/server.hpp"
#include "kavri/support/error.hpp"

namespace kavri::server {
struct AppState;
}

namespace kavri::net::http {

// Opens, binds and listens on host:port (port 0: the system chooses). Errors name the address.
support::Result<std::shared_ptr<boost::asio::ip::tcp::acceptor>> bind_listener(boost::asio::any_io_executor executor,
                                                                               const std::string& host,
                                                                               std::uint16_t port);

// Records the bound address (the MCP endpoint; the state's listen address unless another listener stored one
// first), starts the server-wide background work and serves the router on the acceptor until it is closed.
// `on_end` runs once serving ends, with the exception it ended with (null after a normal end).
void start_serving(boost::asio::any_io_executor executor, std::shared_ptr<boost::asio::ip::tcp::acceptor> acceptor,
                   std::shared_ptr<server::AppState> state, std::function<void(std::exception_ptr)> on_end = {});

// Serves the router of a server already served on a further listener: no address is recorded and no
// background work starts. `limits.connections` lets the caller cut its connections.
void start_serving_more(boost::asio::any_io_executor executor, std::shared_ptr<boost::asio::ip::tcp::acceptor> acceptor,
                        std::shared_ptr<server::AppState> state, ServeLimits limits,
                        std::function<void(std::exception_ptr)> on_end = {});

}  // namespace kavri::net::http
