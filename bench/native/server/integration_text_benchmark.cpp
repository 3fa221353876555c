// Secret masking of what the integration API hands out: `redact_secrets` over 100 KB tool outputs (a build
// and test log, with and without secrets in it) and `redact_json_strings` over a 10,000-item stream sample of
// tool, message, approval and turn items.
#include <benchmark/benchmark.h>

#include <string>

#include "kavri/server/integration/redact.hpp"

namespace {
namespace integration_text_bench {

using kavri::server::integration::redact_json_strings;
using kavri::server::integration::redact_secrets;
using kavri::support::Json;

constexpr std::size_t kOutputBytes = 100 * 1024;

const char* const kLogLines[] = {
    "[ 42%] Building CXX object native/kavri/server/CMakeFiles/kavri_server.dir/methods/dispatch.cpp.o\n",
    "src/checkout/cart.test.ts > applies the discount code SPRING24 to eligible items (12 ms)\n",
    "npm warn deprecated inflight@1.0.6: This module is not supported, and leaks memory.\n",
    "  at Object.<anonymous> (/home/dev/shop/node_modules/jest-circus/build/utils.js:298:28)\n",
    "commit 9fceb02d0ae598e95dc970b74767f19372d61af8 Merge pull request #812 from team/fix-cache\n",
    "GET https://registry.npmjs.org/@types%2fnode 200 (cached) id=3f2b8c4e-9a1d-4e5f-8b7c-0d1e2f3a4b5c\n",
    "drwxr-xr-x  5 dev dev  4096 Dec 16 10:42 .git   -rw-r--r-- 1 dev dev 1234 package.json\n",
    "    expect(received).toEqual(expected) // deep equality: MAX_RETRIES=3, timeout: 5000\n",
};

const char* const kSecretLines[] = {
    "remote: git clone https://oauth2:glpat-aB3dE5fG7hJ9kL1mN2pQ@gitlab.com/g/r.git\n",
    "DATABASE_URL=postgres://app:hunter2@db.internal:5432/prod\n",
    "curl -H \"Authorization: Bearer ghp_16C7e42F292c6912E7710c838347Ae178B4a\" https://api.github.com\n",
    "export ANTHROPIC_API_KEY=sk-ant-api03-xY7kQ2mN8pL4vR6tW1zB3cD5fG7hJ9kL0mN2pQ4rS6tU8vW0xY2zA4bC6\n",
    "mysql -u root -pS3cretPass shop < dump.sql\n",
    "the password is Abcd1234xyz for the staging box\n",
};

std::string tool_output(bool with_secrets) {
  std::string out;
  for (std::size_t i = 0; out.size() < kOutputBytes; ++i) {
    out += kLogLines[i % std::size(kLogLines)];
    if (with_secrets && i % 20 == 19) out += kSecretLines[(i / 20) % std::size(kSecretLines)];
  }
  return out;
}

void redact_output(benchmark::State& state, bool with_secrets) {
  const std::string output = tool_output(with_secrets);
  std::size_t masked = 0;
  for (auto _ : state) {
    std::string result = redact_secrets(output);
    masked = result.size();
    benchmark::DoNotOptimize(result);
  }
  state.counters["out_bytes"] = static_cast<double>(masked);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * output.size()));
}

void BM_RedactToolOutputClean(benchmark::State& state) { redact_output(state, false); }
void BM_RedactToolOutputWithSecrets(benchmark::State& state) { redact_output(state, true); }
BENCHMARK(BM_RedactToolOutputClean)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RedactToolOutputWithSecrets)->Unit(benchmark::kMicrosecond);

// A stream sample: mostly tool activity items, then assistant messages, approvals and finished turns; one
// item in fifty carries a secret.
Json stream_sample() {
  Json items = Json::array();
  for (int i = 0; i < 10'000; ++i) {
    const std::string thread = "thread-" + std::to_string(i % 40);
    Json item;
    switch (i % 10) {
      case 0:
      case 1:
        item = {{"type", "message.delta"}, {"threadId", thread}, {"cursor", i},
                {"text", "I updated the discount rules in src/checkout/cart.ts and the tests now pass. Next I will "
                         "look at the failing snapshot in the receipt view."}};
        break;
      case 2:
        item = {{"type", "approval.requested"}, {"threadId", thread}, {"cursor", i},
                {"request", {{"requestId", "req-" + std::to_string(i)}, {"toolName", "Bash"}, {"kind", "command"},
                             {"detail", "npm run test -- --watch=false"}, {"summary", "Bash: npm run test -- --watch=false"}}}};
        break;
      case 3:
        item = {{"type", "turn.completed"}, {"threadId", thread}, {"cursor", i}, {"outcome", "completed"},
                {"usage", {{"durationMs", 15230}, {"tokens", {{"input", 1200}, {"output", 340}}}, {"model", "claude-opus"}}}};
        break;
      default:
        item = {{"type", "activity"}, {"threadId", thread}, {"turnId", "turn-" + std::to_string(i / 7)}, {"cursor", i},
                {"at", "2026-12-16T10:00:00.000Z"},
                {"activity", {{"kind", "tool"}, {"status", "completed"}, {"text", "Ran a command: npm run lint -- --fix"},
                              {"path", nullptr}, {"counts", nullptr}}}};
    }
    if (i % 50 == 7) item["text"] = "export GITHUB_TOKEN=ghp_16C7e42F292c6912E7710c838347Ae178B4a";
    items.push_back(std::move(item));
  }
  return items;
}

void BM_RedactJsonStringsStream(benchmark::State& state) {
  const Json sample = stream_sample();
  for (auto _ : state) {
    state.PauseTiming();
    Json items = sample;
    state.ResumeTiming();
    redact_json_strings(items);
    benchmark::DoNotOptimize(items);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * sample.size()));
}
BENCHMARK(BM_RedactJsonStringsStream)->Unit(benchmark::kMillisecond);

}  // namespace integration_text_bench
}  // namespace
