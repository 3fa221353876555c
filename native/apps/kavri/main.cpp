// The headless server program: `kavri serve` runs the server in the foreground until SIGINT or SIGTERM.
#include <linux/close_range.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <thread>
#include <string>
#include <string_view>
#include <vector>

#include "kavri/core/version.hpp"
#include "kavri/host/self_update_methods.hpp"
#include "kavri/migrate/layout.hpp"
#include "kavri/migrate/plan.hpp"
#include "kavri/migrate/run.hpp"
#include "kavri/migrate/startup.hpp"
#include "kavri/net/http/listener.hpp"
#include "kavri/provider/catalog_hooks.hpp"
#include "kavri/provider/turn_services.hpp"
#include "kavri/server/app/app_state.hpp"
#include "kavri/server/runtime/identity.hpp"
#include "kavri/server/runtime/runtime.hpp"
#include "kavri/server/runtime/state_dir.hpp"
#include "kavri/server/terminal/thread_terminals.hpp"
#include "kavri/support/async/blocking_async.hpp"
#include "kavri/support/cores.hpp"
#include "kavri/support/files.hpp"
#include "kavri/support/log.hpp"
#include "kavri/support/memory.hpp"
#include "kavri/sync/account_session.hpp"
#include "kavri/sync/loop.hpp"
#include "release_pin.hpp"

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
    "       kavri serve [--bind HOST:PORT] [--state-dir DIR]\n"
    "       kavri migrate legacy [--stop-service] [--state-dir DIR]\n"
    "       kavri account link --account-url URL [--device-id ID] [--state-dir DIR]   (access token on stdin)\n";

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

