// Every HTTP request and every socket upgrade goes through the route lookup and the cross-origin layer.
#include <benchmark/benchmark.h>

#include <memory>

#include "kavri/net/http/router.hpp"
#include "kavri/server/app/app_state.hpp"

namespace {

using kavri::net::http::HttpRequest;
using kavri::net::http::RouteHandler;
using kavri::net::http::RouteResult;
using kavri::net::http::Router;

// Times one Router::handle call per iteration, cycling through five fixed requests. The router is
// built once before the loop, and its resolver ignores its argument and hands back a handler that
// returns the body "{}", so handler work adds next to nothing.
void BM_RouteRequest(benchmark::State& state) {
  Router router(std::make_shared<kavri::server::AppState>(), [](std::string_view) -> RouteHandler {
    return [](kavri::server::AppState&, const HttpRequest&) {
      RouteResult result;
      result.response.body = "{}";
      return result;
    };
  });
  const std::vector<std::pair<std::string, std::string>> requests = {
      {"GET", "/api/orchestration/threads/thread-1234"},
      {"POST", "/api/auth/websocket-ticket"},
      {"GET", "/.well-known/kavricode/environment"},
      {"OPTIONS", "/api/auth/session"},
      {"GET", "/not/a/route"},
  };
  std::size_t i = 0;
  for (auto _ : state) {
    const auto& [method, path] = requests[i++ % requests.size()];
    // Built anew each time because handle takes the request by move; filling it is therefore part
    // of the measured time.
    HttpRequest request;
    request.method = method;
    request.path = path;
    request.headers = {{"host", "127.0.0.1"}, {"authorization", "Bearer x"}};
    benchmark::DoNotOptimize(router.handle(std::move(request)));
  }
}
BENCHMARK(BM_RouteRequest);

}  // namespace
