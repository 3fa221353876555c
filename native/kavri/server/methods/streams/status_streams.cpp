#include "kavri/server/methods/streams/status_streams.hpp"

#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <filesystem>
#include <system_error>
#include <utility>

#include "kavri/core/time/time.hpp"
#include "kavri/server/config/environment.hpp"
#include "kavri/server/methods/background_policy.hpp"

// g++ 12 reports Asio's coroutine frame allocation inlined into these coroutines as a mismatched
// new/delete pair; both sides are Asio's own aligned operators.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace kavri::server::streams {

namespace asio = boost::asio;
using support::Json;

std::string server_cwd_text() {
  std::error_code ec;
  std::filesystem::path cwd = std::filesystem::current_path(ec);
  if (ec || cwd.empty()) return "/";
  return cwd.string();
}

std::string lifecycle_project_name(std::string_view cwd) {
  const std::size_t end = cwd.find_last_not_of("/\\");
  if (end == std::string_view::npos) return "project";
  const std::string_view head = cwd.substr(0, end + 1);
  const std::size_t cut = head.find_last_of("/\\");
  return std::string(cut == std::string_view::npos ? head : head.substr(cut + 1));
}

Json lifecycle_welcome_item(const Json& environment, std::string_view cwd) {
  Json payload = Json::object();
  payload["environment"] = environment;
  payload["cwd"] = cwd;
  payload["projectName"] = lifecycle_project_name(cwd);
  Json item = Json::object();
  item["version"] = 1;
  item["sequence"] = 1;
  item["type"] = "welcome";
  item["payload"] = std::move(payload);
  return item;
}

Json lifecycle_ready_item(const Json& environment, std::string at) {
  Json payload = Json::object();
  payload["at"] = std::move(at);
  payload["environment"] = environment;
  Json item = Json::object();
  item["version"] = 1;
  item["sequence"] = 2;
  item["type"] = "ready";
  item["payload"] = std::move(payload);
  return item;
}

asio::awaitable<void> wait_until_stopped() {
  auto executor = co_await asio::this_coro::executor;
  asio::steady_timer forever(executor, asio::steady_timer::time_point::max());
  for (;;) co_await forever.async_wait(asio::use_awaitable);
}

asio::awaitable<void> run_server_lifecycle_stream(std::shared_ptr<AppState> state, StreamSink sink) {
  Json environment = config::build_environment_descriptor(state->config);
  environment["protocolVersion"] = 1;
  const std::string cwd = server_cwd_text();
  Json welcome = lifecycle_welcome_item(environment, cwd);
  Json ready = lifecycle_ready_item(environment, core::now_iso());
  if (!co_await send_item(sink, std::move(welcome))) co_return;
  if (!co_await send_item(sink, std::move(ready))) co_return;
  co_await wait_until_stopped();
}

asio::awaitable<void> run_background_policy_stream(StreamSink sink) {
  Json policy = methods::background_policy();
  if (!co_await send_item(sink, std::move(policy))) co_return;
  co_await wait_until_stopped();
}

}  // namespace kavri::server::streams
