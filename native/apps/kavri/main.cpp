// The headless server program: `kavri serve` runs the server in the foreground until SIGINT or SIGTERM.
#include <unistd.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kavri/core/version.hpp"
#include "kavri/server/runtime/identity.hpp"
#include "kavri/server/runtime/runtime.hpp"
#include "kavri/support/files.hpp"
#include "kavri/support/log.hpp"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::ip::tcp;
using kavri::support::Error;
using kavri::support::Result;

constexpr std::string_view kLogTarget = "kavri";
constexpr std::string_view kUsage =
    "usage: kavri [--version]\n"
    "       kavri serve [--bind HOST:PORT] [--state-dir DIR]\n";

struct ServeOptions {
  std::string host = "127.0.0.1";
  std::uint16_t port = 0;
  std::optional<std::filesystem::path> state_dir;
};

Result<ServeOptions> parse_serve_options(const std::vector<std::string_view>& args) {
  ServeOptions options;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if ((arg == "--bind" || arg == "--state-dir") && i + 1 >= args.size())
      return kavri::support::fail(std::string(arg) + " needs a value");
    if (arg == "--bind") {
      const std::string_view value = args[++i];
      const auto colon = value.rfind(':');
      unsigned port = 0;
      if (colon == std::string_view::npos || colon == 0) return kavri::support::fail("--bind takes HOST:PORT");
      const std::string_view port_text = value.substr(colon + 1);
      auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
      if (ec != std::errc() || end != port_text.data() + port_text.size() || port > 65535)
        return kavri::support::fail("--bind has no valid port: " + std::string(value));
      options.host = std::string(value.substr(0, colon));
      options.port = static_cast<std::uint16_t>(port);
    } else if (arg == "--state-dir") {
      options.state_dir = std::filesystem::path(std::string(args[++i]));
    } else {
      return kavri::support::fail("unknown option " + std::string(arg));
    }
  }
  return options;
}

// The state directory when none is given: KAVRICODE_HOME, else ~/.kavricode, each with "userdata".
Result<std::filesystem::path> default_state_dir() {
  if (const char* home = std::getenv("KAVRICODE_HOME"); home && *home)
    return std::filesystem::path(home) / "userdata";
  if (const char* home = std::getenv("HOME"); home && *home)
    return std::filesystem::path(home) / ".kavricode" / "userdata";
  return kavri::support::fail("neither KAVRICODE_HOME nor HOME is set; pass --state-dir");
}

// Tells local tools where this process listens; one member per line so shell scripts can read it.
Result<void> write_runtime_file(const std::filesystem::path& state_dir, std::uint16_t port) {
  const std::string text =
      "{\n  \"pid\": " + std::to_string(::getpid()) + ",\n  \"port\": " + std::to_string(port) + "\n}\n";
  return kavri::support::write_file_atomically(state_dir / "kavri-runtime.json", text,
                                               kavri::support::TempName::append());
}

// Answers every request with 404 until the router exists; keeps the connection alive as the client asks.
asio::awaitable<void> serve_connection(tcp::socket socket) {
  beast::flat_buffer buffer;
  for (;;) {
    http::request<http::empty_body> request;
    auto [read_error, read_bytes] =
        co_await http::async_read(socket, buffer, request, asio::as_tuple(asio::use_awaitable));
    if (read_error) break;
    http::response<http::empty_body> response{http::status::not_found, request.version()};
    response.keep_alive(request.keep_alive());
    response.content_length(0);
    auto [write_error, written] = co_await http::async_write(socket, response, asio::as_tuple(asio::use_awaitable));
    if (write_error || !response.keep_alive()) break;
  }
  beast::error_code ignored;
  socket.shutdown(tcp::socket::shutdown_both, ignored);
}

asio::awaitable<void> accept_loop(tcp::acceptor& acceptor) {
  for (;;) {
    auto [error, socket] = co_await acceptor.async_accept(asio::as_tuple(asio::use_awaitable));
    if (error == asio::error::operation_aborted || !acceptor.is_open()) co_return;
    if (error) continue;
    asio::co_spawn(acceptor.get_executor(), serve_connection(std::move(socket)), asio::detached);
  }
}

Result<void> serve(const ServeOptions& options) {
  std::filesystem::path state_dir;
  if (options.state_dir) {
    state_dir = *options.state_dir;
  } else {
    auto found = default_state_dir();
    if (!found) return std::unexpected(found.error());
    state_dir = *found;
  }

  auto identity = kavri::server::load_server_identity(state_dir, {options.host, options.port});
  if (!identity) return std::unexpected(std::move(identity.error()).context("loading server configuration"));

  auto runtime = kavri::server::open_server_runtime(state_dir);
  if (!runtime) return std::unexpected(runtime.error());
  runtime->attachments_dir = state_dir / "attachments";

  asio::io_context io;
  beast::error_code ec;
  const auto address = asio::ip::make_address(options.host, ec);
  if (ec) return kavri::support::fail("not an IP address: " + options.host);
  tcp::acceptor acceptor(io);
  const tcp::endpoint wanted(address, options.port);
  acceptor.open(wanted.protocol(), ec);
  if (!ec) acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) acceptor.bind(wanted, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return std::unexpected(Error(ec.message()).context("listening on " + options.host + ":" +
                                                             std::to_string(options.port)));
  const tcp::endpoint bound = acceptor.local_endpoint();

  if (auto written = write_runtime_file(state_dir, bound.port()); !written)
    return std::unexpected(std::move(written.error()).context("writing kavri-runtime.json"));
  kavri::support::log::info(kLogTarget, "server listening",
                            {{"addr", bound.address().to_string() + ":" + std::to_string(bound.port())},
                             {"state_dir", state_dir}});

  asio::signal_set signals(io, SIGINT, SIGTERM);
  signals.async_wait([&](const beast::error_code& error, int signal) {
    if (error) return;
    kavri::support::log::info(kLogTarget, "stopping", {{"signal", signal}});
    beast::error_code ignored;
    acceptor.close(ignored);
    io.stop();
  });
  asio::co_spawn(io, accept_loop(acceptor), asio::detached);
  io.run();

  std::error_code ignored;
  std::filesystem::remove(state_dir / "kavri-runtime.json", ignored);
  return {};
}

void print_version() {
  std::printf("kavri %.*s\n", static_cast<int>(kavri::core::kVersion.size()), kavri::core::kVersion.data());
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string_view> args(argv + 1, argv + argc);
  if (args.empty() || args[0] == "--version" || args[0] == "version") {
    print_version();
    return 0;
  }
  if (args[0] != "serve") {
    std::fputs(kUsage.data(), stderr);
    return 2;
  }
  auto options = parse_serve_options({args.begin() + 1, args.end()});
  if (!options) {
    std::fprintf(stderr, "kavri: %s\n%s", options.error().to_string().c_str(), kUsage.data());
    return 2;
  }
  if (auto logging = kavri::support::log::init_from_env(); !logging)
    std::fprintf(stderr, "kavri: %s\n", logging.error().to_string().c_str());
  auto served = serve(*options);
  if (!served) {
    kavri::support::log::error(kLogTarget, "server failed", {{"error", served.error()}});
    kavri::support::log::flush();
    return 1;
  }
  kavri::support::log::flush();
  return 0;
}
