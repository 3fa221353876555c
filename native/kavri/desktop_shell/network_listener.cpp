/*
 * Binds a second acceptor for the embedded server's state and hands back its port with a closure
 * that shuts it down. The accept loop, its end handler and that closure outlive the call, so they
 * share a stop flag and a connection registry through shared pointers. The server is looked up
 * again on each call, so before it runs the port reads 0 and a start fails.
 */
#include "kavri/desktop_shell/network_listener.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

#include <atomic>
#include <memory>

#include "kavri/net/http/listener.hpp"
#include "kavri/net/http/server.hpp"
#include "kavri/support/log.hpp"

namespace kavri::desktop_shell {

std::uint16_t NetworkListener::local_port() {
  const EmbeddedServer* server = server_ ? server_() : nullptr;
  return server ? server->port : 0;
}

support::Result<desktop::exposure::StartedListener> NetworkListener::start_network_listener(std::function<void()> on_end) {
  const EmbeddedServer* server = server_ ? server_() : nullptr;
  if (!server || !server->state) return support::fail("the embedded server is not running");
  auto acceptor = net::http::bind_listener(server->executor, "0.0.0.0", 0);
  if (!acceptor) {
    support::log::error(kExposureLogTarget, "network listener stopped", {{"error", acceptor.error().to_string()}});
    return std::unexpected(acceptor.error());
  }
  // Bound with port 0, so the real number can be read only from the bound socket.
  const std::uint16_t port = (*acceptor)->local_endpoint().port();
  // The accept loop runs on a strand of its own and the close from a switch-off is posted there, so they
  // never overlap; each connection still gets its own strand from the acceptor's plain executor.
  const boost::asio::any_io_executor strand = boost::asio::make_strand(server->executor);
  auto connections = std::make_shared<net::http::ConnectionRegistry>();
  auto stopped = std::make_shared<std::atomic<bool>>(false);
  net::http::ServeLimits limits;
  limits.connections = connections;
  net::http::start_serving_more(
      strand, *acceptor, server->state, std::move(limits),
      [stopped, on_end = std::move(on_end)](std::exception_ptr error) {
        if (stopped->load()) return;  // switched off: nothing to report
        if (error) {
          try {
            std::rethrow_exception(error);
          } catch (const std::exception& e) {
            support::log::error(kExposureLogTarget, "network listener stopped", {{"error", e.what()}});
          } catch (...) {
            support::log::error(kExposureLogTarget, "network listener stopped", {{"error", "unknown error"}});
          }
        }
        if (on_end) on_end();
      });
  auto stop = [stopped, connections, acceptor = *acceptor, strand] {
    // Set before the close is posted: the close ends the accept loop, whose handler must already
    // see the flag to leave on_end uncalled.
    stopped->store(true);
    boost::asio::post(strand, [acceptor] {
      boost::system::error_code ignored;
      acceptor->close(ignored);
    });
    // Closing the acceptor leaves accepted sockets open, so these are cut through the registry.
    connections->close_all();
  };
  return desktop::exposure::StartedListener{port, std::move(stop)};
}

}  // namespace kavri::desktop_shell
