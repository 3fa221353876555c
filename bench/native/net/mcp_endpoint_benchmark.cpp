// Agents' preview tool calls: `tools/call` round trips per second through the real listener, router, `/mcp`
// endpoint and automation broker to a host double that answers at once (keep-alive HTTP over loopback, as
// an agent's MCP client sends them), the same without the HTTP layer, and the per-POST cost of the
// credential check with the body's parse, and of the `tools/list` answer.
#include <benchmark/benchmark.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "kavri/net/http/router.hpp"
#include "kavri/net/http/server.hpp"
#include "kavri/server/app/app_state.hpp"
#include "kavri/server/automation/broker.hpp"
#include "kavri/server/mcp/dispatch.hpp"
#include "kavri/server/mcp/endpoint.hpp"
#include "kavri/support/async/queue_async.hpp"

#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

namespace mcp_bench_asio = boost::asio;
namespace mcp_bench_beast = boost::beast;
namespace mcp_bench_http = mcp_bench_beast::http;
namespace mcp_bench_mcp = kavri::server::mcp;
namespace mcp_bench_auto = kavri::server::automation;
using McpBenchJson = kavri::support::Json;

// One fixed call shared by the HTTP, in-process and check-and-parse runs, so their times can be
// set against each other.
constexpr std::string_view kMcpBenchCall =
    R"({"jsonrpc":"2.0","id":12,"method":"tools/call","params":{"name":"preview_click","arguments":{"locator":"role=button[name='Send']","timeoutMs":2500}}})";

// The interface window's side: answers every request as soon as it arrives.
mcp_bench_asio::awaitable<void> mcp_bench_host(std::shared_ptr<mcp_bench_auto::AutomationBroker> broker,
                                               std::unique_ptr<mcp_bench_auto::PreviewHostRegistration> host) {
  for (;;) {
    std::optional<McpBenchJson> item = co_await host->items().recv();
    // An empty item means the queue has ended, and the host ends with it.
    if (!item) co_return;
    if ((*item)["type"] != "request") continue;
    const McpBenchJson& request = (*item)["request"];
    // Echoes the request's own id together with this host's client and connection ids, so the
    // broker can match the answer to the waiting call. "owner" is the same value both benchmarks
    // pass to register_host.
    broker->answer_request(host->client_id(), host->connection_id(), request["requestId"].get<std::string>(), true,
                           McpBenchJson{{"clicked", true}}, std::nullopt, "owner");
  }
}

// One server for every run of the benchmark, left running until the process ends (its state directory is
// removed at exit): a server's loop is not stopped and started again in one process elsewhere either.
struct McpBenchServer {
  std::filesystem::path state_dir;
  std::shared_ptr<kavri::server::AppState> app;
  // Declared before the acceptor, which is built on it and must be destroyed first.
  mcp_bench_asio::io_context io;
  std::unique_ptr<mcp_bench_asio::ip::tcp::acceptor> acceptor;
  std::uint16_t port = 0;
  std::string authorization;

