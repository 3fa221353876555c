// The HTTP listener: one coroutine per accepted connection, on its own strand, serving keep-alive requests
// through the router and handing accepted socket upgrades to their connection loop.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <functional>
#include <memory>

#include "kavri/net/http/router.hpp"
#include "kavri/net/ws/ws_connection.hpp"

namespace kavri::net::http {

using ConnectionLoop = std::function<boost::asio::awaitable<void>(
    std::shared_ptr<WsConnection>, std::shared_ptr<server::AppState>, server::auth::AuthPrincipal)>;

// The loop of each framing; tests put in their own.
struct WsLoops {
  ConnectionLoop native;
  ConnectionLoop interface;
};

// The real framings.
WsLoops default_ws_loops();

// The largest request body read; larger ones are answered 413 and the connection closed.
inline constexpr std::size_t kRequestBodyMax = 64u * 1024 * 1024;

// Accepts until the acceptor is closed. Each request is logged by method and path only (the query and the
// headers may carry credentials). Handlers run on the blocking pool, so a slow handler never holds an I/O
// thread.
boost::asio::awaitable<void> serve_http(boost::asio::ip::tcp::acceptor* acceptor, std::shared_ptr<const Router> router,
                                        WsLoops loops);

}  // namespace kavri::net::http
