#include "kavri/server/telemetry/telemetry_hooks.hpp"

#include <boost/asio/awaitable.hpp>
#include <utility>

#include "kavri/server/app/app_state.hpp"
#include "kavri/server/methods/diagnostics.hpp"
#include "kavri/server/telemetry/history.hpp"
#include "kavri/server/telemetry/process_diagnostics.hpp"

namespace kavri::server::telemetry {

namespace {

boost::asio::awaitable<methods::MethodResult> serve_telemetry_method(std::shared_ptr<AppState> state,
                                                                    std::string method, support::Json params) {
  const TelemetrySampler& sampler = state->telemetry;
  // A state made without build_server_state (some tests) has no sampler.
  if (!sampler.state) {
    co_return std::unexpected(
        RpcError{RpcErrorCode::unavailable, "resource telemetry is not running", std::nullopt});
  }
  if (method == "server.retryResourceTelemetry") {
    // Taken here and cached, but never broadcast: live subscribers see only the live task's samples.
    TelemetrySampleResult sample = co_await collect_telemetry_sample(sampler.state);
    if (!sample) co_return std::unexpected(std::move(sample.error()));
    support::Json answer = support::Json::object();
    answer["accepted"] = true;
    answer["snapshot"] = std::move(*sample);
    co_return answer;
  }
  if (method == "server.getProcessDiagnostics") {
    TelemetrySampleResult answer = co_await read_process_diagnostics(sampler);
    co_return answer;
  }
  const auto [window_ms, bucket_ms] = methods::read_telemetry_window(params);
  if (method == "server.getResourceTelemetryHistory") {
    TelemetrySampleResult answer = co_await read_telemetry_history(sampler, window_ms, bucket_ms);
    co_return answer;
  }
  if (method == "server.getProcessResourceHistory") {
    TelemetrySampleResult answer = co_await read_process_telemetry_history(sampler, window_ms, bucket_ms);
    co_return answer;
  }
  co_return std::unexpected(RpcError::unknown_method(method));
}

}  // namespace

void add_telemetry_hooks(methods::MethodHooks& hooks) { hooks.telemetry_method = &serve_telemetry_method; }

}  // namespace kavri::server::telemetry
