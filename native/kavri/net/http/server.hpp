// The HTTP listener: one coroutine per accepted connection, on its own strand, serving keep-alive requests
// through the router and handing accepted socket upgrades to their connection loop.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <set>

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

// Keeps a listening or accepted socket out of the programs the process starts (agents, git, the desktop's web
// processes), which would otherwise hold the port and the connections open. Asio opens both without it.
void keep_from_children(int fd);

// The connections of one listener, so they can be cut when it is switched off. Each entry keeps a duplicate
// of the socket's descriptor until its connection ends, so a cut never reaches a reused descriptor.
class ConnectionRegistry {
 public:
  class Entry {
   public:
    Entry(std::shared_ptr<ConnectionRegistry> registry, int fd);
    ~Entry();
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;

   private:
    std::shared_ptr<ConnectionRegistry> registry_;
    int fd_ = -1;
  };
  // Shuts every open connection down both ways (their loops then end) and every later one at once.
  void close_all();
  std::size_t open_count();

 private:
  std::mutex mutex_;
  std::set<int> fds_;
  bool closed_ = false;
};

// What one listener lets its clients hold.
struct ServeLimits {
  // Open connections, upgraded sockets included; one more is answered 503 and closed.
  std::size_t max_connections = 256;
  // From the start of waiting for a request (the first, or the next on a kept-alive connection) until its
  // whole head has arrived.
  std::chrono::milliseconds header_timeout{10'000};
  // For the body once the head is in; bodies are small (see the route table's limits).
  std::chrono::milliseconds body_timeout{30'000};
  // None: the connections are not tracked.
  std::shared_ptr<ConnectionRegistry> connections = {};
};

// Accepts until the acceptor is closed. Each request is routed from its head first: a path without a route
// is answered without reading its body, and a body over the route's limit is answered 413 before it is read
// (both close the connection). Each request is logged by method and path only (the query and the headers
// may carry credentials). Handlers run on the blocking pool, so a slow handler never holds an I/O thread.
boost::asio::awaitable<void> serve_http(boost::asio::ip::tcp::acceptor* acceptor, std::shared_ptr<const Router> router,
                                        WsLoops loops, ServeLimits limits = {});

}  // namespace kavri::net::http
