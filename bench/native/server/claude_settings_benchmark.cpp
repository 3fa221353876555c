// claudeCode.getSettings as the settings page calls it, with the schema cache fresh in the state folder and
// a settings.json that holds three keys the schema does not describe, so the real Claude CLI from npm (one
// executable of about 300 MB) is scanned for them: with a fresh key cache every time (none of the keys is
// in the program, so the whole file is read) and with the process's cache warm. And the validation of a
// settings document of about 200 KB (permission rules, hooks, environment) against the built-in schema.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "kavri/core/time/time.hpp"
#include "kavri/server/claude_config/builtin_schema.hpp"
#include "kavri/server/claude_config/snapshot.hpp"
#include "kavri/server/claude_config/update.hpp"

namespace {

namespace fs = std::filesystem;
using kavri::support::Json;
using namespace kavri::server::claude_config;

fs::path claude_bench_folder(const char* name) {
  std::string pattern = (fs::temp_directory_path() / (std::string(name) + "-XXXXXX")).string();
  if (!::mkdtemp(pattern.data())) std::abort();
  return pattern;
}

fs::path npm_claude_program() {
  return fs::canonical(fs::path(__FILE__).parent_path() / ".." / ".." / ".." / "node_modules" / ".bin" / "claude");
}

struct ClaudeBenchHome {
  fs::path home = claude_bench_folder("kavri-claude-home");
  fs::path state = claude_bench_folder("kavri-claude-state");
  ClaudeBenchHome() {
    fs::create_directories(home / ".claude");
    std::ofstream(home / ".claude" / "settings.json")
        << R"json({"model":"opus","permissions":{"allow":["Bash(npm test)"]},"kavriBenchOne":1,"kavriBenchTwo":2,"kavriBenchThree":3})json";
    auto schema = kavri::support::parse_json(kBuiltinClaudeSettingsSchema);
    Json cache = Json::object();
    cache["fetchedAt"] = "2999-01-01T00:00:00.000Z";  // fresh for every run
    cache["schema"] = *schema;
    cache["url"] = "https://json.schemastore.org/claude-code-settings.json";
    std::ofstream(state / "claude-settings-schema.json") << kavri::support::to_json_text(cache);
  }
  ClaudeSettingsDeps deps(CliKeyCache* keys) const {
    ClaudeSettingsDeps d;
    d.getenv = [home = home.string()](const char* name) -> std::optional<std::string> {
      if (std::string_view(name) == "HOME") return home;
      return std::nullopt;
    };
    d.schema_url = "https://json.schemastore.org/claude-code-settings.json";
    d.cli_keys = keys;
    return d;
  }
};

const ClaudeBenchHome& claude_bench_home() {
  static const ClaudeBenchHome home;
  return home;
}

void BM_ClaudeGetSettingsScanningTheCli(benchmark::State& state) {
  const auto& home = claude_bench_home();
  const ClaudeSettingsRequest request{home.state, npm_claude_program()};
  for (auto _ : state) {
    CliKeyCache keys;
    auto snapshot = build_claude_settings_snapshot(request, false, home.deps(&keys));
    if (!snapshot || (*snapshot)["unknownKeys"].size() != 3) state.SkipWithError("unexpected snapshot");
    benchmark::DoNotOptimize(snapshot);
  }
}
BENCHMARK(BM_ClaudeGetSettingsScanningTheCli)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ClaudeGetSettingsKeysCached(benchmark::State& state) {
  const auto& home = claude_bench_home();
  const ClaudeSettingsRequest request{home.state, npm_claude_program()};
  CliKeyCache keys;
  for (auto _ : state) {
    auto snapshot = build_claude_settings_snapshot(request, false, home.deps(&keys));
    if (!snapshot) state.SkipWithError("no snapshot");
    benchmark::DoNotOptimize(snapshot);
  }
}
BENCHMARK(BM_ClaudeGetSettingsKeysCached)->Unit(benchmark::kMillisecond)->UseRealTime();

// About 200 KB: 2,500 permission rules, 300 hook matchers of four commands, 800 environment variables.
Json claude_bench_large_settings() {
  Json doc = Json::object();
  Json allow = Json::array();
  for (int i = 0; i < 2500; ++i) allow.push_back("Bash(npm run task-" + std::to_string(i) + ":*)");
  doc["permissions"] = Json::object({{"allow", allow}, {"deny", Json::array({"Read(./secrets/**)"})},
                                     {"defaultMode", "acceptEdits"}});
  Json matchers = Json::array();
  for (int i = 0; i < 300; ++i) {
    Json hooks = Json::array();
    for (int k = 0; k < 4; ++k)
      hooks.push_back(Json::object({{"type", "command"}, {"command", "./scripts/check-" + std::to_string(k) + ".sh"},
                                    {"timeout", 30}}));
    matchers.push_back(Json::object({{"matcher", "Edit|Write|Tool" + std::to_string(i)}, {"hooks", hooks}}));
  }
  doc["hooks"] = Json::object({{"PreToolUse", matchers}});
  Json env = Json::object();
  for (int i = 0; i < 800; ++i) env["KAVRI_BENCH_VARIABLE_" + std::to_string(i)] = "value-" + std::to_string(i);
  doc["env"] = env;
  doc["model"] = "opus";
  return doc;
}

void BM_ClaudeValidateLargeSettings(benchmark::State& state) {
  const Json schema = *kavri::support::parse_json(kBuiltinClaudeSettingsSchema);
  const Json doc = claude_bench_large_settings();
  state.counters["bytes"] = static_cast<double>(kavri::support::to_json_text(doc).size());
  for (auto _ : state) {
    auto errors = validate_settings_document(schema, doc);
    if (!errors.empty()) state.SkipWithError(errors.front().c_str());
    benchmark::DoNotOptimize(errors);
  }
}
BENCHMARK(BM_ClaudeValidateLargeSettings)->Unit(benchmark::kMicrosecond);

}  // namespace
