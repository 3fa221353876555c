/*
 * Runs race_on_strand over and over on an io_context served by three threads, since a clash
 * between a branch that ends and one that is still starting shows only by chance. Each test spawns
 * a coroutine that builds its branches with `branch`, awaits the race and hands its findings back
 * through a future. The test thread blocks on that future before the next run, so runs never
 * overlap and the lambdas can refer to the test's locals.
 */
#include <gtest/gtest.h>

#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_future.hpp>
#include <algorithm>
#include <chrono>
#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "kavri/support/async/race_async.hpp"

namespace {

namespace asio = boost::asio;
using kavri::support::async::race_on_strand;
using namespace std::chrono_literals;

// The branch shapes that can end before another branch has started.
enum class Branch { at_once, after_post, due_timer, never };

// Returns `value` once the wait chosen by `kind` is over. A cancelled wait throws, so a cancelled
// branch reports an exception to the group instead of its value.
asio::awaitable<int> branch(Branch kind, int value) {
  auto executor = co_await asio::this_coro::executor;
  switch (kind) {
    case Branch::at_once:
      break;
    case Branch::after_post: {
      auto posting = asio::post(executor, asio::use_awaitable);
      co_await std::move(posting);
      break;
    }
    case Branch::due_timer:
    case Branch::never: {
      // A zero duration is due as soon as the wait starts; one hour outlasts the test, so `never`
      // ends only by cancellation.
      asio::steady_timer timer(executor, kind == Branch::never ? std::chrono::steady_clock::duration(1h)
                                                               : std::chrono::steady_clock::duration(0));
      auto waiting = timer.async_wait(asio::use_awaitable);
      co_await std::move(waiting);
      break;
    }
  }
  co_return value;
}

// Several I/O threads, so a branch can end on one thread while the race is still starting on another.
struct Threads {
  asio::io_context io;
  // Between runs the context has nothing to do; without this guard `run` would return and later
  // races would find no thread.
  asio::executor_work_guard<asio::io_context::executor_type> work = asio::make_work_guard(io);
  std::vector<std::thread> threads;
  explicit Threads(int count) {
    for (int i = 0; i < count; ++i) threads.emplace_back([this] { io.run(); });
  }
  // `stop` makes `run` return even with work pending. The threads must be joined before the
  // members go, since destroying a joinable std::thread terminates the process.
  ~Threads() {
    work.reset();
    io.stop();
    for (auto& thread : threads) thread.join();
  }
};

struct RaceCase {
  std::string name;
  Branch first;
  Branch second;
  // Index of the branch expected to end first; the branches return 1 and 2, so winner 1 goes with
  // value 2.
  std::size_t winner;
};

TEST(RaceOnStrand, ABranchEndingAtOnceWinsAndTheOtherIsCancelledAcrossThreads) {
  const std::vector<RaceCase> cases = {
      {"ends at once, raced first", Branch::at_once, Branch::never, 0},
      {"ends at once, raced second", Branch::never, Branch::at_once, 1},
      {"ends after a post, raced first", Branch::after_post, Branch::never, 0},
      {"ends after a post, raced second", Branch::never, Branch::after_post, 1},
      {"timer already due, raced first", Branch::due_timer, Branch::never, 0},
      {"timer already due, raced second", Branch::never, Branch::due_timer, 1},
  };
  Threads threads(3);
  for (const RaceCase& c : cases) {
    int wrong = 0;
    // Stops at the first wrong run, so `wrong` ends as 0 or 1 for each case.
    for (int i = 0; i < 2000 && wrong == 0; ++i) {
      auto racing = asio::co_spawn(
          asio::make_strand(threads.io),
          [&]() -> asio::awaitable<bool> {
            // Calling `branch` only creates the awaitable; its body starts when the group spawns
            // it on the strand.
            auto race = race_on_strand(asio::experimental::wait_for_one(), branch(c.first, 1), branch(c.second, 2));
            auto [order, first_error, first_value, second_error, second_value] = co_await std::move(race);
            const bool first_won = order[0] == 0;
            const std::exception_ptr loser_error = first_won ? second_error : first_error;
            const int won_value = first_won ? first_value : second_value;
            const std::exception_ptr won_error = first_won ? first_error : second_error;
            // The loser must hold an exception: a value there would mean that it ended by itself
            // and was not cancelled.
            co_return order[0] == c.winner && !won_error && won_value == int(c.winner) + 1 && loser_error;
          },
          asio::use_future);
      if (!racing.get()) ++wrong;
    }
    EXPECT_EQ(wrong, 0) << c.name;
  }
}

TEST(RaceOnStrand, WaitingForAllGivesEveryValueInCompletionOrder) {
  Threads threads(3);
  for (int i = 0; i < 500; ++i) {
    auto racing = asio::co_spawn(
        threads.io,
        [&]() -> asio::awaitable<std::vector<int>> {
          auto race = race_on_strand(asio::experimental::wait_for_all(), branch(Branch::due_timer, 1),
                                     branch(Branch::at_once, 2), branch(Branch::after_post, 3));
          auto [order, e1, v1, e2, v2, e3, v3] = co_await std::move(race);
          // An empty vector fails the size check below, so an exception in a branch is reported as
          // a failed run.
          if (e1 || e2 || e3) co_return std::vector<int>{};
          std::vector<int> values{v1, v2, v3};
          std::vector<int> ordered;
          // `order` holds branch indexes: {1, 2, 0} turns the values {1, 2, 3} into {2, 3, 1}.
          for (std::size_t index : order) ordered.push_back(values[index]);
          co_return ordered;
        },
        asio::use_future);
    const std::vector<int> got = racing.get();
    ASSERT_EQ(got.size(), 3U) << "run " << i;
    // Sorted because the completion order may differ between runs; what is checked is that each
    // value arrives exactly once.
    std::vector<int> sorted = got;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<int>{1, 2, 3})) << "run " << i;
  }
}

// A race that loses an outer race is cancelled while it waits: each of its branches is cancelled in turn,
// and nothing ends the process.
TEST(RaceOnStrand, AnOuterRaceEndingAtOnceCancelsTheInnerOne) {
  Threads threads(3);
  for (int i = 0; i < 1000; ++i) {
    auto racing = asio::co_spawn(
        asio::make_strand(threads.io),
        [&]() -> asio::awaitable<bool> {
          // Neither inner branch ends by itself within the hour, so a run finishes in time only if
          // the outer cancellation reaches both.
          auto inner = race_on_strand(asio::experimental::wait_for_one(), branch(Branch::never, 1),
                                      branch(Branch::never, 2));
          auto outer = race_on_strand(asio::experimental::wait_for_one(), branch(Branch::at_once, 3), std::move(inner));
          // The group completes after all its branches have, the cancelled one included, so the
          // inner result can be read here. It holds the order, then error and value per branch,
          // which puts the two errors at positions 1 and 3.
          auto [order, at_once_error, value, inner_error, inner_result] = co_await std::move(outer);
          // The inner race ends by itself with both of its branches cancelled.
          const bool inner_cancelled = !inner_error && std::get<1>(inner_result) && std::get<3>(inner_result);
          co_return order[0] == 0 && !at_once_error && value == 3 && inner_cancelled;
        },
        asio::use_future);
    ASSERT_TRUE(racing.get()) << "run " << i;
  }
}

}  // namespace
