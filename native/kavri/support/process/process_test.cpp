/*
 * Runs real /bin/sh children to check spawning, limits, waiting, signals, pipes and line reading,
 * and tests AsyncMutex and UTF-8 repair without a child. Most tests hand a coroutine to run(),
 * which drives it on an io_context of its own, and compare the returned value afterwards. read_all
 * collects a child's lines until its output ends, so a test that uses it also waits for the child
 * to close that stream.
 */
#include <signal.h>
#include <unistd.h>

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <thread>
#include <vector>

#include "kavri/support/process/async_mutex.hpp"
#include "kavri/support/process/child.hpp"
#include "kavri/support/process/pipe.hpp"

namespace kavri::support::process {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

// Runs one coroutine to its end on a fresh context and returns its value.
template <class F>
auto run(F body) {
  // io.run() returns when the context has no work left, by which time the coroutine has ended;
  // get() then gives its value or rethrows its exception. `body` is a parameter of this function
  // and outlives the run, which keeps a lambda's captures valid while its coroutine is suspended.
  asio::io_context io;
  auto future = asio::co_spawn(io, body(io.get_executor()), asio::use_future);
  io.run();
  return future.get();
}

Command sh(std::string script) {
  Command c;
  c.program = "/bin/sh";
  c.args = {"-c", std::move(script)};
  return c;
}

struct Lines {
  std::vector<std::string> lines;
  std::vector<std::uint64_t> oversized;
};

// Taking the reader by value keeps it in this coroutine's frame for the whole read. `end` and
// `failed` both stop the loop, so a read error shows only as missing lines. The text is copied
// because the next call overwrites it.
asio::awaitable<Lines> read_all(LineReader reader) {
  Lines out;
  for (;;) {
    auto r = co_await reader.next();
    if (r.kind == LineReader::Kind::line) out.lines.emplace_back(r.text);
    else if (r.kind == LineReader::Kind::oversized) out.oversized.push_back(r.length);
    else break;
  }
  co_return out;
}

// Signal 0 delivers nothing and only tests whether the pid can be signalled. A zombie still passes
// that test, so the state letter is read as well. The name in parentheses may itself contain ')',
// hence the search for the last one: in "12 (sh) Z 1" it is at index 6 and the state at 8.
bool process_gone(int pid) {
  if (::kill(pid, 0) != 0) return true;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string all((std::istreambuf_iterator<char>(stat)), {});
  const auto close = all.rfind(')');
  return close != std::string::npos && all.size() > close + 2 && all[close + 2] == 'Z';
}

TEST(Process, LinesKeepTheirTextWithoutLineEndsAndRepairInvalidUtf8) {
  auto lines = run([](asio::any_io_executor ex) -> asio::awaitable<Lines> {
    // The second line feed after "two" and the lone "\r\n" give the two empty lines. 377 and 376
    // are two malformed bytes and give two replacements. The return inside "a\rb" stays, and so
    // does the one after "last", since no line feed follows it.
    auto child = spawn(ex, sh(R"(printf 'one\r\ntwo\n\n\r\n\377\376 ok\na\rb\nlast\r')"));
    EXPECT_TRUE(child.has_value());
    auto lines = co_await read_all(LineReader(*child->take_stdout()));
    co_return lines;
  });
  EXPECT_EQ(lines.lines,
            (std::vector<std::string>{"one", "two", "", "", "\xEF\xBF\xBD\xEF\xBF\xBD ok", "a\rb", "last\r"}));
}

TEST(Process, AMissingProgramNamesItsPathAndTheSystemText) {
  asio::io_context io;
  Command c;
  c.program = "/nonexistent/claude";
  // The context is never run, so these failures have to come back in the return value of spawn
  // itself.
  auto child = spawn(io.get_executor(), c);
  ASSERT_FALSE(child.has_value());
  EXPECT_EQ(child.error().message(), "spawn /nonexistent/claude: No such file or directory");

  c.program = "kavri-no-such-program-anywhere";
  child = spawn(io.get_executor(), c);
  ASSERT_FALSE(child.has_value());
  EXPECT_EQ(child.error().message(), "spawn kavri-no-such-program-anywhere: No such file or directory");

  // The program exists this time; a missing working folder gives the same system text, and the
  // message still names the program.
  c = sh("true");
  c.cwd = "/nonexistent-folder";
  child = spawn(io.get_executor(), c);
  ASSERT_FALSE(child.has_value());
  EXPECT_EQ(child.error().message(), "spawn /bin/sh: No such file or directory");
}

TEST(Process, TheChildGetsItsArgumentsEnvironmentAndFolder) {
  // The pid in the name keeps test processes that run at the same time out of each other's folder.
  const auto dir = std::filesystem::temp_directory_path() / ("kavri-process-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  auto lines = run([&](asio::any_io_executor ex) -> asio::awaitable<Lines> {
    Command c = sh(R"sh(printf '%s|%s|%s|%s\n' "$1" "$KAVRI_A" "${KAVRI_GONE-unset}" "$(pwd)"; echo "$0")sh");
    // After the script, sh takes the next argument as $0 and the one after it as $1. The quotes
    // and the dollar sign must arrive untouched, as no shell parses the argument on the way.
    c.args.push_back("name zero");
    c.args.push_back("with \"quotes\" and $dollar");
    c.cwd = dir;
    // Of two entries for one name the later one counts: the child prints "second".
    c.env = {{"KAVRI_A", "first"}, {"KAVRI_A", "second"}};
    // The parent holds KAVRI_GONE just around the spawn, so that the removal has an inherited
    // variable to take out. "${KAVRI_GONE-unset}" prints "unset" only for an absent variable, not
    // for an empty one.
    c.env_remove = {"KAVRI_GONE"};
    ::setenv("KAVRI_GONE", "present", 1);
    auto child = spawn(ex, c);
    ::unsetenv("KAVRI_GONE");
    EXPECT_TRUE(child.has_value());
    auto lines = co_await read_all(LineReader(*child->take_stdout()));
    co_return lines;
  });
  std::filesystem::remove_all(dir);
  EXPECT_EQ(lines.lines, (std::vector<std::string>{"with \"quotes\" and $dollar|second|unset|" + dir.string(),
                                                   "name zero"}));
}

