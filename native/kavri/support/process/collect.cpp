/*
 * Gathers one child's run as a group of three coroutines, two reading its output pipes and one
 * awaiting its exit, and races that group against a sleep. The group ends only when both streams
 * have ended and the exit is known, so a grandchild that holds a pipe open keeps it waiting until
 * the limit.
 */
#include "kavri/support/process/collect.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <span>
#include <vector>

namespace kavri::support::process {

namespace asio = boost::asio;

namespace {

asio::awaitable<std::string> read_stream_to_end(std::optional<PipeReader> reader) {
  std::string bytes;
  if (!reader) co_return bytes;
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    auto reading = reader->read_some(std::span<char>(buffer));
    auto read = co_await std::move(reading);
    // A stopped read throws out of read_some instead of landing here, so a time-out is not
    // mistaken for a short stream.
    if (!read || *read == 0) break;
    bytes.append(buffer.data(), *read);
  }
  co_return bytes;
}

asio::awaitable<ExitStatus> wait_for_exit(Child child) {
  auto waiting = child.wait();
  co_return co_await std::move(waiting);
}

asio::awaitable<CollectedRun> read_and_wait(Child child) {
  auto executor = co_await asio::this_coro::executor;
  // Both pipes are drained at once: a child blocked on a full error pipe would never close its
  // output, and reading one after the other would hang.
  auto out = asio::co_spawn(executor, read_stream_to_end(child.take_stdout()), asio::deferred);
  auto err = asio::co_spawn(executor, read_stream_to_end(child.take_stderr()), asio::deferred);
  auto exit = asio::co_spawn(executor, wait_for_exit(child), asio::deferred);
  auto group = asio::experimental::make_parallel_group(std::move(out), std::move(err), std::move(exit));
  auto all = group.async_wait(asio::experimental::wait_for_all(), asio::use_awaitable);
  auto [order, out_error, out_bytes, err_error, err_bytes, exit_error, status] = co_await std::move(all);
  (void)order;
  for (const std::exception_ptr& e : {out_error, err_error, exit_error})
    if (e) std::rethrow_exception(e);
  co_return CollectedRun{std::move(out_bytes), std::move(err_bytes), status};
}

}  // namespace

asio::awaitable<std::optional<CollectedRun>> collect_child_output(Child child, TimerSource::Clock::duration limit,
                                                                  const TimerSource& timers) {
  auto executor = co_await asio::this_coro::executor;
  auto collecting = asio::co_spawn(executor, read_and_wait(child), asio::deferred);
  auto timing = asio::co_spawn(executor, timers.sleep_for(limit), asio::deferred);
  auto race = asio::experimental::make_parallel_group(std::move(collecting), std::move(timing));
  auto first = race.async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
  auto [order, collect_error, collected, timer_error] = co_await std::move(first);
  (void)timer_error;
  // `order` lists the operations as they finished, 0 for collecting and 1 for the timer.
  // wait_for_one cancels the loser and still waits for it to end, so no read is running when
  // kill() is called.
  if (order[0] == 1) {
    child.kill();
    co_return std::nullopt;
  }
  if (collect_error) std::rethrow_exception(collect_error);
  co_return std::move(collected);
}

}  // namespace kavri::support::process