// The state directory when none is given: the desktop's rule (KAVRICODE_HOME, else the home folder).
Result<std::filesystem::path> default_state_dir() {
  if (auto found = kavri::server::resolve_state_dir()) return *found;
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

// What `kavri serve` does once it has stopped: nothing more, or start the program an update installed, on
// the address it listened on and with its state directory.
struct ServeEnd {
  std::vector<std::string> restart;  // the new program's argument list; empty: none
};

Result<ServeEnd> serve(const ServeOptions& options) {
  std::filesystem::path state_dir;
  if (options.state_dir) {
    state_dir = *options.state_dir;
  } else {
    auto found = default_state_dir();
    if (!found) return std::unexpected(found.error());
    state_dir = *found;
  }

  // One server per state directory, the desktop's included; the lock lives as long as this call.
  if (auto created = kavri::support::create_private_directory(state_dir); !created)
    return std::unexpected(created.error());
  auto lock = kavri::server::lock_state_dir(state_dir);
  if (!lock) return std::unexpected(lock.error());

  // An earlier install beside the state directory is imported once, before the store opens.
  kavri::migrate::SystemLegacyHost legacy_host;
  if (state_dir.has_parent_path()) kavri::migrate::import_legacy_install_at_start(state_dir.parent_path(), legacy_host);

  auto identity = kavri::server::load_server_identity(state_dir, {options.host, options.port});
  if (!identity) return std::unexpected(std::move(identity.error()).context("loading server configuration"));
  // A build without a release key offers clients no self-update: it is relaunched by hand.
  if (const auto pin = kavri::app::release_pin(); kavri::host::ReleaseTrust{pin.public_key_der_base64, pin.key_id}.empty())
    identity->self_update.reset();

  // A few threads serve the connections; each connection keeps to its own strand. The context is made before
  // the server's state and so ends after it: the provider sessions, child processes and timers the state
  // holds run on its services, which must still be there when those objects go.
  const unsigned threads = kavri::support::connection_threads();
  asio::io_context io(static_cast<int>(threads));

  auto runtime = kavri::server::open_server_runtime(state_dir);
  if (!runtime) return std::unexpected(runtime.error());
  runtime->attachments_dir = state_dir / "attachments";
  std::shared_ptr<kavri::server::AppState> state =
      kavri::server::build_server_state(std::move(*runtime), std::move(*identity));
  // Self-update: only releases signed with the key this build pins; the exit after an installation comes
  // back here as SIGTERM, so the listener closes and the runtime file goes as on any stop.
  {
    kavri::host::SelfUpdateSetup update;
    const kavri::app::ReleasePin pin = kavri::app::release_pin();
    update.trust = {pin.public_key_der_base64, pin.key_id};
    update.current_version = std::string(kavri::core::kVersion);
    update.feed_base_url = pin.feed_base_url;
    kavri::host::install_self_update(*state, std::move(update));
  }

  auto acceptor = kavri::net::http::bind_listener(io.get_executor(), options.host, options.port);
  if (!acceptor) return std::unexpected(acceptor.error());
  const tcp::endpoint bound = (*acceptor)->local_endpoint();
  // Before anything tells the world where we listen, so that a stop request right away still ends cleanly.
  asio::signal_set signals(io, SIGINT, SIGTERM);
  signals.async_wait([&, listening = *acceptor](const beast::error_code& error, int signal) {
    if (error) return;
    kavri::support::log::info(kLogTarget, "stopping", {{"signal", signal}});
    beast::error_code ignored;
    listening->close(ignored);
    io.stop();
  });
  // The catalogs' provider-side callbacks are in place before the catalog refresh first loads them.
  kavri::provider::install_catalog_hooks();
  kavri::net::http::start_serving(io.get_executor(), *acceptor, state);

  if (auto written = write_runtime_file(state_dir, bound.port()); !written)
    return std::unexpected(std::move(written.error()).context("writing kavri-runtime.json"));
  kavri::support::log::info(kLogTarget, "server listening",
                            {{"addr", bound.address().to_string() + ":" + std::to_string(bound.port())},
                             {"state_dir", state_dir}});

  // Cloud sync only with a session that `kavri account link` wrote; the task runs on its own.
  if (!kavri::sync::start_cloud_sync(io.get_executor(), state->runtime, state_dir, state->config.environment_id.str()))
    kavri::support::log::info(kLogTarget, "cloud sync disabled: no account session");

  // Turn checkpoints, the store's maintenance pass (now that clients can connect) and the provider reactor,
  // in the order the desktop's embedded start keeps too.
  kavri::provider::start_turn_services(io.get_executor(), state, kLogTarget);
  kavri::support::release_free_memory_periodically(io.get_executor());
  asio::post(kavri::support::async::blocking_pool(), [state_dir] {
    kavri::migrate::SystemLegacyHost host;
    kavri::migrate::reclaim_legacy_runtime_at_start(state_dir, host);
  });

  std::vector<std::thread> pool;
  for (unsigned i = 1; i < threads; ++i) pool.emplace_back([&io] { io.run(); });
  io.run();
  for (auto& thread : pool) thread.join();
  // The shells and whatever they started end with the server, and their readers with them.
  kavri::server::terminal::close_all_terminals(*state);
  // Jobs still on the blocking pools resume their callers in `io`: let them end before it goes, within a
  // limit that keeps a stop under five seconds whatever a job waits for.
  kavri::support::async::drain_blocking_pools(std::chrono::seconds(4));

  std::error_code ignored;
  std::filesystem::remove(state_dir / "kavri-runtime.json", ignored);
  ServeEnd end;
  if (const auto installed = kavri::host::installed_program())
    end.restart = {installed->string(), "serve", "--bind", options.host + ":" + std::to_string(bound.port()),
                   "--state-dir", state_dir.string()};
  return end;
}

// Replaces this process with the program an update installed: the same process, so whoever started and
// watches it sees no exit. Answers only when the program could not be started.
int start_installed_program(const std::vector<std::string>& args) {
  kavri::support::log::info(kLogTarget, "starting the installed program", {{"program", args.front()}});
  kavri::support::log::flush();
  // Nothing of this process is handed on but the standard streams.
  ::syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC);
  std::vector<char*> argv;
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  ::execv(argv[0], argv.data());
  const int error = errno;
  kavri::support::log::error(kLogTarget, "the installed program did not start",
                             {{"program", args.front()}, {"error", std::strerror(error)}});
  kavri::support::log::flush();
  return 1;
}

