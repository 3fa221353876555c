/*
 * Exercises spawn_codex_app_server with real child processes: shell scripts that stand in for
 * codex, and a path that does not exist. Each test runs its own io_context through run_until_done,
 * so the client's readers advance only while the test waits for something. The cases cover reading
 * both output streams through to the exit code, shutting down a child that would keep running, and
 * a failed start.
 */
#include "kavri/codex/app_server.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "kavri/codex/testing/scripted_child.hpp"

namespace kavri::codex {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using support::Json;

// A scripted app-server: a shell script written to a private folder.
class FakeAppServer {
 public:
  explicit FakeAppServer(const std::string& body) {
    std::string pattern = (fs::temp_directory_path() / "kavri-codex-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    dir_ = pattern;
    // The temporary stream closes at the end of this statement, so the script is complete on disk
    // before it is run.
    std::ofstream(dir_ / "codex") << "#!/bin/sh\n" << body;
    ::chmod((dir_ / "codex").c_str(), 0755);
  }
  ~FakeAppServer() { fs::remove_all(dir_); }
  CodexLaunchConfig config() const { return {dir_ / "codex", dir_, {"--flag"}, {{"FAKE_VAR", "v"}}}; }
  const fs::path& dir() const { return dir_; }

 private:
  fs::path dir_;
};

// Comes back only when the channel ends, that is after both readers have let go of their senders.
std::vector<CodexMessage> drain(asio::io_context& io, CodexEventReceiver& events) {
  std::vector<CodexMessage> all;
  while (auto m = kavri::codex::testing::run_until_done(io, events.recv())) all.push_back(std::move(*m));
  return all;
}

TEST(CodexAppServer, LinesOfTheRealPipesWithBadBytesCrlfAndTheExitCode) {
  // Arguments, working directory and variables reach the child; an invalid byte does not end the reader.
  FakeAppServer fake(R"(printf '{"method":"args","params":{"argv":"%s %s","cwd":"%s","var":"%s"}}\r\n' "$1" "$2" "$PWD" "$FAKE_VAR"
printf '{"method":"bad","params":{"t":"a\377b"}}\n'
printf 'warn\n' >&2
printf '{"method":"last"}'
exit 3
)");
  asio::io_context io;
  auto client = spawn_codex_app_server(io.get_executor(), fake.config());
  ASSERT_TRUE(client.has_value());
  CodexEventReceiver events = take_codex_events(*client);
  std::vector<CodexMessage> out;
  std::vector<CodexMessage> err;
  // Two independent coroutines feed the channel, so the order between stdout and stderr is not
  // fixed; within each it is.
  for (auto& m : drain(io, events)) (std::holds_alternative<StderrLine>(m) ? err : out).push_back(std::move(m));
  ASSERT_EQ(out.size(), 3u);
  const auto& args = std::get<ServerNotification>(out[0]);
  EXPECT_EQ(args.params["argv"], "app-server --flag");
  EXPECT_EQ(fs::path(args.params["cwd"].get<std::string>()), fs::canonical(fake.dir()));
  EXPECT_EQ(args.params["var"], "v");
  // Octal 377 is the byte 0xFF, which arrives as U+FFFD, or EF BF BD in UTF-8. The literal is
  // split because b is a hex digit and would be read into the escape.
  EXPECT_EQ(std::get<ServerNotification>(out[1]).params["t"], "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(std::get<ServerNotification>(out[2]), (ServerNotification{"last", Json(nullptr)}));
  EXPECT_EQ(err, std::vector<CodexMessage>{StderrLine{"warn"}});
  EXPECT_EQ(kavri::codex::testing::run_until_done(io, client->child->wait()), 3);
}

TEST(CodexAppServer, ShutDownEndsAChildThatKeepsRunning) {
  // exec puts sleep in the shell's place, so the process being terminated is the one that sleeps.
  FakeAppServer fake("exec sleep 600\n");
  asio::io_context io;
  auto client = spawn_codex_app_server(io.get_executor(), fake.config());
  ASSERT_TRUE(client.has_value());
  CodexEventReceiver events = take_codex_events(*client);
  const auto started = std::chrono::steady_clock::now();
  kavri::codex::testing::run_until_done(io, shutdown_codex_client(*client));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
  EXPECT_TRUE(client->child->exited());
  EXPECT_TRUE(drain(io, events).empty());
  // The shutdown dropped the pipe, so the request fails on writing instead of waiting for its time
  // limit.
  auto after = kavri::codex::testing::run_until_done(io, send_codex_request(*client, "initialize", Json::object()));
  EXPECT_EQ(codex_error_display(after.error()), "codex stdin is closed");
}

TEST(CodexAppServer, AMissingProgramIsNotStarted) {
  asio::io_context io;
  auto client = spawn_codex_app_server(io.get_executor(), {"/nonexistent/codex", fs::temp_directory_path(), {}, {}});
  ASSERT_FALSE(client.has_value());
  EXPECT_EQ(codex_error_display(client.error()), "failed to start codex: No such file or directory");
}

}  // namespace
}  // namespace kavri::codex
