/*
 * Launches the configured program with the app-server subcommand and fits its pipes and process
 * handle to the LineSource, ByteSink and ChildProcess interfaces that the client works with.
 * spawn_codex_app_server starts the child, takes the three pipes out of it, wraps them, and passes
 * the bundle to start_codex_client, which starts the readers. From then on the wrappers own the
 * pipes and the process.
 */
#include "kavri/codex/app_server.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>
#include <utility>

#include "kavri/support/log.hpp"
#include "kavri/support/process/child.hpp"
#include "kavri/support/process/pipe.hpp"

namespace kavri::codex {
namespace asio = boost::asio;
namespace process = support::process;

namespace {

class PipeLines final : public LineSource {
 public:
  PipeLines(process::PipeReader reader, std::string_view stream) : lines_(std::move(reader)), stream_(stream) {}

  // Returns a string of its own, so the caller may keep the line across later reads.
  asio::awaitable<std::optional<std::string>> next_line() override {
    for (;;) {
      auto reading = lines_.next();
      process::LineReader::Read read = co_await std::move(reading);
      switch (read.kind) {
        case process::LineReader::Kind::line:
          co_return std::string(read.text);
        case process::LineReader::Kind::oversized:
          // One runaway line must not end the session: it is dropped and reading goes on.
          support::log::warn("kavri_codex", "codex output line too long; dropped",
                             {{"stream", stream_}, {"bytes", read.length}});
          continue;
        case process::LineReader::Kind::end:
        // A read failure looks the same to the caller as the end of the stream: both stop its
        // loop.
        case process::LineReader::Kind::failed:
          co_return std::nullopt;
      }
    }
  }

 private:
  process::LineReader lines_;
  std::string stream_;
};

class PipeInput final : public ByteSink {
 public:
  explicit PipeInput(process::PipeWriter writer) : writer_(std::move(writer)) {}
  // The result is turned round from the pipe's: nullopt means that all went well, and a string is
  // the error message.
  asio::awaitable<std::optional<std::string>> write_all(std::string bytes) override {
    auto writing = writer_.write_all(std::move(bytes));
    auto written = co_await std::move(writing);
    if (!written) co_return written.error().message();
    co_return std::nullopt;
  }

 private:
  process::PipeWriter writer_;
};

class AppServerProcess final : public ChildProcess {
 public:
  explicit AppServerProcess(process::Child child) : child_(std::move(child)) {}
  bool exited() const override { return child_.try_wait().has_value(); }
  bool terminate() override { return child_.terminate(); }
  asio::awaitable<std::optional<std::int32_t>> wait() override {
    auto waiting = child_.wait();
    process::ExitStatus status = co_await std::move(waiting);
    // A process that ended without an exit code gives nullopt, which is not the same as code 0.
    co_return status.code ? std::optional<std::int32_t>(*status.code) : std::nullopt;
  }

 private:
  process::Child child_;  // the last handle: discarding it ends the process group
};

}  // namespace

CodexResult<CodexClient> spawn_codex_app_server(asio::any_io_executor executor, const CodexLaunchConfig& config) {
  process::Command command;
  command.program = config.program;
  command.args.reserve(config.args.size() + 1);
  // The subcommand comes first: configured args of {"--flag"} make the child see app-server
  // --flag.
  command.args.emplace_back("app-server");
  command.args.insert(command.args.end(), config.args.begin(), config.args.end());
  command.cwd = config.cwd;
  for (const auto& [name, value] : config.env) command.env.emplace_back(name, value);
  auto spawned = process::spawn(executor, command);
  if (!spawned) return std::unexpected(CodexError::spawn_failed(spawned.error().error.message()));
  process::Child child = std::move(*spawned);
  ChildStreams streams;
  // The pipes have to be taken before the child is moved into AppServerProcess below, which leaves
  // this variable moved from.
  streams.stdin_pipe = std::make_unique<PipeInput>(std::move(*child.take_stdin()));
  streams.stdout_lines = std::make_unique<PipeLines>(std::move(*child.take_stdout()), "stdout");
  streams.stderr_lines = std::make_unique<PipeLines>(std::move(*child.take_stderr()), "stderr");
  streams.child = std::make_unique<AppServerProcess>(std::move(child));
  return start_codex_client(std::move(executor), std::move(streams));
}

}  // namespace kavri::codex
