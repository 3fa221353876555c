#include "kavri/server/telemetry/history.hpp"

#include <algorithm>
#include <boost/asio/awaitable.hpp>
#include <cmath>
#include <exception>
#include <unordered_map>
#include <mutex>
#include <utility>

#include "kavri/server/methods/params.hpp"
#include "kavri/server/telemetry/process_accounting.hpp"
#include "kavri/server/telemetry/sampling.hpp"
#include "kavri/support/async/blocking_async.hpp"
#include "kavri/support/clock.hpp"

namespace kavri::server::telemetry {

using support::Json;

namespace {

constexpr std::uint64_t kSmallestWindowMs = 1000;
constexpr std::uint64_t kSmallestBucketMs = 1000;

struct HistoryPoint {
  std::uint64_t read_at_ms = 0;
  double total_cpu_percent = 0;
  std::uint64_t total_resident_bytes = 0;
  std::uint64_t process_count = 0;
  std::uint64_t io_read_delta_bytes = 0;
  std::uint64_t io_write_delta_bytes = 0;
};

Json bucket_json(std::uint64_t start, std::uint64_t end, std::span<const HistoryPoint> points,
                 HistoryVariant variant) {
  double cpu_sum = 0;
  double cpu_max = 0;
  std::uint64_t rss_max = 0;
  std::uint64_t read = 0;
  std::uint64_t written = 0;
  std::uint64_t count_max = 0;
  for (const HistoryPoint& p : points) {
    cpu_sum += p.total_cpu_percent;
    if (p.total_cpu_percent > cpu_max) cpu_max = p.total_cpu_percent;
    rss_max = std::max(rss_max, p.total_resident_bytes);
    read += p.io_read_delta_bytes;
    written += p.io_write_delta_bytes;
    count_max = std::max(count_max, p.process_count);
  }
  Json bucket = Json::object();
  bucket["startedAt"] = telemetry_time_text(start);
  bucket["endedAt"] = telemetry_time_text(end);
  bucket["avgCpuPercent"] = points.empty() ? Json(0.0) : finite_or_null(cpu_sum / static_cast<double>(points.size()));
  bucket["maxCpuPercent"] = finite_or_null(cpu_max);
  bucket["maxRssBytes"] = rss_max;
  bucket["maxProcessCount"] = count_max;
  if (variant == HistoryVariant::resource_telemetry) {
    bucket["ioReadBytes"] = read;
    bucket["ioWriteBytes"] = written;
  }
  return bucket;
}

std::uint64_t wall_now_ms() {
  const std::int64_t nanos = support::default_clock().now_unix_nanos();
  return nanos > 0 ? static_cast<std::uint64_t>(nanos / 1'000'000) : 0;
}

RpcError history_failed(std::string_view what) {
  return RpcError{RpcErrorCode::internal, "resource telemetry history failed: " + std::string(what), std::nullopt};
}

boost::asio::awaitable<TelemetrySampleResult> read_history(TelemetrySampler sampler, std::uint64_t window_ms,
                                                           std::uint64_t bucket_ms, HistoryVariant variant) {
  // The cached sample, or a first one, so that the history holds at least one sample.
  TelemetrySampleResult first = co_await get_telemetry_sample(sampler);
  if (!first) co_return std::unexpected(first.error());
  auto shared = sampler.state;
  auto job = [shared, window_ms, bucket_ms, variant]() -> TelemetrySampleResult {
    std::lock_guard lock(shared->mutex);
    try {
      return build_resource_history(*shared->state, window_ms, bucket_ms, variant);
    } catch (const std::exception& e) {
      return std::unexpected(history_failed(e.what()));
    }
  };
  TelemetrySampleResult answer = co_await support::async::run_blocking(std::move(job));
  co_return answer;
}

}  // namespace

Json build_resource_history(const SamplerState& state, std::uint64_t window_ms, std::uint64_t bucket_ms,
                            HistoryVariant variant) {
  const std::uint64_t now = state.last_sample_at_ms ? *state.last_sample_at_ms : wall_now_ms();
  const std::uint64_t window = std::min(std::max(window_ms, kSmallestWindowMs), kHistoryWindowMs);
  const std::uint64_t bucket = bucket_ms < kSmallestBucketMs ? kSmallestBucketMs : std::min(bucket_ms, window);
  const std::uint64_t window_start = now > window ? now - window : 0;

  std::vector<const ResourceSample*> selected;
  selected.reserve(state.history.size());
  for (const ResourceSample& sample : state.history) {
    if (sample.read_at_ms <= now) selected.push_back(&sample);
  }
  std::stable_sort(selected.begin(), selected.end(),
                   [](const ResourceSample* a, const ResourceSample* b) { return a->read_at_ms < b->read_at_ms; });
  const auto first_in_window = std::lower_bound(
      selected.begin(), selected.end(), window_start,
      [](const ResourceSample* s, std::uint64_t start) { return s->read_at_ms < start; });

  // The baseline (the last sample before the window) only seeds the tracks, so that the first window sample
  // has deltas against its predecessor.
  TrackMap tracks;
  if (first_in_window != selected.begin()) {
    tracks = sample_process_resources(**(first_in_window - 1), tracks, state.server_pid, ProcessValues::skip).tracks;
  }
  std::vector<HistoryPoint> points;
  points.reserve(static_cast<std::size_t>(selected.end() - first_in_window));
  std::unordered_map<std::string, std::vector<ProcessResourceSummary>> by_key;
  for (auto at = first_in_window; at != selected.end(); ++at) {
    ProcessResourceResult result = sample_process_resources(**at, tracks, state.server_pid, ProcessValues::skip);
    points.push_back(HistoryPoint{(*at)->read_at_ms, result.total_cpu_percent, result.total_resident_bytes,
                                  result.summaries.size(), result.io_read_delta_bytes, result.io_write_delta_bytes});
    for (ProcessResourceSummary& summary : result.summaries) by_key[summary.process_key].push_back(std::move(summary));
    tracks = std::move(result.tracks);
  }

  Json buckets = Json::array();
  std::size_t next_point = 0;
  for (std::uint64_t start = window_start; start < now;) {
    const std::uint64_t end = start + bucket;
    const bool last = end >= now;
    const std::uint64_t ended = last ? now : end;
    // Points are in time order; a bucket takes [start, end), the last one [start, now].
    const std::size_t from = next_point;
    while (next_point < points.size() &&
           (last ? points[next_point].read_at_ms <= now : points[next_point].read_at_ms < end)) {
      ++next_point;
    }
    buckets.push_back(bucket_json(start, ended, std::span(points).subspan(from, next_point - from), variant));
    if (last) break;
    start = end;
  }

  std::vector<RankedProcessSummary> ranked;
  ranked.reserve(by_key.size());
  std::uint64_t total_cpu_ms = 0;
  for (auto& [key, entries] : by_key) {
    ranked.push_back(summarize_process_window(variant, state.server_pid, std::move(entries)));
    total_cpu_ms += ranked.back().cpu_time_ms;
  }
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) {
    if (a.cpu_time_ms != b.cpu_time_ms) return a.cpu_time_ms > b.cpu_time_ms;
    return a.peak_resident_bytes > b.peak_resident_bytes;
  });
  Json top = Json::array();
  for (std::size_t i = 0; i < ranked.size() && i < kTopProcessLimit; ++i) top.push_back(std::move(ranked[i].summary));

  Json answer = Json::object();
  answer["readAt"] = telemetry_time_text(now);
  answer["windowMs"] = window;
  answer["bucketMs"] = bucket;
  answer["sampleIntervalMs"] = kSampleIntervalMs;
  answer["retainedSampleCount"] = state.history.size();
  answer["buckets"] = std::move(buckets);
  answer["topProcesses"] = std::move(top);
  if (variant == HistoryVariant::resource_telemetry) {
    answer["health"] = state.history.empty() ? starting_health_json() : resource_health_json(state.history.back());
  } else {
    answer["totalCpuSecondsApprox"] = static_cast<double>(total_cpu_ms) / 1000.0;
    answer["error"] = methods::option_none_json();
  }
  return answer;
}

boost::asio::awaitable<TelemetrySampleResult> read_telemetry_history(TelemetrySampler sampler, std::uint64_t window_ms,
                                                                     std::uint64_t bucket_ms) {
  return read_history(std::move(sampler), window_ms, bucket_ms, HistoryVariant::resource_telemetry);
}

boost::asio::awaitable<TelemetrySampleResult> read_process_telemetry_history(TelemetrySampler sampler,
                                                                             std::uint64_t window_ms,
                                                                             std::uint64_t bucket_ms) {
  return read_history(std::move(sampler), window_ms, bucket_ms, HistoryVariant::server_process);
}

}  // namespace kavri::server::telemetry