  // The order matters: the port is known only once the acceptor is bound, and the endpoint is set
  // from it before the credential is issued. The host and the listener are spawned before any
  // thread runs io, so nothing executes while the object is still being filled in.
  McpBenchServer() {
    char dir_template[] = "/tmp/kavri-mcp-bench-XXXXXX";
    state_dir = ::mkdtemp(dir_template);
    kavri::server::ServerIdentity identity;
    identity.state_dir = state_dir;
    identity.environment_id = kavri::contracts::EnvironmentId::trusted("env-bench");
    identity.server_token = "owner-token-for-the-bench";
    app = kavri::server::build_server_state(kavri::server::ServerRuntime{}, identity);
    // Port 0 lets the system choose a free port, so runs side by side do not collide.
    acceptor = std::make_unique<mcp_bench_asio::ip::tcp::acceptor>(
        io, mcp_bench_asio::ip::tcp::endpoint{mcp_bench_asio::ip::make_address("127.0.0.1"), 0});
    port = acceptor->local_endpoint().port();
    mcp_bench_mcp::set_mcp_endpoint(*app->runtime.mcp, {"127.0.0.1", port});
    authorization = mcp_bench_mcp::issue_mcp_credential(*app->runtime.mcp, "thread-1", "claudeAgent")->authorization;
    // Registers for "env-bench", the environment id given to the server's identity above.
    auto host = app->automation->register_host("window", "env-bench", std::nullopt, "owner");
    mcp_bench_asio::co_spawn(io, mcp_bench_host(app->automation, std::move(*host)), mcp_bench_asio::detached);
    mcp_bench_asio::co_spawn(io, kavri::net::http::serve_http(acceptor.get(), kavri::net::http::build_router(app),
                                                              kavri::net::http::default_ws_loops()),
                             mcp_bench_asio::detached);
    // Two I/O threads, as the server runs: the host double answers from whichever thread is free.
    for (int i = 0; i < 2; ++i) std::thread([this] { io.run(); }).detach();
    // atexit takes a plain function, so the lambda captures nothing and reaches the server through
    // its accessor. That works only because it runs at exit: calling the accessor from within this
    // constructor would re-enter the initialisation of its static.
    std::atexit([] { std::filesystem::remove_all(mcp_bench_server().state_dir); });
  }
  static McpBenchServer& mcp_bench_server();
};

McpBenchServer& McpBenchServer::mcp_bench_server() {
  // Allocated and never deleted, because the detached threads go on using io through this pointer
  // until the process ends. The static makes the first caller build it and later callers share it.
  static auto* server = new McpBenchServer();
  return *server;
}

// Opens one connection before timing and reuses it for each call. The client's io_context is never
// run, since connect, write and read are the blocking forms.
void BM_McpToolCallOverHttp(benchmark::State& bench) {
  McpBenchServer& server = McpBenchServer::mcp_bench_server();
  mcp_bench_asio::io_context client_io;
  mcp_bench_beast::tcp_stream stream(client_io);
  stream.connect({mcp_bench_asio::ip::make_address("127.0.0.1"), server.port});
  // Kept across iterations because a read may take in bytes beyond the end of one response, and
  // those belong to the next.
  mcp_bench_beast::flat_buffer buffer;
  std::int64_t done = 0;
  for (auto _ : bench) {
    mcp_bench_http::request<mcp_bench_http::string_body> request{mcp_bench_http::verb::post, "/mcp", 11};
    request.set(mcp_bench_http::field::host, "127.0.0.1");
    request.set(mcp_bench_http::field::authorization, server.authorization);
    request.set(mcp_bench_http::field::content_type, "application/json");
    request.body() = std::string(kMcpBenchCall);
    // Sets Content-Length from the body, so it has to follow the body's assignment.
    request.prepare_payload();
    mcp_bench_http::write(stream, request);
    mcp_bench_http::response<mcp_bench_http::string_body> response;
    mcp_bench_http::read(stream, buffer, response);
    // The status alone is not enough: a failed tool call can still come back as 200 with isError
    // true in its body.
    if (response.result_int() != 200 || response.body().find(R"("isError":false)") == std::string::npos) {
      bench.SkipWithError(("unexpected answer: " + response.body()).c_str());
      break;
    }
    ++done;
  }
  bench.SetItemsProcessed(done);
  mcp_bench_beast::error_code ignored;
  stream.socket().shutdown(mcp_bench_asio::ip::tcp::socket::shutdown_both, ignored);
}
// The server works on other threads, so this thread's CPU time would leave most of the round trip
// out; wall time covers it.
BENCHMARK(BM_McpToolCallOverHttp)->UseRealTime();

