// The import of an earlier install runs the repair over every refused payload; the common text has nothing
// to repair and must pass without a copy.
#include <benchmark/benchmark.h>

#include <string>

#include "kavri/contracts/surrogate_repair.hpp"

namespace {

std::string payload(bool with_lone_surrogate) {
  std::string text = R"({"type":"message","text":")";
  for (int i = 0; i < 200; ++i) text += R"(line with \"quotes\", \\backslashes\\ and \ud83d\ude00 emoji\n)";
  if (with_lone_surrogate) text += R"(cut \ud83d)";
  text += R"("})";
  return text;
}

void BM_RepairNothingToRepair(benchmark::State& state) {
  std::string text = payload(false);
  for (auto _ : state) {
    text = kavri::contracts::repair_lone_surrogates(std::move(text));
    benchmark::DoNotOptimize(text.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_RepairNothingToRepair);

void BM_RepairLoneSurrogate(benchmark::State& state) {
  const std::string text = payload(true);
  for (auto _ : state) {
    std::string copy = text;  // the repair takes its input; the copy is part of the measured loop
    benchmark::DoNotOptimize(kavri::contracts::repair_lone_surrogates(std::move(copy)));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_RepairLoneSurrogate);

}  // namespace
