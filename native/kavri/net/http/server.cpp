#include "kavri/net/http/server.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <exception>

#include "kavri/net/ws/beast_ws_connection.hpp"
#include "kavri/server/async/blocking.hpp"
#include "kavri/support/log.hpp"

namespace kavri::net::http {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using asio::ip::tcp;

namespace {

constexpr std::string_view kLogTarget = "kavri_server::http";
// How long a connection may take to send the next request head and body.
constexpr auto kRequestTimeout = std::chrono::seconds(300);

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

template <class Body>
void fill_head(bhttp::response<Body>& wire, const HttpResponse& response, bool keep_alive) {
  wire.result(static_cast<unsigned>(response.status));
  if (!response.content_type.empty()) wire.set(bhttp::field::content_type, response.content_type);
  for (const auto& [name, value] : response.headers) wire.insert(name, value);
  wire.keep_alive(keep_alive);
}

// Writes the routed answer; false when the connection must end.
asio::awaitable<bool> write_answer(beast::tcp_stream& stream, RouteResult result, unsigned version, bool keep_alive) {
  if (result.omit_body) {
    bhttp::response<bhttp::empty_body> wire{bhttp::status::ok, version};
    fill_head(wire, result.response, keep_alive);
    wire.content_length(result.response.body.size());
    auto [error, written] = co_await bhttp::async_write(stream, wire, asio::as_tuple(asio::use_awaitable));
    co_return !error && keep_alive;
  }
  bhttp::response<bhttp::string_body> wire{bhttp::status::ok, version};
  fill_head(wire, result.response, keep_alive);
  wire.body() = std::move(result.response.body);
  wire.prepare_payload();
  auto [error, written] = co_await bhttp::async_write(stream, wire, asio::as_tuple(asio::use_awaitable));
  co_return !error && keep_alive;
}

asio::awaitable<void> answer_plain(beast::tcp_stream& stream, bhttp::status status, unsigned version) {
  bhttp::response<bhttp::empty_body> wire{status, version};
  wire.set(bhttp::field::access_control_allow_origin, "*");
  wire.keep_alive(false);
  wire.content_length(0);
  auto [error, written] = co_await bhttp::async_write(stream, wire, asio::as_tuple(asio::use_awaitable));
  (void)error;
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

asio::awaitable<void> serve_connection(tcp::socket socket, std::shared_ptr<const Router> router, WsLoops loops) {
  beast::tcp_stream stream(std::move(socket));
  beast::flat_buffer buffer;
  for (;;) {
    bhttp::request_parser<bhttp::string_body> parser;
    parser.body_limit(kRequestBodyMax);
    stream.expires_after(kRequestTimeout);
    auto [read_error, read_bytes] =
        co_await bhttp::async_read(stream, buffer, parser, asio::as_tuple(asio::use_awaitable));
    if (read_error == bhttp::error::body_limit) {
      co_await answer_plain(stream, bhttp::status::payload_too_large, 11);
      break;
    }
    if (read_error == bhttp::error::end_of_stream || read_error == beast::error::timeout ||
        read_error == asio::error::eof || read_error == asio::error::connection_reset ||
        read_error == asio::error::operation_aborted)
      break;
    if (read_error) {
      co_await answer_plain(stream, bhttp::status::bad_request, 11);
      break;
    }
    WireRequest wire = parser.release();
    HttpRequest request = to_routed(wire);
    const std::string routed_path = loggable_path(request.path);
    support::log::debug(kLogTarget, "request", {{"method", request.method}, {"path", routed_path}});
    // Handlers may wait for the engine lock or write files: they run on the blocking pool. Both objects
    // outlive the job, which this coroutine awaits.
    auto job = [target = router.get(), routed = &request]() { return target->handle(*routed); };
    RouteResult result;
    try {
      result = co_await server::async::run_blocking(std::move(job));
    } catch (const std::exception& e) {
      // A handler that throws gets a plain 500; the connection goes on.
      support::log::error(kLogTarget, "request handler failed", {{"path", routed_path}, {"error", e.what()}});
      result = RouteResult{};
      result.response.status = 500;
      result.response.headers = {{"access-control-allow-origin", "*"}, {"vary", std::string(kVary)}};
    }
    if (result.upgrade) {
      stream.expires_never();
      auto upgraded = run_upgraded(std::move(stream), std::move(wire), std::move(result), router, std::move(loops));
      co_await std::move(upgraded);
      co_return;
    }
    const bool keep_alive = wire.keep_alive();
    const bool more = co_await write_answer(stream, std::move(result), wire.version(), keep_alive);
    if (!more) break;
  }
  beast::error_code ignored;
  stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
}

}  // namespace

asio::awaitable<void> serve_http(tcp::acceptor* acceptor, std::shared_ptr<const Router> router, WsLoops loops) {
  for (;;) {
    // Each connection gets its own strand: its loop, writer and stream tasks are serialised on it.
    auto strand = asio::make_strand(acceptor->get_executor());
    auto [error, socket] = co_await acceptor->async_accept(strand, asio::as_tuple(asio::use_awaitable));
    if (!acceptor->is_open()) co_return;
    if (error == asio::error::operation_aborted) co_return;
    if (error) {
      support::log::debug(kLogTarget, "accept failed", {{"error", error.message()}});
      continue;
    }
    auto connection = serve_connection(std::move(socket), router, loops);
    asio::co_spawn(strand, std::move(connection), [](std::exception_ptr failure) {
      if (!failure) return;
      try {
        std::rethrow_exception(failure);
      } catch (const std::exception& e) {
        support::log::warn(kLogTarget, "connection ended with an error", {{"error", e.what()}});
      } catch (...) {
        support::log::warn(kLogTarget, "connection ended with an error");
      }
    });
  }
}

}  // namespace kavri::net::http
