#include "kavri/server/config/version_probe.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#include <sys/stat.h>

#include <fstream>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "kavri/server/runtime/runtime_test_support.hpp"

namespace kavri::server::config {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::TempDir;

// A shell script standing in for an agent program.
fs::path fake_program(const fs::path& dir, const std::string& name, const std::string& body) {
  const fs::path path = dir / name;
  std::ofstream(path, std::ios::binary) << "#!/bin/sh\n" << body << "\n";
  ::chmod(path.c_str(), 0755);
  return path;
}

TEST(VersionWord, FirstForClaudeLastForCodex) {
  struct Case {
    std::string output;
    std::optional<std::string> first;
    std::optional<std::string> last;
  };
  const Case cases[] = {
      {"2.1.0 (Claude Code)\n", "2.1.0", "Code)"},
      {"codex-cli 0.98.0\n", "codex-cli", "0.98.0"},
      {"one two\n", "one", "two"},
      {"  \n \t\n", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"a\xC2\xA0" "b", "a", "b"},                   // U+00A0 is white space
      {"1.0 \xFF\n", std::nullopt, std::nullopt},  // not UTF-8
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pick_version_word(c.output, VersionWord::First), c.first) << c.output;
    EXPECT_EQ(pick_version_word(c.output, VersionWord::Last), c.last) << c.output;
  }
}

TEST(VersionCommand, OutputOfTheProgram) {
  TempDir dir;
  struct Case {
    const char* name;
    const char* body;
    std::optional<std::string> output;
  };
  const Case cases[] = {
      {"plain", R"(echo "$1 1.2.3")", "--version 1.2.3\n"},
      {"failing", "echo 9.9.9; exit 3", "9.9.9\n"},      // the exit status is not looked at
      {"stderr", "echo 1.0 >&2; echo 2.0", "2.0\n"},      // only standard output counts
      {"stdin", R"(read x; echo "[$x]")", "[]\n"},        // no input: end of file at once
  };
  for (const auto& c : cases) {
    const auto program = fake_program(dir.path(), c.name, c.body);
    EXPECT_EQ(run_version_command(program, 5s), c.output) << c.name;
  }
  EXPECT_EQ(run_version_command(dir.path() / "absent", 5s), std::nullopt);
  const auto not_executable = dir.path() / "text";
  std::ofstream(not_executable) << "1.0\n";
  EXPECT_EQ(run_version_command(not_executable, 5s), std::nullopt);
}

// A probe that outlives a stop must not hold the server's listening socket or any other of its files.
TEST(VersionCommand, TheProgramGetsNoneOfTheServersFiles) {
  TempDir dir;
  // Without close-on-exec, like Asio's sockets; numbered high so that no descriptor of `ls` takes its number.
  const int opened = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(opened, 0);
  const int inherited = ::fcntl(opened, F_DUPFD, 200);
  ::close(opened);
  ASSERT_GE(inherited, 200);
  const auto program = fake_program(dir.path(), "fds", "ls /proc/$$/fd | sort -n | tr '\\n' ' '");
  const std::optional<std::string> open = run_version_command(program, 5s);
  ::close(inherited);
  ASSERT_TRUE(open);
  // 0, 1, 2 and the descriptor `ls` itself reads the folder with.
  EXPECT_EQ(open->find(" " + std::to_string(inherited) + " "), std::string::npos) << *open;
}

// Gone or only a zombie waiting for its parent.
bool process_ended(pid_t pid) {
  if (::kill(pid, 0) != 0) return true;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  std::getline(stat, line);
  const auto close = line.rfind(')');
  return close == std::string::npos || line.substr(close + 2, 1) == "Z";
}

TEST(VersionCommand, HungProgramIsKilledAfterTheLimit) {
  TempDir dir;
  const auto pid_file = dir.path() / "pid";
  // The script's own child holds the output pipe open; it must go too. The limit leaves a loaded machine
  // time to start the shell and its child before the kill, or there would be no child to check.
  const auto program =
      fake_program(dir.path(), "hung", "echo 1.0; sleep 30 & echo $! > '" + pid_file.string() + "'; wait");
  EXPECT_EQ(run_version_command(program, 2s), std::nullopt);
  pid_t pid = 0;
  std::ifstream(pid_file) >> pid;
  ASSERT_GT(pid, 0);
  for (int i = 0; i < 200 && !process_ended(pid); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(process_ended(pid));
}

TEST(VersionProbeCache, RunsAProgramOncePerModificationTime) {
  TempDir dir;
  const auto program = fake_program(dir.path(), "claude", "echo 1.0.0 '(Claude Code)'");
  VersionProbeCache cache;
  EXPECT_EQ(cache.probe(program, VersionWord::First), "1.0.0");
  EXPECT_EQ(cache.probe(program, VersionWord::First), "1.0.0");
  EXPECT_EQ(cache.runs(), 1u);

  fake_program(dir.path(), "claude", "echo 2.0.0");
  fs::last_write_time(program, fs::last_write_time(program) + 1s);
  EXPECT_EQ(cache.probe(program, VersionWord::First), "2.0.0");
  EXPECT_EQ(cache.runs(), 2u);
}

TEST(VersionProbeCache, HungProgramIsRememberedAsNoVersion) {
  TempDir dir;
  const auto program = fake_program(dir.path(), "codex", "sleep 30");
  VersionProbeCache cache(100ms);
  EXPECT_EQ(cache.probe(program, VersionWord::Last), std::nullopt);
  EXPECT_EQ(cache.probe(program, VersionWord::Last), std::nullopt);
  EXPECT_EQ(cache.runs(), 1u);
}

TEST(VersionProbeCache, ConcurrentCallersShareOneRun) {
  TempDir dir;
  const auto program = fake_program(dir.path(), "codex", "sleep 0.2; echo codex-cli 0.98.0");
  VersionProbeCache cache;
  std::vector<std::optional<std::string>> got(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < got.size(); ++i)
    threads.emplace_back([&, i] { got[i] = cache.probe(program, VersionWord::Last); });
  for (auto& t : threads) t.join();
  for (const auto& v : got) EXPECT_EQ(v, "0.98.0");
  EXPECT_EQ(cache.runs(), 1u);
}

}  // namespace
}  // namespace kavri::server::config