TEST(Process, TheChildStartsUnderItsResourceLimits) {
  auto lines = run([](asio::any_io_executor ex) -> asio::awaitable<Lines> {
    // ulimit -v reports KiB, -t seconds; a limit above the inherited hard one would be refused, so it is cut.
    Command c = sh("ulimit -v; ulimit -t; ulimit -H -v");
    // 512 MiB is 536870912 bytes, and 536870912 / 1024 = 524288, the KiB figure expected below.
    // The -H query expects the same number, so the hard limit must be set along with the soft one.
    c.address_space_limit = 512ull * 1024 * 1024;
    c.cpu_seconds_limit = 7;
    auto child = spawn(ex, c);
    EXPECT_TRUE(child.has_value());
    auto lines = co_await read_all(LineReader(*child->take_stdout()));
    co_return lines;
  });
  EXPECT_EQ(lines.lines, (std::vector<std::string>{"524288", "7", "524288"}));
}

TEST(Process, AChildPastItsProcessorLimitIsToldWhy) {
  auto status = run([](asio::any_io_executor ex) -> asio::awaitable<ExitStatus> {
    // The loop starts no other program, so all the processor time adds up in the one process that
    // carries the limit.
    Command c = sh("while :; do :; done");
    c.cpu_seconds_limit = 1;
    auto child = spawn(ex, c);
    EXPECT_TRUE(child.has_value());
    co_return co_await child->wait();
  });
  EXPECT_EQ(status.signal, SIGXCPU);  // not SIGKILL, which says nothing of the cause
}

TEST(Process, TheChildCreatesFilesUnderItsOwnMask) {
  auto lines = run([](asio::any_io_executor ex) -> asio::awaitable<Lines> {
    Command c = sh("umask");
    // An octal literal; the shell's umask prints it as 0077.
    c.file_mode_mask = 077;
    auto child = spawn(ex, c);
    EXPECT_TRUE(child.has_value());
    auto lines = co_await read_all(LineReader(*child->take_stdout()));
    co_return lines;
  });
  EXPECT_EQ(lines.lines, (std::vector<std::string>{"0077"}));
}

TEST(Process, ExitStatusIsCollectedForEveryWaiter) {
  auto statuses = run([](asio::any_io_executor ex) -> asio::awaitable<std::vector<ExitStatus>> {
    auto child = spawn(ex, sh("sleep 0.1; exit 3"));
    EXPECT_TRUE(child.has_value());
    // The child sleeps for 0.1 s first, so it has no status yet and try_wait() must come back
    // empty.
    EXPECT_FALSE(child->try_wait().has_value());
    Child copy = *child;
    // With use_awaitable this coroutine starts only when `other` is awaited, which is after the
    // first wait has ended. A handle copied earlier must still get the status then.
    auto other = asio::co_spawn(ex, [copy]() -> asio::awaitable<ExitStatus> { co_return co_await copy.wait(); },
                                asio::use_awaitable);
    ExitStatus first = co_await child->wait();
    ExitStatus second = co_await std::move(other);
    // $$ is the shell's own pid, so the child ends by a signal and has no exit code.
    auto killed = spawn(ex, sh("kill -9 $$"));
    ExitStatus third = co_await killed->wait();
    co_return std::vector<ExitStatus>{first, second, third, *child->try_wait()};
  });
  ASSERT_EQ(statuses.size(), 4u);
  EXPECT_EQ(statuses[0].code, 3);
  EXPECT_EQ(statuses[1].code, 3);
  EXPECT_EQ(statuses[2].code, std::nullopt);
  EXPECT_EQ(statuses[2].signal, SIGKILL);
  EXPECT_EQ(statuses[3].to_string(), "exit code 3");
}

