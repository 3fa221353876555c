#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "kavri/support/process/child.hpp"
#include "kavri/support/process/collect.hpp"
#include "kavri/support/process/default_timers.hpp"

namespace kavri::support::process {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;

struct CollectCase {
  std::string name;
  std::string script;
  TimerSource::Clock::duration limit;
  std::optional<std::string> out;  // nothing: the limit passed first
};

// On several I/O threads, with the exit already over or the limit already due when the race starts: each
// run gives the child's whole output or the time-out, never the other, and nothing ends the process.
TEST(CollectChildOutput, GivesTheOutputOrTheTimeOutAcrossThreads) {
  const std::vector<CollectCase> cases = {
      {"the child is done before the race starts", "printf done", 1h, "done"},
      {"a limit of zero, the child still running", "sleep 5", 0s, std::nullopt},
  };
  asio::io_context io;
  auto work = asio::make_work_guard(io);
  std::vector<std::thread> threads;
  for (int i = 0; i < 3; ++i) threads.emplace_back([&io] { io.run(); });
  for (const CollectCase& c : cases) {
    int wrong = 0;
    for (int i = 0; i < 80 && wrong == 0; ++i) {
      auto strand = asio::make_strand(io);
      Command command;
      command.program = "/bin/sh";
      command.args = {"-c", c.script};
      command.stdin_mode = Stdio::null;
      auto child = spawn(strand, command);
      ASSERT_TRUE(child) << c.name;
      if (c.out) {
        auto exited = asio::co_spawn(strand, child->wait(), asio::use_future);
        ASSERT_TRUE(exited.get().success()) << c.name;
      }
      auto collecting = asio::co_spawn(strand, collect_child_output(std::move(*child), c.limit, default_timers()),
                                       asio::use_future);
      const std::optional<CollectedRun> got = collecting.get();
      const bool right = c.out ? got && got->out == *c.out && got->status.success() : !got;
      if (!right) ++wrong;
    }
    EXPECT_EQ(wrong, 0) << c.name;
  }
  work.reset();
  io.stop();
  for (auto& thread : threads) thread.join();
}

}  // namespace
}  // namespace kavri::support::process
