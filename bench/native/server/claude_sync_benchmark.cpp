// The Claude settings sync over a configuration folder holding 500 agent and skill files (about 2 KB each):
// collecting the local document with its digest (twice per pass at most), and a whole pass against a loopback
// stand-in of the account service when nothing changed (one request), and when the local change is pushed.
// And the import's reading of a stored Claude transcript of 16 MiB (its lines parsed, the text kept, the
// history messages built).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "kavri/server/catalog/testing/http_stand_in.hpp"
#include "kavri/server/claude_config/session_import.hpp"
#include "kavri/server/claude_config/sync_document.hpp"
#include "kavri/server/claude_config/sync_pass.hpp"
#include "kavri/server/claude_config/sync_state.hpp"

namespace {

namespace fs = std::filesystem;
using kavri::support::Json;
using kavri::server::claude_config::build_history_import_messages;
using kavri::server::claude_config::collect_sync_document;
using kavri::server::claude_config::document_digest;
using kavri::server::claude_config::ImportedTranscript;
using kavri::server::claude_config::locate_claude_sync_paths;
using kavri::server::claude_config::parse_session_transcript;
using kavri::server::claude_config::run_claude_sync_pass;
using kavri::server::claude_config::SyncAction;
using kavri::server::claude_config::SyncEnvironment;
using kavri::server::claude_config::SyncLink;
using kavri::server::claude_config::SyncPassOutcome;
using kavri::server::claude_config::SyncReport;

// mkdtemp fills in the six X's inside the string itself, so the pattern must be writable and, once
// the call succeeds, holds the real folder name. On failure the process aborts, before anything is
// written under a name that was never created.
fs::path sync_bench_folder(const char* name) {
  std::string pattern = (fs::temp_directory_path() / (std::string(name) + "-XXXXXX")).string();
  if (!::mkdtemp(pattern.data())) std::abort();
  return pattern;
}

// One machine owns a temporary folder tree and a loopback service for a single benchmark call. The
// environments it hands out point back into it, so it has to outlive them.
struct SyncBenchMachine {
  fs::path root = sync_bench_folder("kavri-sync-bench");
  kavri::server::catalog::testing::HttpStandIn service;
  SyncBenchMachine() {
    const fs::path claude = root / "home" / ".claude";
    fs::create_directories(claude);
    std::ofstream(claude / "settings.json") << R"json({"model":"opus","permissions":{"allow":["Bash(npm test)"]}})json";
    const std::string body(2000, 'a');
    // Each round writes one agent and one skill, which makes the 500 files. Agents share ten
    // folders of 25, while each skill has its own: i = 13 gives agents/group3/agent13.md and
    // skills/skill13/SKILL.md. The index after the 2,000 filler bytes keeps the contents distinct.
    for (int i = 0; i < 250; ++i) {
      fs::create_directories(claude / "agents" / ("group" + std::to_string(i % 10)));
      // The stream is a temporary, so the file is flushed and closed at the end of this statement,
      // before a pass can read it.
      std::ofstream(claude / "agents" / ("group" + std::to_string(i % 10)) / ("agent" + std::to_string(i) + ".md")) << body << i;
      fs::create_directories(claude / "skills" / ("skill" + std::to_string(i)));
      std::ofstream(claude / "skills" / ("skill" + std::to_string(i)) / "SKILL.md") << body << i;
    }
    fs::create_directories(root / "state");
  }
  ~SyncBenchMachine() {
    // The error code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  // The server address and home path are copied into their callbacks, but state_dir captures this.
  // The name lookup answers only HOME, so variables set on the real machine are not seen through
  // it.
  SyncEnvironment env() const {
    SyncEnvironment env;
    const std::string server = service.base_url();
    env.load_link = [server] { return std::optional<SyncLink>(SyncLink{server, "tok", std::nullopt}); };
    env.state_dir = [this] { return std::optional<fs::path>(root / "state"); };
    env.getenv = [home = (root / "home").string()](const char* name) -> std::optional<std::string> {
      if (std::string_view(name) == "HOME") return home;
      return std::nullopt;
    };
    return env;
  }
};

// A pass that does not report ends the run with why.
const SyncReport& require_report(const SyncPassOutcome& outcome) {
  // The reference points into the outcome. Callers pass a temporary, so they must read the action
  // within the same full expression.
  if (const auto* report = std::get_if<SyncReport>(&outcome)) return *report;
  if (const auto* failed = std::get_if<kavri::server::claude_config::SyncFailed>(&outcome)) std::fprintf(stderr, "sync pass failed: %s\n", failed->message.c_str());
  else std::fprintf(stderr, "sync pass skipped\n");
  std::abort();
}

void BM_SyncCollect500Files(benchmark::State& state) {
  SyncBenchMachine machine;
  // The paths are found once, outside the timed loop.
  const auto paths = *locate_claude_sync_paths(machine.env().getenv);
  for (auto _ : state) {
    Json document = collect_sync_document(paths);
    benchmark::DoNotOptimize(document_digest(document));
  }
}
BENCHMARK(BM_SyncCollect500Files)->Unit(benchmark::kMillisecond);

void BM_SyncPassUnchanged500Files(benchmark::State& state) {
  SyncBenchMachine machine;
  const auto env = machine.env();
  using Answer = kavri::server::catalog::testing::HttpStandIn::Answer;
  // an empty service is seeded with this machine's document (version 1); later passes see version 1 listed
  machine.service.set("/config/versions", Answer{.status = 200, .headers = {}, .body = R"({"versions":{"claude":0}})", .delay = {}});
  machine.service.set("/config/claude", Answer{.status = 200, .headers = {{"x-config-version", "1"}}, .body = "", .delay = {}});
  // Seeding happens before the loop so that its upload is not timed. Any other action here means
  // the setup did not reach the expected start, and the run stops.
  if (require_report(run_claude_sync_pass("bench", env)).action != SyncAction::Seed) std::abort();
  machine.service.set("/config/versions", Answer{.status = 200, .headers = {}, .body = R"({"versions":{"claude":1}})", .delay = {}});
  for (auto _ : state) require_report(run_claude_sync_pass("bench", env));
}
BENCHMARK(BM_SyncPassUnchanged500Files)->Unit(benchmark::kMillisecond);

void BM_SyncPassPush500Files(benchmark::State& state) {
  SyncBenchMachine machine;
  const auto env = machine.env();
  using Answer = kavri::server::catalog::testing::HttpStandIn::Answer;
  // an empty service is seeded with this machine's document (version 1); later passes see version 1 listed
  machine.service.set("/config/versions", Answer{.status = 200, .headers = {}, .body = R"({"versions":{"claude":0}})", .delay = {}});
  machine.service.set("/config/claude", Answer{.status = 200, .headers = {{"x-config-version", "1"}}, .body = "", .delay = {}});
  if (require_report(run_claude_sync_pass("bench", env)).action != SyncAction::Seed) std::abort();
  machine.service.set("/config/versions", Answer{.status = 200, .headers = {}, .body = R"({"versions":{"claude":1}})", .delay = {}});
  // Only this file changes between passes; the 500 agent and skill files stay as they were.
  const fs::path settings = machine.root / "home" / ".claude" / "settings.json";
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // The counter makes the contents differ every time, beginning with "round":1, so each pass
    // finds a local change. The write falls in the paused section and is closed before timing
    // resumes.
    std::ofstream(settings, std::ios::trunc) << R"({"model":"opus","round":)" << ++round << "}";
    state.ResumeTiming();
    // Both prepared answers stay at version 1 throughout, so the service never appears to have
    // moved ahead and only the local side differs.
    if (require_report(run_claude_sync_pass("bench", env)).action != SyncAction::Push) std::abort();
  }
}
BENCHMARK(BM_SyncPassPush500Files)->Unit(benchmark::kMillisecond);

void BM_ImportTranscript16MiB(benchmark::State& state) {
  std::string transcript;
  const std::string words(7000, 'w');
  // A line is 7,000 filler bytes plus about 140 of JSON, less than the 8,192 held back, so the
  // last line added cannot carry the transcript past 16 MiB. That gives roughly 2,350 lines.
  for (int i = 0; transcript.size() < 16u * 1024 * 1024 - 8192; ++i) {
    const char* role = i % 2 ? "assistant" : "user";
    Json line = {{"type", role}, {"timestamp", "2026-01-01T00:00:00.000Z"}, {"sessionId", "s"},
                 {"message", {{"role", role}, {"content", Json::array({Json{{"type", "text"}, {"text", words}}})}}}};
    // dump() without an indent puts no line breaks in its output, so the newline added here is the
    // only separator between records.
    transcript += line.dump() + "\n";
  }
  for (auto _ : state) {
    ImportedTranscript read = parse_session_transcript(transcript);
    auto history = build_history_import_messages(read.messages, "s", "2026-01-01T00:00:00.000Z");
    benchmark::DoNotOptimize(history.data());
  }
  // The rate counts the raw transcript, JSON wrapping included, not just the text kept.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * transcript.size()));
}
BENCHMARK(BM_ImportTranscript16MiB)->Unit(benchmark::kMillisecond);

}  // namespace