TEST(Process, LinesOverTheCapAreDroppedAndReadingGoesOn) {
  auto lines = run([](asio::any_io_executor ex) -> asio::awaitable<Lines> {
    // A 1 MiB line passes whole; one of 64 MiB + 1 byte is dropped; the line after it still arrives.
    auto child = spawn(ex, sh("head -c 1048576 /dev/zero | tr '\\0' a; echo; "
                              "head -c 67108865 /dev/zero | tr '\\0' b; echo; echo after"));
    EXPECT_TRUE(child.has_value());
    auto lines = co_await read_all(LineReader(*child->take_stdout()));
    co_return lines;
  });
  ASSERT_EQ(lines.lines.size(), 2u);
  EXPECT_EQ(lines.lines[0], std::string(1 << 20, 'a'));
  EXPECT_EQ(lines.lines[1], "after");
  // The default cap is 64 * 1024 * 1024 = 67108864; this line has one byte more, and its line feed
  // is not counted.
  EXPECT_EQ(lines.oversized, (std::vector<std::uint64_t>{67108865}));
}

TEST(Process, WrittenBytesReachTheChildAndAClosedInputFailsWithoutASignal) {
  auto result = run([](asio::any_io_executor ex) -> asio::awaitable<std::pair<Lines, std::error_code>> {
    auto echo = spawn(ex, sh("cat"));
    auto in = echo->take_stdin();
    auto ok = co_await in->write_all("hello\nworld\n");
    EXPECT_TRUE(ok.has_value());
    // cat stops only at the end of its input, so without this close read_all would wait forever.
    in->close();
    auto lines = co_await read_all(LineReader(*echo->take_stdout()));

    // The child says when its input is closed, so the write never races the close.
    auto deaf = spawn(ex, sh("exec 0<&-; echo closed; sleep 0.2"));
    auto closed = deaf->take_stdin();
    LineReader said(*deaf->take_stdout());
    auto line = co_await said.next();
    EXPECT_EQ(line.text, "closed");
    auto failed = co_await closed->write_all(std::string(1 << 16, 'x'));
    // `failed` converts to true when the write succeeded; the empty code returned then makes the
    // broken_pipe check below fail.
    co_return std::pair{lines, failed ? std::error_code() : failed.error()};
  });
  EXPECT_EQ(result.first.lines, (std::vector<std::string>{"hello", "world"}));
  EXPECT_TRUE(result.second == std::errc::broken_pipe) << result.second.message();
}

TEST(Process, AWriteThatStopsShortWithoutAnErrorFailsAsWriteZero) {
  EXPECT_TRUE(whole_write_result(5, 5, {}).has_value());
  const auto short_write = whole_write_result(5, 3, {});
  ASSERT_FALSE(short_write.has_value());
  EXPECT_EQ(short_write.error().message(), "write zero");
  // The pipe's own error stands whatever was written before it.
  const auto refused = whole_write_result(5, 0, std::make_error_code(std::errc::broken_pipe));
  ASSERT_FALSE(refused.has_value());
  EXPECT_TRUE(refused.error() == std::errc::broken_pipe);
}

// Runs `script` (which prints the pid of a process it started in the background), discards the handle and
// reports whether that grandchild is gone within `limit`.
bool discard_ends_group(const std::string& script, std::chrono::milliseconds grace, std::chrono::milliseconds limit) {
  asio::io_context io;
  int grandchild = 0;
  int leader = 0;
  {
    Command c = sh(script);
    c.kill_grace = grace;
    auto child = spawn(io.get_executor(), c);
    EXPECT_TRUE(child.has_value());
    // Noted while the handle still exists, because the leader is looked up after the handle is
    // gone.
    leader = child->pid();
    auto reader = std::make_shared<LineReader>(*child->take_stdout());
    auto first = asio::co_spawn(
        io, [reader]() -> asio::awaitable<std::string> { co_return std::string((co_await reader->next()).text); },
        asio::use_future);
    while (first.wait_for(0s) != std::future_status::ready) io.run_one_for(100ms);
    grandchild = std::stoi(first.get());
  }  // the last handle goes here
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    // A context that has run out of work counts as stopped, and run_for would return at once
    // without this restart.
    io.restart();
    io.run_for(20ms);
    // Both are checked, since the leader's end alone would not show that the signal reached the
    // rest of the group.
    if (process_gone(grandchild) && process_gone(leader)) return true;
  }
  ::kill(grandchild, SIGKILL);
  // The kill above keeps a failed run from leaving the background sleep behind.
  return false;
}

