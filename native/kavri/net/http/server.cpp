#include "kavri/net/http/server.hpp"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <exception>

#include "kavri/net/ws/beast_ws_connection.hpp"
#include "kavri/support/async/blocking_async.hpp"
#include "kavri/support/log.hpp"

namespace kavri::net::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using asio::ip::tcp;

namespace {

constexpr std::string_view kHttpLogTarget = "kavri_server::http";
// How long a refused connection may take to receive its 503.
constexpr auto kRefusalTimeout = std::chrono::seconds(2);

using WireRequest = bhttp::request<bhttp::string_body>;

// The path as logged: the asset routes carry their signing token in the path itself.
std::string loggable_path(std::string_view path) {
  constexpr std::string_view kAssets = "/api/assets/";
  if (path.starts_with(kAssets) && path.size() > kAssets.size()) return std::string(kAssets) + "{token}";
  return std::string(path);
}

HttpRequest to_routed(const WireRequest& wire) {
  HttpRequest request;
  request.method = std::string(wire.method_string());
  const std::string_view target = wire.target();
  const auto question = target.find('?');
  request.path = std::string(target.substr(0, question));
  if (question != std::string_view::npos) request.query = std::string(target.substr(question + 1));
  for (const auto& field : wire) request.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
  request.body = wire.body();
  return request;
}

// Every answer goes out as a string-bodied response, also the ones without a body: each message type
// compiles Beast's whole serializer and write operation once more.
using WireResponse = bhttp::response<bhttp::string_body>;

void fill_head(WireResponse& wire, const HttpResponse& response, bool keep_alive) {
  wire.result(static_cast<unsigned>(response.status));
  if (!response.content_type.empty()) wire.set(bhttp::field::content_type, response.content_type);
  for (const auto& [name, value] : response.headers) wire.insert(name, value);
  wire.keep_alive(keep_alive);
}

asio::awaitable<bool> write_wire(beast::tcp_stream& stream, WireResponse& wire) {
  auto [error, written] = co_await bhttp::async_write(stream, wire, asio::as_tuple(asio::use_awaitable));
  co_return !error;
}

// A file's bytes go out a piece at a time, each read on the blocking pool, so that neither a huge file nor
// many readers of one fill the memory; a reader that stops taking them is let go after `timeout`. False
// when the connection must end: the file could not give all the bytes its head announced.
asio::awaitable<bool> write_file_body(beast::tcp_stream& stream, const HttpResponse& response,
                                      std::chrono::milliseconds timeout) {
  constexpr std::size_t kPiece = 256 * 1024;
  std::uint64_t sent = 0;
  while (sent < response.file_size) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(kPiece, response.file_size - sent));
    auto read = [file = response.file, want, sent]() {
      std::string piece(want, '\0');
      ssize_t n;
      do {
        n = ::pread(file->get(), piece.data(), want, static_cast<off_t>(sent));
      } while (n < 0 && errno == EINTR);
      piece.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
      return piece;
    };
    std::string piece = co_await support::async::run_blocking(std::move(read));
    if (piece.empty()) co_return false;  // shrank or failed since it was opened
    stream.expires_after(timeout);
    auto [error, written] =
        co_await asio::async_write(stream, asio::buffer(piece), asio::as_tuple(asio::use_awaitable));
    if (error) co_return false;
    sent += piece.size();
  }
  co_return true;
}

// Writes the routed answer; false when the connection must end.
asio::awaitable<bool> write_answer(beast::tcp_stream& stream, RouteResult result, unsigned version, bool keep_alive,
                                   std::chrono::milliseconds timeout) {
  WireResponse wire{bhttp::status::ok, version};
  fill_head(wire, result.response, keep_alive);
  if (result.response.file) {
    wire.content_length(result.response.file_size);
    bhttp::response_serializer<bhttp::string_body> head(wire);
    auto [error, written] =
        co_await bhttp::async_write_header(stream, head, asio::as_tuple(asio::use_awaitable));
    if (error) co_return false;
    if (result.omit_body) co_return keep_alive;
    const bool whole = co_await write_file_body(stream, result.response, timeout);
    co_return whole && keep_alive;
  }
  if (result.omit_body) {
    // the head of the answer alone: its length is announced, no body follows
    wire.content_length(result.response.body.size());
  } else {
    wire.body() = std::move(result.response.body);
    wire.prepare_payload();
  }
  const bool written = co_await write_wire(stream, wire);
  co_return written && keep_alive;
}

