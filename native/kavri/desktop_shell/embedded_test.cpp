/*
 * Starts the whole embedded server against a throwaway home directory and judges it by its files,
 * its port and its captured log lines. The fixture points the environment at that home and runs an
 * io_context on a second thread, where the server's tasks execute while the test body calls the
 * start on its own thread. Which provider programs exist is decided by what a test puts in the
 * fixture's bin directory before starting. Teardown stops the runtime and waits for background
 * jobs before the directory goes.
 */
#include "kavri/desktop_shell/embedded.hpp"

#include <arpa/inet.h>
#include <boost/asio/any_io_executor.hpp>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <filesystem>
#include <fstream>
#include <optional>
#include <thread>

#include "kavri/support/async/blocking_async.hpp"
#include "kavri/support/log.hpp"
#include "kavri/support/testing/patterns.hpp"

namespace kavri::desktop_shell {
namespace {

namespace fs = std::filesystem;

// Sets or unsets one environment variable for a scope and puts the earlier state back at the end,
// including the state of not being set. The name is kept as a bare pointer, so it must outlive the
// object; string literals do. Nested scopes unwind in reverse order, each restoring what it found.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    // The old value is copied before the change, as setenv may invalidate the pointer getenv
    // returned.
    if (const char* old = std::getenv(name)) saved_ = old;
    if (value) ::setenv(name, value->c_str(), 1);
    else ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (saved_) ::setenv(name_, saved_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> saved_;
};

// A fresh KAVRICODE_HOME and PATH, and a runtime running the server's tasks.
class EmbeddedStart : public ::testing::Test {
 protected:
  // The process id separates parallel runs and the test name separates tests within one run.
  // Member order matters here: bin and the environment values below are built from home.
  fs::path home = fs::temp_directory_path() / ("kavri-embedded-" + std::to_string(::getpid()) + "-" +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
  fs::path bin = home / "bin";
  ScopedEnv kavricode_home{"KAVRICODE_HOME", home.string()};
  // The search path holds only this directory, so a claude or codex installed on the machine
  // cannot change the outcome.
  ScopedEnv path{"PATH", bin.string()};
  ScopedEnv user_home{"HOME", home.string()};
  boost::asio::io_context io;
  // Keeps io.run() from returning while there is nothing to do yet; without it the runner could
  // end before a test posts its first task.
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work{io.get_executor()};
  std::thread runner;

  void SetUp() override {
    fs::create_directories(bin);
    runner = std::thread([this] { io.run(); });
  }
  void TearDown() override {
    // Stopping and joining come first so that no handler is running any more. The blocking pools
    // are drained while io still exists, because their jobs post back into it, and the directory
    // is removed last, once those jobs no longer need it.
    work.reset();
    io.stop();
    runner.join();
    // The server's background jobs (model-list refresh) resume in `io`, which goes with the fixture.
    EXPECT_TRUE(support::async::drain_blocking_pools(std::chrono::seconds(30)));
    fs::remove_all(home);
  }
  fs::path state_dir() const { return home / "userdata"; }
  // A program on the search path that only exits: enough for the server to find it.
  fs::path fake_program(const std::string& name) const {
    const fs::path program = bin / name;
    std::ofstream(program) << "#!/bin/sh\nexit 0\n";
    // A newly written file is not executable, so the owner's execute bit is added for the program
    // search.
    fs::permissions(program, fs::perms::owner_all);
    return program;
  }
  static std::vector<std::string> messages(const support::log::Capture& capture) { return capture.lines(); }
};

// Sends one raw request over loopback and accepts any HTTP/1.1 status, since only the answering
// matters. Each step runs only if the one before succeeded, and the socket is closed either way.
bool http_answers(std::uint16_t port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  const std::string request = "GET /.well-known/kavricode/environment HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  ok = ok && ::send(fd, request.data(), request.size(), 0) == static_cast<ssize_t>(request.size());
  // Zero-filled and read one byte short, so the received part always ends in a NUL when made into
  // a string.
  char buffer[64] = {};
  ok = ok && ::recv(fd, buffer, sizeof buffer - 1, 0) > 0 && std::string(buffer).starts_with("HTTP/1.1 ");
  ::close(fd);
  return ok;
}

TEST_F(EmbeddedStart, FreshHomeGetsItsFilesListensAndThenMaintainsTheLog) {
  // Created before the start so that its log lines are caught from the first one on.
  support::log::Capture capture;
  auto started = start_embedded_server(io.get_executor());
  ASSERT_TRUE(started.has_value()) << started.error().to_string();
  EXPECT_EQ(started->state_dir, state_dir());
  EXPECT_EQ(started->host, "127.0.0.1");
  // The server asks for port 0, so a non-zero value shows that the port the system chose was read
  // back.
  EXPECT_NE(started->port, 0);
  EXPECT_TRUE(http_answers(started->port));

  std::ifstream token_file(state_dir() / "server-token");
  std::string token((std::istreambuf_iterator<char>(token_file)), {});
  EXPECT_TRUE(support::testing::full_match(token, "[0-9a-f]{64}\n"));
  // The file ends in a newline that the token in memory does not have.
  EXPECT_EQ(started->server_token + "\n", token);
  struct stat st {};
  ASSERT_EQ(::stat((state_dir() / "server-token").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_TRUE(fs::exists(state_dir() / "environment-id"));
  EXPECT_TRUE(fs::exists(state_dir() / "kavri.sqlite"));

  // The store's maintenance pass runs once the server listens; its last line ends the start's logging.
  const auto maintained = [&] {
    const auto now = messages(capture);
    return std::any_of(now.begin(), now.end(), [](const std::string& l) { return l.starts_with("INFO kavri_server::runtime: maintained the event log"); });
  };
  // Polls every 10 ms for up to 30 seconds, as the pass runs on another thread. Running out of
  // time does not fail here; the checks below then judge whatever was logged.
  for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
       !maintained() && std::chrono::steady_clock::now() < until;)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // One snapshot, so that the checks below all look at the same lines even if the server logs more
  // meanwhile.
  const auto lines = messages(capture);
  const auto has = [&](std::string_view text) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; });
  };
  // A new store has no tool rows to rewrite, hence rows=0.
  EXPECT_TRUE(has("INFO kavri_server::runtime: rewrote tool rows to one row per tool call rows=0"));
  EXPECT_TRUE(has("INFO kavri_desktop_lib::embedded: cloud sync disabled: no account session"));
  EXPECT_TRUE(has("WARN kavri_desktop_lib::embedded: claude CLI not found; turns will not run"));
  EXPECT_FALSE(has("compacted the event log"));
  EXPECT_FALSE(has("provider reactor started"));
  // Listening is the start's last step; after it only the listener's background tasks (the model-list refresh)
  // and the store's maintenance pass log (the pass starts once the listener serves, on the server's own thread,
  // so its lines may also come before the start's last line).
  const auto listening = std::find(lines.begin(), lines.end(),
                                   "INFO kavri_desktop_lib::embedded: embedded server listening addr=127.0.0.1:" +
                                       std::to_string(started->port));
  // Must stop the test, because the loop below steps past this position and the end has no next
  // element.
  ASSERT_NE(listening, lines.end());
  for (auto later = std::next(listening); later != lines.end(); ++later)
    EXPECT_TRUE(later->starts_with("INFO kavri_server::catalog_refresh: ") ||
                later->starts_with("INFO kavri_server::runtime: "))
        << *later;
  // The token grants the owner's access, so it may not appear in any log line.
  for (const auto& line : lines) EXPECT_EQ(line.find(started->server_token), std::string::npos) << line;

