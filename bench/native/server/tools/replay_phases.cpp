// Times the phases of a server start on a log, each on its own: opening the store, choosing the threads
// to maintain, the maintenance pass and the replay, with the memory held after the replay. Then, for
// comparison, the same pages folded as copies of the events, as the replay did before it handed its
// events over. Run it on a copy: the maintenance pass writes.
//
//   kavri_server_replay_phases PATH      prints one "phase seconds" line per phase
#include <malloc.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include "kavri/core/projection/apply.hpp"
#include "kavri/core/read_model/read_model.hpp"
#include "kavri/server/runtime/runtime.hpp"
#include "kavri/store/store/event_pages.hpp"
#include "kavri/store/store/event_store.hpp"
#include "kavri/store/store/maintenance.hpp"

namespace {

// CPU seconds of the process so far: on a busy machine they say more than the wall clock.
double cpu_seconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  auto secs = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return secs(usage.ru_utime) + secs(usage.ru_stime);
}

double cpu_mark = 0;

// Wall seconds since `start`, and the CPU seconds since the previous call.
std::string since(std::chrono::steady_clock::time_point start) {
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double cpu = cpu_seconds();
  char text[64];
  std::snprintf(text, sizeof text, "%.3f s (cpu %.3f s)", wall, cpu - cpu_mark);
  cpu_mark = cpu;
  return text;
}

// "VmRSS" (held now) or "VmHWM" (peak) of this process in MiB.
double status_mib(const std::string& key) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with(key + ":")) return std::stod(line.substr(key.size() + 1)) / 1024.0;
  return 0;
}

// The replay's loop with the fold taking each event as a copy; the model is kept so that the memory
// figures compare.
bool replay_folding_copies(const char* path, kavri::contracts::OrchestrationReadModel& model) {
  auto store = kavri::store::open_store(path);
  if (!store) return false;
  kavri::store::EventPagePipeline pages(*store, 0, kavri::server::kReplayPageSize,
                                        kavri::store::EventPagePipeline::default_decoders());
  std::vector<kavri::contracts::OrchestrationEvent> page;
  for (;;) {
    if (!pages.next(page)) return false;
    if (page.empty()) return true;
    for (const auto& event : page) kavri::core::apply_event_to_read_model(model, event);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s PATH\n", argv[0]);
    return 2;
  }
  auto start = std::chrono::steady_clock::now();
  auto store = kavri::store::open_store(argv[1]);
  if (!store) {
    std::fprintf(stderr, "%s\n", kavri::store::store_error_display(store.error()).c_str());
    return 1;
  }
  std::printf("open %s\n", since(start).c_str());
  start = std::chrono::steady_clock::now();
  auto scope = kavri::store::maintenance_scope(*store);
  std::printf("threads %s (%zu, %s)\n", since(start).c_str(), scope ? scope->thread_ids.size() : 0,
              scope && scope->incremental ? "since the last pass" : "all");
  if (scope) {
    start = std::chrono::steady_clock::now();
    auto report = kavri::store::run_store_maintenance(*store, *scope);
    std::printf("maintenance %s (rewritten %lld, compacted %lld)\n", since(start).c_str(),
                static_cast<long long>(report.rewritten_rows), static_cast<long long>(report.compacted_rows));
  }
  start = std::chrono::steady_clock::now();
  auto runtime = kavri::server::replay_read_model(std::move(*store));
  if (!runtime) {
    std::fprintf(stderr, "%s\n", kavri::store::store_error_display(runtime.error()).c_str());
    return 1;
  }
  std::printf("replay %s; held %.1f MiB, peak %.1f MiB\n", since(start).c_str(), status_mib("VmRSS"),
              status_mib("VmHWM"));
  start = std::chrono::steady_clock::now();
  auto copies = kavri::core::make_empty_read_model();
  if (!replay_folding_copies(argv[1], copies)) {
    std::fprintf(stderr, "the replay folding copies failed\n");
    return 1;
  }
  std::printf("replay folding copies %s; same model: %s\n", since(start).c_str(),
              runtime->engine->with([&](auto& engine) { return engine.read_model == copies; }) ? "yes" : "no");
  // What the server's trim after its replay gives back, shown on this replay, which does not trim.
  const double untrimmed = status_mib("VmRSS");
  ::malloc_trim(0);
  std::printf("both models held: %.1f MiB untrimmed, %.1f MiB trimmed\n", untrimmed, status_mib("VmRSS"));
  return 0;
}
