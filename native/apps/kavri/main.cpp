// The headless server program: `kavri serve` runs the server in the foreground until SIGINT or SIGTERM.
#include <unistd.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <thread>
#include <string>
#include <string_view>
#include <vector>

#include "kavri/core/version.hpp"
#include "kavri/net/http/background.hpp"
#include "kavri/net/http/router.hpp"
#include "kavri/net/http/server.hpp"
#include "kavri/provider/start.hpp"
#include "kavri/server/app/app_state.hpp"
#include "kavri/server/checkpoint/checkpoint_reactor.hpp"
#include "kavri/server/mcp/registry.hpp"
#include "kavri/server/runtime/identity.hpp"
#include "kavri/server/runtime/runtime.hpp"
#include "kavri/server/runtime/search_path.hpp"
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
                                               kavri::support::TempName::append(),
                                               kavri::support::FileAccess::secret);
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
  std::shared_ptr<kavri::server::AppState> state =
      kavri::server::build_server_state(std::move(*runtime), std::move(*identity));

  // Several threads serve the connections; each connection keeps to its own strand.
  const unsigned threads = std::max(2u, std::thread::hardware_concurrency());
  asio::io_context io(static_cast<int>(threads));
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
  // Before anything tells the world where we listen, so that a stop request right away still ends cleanly.
  asio::signal_set signals(io, SIGINT, SIGTERM);
  signals.async_wait([&](const beast::error_code& error, int signal) {
    if (error) return;
    kavri::support::log::info(kLogTarget, "stopping", {{"signal", signal}});
    beast::error_code ignored;
    acceptor.close(ignored);
    io.stop();
  });
  kavri::server::mcp::set_mcp_endpoint(*state->runtime.mcp, {bound.address().to_string(), bound.port()});
  state->listen_addr.offer(kavri::server::ListenAddr{bound.address().to_string(), bound.port()});

  if (auto written = write_runtime_file(state_dir, bound.port()); !written)
    return std::unexpected(std::move(written.error()).context("writing kavri-runtime.json"));

  // One router for the whole server; the background work of other subsystems starts once with it.
  auto router = kavri::net::http::build_router(state);
  kavri::net::http::start_background_tasks(io.get_executor(), state, kavri::net::http::default_background_hooks());
  asio::co_spawn(io, kavri::net::http::serve_http(&acceptor, router, kavri::net::http::default_ws_loops()),
                 asio::detached);
  kavri::support::log::info(kLogTarget, "server listening",
                            {{"addr", bound.address().to_string() + ":" + std::to_string(bound.port())},
                             {"state_dir", state_dir}});

  // Turn checkpoints follow the broadcast from here on (started once the listener is up and before the
  // provider reactor, the order the desktop's embedded start keeps too).
  kavri::server::checkpoint::spawn_checkpoint_reactor(io.get_executor(),
                                                      kavri::server::checkpoint::new_checkpoint_reactor(state->runtime));

  // Without the Claude program no turn of either agent runs in this process, so no reactor starts.
  if (const auto claude = kavri::server::find_executable("claude"); !claude) {
    kavri::support::log::warn(kLogTarget, "claude CLI not found; turns will not run");
  } else {
    kavri::support::log::info(kLogTarget, "provider reactor started", {{"claude", *claude}});
    kavri::provider::start_provider_reactor(io.get_executor(), state, *claude);
  }

  std::vector<std::thread> pool;
  for (unsigned i = 1; i < threads; ++i) pool.emplace_back([&io] { io.run(); });
  io.run();
  for (auto& thread : pool) thread.join();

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
  // The log summary of the diagnostics methods reads this file.
  std::optional<std::filesystem::path> log_file;
  if (options->state_dir) {
    log_file = *options->state_dir / "logs" / "server.log";
  } else if (auto found = default_state_dir()) {
    log_file = *found / "logs" / "server.log";
  }
  if (auto logging = kavri::support::log::init_from_env(log_file); !logging)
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