asio::awaitable<void> answer_plain(beast::tcp_stream& stream, bhttp::status status, unsigned version) {
  WireResponse wire{status, version};
  wire.set(bhttp::field::access_control_allow_origin, "*");
  wire.keep_alive(false);
  wire.content_length(0);
  co_await write_wire(stream, wire);
}

asio::awaitable<void> run_upgraded(beast::tcp_stream stream, WireRequest wire, RouteResult result,
                                   std::shared_ptr<const Router> router, WsLoops loops) {
  auto connection = std::make_shared<BeastWsConnection>(std::move(stream));
  bool accepted = co_await connection->accept(std::move(wire), std::move(result.response.headers));
  if (!accepted) co_return;  // the client went away before the switch: nothing to report
  const ConnectionLoop& loop = result.upgrade->framing == WsFraming::interface ? loops.interface : loops.native;
  auto running = loop(connection, router->state(), std::move(result.upgrade->access));
  co_await std::move(running);
  co_await connection->finish();
}

// Closing with unread input makes the system reset the connection, which can destroy the answer before
// the client reads it. Some input is read and dropped first, briefly and to a small bound.
asio::awaitable<void> discard_input(beast::tcp_stream& stream) {
  constexpr std::size_t kDiscardMax = 256 * 1024;
  stream.expires_after(std::chrono::milliseconds(500));
  char sink[16 * 1024];
  std::size_t dropped = 0;
  while (dropped < kDiscardMax) {
    auto [error, n] = co_await stream.async_read_some(asio::buffer(sink), asio::as_tuple(asio::use_awaitable));
    if (error) break;
    dropped += n;
  }
}

// The address a connection is counted against: a remote IPv4 address, a remote IPv6 address's /64 (one
// host commonly holds all of it); empty for this machine's own loopback addresses.
std::string peer_key(asio::ip::address peer) {
  if (peer.is_v6() && peer.to_v6().is_v4_mapped()) peer = asio::ip::make_address_v4(asio::ip::v4_mapped, peer.to_v6());
  if (peer.is_loopback()) return {};
  if (peer.is_v4()) return peer.to_string();
  auto bytes = peer.to_v6().to_bytes();
  std::fill(bytes.begin() + 8, bytes.end(), 0);
  return asio::ip::address_v6(bytes).to_string() + "/64";
}

// The plain 500 of a handler or head check that threw.
RouteResult failed_answer(std::string_view path, const std::exception& e) {
  support::log::error(kHttpLogTarget, "request handler failed", {{"path", path}, {"error", e.what()}});
  RouteResult result;
  result.response.status = 500;
  result.response.headers = {{"access-control-allow-origin", "*"}, {"vary", std::string(kVary)}};
  return result;
}

// The route's refusal of a request from its head alone, so that a request bound to be refused is never
// read to its end; nothing to read the body and route the request.
std::optional<RouteResult> refuse_on_head(const Router& router, const WireRequest& head) {
  const HttpRequest request = to_routed(head);
  try {
    return router.refuse_on_head(request);
  } catch (const std::exception& e) {
    return failed_answer(loggable_path(request.path), e);
  }
}

bool ends_connection(const beast::error_code& error) {
  return error == bhttp::error::end_of_stream || error == beast::error::timeout || error == asio::error::eof ||
         error == asio::error::connection_reset || error == asio::error::operation_aborted;
}