  // The second server on the folder is refused while the first runs.
  auto second = start_embedded_server(io.get_executor());
  // The first result is still in scope and holds the folder's lock through its shared pointer, so
  // this start ends at the lock, before it touches the store.
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error().to_string(), "another KavriCode server is using " + state_dir().string());
}

TEST_F(EmbeddedStart, StartsTheProviderReactorWhenClaudeIsFound) {
  // Put in place before the start, which is when the programs are looked up.
  const fs::path claude = fake_program("claude");
  support::log::Capture capture;
  auto started = start_embedded_server(io.get_executor());
  ASSERT_TRUE(started.has_value()) << started.error().to_string();
  // Read without polling: the test expects this line by the time the start returns.
  const auto lines = capture.lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      "INFO kavri_desktop_lib::embedded: provider reactor started claude=" + claude.string()),
            lines.end());
}

TEST_F(EmbeddedStart, StartsTheProviderReactorForCodexAloneWhenClaudeIsMissing) {
  const fs::path codex = fake_program("codex");
  support::log::Capture capture;
  auto started = start_embedded_server(io.get_executor());
  ASSERT_TRUE(started.has_value()) << started.error().to_string();
  const auto lines = capture.lines();
  // Compares whole lines, so the two "claude CLI not found" warnings, which differ only in their
  // endings, cannot be mistaken for each other.
  const auto has = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
  EXPECT_TRUE(has("WARN kavri_desktop_lib::embedded: claude CLI not found; only Codex turns will run"));
  EXPECT_TRUE(has("INFO kavri_desktop_lib::embedded: provider reactor started codex=" + codex.string()));
  EXPECT_FALSE(has("WARN kavri_desktop_lib::embedded: claude CLI not found; turns will not run"));
}

TEST_F(EmbeddedStart, FailuresCarryTheirContext) {
  // First, while no server of this check runs: a started server's background jobs read the environment,
  // and changing it under them is a data race.
  {
    // All three variables are cleared so that no home directory is left to derive the state
    // directory from. The fixture's values return at the end of this block, which the rest of the
    // test relies on.
    ScopedEnv no_home{"KAVRICODE_HOME", std::nullopt};
    ScopedEnv no_user_home{"HOME", std::nullopt};
    ScopedEnv no_profile{"USERPROFILE", std::nullopt};
    auto nowhere = start_embedded_server(io.get_executor());
    ASSERT_FALSE(nowhere.has_value());
    EXPECT_EQ(nowhere.error().to_string(), "cannot determine a state directory");
  }

  // The start would create this folder itself; it is made early so that a database can be planted
  // in it.
  fs::create_directories(state_dir());
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((state_dir() / "kavri.sqlite").c_str(), &db), SQLITE_OK);
  // Writes a schema version that the start is expected to refuse, which makes it fail after the
  // folder has been locked.
  ASSERT_EQ(sqlite3_exec(db, "PRAGMA user_version = 7", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  auto started = start_embedded_server(io.get_executor());
  ASSERT_FALSE(started.has_value());
  EXPECT_TRUE(started.error().to_string().starts_with("opening state database: ")) << started.error().to_string();
  // The failed start let go of the folder.
  fs::remove(state_dir() / "kavri.sqlite");
  // The same folder can be locked again because the failed start held its lock in a local
  // variable, released on the early return. With the planted database gone, the start creates a
  // new one and succeeds.
  EXPECT_TRUE(start_embedded_server(io.get_executor()).has_value());
}

}  // namespace
}  // namespace kavri::desktop_shell