// `kavri migrate legacy`: the import that retires the earlier install (its database moved to
// legacy-backup, its runtime and launcher removed). It only fills a store that holds no events yet.
int migrate_legacy(const std::vector<std::string_view>& args) {
  bool stop_service = false;
  std::vector<std::string_view> rest;
  for (auto arg : args) {
    if (arg == "--stop-service")
      stop_service = true;
    else
      rest.push_back(arg);
  }
  auto options = parse_serve_options(rest);
  if (!options || options->port != 0 || options->host != "127.0.0.1") {
    std::fprintf(stderr, "kavri: %s\n%s", options ? "--bind is not an option here" : options.error().to_string().c_str(),
                 kUsage.data());
    return 2;
  }
  std::filesystem::path state_dir;
  if (options->state_dir) {
    state_dir = *options->state_dir;
  } else if (auto found = default_state_dir()) {
    state_dir = *found;
  } else {
    std::fprintf(stderr, "kavri: %s\n", found.error().to_string().c_str());
    return 1;
  }
  if (!state_dir.has_parent_path()) {
    std::fprintf(stderr, "kavri: the state directory has no parent to import from\n");
    return 1;
  }
  // No server may use the store while it is replaced.
  if (auto created = kavri::support::create_private_directory(state_dir); !created) {
    std::fprintf(stderr, "kavri: %s\n", created.error().to_string().c_str());
    return 1;
  }
  auto lock = kavri::server::lock_state_dir(state_dir);
  if (!lock) {
    std::fprintf(stderr, "kavri: %s\n", lock.error().to_string().c_str());
    return 1;
  }
  const auto root = state_dir.parent_path();
  kavri::migrate::SystemLegacyHost host;
  auto plan = kavri::migrate::plan_legacy_import(root, host);
  if (!plan) {
    std::fprintf(stderr, "kavri: %s\n", plan.error().to_string().c_str());
    return 1;
  }
  if (plan->store_events > 0) {
    std::fprintf(stderr, "kavri: the store %s already holds %lld events; the import only fills a new store\n",
                 kavri::migrate::display_path(plan->store_path).c_str(), static_cast<long long>(plan->store_events));
    return 1;
  }
  const kavri::migrate::ImportProgress progress = [](std::uint64_t done, std::uint64_t total) {
    std::fprintf(stderr, "imported %llu of %llu events\n", static_cast<unsigned long long>(done),
                 static_cast<unsigned long long>(total));
  };
  auto receipt = kavri::migrate::run_legacy_import(
      root, {.batch_size = 5000, .keep_legacy_install = false, .stop_service = stop_service}, host, progress);
  if (!receipt) {
    std::fprintf(stderr, "kavri: %s\n", receipt.error().to_string().c_str());
    return 1;
  }
  std::printf("imported %llu events, %llu provider sessions and %llu client sessions; the earlier install's "
              "database is in %s\n",
              static_cast<unsigned long long>(receipt->events_imported),
              static_cast<unsigned long long>(receipt->provider_cursors_imported),
              static_cast<unsigned long long>(receipt->auth_sessions_exported),
              receipt->legacy_backup.value_or("").c_str());
  return 0;
}

// `kavri account link`: stores the account session that turns cloud sync on at the next start. The token
// comes on standard input, so it never shows in the process list or the shell's history.
int link_account(const std::vector<std::string_view>& args) {
  kavri::sync::AccountLink link;
  std::optional<std::filesystem::path> state_dir;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if ((arg == "--account-url" || arg == "--device-id" || arg == "--state-dir") && i + 1 >= args.size()) {
      std::fprintf(stderr, "kavri: %.*s needs a value\n%s", static_cast<int>(arg.size()), arg.data(), kUsage.data());
      return 2;
    }
    if (arg == "--account-url") {
      link.account_url = std::string(args[++i]);
    } else if (arg == "--device-id") {
      link.device_id = std::string(args[++i]);
    } else if (arg == "--state-dir") {
      state_dir = std::filesystem::path(std::string(args[++i]));
    } else {
      std::fprintf(stderr, "kavri: unknown option %.*s\n%s", static_cast<int>(arg.size()), arg.data(), kUsage.data());
      return 2;
    }
  }
  if (link.account_url.empty()) {
    std::fprintf(stderr, "kavri: --account-url is needed\n%s", kUsage.data());
    return 2;
  }
  if (!state_dir) {
    auto found = default_state_dir();
    if (!found) {
      std::fprintf(stderr, "kavri: %s\n", found.error().to_string().c_str());
      return 1;
    }
    state_dir = *found;
  }
  if (::isatty(STDIN_FILENO)) std::fputs("access token: ", stderr);
  std::string token;
  for (int c; (c = std::fgetc(stdin)) != EOF && c != '\n';) token += static_cast<char>(c);
  while (!token.empty() && (token.back() == '\r' || token.back() == ' ' || token.back() == '\t')) token.pop_back();
  while (!token.empty() && (token.front() == ' ' || token.front() == '\t')) token.erase(token.begin());
  link.access_token = std::move(token);
  auto linked = kavri::sync::link_account_session(*state_dir, std::move(link));
  if (!linked) {
    std::fprintf(stderr, "kavri: %s\n", linked.error().to_string().c_str());
    return 1;
  }
  std::printf("linked device %s to %s; the next `kavri serve` pushes the event log there\n",
              linked->device_id.c_str(), linked->account_url.c_str());
  return 0;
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
  if (args[0] == "migrate" && args.size() >= 2 && args[1] == "legacy") {
    if (auto logging = kavri::support::log::init_from_env(std::nullopt); !logging)
      std::fprintf(stderr, "kavri: %s\n", logging.error().to_string().c_str());
    return migrate_legacy({args.begin() + 2, args.end()});
  }
  if (args[0] == "account" && args.size() >= 2 && args[1] == "link") return link_account({args.begin() + 2, args.end()});
  if (args[0] != "serve") {
    std::fputs(kUsage.data(), stderr);
    return 2;
  }
  kavri::support::tune_allocator_for_server();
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
  if (!served->restart.empty()) return start_installed_program(served->restart);
  kavri::support::log::flush();
  return 0;
}
