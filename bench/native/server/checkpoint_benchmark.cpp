// Turn checkpoints on a large work tree: the capture of a repository of 20,000 files with a turn's worth of
// changes (time, and the size of the temporary index the capture builds), and the latency from a turn's
// end report (session ready) to its checkpoint summary in the read model, through the real reactor,
// central dispatch and store (`git_cpu_ms`: the processor time of its git runs, which a busy machine does
// not inflate).
#include <benchmark/benchmark.h>
#include <boost/asio/any_io_executor.hpp>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "bench_shell.hpp"
#include "kavri/server/app/app_state.hpp"
#include "kavri/server/checkpoint/checkpoint_git.hpp"
#include "kavri/server/checkpoint/checkpoint_reactor.hpp"
#include "kavri/server/runtime/runtime_test_support.hpp"

namespace {

namespace fs = std::filesystem;
namespace c = kavri::contracts;
namespace cp = kavri::server::checkpoint;
using kavri::bench::sh;
using kavri::server::ServerRuntime;

using kavri::bench::kIdentity;

// A repository with `files` committed files of a few lines each, in folders of 100.
struct TreeRepo {
  kavri::server::testing::TempDir dir;
  fs::path repo = dir.path() / "repo";
  bool ok = false;
  explicit TreeRepo(int files) {
    for (int i = 0; i < files; ++i) {
      const fs::path folder = repo / "src" / ("dir" + std::to_string(i / 100));
      if (i % 100 == 0) fs::create_directories(folder);
      std::ofstream(folder / ("file" + std::to_string(i) + ".txt"))
          << "line one of file " << i << "\nline two\nline three\n";
    }
    // Packed as a repository in use would be: the first commit's loose objects would otherwise start git's
    // automatic upkeep in the background, which then runs during the measured turns.
    ok = sh(repo, std::string("git init -q -b main && git config gc.auto 0 && git add -A && ") + kIdentity +
                      " commit -q -m base && git gc -q");
  }
  // A turn's work: `count` files edited and one added.
  void edit(int round, int count) const {
    for (int i = 0; i < count; ++i)
      std::ofstream(repo / "src" / ("dir" + std::to_string(i)) / ("file" + std::to_string(i * 100) + ".txt"),
                    std::ios::app)
          << "round " << round << "\n";
    std::ofstream(repo / ("new" + std::to_string(round) + ".txt")) << "new\n";
  }
};

void BM_CaptureCheckpoint(benchmark::State& state) {
  const int files = static_cast<int>(state.range(0));
  TreeRepo tree(files);
  if (!tree.ok) {
    state.SkipWithError("could not set up the repository");
    return;
  }
  const std::string cwd = tree.repo.string();
  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    tree.edit(++round, 50);
    state.ResumeTiming();
    auto captured = cp::capture_checkpoint(cwd, cp::checkpoint_ref_name("bench", static_cast<std::uint64_t>(round)));
    if (!captured) {
      state.SkipWithError(captured.error().display().c_str());
      return;
    }
  }
  // The capture removes its index; build one the same way (HEAD's tree, then every change) to weigh it.
  if (sh(tree.repo, "GIT_INDEX_FILE=.git/weigh.index git read-tree HEAD && GIT_INDEX_FILE=.git/weigh.index git add -A -- ."))
    state.counters["temp_index_kib"] = static_cast<double>(fs::file_size(tree.repo / ".git/weigh.index")) / 1024.0;
  state.counters["files"] = files;
}
BENCHMARK(BM_CaptureCheckpoint)->Arg(200)->Arg(20000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

c::OrchestrationCommand session_set(const std::string& id, c::OrchestrationSessionStatus status,
                                    std::optional<std::string> turn) {
  return c::ThreadSessionSetCommand{
      .command_id = c::CommandId::trusted(id),
      .thread_id = c::ThreadId::trusted("t"),
      .session = {.thread_id = c::ThreadId::trusted("t"),
                  .status = status,
                  .provider_name = std::string("codex"),
                  .provider_instance_id = std::nullopt,
                  .runtime_mode = c::RuntimeMode::FullAccess,
                  .active_turn_id = turn ? std::optional(c::TurnId::trusted(*turn)) : std::nullopt,
                  .last_error = std::nullopt,
                  .updated_at = "2026-02-02T00:00:01.000Z"},
      .created_at = "2026-02-02T00:00:01.000Z"};
}

void BM_TurnEndToSummary(benchmark::State& state) {
  const int files = static_cast<int>(state.range(0));
  TreeRepo tree(files);
  kavri::server::testing::TempDir state_dir;
  auto runtime = kavri::server::open_server_runtime(state_dir.path());
  if (!tree.ok || !runtime) {
    state.SkipWithError("could not set up the repository or the store");
    return;
  }
  ServerRuntime rt = std::move(*runtime);
  auto dispatch = [&rt](const c::OrchestrationCommand& command) -> std::uint64_t {
    auto result = kavri::server::dispatch_command(rt, command, c::OrchestrationActorKind::Client);
    return result ? static_cast<std::uint64_t>(result->sequence) : 0;
  };
  auto project = kavri::server::testing::project_create("c-p", "p1");
  std::get<c::ProjectCreateCommand>(project).workspace_root = tree.repo.string();
  dispatch(project);
  dispatch(kavri::server::testing::thread_create("c-t", "t", "p1"));

  boost::asio::io_context io(1);
  auto work = boost::asio::make_work_guard(io);
  auto reactor = cp::new_checkpoint_reactor(rt);
  auto task = cp::spawn_checkpoint_reactor(io.get_executor(), reactor);
  std::thread runner([&io] { io.run(); });
  auto wait_handled = [&reactor](std::uint64_t sequence) {
    while (reactor->last_handled.load() < sequence) std::this_thread::sleep_for(std::chrono::microseconds(200));
  };
  wait_handled(dispatch(kavri::server::testing::turn_start("c-start", "t")));

  int round = 0;
  double git_cpu_ms = 0;
  for (auto _ : state) {
    ++round;
    const std::string turn = "T" + std::to_string(round);
    dispatch(session_set("run-" + turn, c::OrchestrationSessionStatus::Running, turn));
    tree.edit(round, 20);
    const double cpu_before = kavri::bench::ended_children_cpu_ms();
    const auto start = std::chrono::steady_clock::now();
    wait_handled(dispatch(session_set("ready-" + turn, c::OrchestrationSessionStatus::Ready, std::nullopt)));
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    git_cpu_ms += kavri::bench::ended_children_cpu_ms() - cpu_before;
  }
  state.counters["git_cpu_ms"] = benchmark::Counter(git_cpu_ms, benchmark::Counter::kAvgIterations);
  const std::size_t summaries = rt.engine->with([](kavri::server::CommandEngine& engine) {
    return engine.read_model.threads.front().checkpoints.size();
  });
  if (summaries != static_cast<std::size_t>(round)) state.SkipWithError("a turn end produced no summary");
  state.counters["files"] = files;
  task.stop();
  work.reset();
  io.stop();
  runner.join();
}
BENCHMARK(BM_TurnEndToSummary)->Arg(200)->Arg(20000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

}  // namespace