TEST(Process, DiscardingTheLastHandleEndsTheWholeGroup) {
  // The limit of 1500 ms is shorter than the grace of 2000 ms, so success here means the group
  // ended without waiting out the grace period.
  EXPECT_TRUE(discard_ends_group("sleep 60 & echo $!; wait", 2000ms, 1500ms));
  // A group that ignores SIGTERM gets SIGKILL after the grace period.
  EXPECT_TRUE(discard_ends_group("trap '' TERM; sh -c 'trap \"\" TERM; sleep 60' & echo $!; while :; do sleep 0.05; done",
                                 300ms, 3000ms));
}

TEST(Process, AnExitedChildIsNotSignalled) {
  run([](asio::any_io_executor ex) -> asio::awaitable<int> {
    auto child = spawn(ex, sh("exit 0"));
    co_await child->wait();
    // Once an exited child has been reaped the system may give its pid to another process, which a
    // late signal would then hit.
    EXPECT_FALSE(child->terminate());
    co_return 0;
  });
}

TEST(AsyncMutex, WaitersAreServedInOrderAndAStoppedWaiterNeverHoldsIt) {
  auto order = run([](asio::any_io_executor ex) -> asio::awaitable<std::vector<int>> {
    auto mutex = std::make_shared<AsyncMutex>();
    auto order = std::make_shared<std::vector<int>>();
    // Held until unlock() below, so that all three coroutines have to queue behind it.
    auto first = co_await mutex->lock();
    EXPECT_FALSE(mutex->try_lock());
    // The futures are never read, so the exception of the stopped coroutine stays in its future
    // and does not reach the test.
    std::vector<std::future<void>> done;
    asio::cancellation_signal stop_second;
    for (int i = 1; i <= 3; ++i) {
      auto body = [mutex, order, i, ex]() -> asio::awaitable<void> {
        auto guard = co_await mutex->lock();
        order->push_back(i);
        asio::steady_timer t(ex, 5ms);
        co_await t.async_wait(asio::use_awaitable);
      };
      if (i == 2)
        done.push_back(asio::co_spawn(ex, body, asio::bind_cancellation_slot(stop_second.slot(), asio::use_future)));
      else
        done.push_back(asio::co_spawn(ex, body, asio::use_future));
    }
    // These 10 ms let the three coroutines run up to their lock() call. The second is then stopped
    // while it waits, and 0 is recorded before the unlock, so the expected order is 0, 1, 3.
    asio::steady_timer t(ex, 10ms);
    co_await t.async_wait(asio::use_awaitable);
    stop_second.emit(asio::cancellation_type::terminal);
    order->push_back(0);
    first.unlock();
    asio::steady_timer t2(ex, 50ms);
    co_await t2.async_wait(asio::use_awaitable);
    // Coroutines 1 and 3 hold the lock for about 5 ms each, so after 50 ms it must be free. Had it
    // been handed to the stopped waiter, try_lock() would fail.
    EXPECT_TRUE(mutex->try_lock());
    co_return *order;
  });
  EXPECT_EQ(order, (std::vector<int>{0, 1, 3}));
}

TEST(Utf8, InvalidSequencesBecomeOneReplacementEach) {
  struct Case {
    std::string in;
    std::string out;
  };
  const std::string R = "\xEF\xBF\xBD";
  // ED allows only 80 to 9F as its second byte, so in ED A0 80 each byte fails alone and gives
  // three replacements. F0 9F 98 is a correct start cut short, so its three bytes share one.
  const std::vector<Case> cases = {
      {"plain", "plain"},
      {"\xC3\xA9t\xC3\xA9", "\xC3\xA9t\xC3\xA9"},
      {"a\xFF" "b", "a" + R + "b"},
      {"\xC0\xAF", R + R},                     // overlong
      {"\xED\xA0\x80", R + R + R},             // surrogate
      {"\xE2\x82", R},                         // truncated: one maximal subpart
      {"\xF4\x90\x80\x80", R + R + R + R},     // above U+10FFFF
      {"\xF0\x9F\x98\x80!", "\xF0\x9F\x98\x80!"},
      {"\xF0\x9F\x98", R},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_valid_utf8(c.in), c.out) << c.in;
    // A text is valid exactly when the repair leaves it unchanged, so one table serves both
    // functions.
    EXPECT_EQ(is_valid_utf8(c.in), c.in == c.out) << c.in;
  }
}

}  // namespace
}  // namespace kavri::support::process