asio::awaitable<void> serve_connection(tcp::socket socket, std::shared_ptr<const Router> router, WsLoops loops,
                                       ServeLimits limits, std::unique_ptr<ConnectionRegistry::Entry> entry) {
  beast::tcp_stream stream(std::move(socket));
  beast::flat_buffer buffer;
  bool unread_input = false;  // a body was left unread: the answer must not be lost to a reset
  for (;;) {
    bhttp::request_parser<bhttp::string_body> parser;
    // The parser would refuse a long announced body while reading the head; the route decides below.
    parser.body_limit(boost::none);
    // The head first, within a short deadline: a client that trickles its headers is cut off.
    stream.expires_after(limits.header_timeout);
    auto [head_error, head_bytes] =
        co_await bhttp::async_read_header(stream, buffer, parser, asio::as_tuple(asio::use_awaitable));
    if (ends_connection(head_error)) break;
    if (head_error) {
      co_await answer_plain(stream, bhttp::status::bad_request, 11);
      break;
    }
    // Routed from the head: the route decides how much body it reads, if any.
    bool body_unread = false;
    std::optional<RouteResult> refused;
    if (!parser.is_done()) {
      const WireRequest& head = parser.get();
      const std::string_view target = head.target();
      const std::size_t limit = router->body_limit(head.method_string(), target.substr(0, target.find('?')));
      const auto announced = parser.content_length();
      if (limit == kNoBody) {
        body_unread = true;  // answered without it; the connection then closes
      } else if (announced && *announced > limit) {
        co_await answer_plain(stream, bhttp::status::payload_too_large, 11);
        unread_input = true;
        break;
      } else if ((refused = refuse_on_head(*router, head))) {
        body_unread = true;  // answered without it, as a request without a body; the connection then closes
      } else {
        parser.body_limit(limit);
        stream.expires_after(limits.body_timeout);
        auto [body_error, body_bytes] =
            co_await bhttp::async_read(stream, buffer, parser, asio::as_tuple(asio::use_awaitable));
        if (body_error == bhttp::error::body_limit) {
          co_await answer_plain(stream, bhttp::status::payload_too_large, 11);
          unread_input = true;
          break;
        }
        if (ends_connection(body_error)) break;
        if (body_error) {
          co_await answer_plain(stream, bhttp::status::bad_request, 11);
          break;
        }
      }
    }
    entry->serving();
    stream.expires_never();  // a handler may wait for the engine lock as long as it takes
    WireRequest wire = parser.release();
    HttpRequest request = to_routed(wire);
    const std::string routed_path = loggable_path(request.path);
    support::log::debug(kHttpLogTarget, "request", {{"method", request.method}, {"path", routed_path}});
    // Handlers may wait for the engine lock or write files: they run on the blocking pool. Both objects
    // outlive the job, which this coroutine awaits.
    auto job = [target = router.get(), routed = &request]() { return target->handle(*routed); };
    RouteResult result;
    if (refused) {
      result = std::move(*refused);
    } else {
      try {
        result = co_await support::async::run_blocking(std::move(job));
      } catch (const std::exception& e) {
        result = failed_answer(routed_path, e);  // the connection goes on
      }
    }
    if (result.later) {
      auto later = std::move(result.later);
      HttpResponse answer;
      try {
        auto waiting = later();
        answer = co_await std::move(waiting);
      } catch (const std::exception& e) {
        support::log::error(kHttpLogTarget, "request handler failed", {{"path", routed_path}, {"error", e.what()}});
        answer = HttpResponse{500, "", "", {}};
      }
      for (auto& header : result.response.headers) answer.headers.push_back(std::move(header));
      result.response = std::move(answer);
    }
    if (result.upgrade && !body_unread) {
      auto upgraded = run_upgraded(std::move(stream), std::move(wire), std::move(result), router, std::move(loops));
      co_await std::move(upgraded);
      co_return;
    }
    if (result.upgrade) result = RouteResult{HttpResponse{400, "", "", {{"access-control-allow-origin", "*"}}}, {}};
    const bool keep_alive = wire.keep_alive() && !body_unread;
    entry->waiting();
    stream.expires_after(limits.body_timeout);  // a client that does not read its answer is let go
    const bool more = co_await write_answer(stream, std::move(result), wire.version(), keep_alive, limits.body_timeout);
    unread_input = body_unread;
    if (!more) break;
    entry->waiting();
  }
  beast::error_code ignored;
  stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
  if (unread_input) co_await discard_input(stream);
}

// A connection over the cap: 503 and closed, without reading the request.
asio::awaitable<void> refuse_connection(tcp::socket socket) {
  beast::tcp_stream stream(std::move(socket));
  stream.expires_after(kRefusalTimeout);
  co_await answer_plain(stream, bhttp::status::service_unavailable, 11);
  beast::error_code ignored;
  stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
}

void log_connection_end(std::exception_ptr failure) {
  if (!failure) return;
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    support::log::warn(kHttpLogTarget, "connection ended with an error", {{"error", e.what()}});
  } catch (...) {
    support::log::warn(kHttpLogTarget, "connection ended with an error");
  }
}

}  // namespace

