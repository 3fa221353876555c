// Running a child to its end with a time limit: both output streams read whole while its exit is awaited,
// raced against the limit.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>

#include "kavri/support/process/child.hpp"
#include "kavri/support/process/timers.hpp"

namespace kavri::support::process {

struct CollectedRun {
  std::string out;  // raw bytes; a read failure ends a stream early
  std::string err;
  ExitStatus status;
};

// Takes the child's piped standard output and error (a stream that is not piped reads as empty) and gives
// everything they carried and the exit, or nothing when `limit` passed first; the child's group is then
// killed. Races a timer: run it on a strand. A stopped caller stops the reads and the wait.
boost::asio::awaitable<std::optional<CollectedRun>> collect_child_output(Child child, TimerSource::Clock::duration limit,
                                                                         const TimerSource& timers);

}  // namespace kavri::support::process
