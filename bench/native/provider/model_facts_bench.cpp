// The launch values every turn resolves from its thread's model selection.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "kavri/provider/model_facts.hpp"

namespace {

using kavri::contracts::ModelSelection;
using kavri::contracts::ProviderInstanceId;
using kavri::contracts::ProviderOptionSelection;

// A catalog of a realistic size, so the facts lookup of an unlisted model does real work.
void publish_catalog() {
  kavri::provider::ModelFactsMap facts;
  // The flags vary with the index so that entries differ: claude-model-12 has both the one-million
  // default and xhigh, claude-model-7 has neither.
  for (int i = 0; i < 40; ++i)
    facts.emplace("claude-model-" + std::to_string(i),
                  kavri::provider::ModelFacts{.one_million_context = true, .one_million_default = i % 2 == 0,
                                              .supports_xhigh = i % 3 == 0});
  // Hands the map over to the provider code, where the resolve functions look it up without being
  // passed it; it therefore has to be published before the timed loop.
  kavri::provider::set_catalog_facts(std::move(facts));
}

void BM_ResolveClaudeLaunchValues(benchmark::State& state) {
  publish_catalog();
  // Three different cases: a model the catalog above doesn't list, with an effort in mixed case
  // and padded with blanks; a listed model whose name carries a "[1m]" suffix that its catalog key
  // lacks; and a listed model with no options at all.
  const std::vector<ModelSelection> selections = {
      {.instance_id = ProviderInstanceId::trusted("claudeAgent"),
       .model = "claude-opus-4-7",
       .options = std::vector<ProviderOptionSelection>{{"thinking", true}, {"effort", " XHigh "}}},
      {.instance_id = ProviderInstanceId::trusted("claudeAgent"),
       .model = "claude-model-12[1m]",
       .options = std::vector<ProviderOptionSelection>{{"contextWindow", "1m"}, {"effort", "xhigh"}}},
      {.instance_id = ProviderInstanceId::trusted("claudeAgent"), .model = "claude-model-7", .options = std::nullopt},
  };
  for (auto _ : state) {
    for (const ModelSelection& selection : selections) {
      benchmark::DoNotOptimize(kavri::provider::resolve_claude_model_id(selection));
      benchmark::DoNotOptimize(kavri::provider::resolve_claude_effort(selection));
    }
  }
  // An item is one selection, three per iteration, and covers both calls: the model id and the
  // effort.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(selections.size()));
}
BENCHMARK(BM_ResolveClaudeLaunchValues);

void BM_ReasoningEffortOption(benchmark::State& state) {
  // The value is upper case with blanks around it, so the lookup is measured on text that isn't
  // already in plain form.
  const ModelSelection selection{.instance_id = ProviderInstanceId::trusted("codex"),
                                 .model = "gpt-5",
                                 .options = std::vector<ProviderOptionSelection>{{"reasoningEffort", " HIGH "}}};
  for (auto _ : state) benchmark::DoNotOptimize(kavri::provider::get_reasoning_effort_option(selection));
}
BENCHMARK(BM_ReasoningEffortOption);

}  // namespace
