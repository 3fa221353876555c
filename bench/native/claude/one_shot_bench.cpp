// The cost of one one-shot Claude run from spawn to parsed answer, against a fake CLI (a shell script) that
// reads its prompt and answers at once; beside it the bare spawn-and-wait of the same script, so that the
// difference is the run's own overhead (pipes, prompt write, concurrent reads, time limit, JSON), and a run
// whose answer array is 4 MiB of messages.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <filesystem>
#include <fstream>

#include "kavri/claude/one_shot.hpp"
#include "kavri/support/process/child.hpp"

namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;

fs::path fake_cli(std::string_view name, std::string_view body) {
  const fs::path dir = fs::temp_directory_path() / ("kavri-one-shot-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const fs::path program = dir / name;
  std::ofstream(program) << "#!/bin/sh\ncat > /dev/null\n" << body << "\n";
  ::chmod(program.c_str(), 0755);
  return program;
}

kavri::claude::OneShotRequest request(const fs::path& program) {
  kavri::claude::OneShotRequest r;
  r.prompt = "Write a short title for a coding conversation that starts with the user message below.\n\nFix login";
  r.program = program;
  r.cwd = program.parent_path();
  r.schema = R"({"type":"object","properties":{"title":{"type":"string"}},"required":["title"]})";
  r.model = "claude-sonnet-4-6";
  return r;
}

void run_one(const fs::path& program, benchmark::State& state) {
  asio::io_context io;
  auto done = asio::co_spawn(io, kavri::claude::run_structured_claude(request(program)), asio::use_future);
  io.run();
  auto answer = done.get();
  if (!answer) state.SkipWithError(answer.error().c_str());
  benchmark::DoNotOptimize(answer);
}

void BM_OneShotRun(benchmark::State& state) {
  const fs::path program = fake_cli(
      "claude",
      R"(printf '[{"type":"system"},{"type":"result","is_error":false,"structured_output":{"title":"Fix login"}}]')");
  for (auto _ : state) run_one(program, state);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OneShotRun)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SpawnAndWaitBaseline(benchmark::State& state) {
  const fs::path program = fake_cli(
      "claude",
      R"(printf '[{"type":"system"},{"type":"result","is_error":false,"structured_output":{"title":"Fix login"}}]')");
  for (auto _ : state) {
    asio::io_context io;
    kavri::support::process::Command command;
    command.program = program;
    command.stdin_mode = kavri::support::process::Stdio::null;
    command.stdout_mode = kavri::support::process::Stdio::null;
    command.stderr_mode = kavri::support::process::Stdio::null;
    auto child = kavri::support::process::spawn(io.get_executor(), command);
    auto waited = asio::co_spawn(io, child->wait(), asio::use_future);
    io.run();
    benchmark::DoNotOptimize(waited.get());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SpawnAndWaitBaseline)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OneShotRunLargeOutput(benchmark::State& state) {
  // 4 MiB of assistant messages before the result, as a long run prints them.
  const fs::path dir = fake_cli("unused", "").parent_path();
  {
    std::ofstream out(dir / "large.json");
    out << '[';
    const std::string message =
        R"({"type":"assistant","message":{"content":[{"type":"text","text":")" + std::string(1000, 'x') + R"("}]}},)";
    for (std::size_t size = 0; size < 4u * 1024 * 1024; size += message.size()) out << message;
    out << R"({"type":"result","is_error":false,"structured_output":{"title":"Fix login"}}])";
  }
  const fs::path program = fake_cli("claude-large", "cat \"$(dirname \"$0\")/large.json\"");
  for (auto _ : state) run_one(program, state);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(fs::file_size(dir / "large.json")));
}
BENCHMARK(BM_OneShotRunLargeOutput)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
