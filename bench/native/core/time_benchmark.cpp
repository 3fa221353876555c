// Every event formats and compares times, so both directions are on the hot path.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "kavri/core/time/time.hpp"

namespace {

// Formatting steps through times 1.013 s apart, so seconds and milliseconds both change from pass
// to pass; parsing cycles through four fixed texts.
void BM_FormatMs(benchmark::State& state) {
  std::int64_t ms = 1'714'557'600'123;
  for (auto _ : state) {
    benchmark::DoNotOptimize(kavri::core::format_ms(ms));
    ms += 1'013;
  }
}
BENCHMARK(BM_FormatMs);

void BM_ParseTimestampMs(benchmark::State& state) {
  // The first two name the same millisecond, 12:00+02:00 being 10:00Z; the others bring a leap
  // second and a missing offset.
  const std::vector<std::string> texts = {"2024-05-01T10:00:00.123Z", "2024-05-01T12:00:00.123456789+02:00",
                                          "2016-12-31T23:59:60Z", "2024-05-01T10:00:00"};
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(kavri::core::parse_timestamp_ms(texts[i++ % texts.size()]));
  }
}
BENCHMARK(BM_ParseTimestampMs);

}  // namespace
