// The HTTP listener: one coroutine per accepted connection, on its own strand, serving keep-alive requests
// through the router and handing accepted socket upgrades to their connection loop.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <map>
#include <string>
#include <string_view>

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

class ConnectionRegistry;

// What one listener lets its clients hold.
struct ServeLimits {
  // Open connections, upgraded sockets included. When all are open, the connection that has waited longest
  // on its client (for its next request, or for the client to take its answer) gives its place to the new
  // one; only when every one is being served (or is an upgraded socket) is the new one answered 503 and closed.
  std::size_t max_connections = 256;
  // Connections waiting on their client from one remote address, an IPv6 one by its /64; a further one
  // takes the place of that address's longest waiting one, so one address never crowds others out. The
  // machine's own loopback addresses are the owner's and are not held to it.
  std::size_t max_waiting_per_peer = 16;
  // From the start of waiting for a request (the first, or the next on a kept-alive connection) until its
  // whole head has arrived.
  std::chrono::milliseconds header_timeout{10'000};
  // For the body once the head is in; bodies are small (see the route table's limits).
  std::chrono::milliseconds body_timeout{30'000};
  // The listener's table of connections; none: a table of its own. A caller that gives one can cut them all.
  std::shared_ptr<ConnectionRegistry> connections = {};
};

// The connections of one listener: whether each is waiting on its client (for or through its request, or
// for it to take the answer) or is being served (its handler runs, or it is an upgraded socket), so a client
// that only holds connections open cannot keep others out, and so they can all be cut when the
// listener is switched off. Each entry keeps a duplicate of the socket's descriptor until its connection
// ends, so a cut never reaches a reused descriptor.
class ConnectionRegistry : public std::enable_shared_from_this<ConnectionRegistry> {
 public:
  class Entry {
   public:
    Entry(std::shared_ptr<ConnectionRegistry> registry, std::uint64_t id) : registry_(std::move(registry)), id_(id) {}
    ~Entry();
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;
    // Waiting on the client from now on: the connection may be cut to make room.
    void waiting();
    // The whole request is in: its handler runs, or the socket is upgraded, as long as it takes.
    void serving();

   private:
    std::shared_ptr<ConnectionRegistry> registry_;
    std::uint64_t id_;
  };
  // Takes a newly accepted connection from `peer`, waiting for its first request, after cutting what must
  // make room for it (see ServeLimits); none when every place is held by a connection being served.
  std::unique_ptr<Entry> admit(const boost::asio::ip::address& peer, int fd, const ServeLimits& limits);
  // Shuts every open connection down both ways (their loops then end) and every later one at once.
  void close_all();
  // The connections not cut.
  std::size_t open_count();

 private:
  struct Connection {
    int fd = -1;       // the duplicate
    std::string peer;  // the address it is counted against; empty for loopback
    bool waiting = true;
    std::uint64_t since = 0;  // when it began to wait, on the table's own clock
    bool cut = false;         // shut down: no longer counted while its loop ends
  };
  // Cuts the connection that has waited longest of those waiting (of `peer`'s, unless empty); false: none.
  bool cut_oldest_waiting(std::string_view peer);
  std::mutex mutex_;
  std::map<std::uint64_t, Connection> connections_;
  std::uint64_t next_id_ = 0;
  std::uint64_t clock_ = 0;
  bool closed_ = false;
};

// Accepts until the acceptor is closed. Each request is routed from its head first: a path without a route
// is answered without reading its body, and a body over the route's limit is answered 413 before it is read
// (both close the connection). Each request is logged by method and path only (the query and the headers
// may carry credentials). Handlers run on the blocking pool, so a slow handler never holds an I/O thread.
boost::asio::awaitable<void> serve_http(boost::asio::ip::tcp::acceptor* acceptor, std::shared_ptr<const Router> router,
                                        WsLoops loops, ServeLimits limits = {});

}  // namespace kavri::net::http
