// Times the phases of a server start on a log, each on its own: opening the store, choosing the threads
// to maintain, the maintenance pass and the replay. Run it on a copy: the maintenance pass writes.
//
//   kavri_server_replay_phases PATH      prints one "phase seconds" line per phase
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "kavri/server/runtime/runtime.hpp"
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
  auto threads = kavri::store::maintenance_thread_ids(*store);
  std::printf("threads %s\n", since(start).c_str());
  if (threads) {
    start = std::chrono::steady_clock::now();
    auto report = kavri::store::run_store_maintenance(*store, *threads);
    std::printf("maintenance %s (rewritten %lld, compacted %lld)\n", since(start).c_str(),
                static_cast<long long>(report.rewritten_rows), static_cast<long long>(report.compacted_rows));
  }
  start = std::chrono::steady_clock::now();
  auto runtime = kavri::server::replay_read_model(std::move(*store));
  if (!runtime) {
    std::fprintf(stderr, "%s\n", kavri::store::store_error_display(runtime.error()).c_str());
    return 1;
  }
  std::printf("replay %s\n", since(start).c_str());
  return 0;
}
