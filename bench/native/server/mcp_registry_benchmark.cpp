// MCP credential checks per second: every request of every agent resolves its bearer token (one SHA-256
// and one map look-up under the records mutex), with as many live credentials as agent sessions. Issue is
// measured too, as it prunes with a pass over the map.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kavri/server/mcp/registry.hpp"

namespace {

using namespace kavri::server::mcp;

struct Filled {
  McpRegistry registry;
  std::vector<std::string> tokens;

  explicit Filled(std::int64_t count) {
    set_mcp_environment_id(registry, "env-bench");
    set_mcp_endpoint(registry, {"127.0.0.1", 3773});
    for (std::int64_t i = 0; i < count; ++i) {
      auto issued = issue_mcp_credential(registry, "thread-" + std::to_string(i), "claudeAgent");
      tokens.push_back(issued->authorization.substr(7));
    }
  }
};

// One registry per size, shared by the benchmark's threads so that they contend for its mutex.
Filled& shared_registry(std::int64_t count) {
  static std::mutex lock;
  static std::map<std::int64_t, std::unique_ptr<Filled>> registries;
  std::lock_guard guard(lock);
  auto& slot = registries[count];
  if (!slot) slot = std::make_unique<Filled>(count);
  return *slot;
}

void BM_ResolveMcpCredential(benchmark::State& state) {
  Filled& filled = shared_registry(state.range(0));
  std::size_t i = static_cast<std::size_t>(state.thread_index()) * 7919;
  for (auto _ : state) {
    auto credential = resolve_mcp_credential(filled.registry, filled.tokens[i++ % filled.tokens.size()]);
    benchmark::DoNotOptimize(credential);
  }
}
BENCHMARK(BM_ResolveMcpCredential)->Arg(1)->Arg(100)->Arg(10'000)->ThreadRange(1, 8);

void BM_ResolveUnknownToken(benchmark::State& state) {
  Filled filled(100);
  const std::string unknown(kMcpTokenLength, 'A');
  for (auto _ : state) {
    auto credential = resolve_mcp_credential(filled.registry, unknown);
    benchmark::DoNotOptimize(credential);
  }
}
BENCHMARK(BM_ResolveUnknownToken);

void BM_IssueAndRevoke(benchmark::State& state) {
  Filled filled(state.range(0));
  for (auto _ : state) {
    auto issued = issue_mcp_credential(filled.registry, "bench-thread", "codex");
    benchmark::DoNotOptimize(issued);
    revoke_mcp_credentials(filled.registry, "bench-thread");
  }
}
BENCHMARK(BM_IssueAndRevoke)->Arg(100)->Arg(10'000);

}  // namespace
