// Coroutines raced (or run side by side) in a parallel group, safely on a multi-threaded I/O context.
//
// Boost 1.81's co_spawn ends the process when a coroutine is cancelled before its body has run up to its first
// wait: its entry point awaits a post after the body, outside its try/catch, and that await throws out of the
// I/O thread. A group cancels the losers as soon as one branch ends, so a branch that ends at once (an answer
// already waiting, a timer already due) must never be able to end before the others have started.
// `race_on_strand` moves the whole race onto a fresh strand of the caller's executor and starts the branches
// from there: each co_spawn then enters its body at once, and every branch is waiting before any cancellation
// can be delivered. The group's completions and cancellations all run on that strand, so a loser is never
// cancelled while it completes on another thread.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <utility>

namespace kavri::support::async {

namespace race_detail {

template <class... T>
using Group = decltype(boost::asio::experimental::make_parallel_group(
    boost::asio::co_spawn(std::declval<boost::asio::any_io_executor>(), std::declval<boost::asio::awaitable<T>>(),
                          boost::asio::deferred)...));

// Runs on the strand the branches are spawned on.
template <class Result, class Condition, class... T>
boost::asio::awaitable<Result> run_group(Condition condition, boost::asio::awaitable<T>... branches) {
  boost::asio::any_io_executor strand = co_await boost::asio::this_coro::executor;
  auto group = boost::asio::experimental::make_parallel_group(
      boost::asio::co_spawn(strand, std::move(branches), boost::asio::deferred)...);
  auto waiting = group.async_wait(std::move(condition), boost::asio::use_awaitable);
  co_return co_await std::move(waiting);
}

}  // namespace race_detail

// What the group's wait gives: the completion order, then for each branch its exception and (unless it
// returns void) its value.
template <class Condition, class... T>
using RaceResult = typename decltype(std::declval<race_detail::Group<T...>&>().async_wait(
    std::declval<Condition>(), boost::asio::use_awaitable))::value_type;

// `condition` is the group's (`wait_for_one()`, `wait_for_all()`, ...).
template <class Condition, class... T>
boost::asio::awaitable<RaceResult<Condition, T...>> race_on_strand(Condition condition,
                                                                   boost::asio::awaitable<T>... branches) {
  auto executor = co_await boost::asio::this_coro::executor;
  boost::asio::any_io_executor strand = boost::asio::make_strand(executor);
  auto running = race_detail::run_group<RaceResult<Condition, T...>>(std::move(condition), std::move(branches)...);
  auto finishing = boost::asio::co_spawn(strand, std::move(running), boost::asio::use_awaitable);
  co_return co_await std::move(finishing);
}

}  // namespace kavri::support::async