ConnectionRegistry::Entry::~Entry() {
  std::lock_guard lock(registry_->mutex_);
  const auto found = registry_->connections_.find(id_);
  if (found == registry_->connections_.end()) return;
  if (found->second.fd >= 0) ::close(found->second.fd);
  registry_->connections_.erase(found);
}

void ConnectionRegistry::Entry::waiting() {
  std::lock_guard lock(registry_->mutex_);
  const auto found = registry_->connections_.find(id_);
  if (found == registry_->connections_.end()) return;
  found->second.waiting = true;
  found->second.since = registry_->clock_++;
}

void ConnectionRegistry::Entry::serving() {
  std::lock_guard lock(registry_->mutex_);
  const auto found = registry_->connections_.find(id_);
  if (found != registry_->connections_.end()) found->second.waiting = false;
}

bool ConnectionRegistry::cut_oldest_waiting(std::string_view peer) {
  Connection* oldest = nullptr;
  for (auto& [id, connection] : connections_) {
    if (connection.cut || !connection.waiting || (!peer.empty() && connection.peer != peer)) continue;
    if (!oldest || connection.since < oldest->since) oldest = &connection;
  }
  if (!oldest) return false;
  oldest->cut = true;
  if (oldest->fd >= 0) ::shutdown(oldest->fd, SHUT_RDWR);
  return true;
}

std::unique_ptr<ConnectionRegistry::Entry> ConnectionRegistry::admit(const asio::ip::address& peer, int fd,
                                                                     const ServeLimits& limits) {
  std::string key = peer_key(peer);
  std::lock_guard lock(mutex_);
  if (!key.empty()) {
    const auto waiting_here = std::ranges::count_if(connections_, [&key](const auto& item) {
      return !item.second.cut && item.second.waiting && item.second.peer == key;
    });
    if (static_cast<std::size_t>(waiting_here) >= limits.max_waiting_per_peer) cut_oldest_waiting(key);
  }
  const auto open = std::ranges::count_if(connections_, [](const auto& item) { return !item.second.cut; });
  if (static_cast<std::size_t>(open) >= limits.max_connections && !cut_oldest_waiting({})) return nullptr;
  const int duplicate = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (duplicate >= 0 && closed_) ::shutdown(duplicate, SHUT_RDWR);
  const std::uint64_t id = next_id_++;
  connections_.emplace(id, Connection{.fd = duplicate, .peer = std::move(key), .waiting = true, .since = clock_++});
  return std::make_unique<Entry>(shared_from_this(), id);
}

void ConnectionRegistry::close_all() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  for (auto& [id, connection] : connections_) {
    connection.cut = true;
    if (connection.fd >= 0) ::shutdown(connection.fd, SHUT_RDWR);
  }
}

std::size_t ConnectionRegistry::open_count() {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(
      std::ranges::count_if(connections_, [](const auto& item) { return !item.second.cut; }));
}

void keep_from_children(int fd) {
  if (fd < 0) return;
  const int flags = ::fcntl(fd, F_GETFD);
  if (flags >= 0) ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
}

asio::awaitable<void> serve_http(tcp::acceptor* acceptor, std::shared_ptr<const Router> router, WsLoops loops,
                                 ServeLimits limits) {
  if (!limits.connections) limits.connections = std::make_shared<ConnectionRegistry>();
  for (;;) {
    // Each connection gets its own strand: its loop, writer and stream tasks are serialised on it.
    auto strand = asio::make_strand(acceptor->get_executor());
    auto [error, socket] = co_await acceptor->async_accept(strand, asio::as_tuple(asio::use_awaitable));
    if (!acceptor->is_open()) co_return;
    if (error == asio::error::operation_aborted) co_return;
    if (error) {
      support::log::debug(kHttpLogTarget, "accept failed", {{"error", error.message()}});
      continue;
    }
    keep_from_children(socket.native_handle());
    beast::error_code gone;
    const tcp::endpoint peer = socket.remote_endpoint(gone);
    if (gone) continue;  // reset before it was taken
    auto entry = limits.connections->admit(peer.address(), socket.native_handle(), limits);
    if (!entry) {
      support::log::debug(kHttpLogTarget, "refusing a connection over the cap");
      asio::co_spawn(strand, refuse_connection(std::move(socket)), log_connection_end);
      continue;
    }
    auto connection = serve_connection(std::move(socket), router, loops, limits, std::move(entry));
    asio::co_spawn(strand, std::move(connection), log_connection_end);
  }
}

}  // namespace kavri::net::http
