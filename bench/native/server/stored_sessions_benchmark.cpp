// The stored-session listing over 500 Claude Code transcripts in 50 project folders, each transcript 1,500
// lines of about 400 bytes (user and assistant turns, tool results, summaries; about 300 MB in all). The
// files stay in the page cache between iterations, so the figure is the scan's own cost: listing, reading
// up to 400 lines of each file and parsing them.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "kavri/server/methods/providers.hpp"

namespace {

namespace fs = std::filesystem;
using namespace kavri::server::methods;

constexpr int kProjects = 50;
constexpr int kSessionsPerProject = 10;
constexpr int kLinesPerSession = 1500;

std::string transcript_text(int session) {
  std::string text;
  const std::string padding(220, 'x');
  for (int line = 0; line < kLinesPerSession; ++line) {
    switch (line % 4) {
      case 0:
        text += R"({"type":"user","cwd":"/home/user/project-)" + std::to_string(session % kProjects) +
                R"(","sessionId":"s","message":{"role":"user","content":"Please change the handler number )" +
                std::to_string(line) + " " + padding + R"("}})";
        break;
      case 1:
        text += R"({"type":"assistant","message":{"model":"claude-sonnet-4","role":"assistant","content":[{"type":"text","text":")" +
                padding + R"("}]}})";
        break;
      case 2:
        text += R"({"type":"user","message":{"role":"user","content":[{"type":"tool_result","tool_use_id":"t","content":")" +
                padding + R"("}]}})";
        break;
      default:
        text += R"({"type":"system","subtype":"note","content":")" + padding + R"(","level":"info"})";
    }
    text += '\n';
  }
  return text;
}

const fs::path& projects_dir() {
  static const fs::path dir = [] {
    std::string pattern = (fs::temp_directory_path() / "kavri-stored-sessions-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    const fs::path root = pattern;
    for (int p = 0; p < kProjects; ++p) {
      const fs::path folder = root / ("-home-user-project-" + std::to_string(p));
      fs::create_directories(folder);
      for (int s = 0; s < kSessionsPerProject; ++s) {
        const int session = p * kSessionsPerProject + s;
        std::ofstream(folder / ("session-" + std::to_string(session) + ".jsonl")) << transcript_text(session);
      }
    }
    std::atexit([] { fs::remove_all(projects_dir()); });
    return root;
  }();
  return dir;
}

void BM_ListStoredSessions(benchmark::State& state) {
  const fs::path& dir = projects_dir();
  std::size_t listed = 0;
  for (auto _ : state) {
    auto result = list_stored_provider_sessions(dir, 50);
    listed = result["sessions"].size();
    benchmark::DoNotOptimize(result);
  }
  state.counters["sessions listed"] = static_cast<double>(listed);
  state.counters["transcripts/s"] =
      benchmark::Counter(static_cast<double>(kProjects * kSessionsPerProject), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_ListStoredSessions)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