// Client, broker and host double share one thread and one io_context here, with no listener
// opened. The registry is given its environment id and endpoint by hand before the credential is
// issued.
void BM_McpToolCallInProcess(benchmark::State& bench) {
  mcp_bench_mcp::McpRegistry registry;
  mcp_bench_mcp::set_mcp_environment_id(registry, "env-bench");
  mcp_bench_mcp::set_mcp_endpoint(registry, {"127.0.0.1", 3773});
  const auto authorization = mcp_bench_mcp::issue_mcp_credential(registry, "thread-1", "claudeAgent")->authorization;
  const kavri::server::auth::Headers headers = {{"authorization", authorization}, {"content-type", "application/json"}};
  mcp_bench_asio::io_context io;
  auto broker = mcp_bench_auto::new_automation_broker();
  auto host = broker->register_host("window", "env-bench", std::nullopt, "owner");
  mcp_bench_asio::co_spawn(io, mcp_bench_host(broker, std::move(*host)), mcp_bench_asio::detached);
  std::int64_t done = 0;
  for (auto _ : bench) {
    auto begun = mcp_bench_mcp::begin_mcp_post(registry, headers, kMcpBenchCall);
    bool answered = false;
    mcp_bench_asio::co_spawn(
        io,
        [&]() -> mcp_bench_asio::awaitable<void> {
          // std::get takes the batch out of the result and throws if the POST was turned down
          // instead, so the headers must carry a credential from this same registry.
          auto running = mcp_bench_mcp::run_mcp_batch(broker, std::move(std::get<mcp_bench_mcp::McpBatch>(begun)));
          auto answer = co_await std::move(running);
          benchmark::DoNotOptimize(answer);
          answered = answer.status == 200;
        },
        mcp_bench_asio::detached);
    // An io_context that has run out of work stays stopped, and run_one would return 0 at once
    // without this.
    io.restart();
    // Steps only until this call is answered, as the host double stays behind waiting for the next
    // request. A return of 0 means nothing is left to run, so no answer can come. The coroutine
    // holds references to begun and answered, which is why it is driven here, within their scope.
    while (!answered && io.run_one() > 0) {
    }
    if (!answered) {
      bench.SkipWithError("call not answered");
      break;
    }
    ++done;
  }
  bench.SetItemsProcessed(done);
}
BENCHMARK(BM_McpToolCallInProcess);


// Issues 100 credentials so that the check has to find one among many; the headers carry the last,
// for thread-99. The parsed batch is dropped without being run.
void BM_McpPostCheckAndParse(benchmark::State& bench) {
  mcp_bench_mcp::McpRegistry registry;
  mcp_bench_mcp::set_mcp_environment_id(registry, "env-bench");
  mcp_bench_mcp::set_mcp_endpoint(registry, {"127.0.0.1", 3773});
  std::string authorization;
  for (int i = 0; i < 100; ++i)
    authorization = mcp_bench_mcp::issue_mcp_credential(registry, "thread-" + std::to_string(i), "claudeAgent")->authorization;
  const kavri::server::auth::Headers headers = {{"host", "127.0.0.1"}, {"authorization", authorization}};
  for (auto _ : bench) benchmark::DoNotOptimize(mcp_bench_mcp::begin_mcp_post(registry, headers, kMcpBenchCall));
}
BENCHMARK(BM_McpPostCheckAndParse);

// Needs no registered host, as listing the tools sends nothing to one. The caller's credential is
// filled in directly, which leaves the credential check out of the figure.
void BM_McpToolsListAnswer(benchmark::State& bench) {
  mcp_bench_asio::io_context io;
  auto broker = mcp_bench_auto::new_automation_broker();
  const mcp_bench_mcp::McpCredential caller{"env-bench", "thread-1", "session-1", "claudeAgent"};
  for (auto _ : bench) {
    std::string text;
    mcp_bench_asio::co_spawn(
        io,
        [&]() -> mcp_bench_asio::awaitable<void> {
          auto handling = mcp_bench_mcp::handle_mcp_request(broker, caller, McpBenchJson{{"id", 1}, {"method", "tools/list"}});
          auto answer = co_await std::move(handling);
          // Building the response body is part of the measured work. The answer can be
          // dereferenced because the request carries an id; a JSON-RPC notification would get
          // none.
          text = mcp_bench_mcp::mcp_batch_answer({std::move(*answer)}).body;
        },
        mcp_bench_asio::detached);
    io.restart();
    // run can be used here, unlike in the tool call above, because no host double stays waiting on
    // io: it returns once the answer is written to text.
    io.run();
    benchmark::DoNotOptimize(text);
  }
}
BENCHMARK(BM_McpToolsListAnswer);

}  // namespace
