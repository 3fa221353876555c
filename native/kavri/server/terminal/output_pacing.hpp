// When an attached terminal's items leave for its client. A busy shell gives an output item for every read of
// its pseudo-terminal (a few KiB each), and a client pays for every socket message it receives: while output
// keeps coming, the items are held and handed to the transport together, at most once per interval, so that it
// packs them into one chunk. The first item after a quiet interval leaves at once (typed keys echo without
// delay), and so does anything that is not output (an exit, a clear, a restart), with everything held before it.
// Every item is still sent, in the order it came; only the moment changes. Pure: the caller gives the time.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <vector>

#include "kavri/server/methods/streams/stream_item.hpp"

namespace kavri::server::terminal {

struct OutputPacingLimits {
  std::chrono::steady_clock::duration interval = std::chrono::milliseconds(12);
  // A batch this large leaves without waiting for the interval to end.
  std::size_t max_items = 256;
  std::size_t max_bytes = std::size_t{1} << 20;
};

class OutputPacing {
 public:
  using Clock = std::chrono::steady_clock;

  explicit OutputPacing(OutputPacingLimits limits = {}) : limits_(limits) {}

  // Holds one item; `output` tells an output item from any other.
  void hold(streams::EncodedItem item, bool output);
  // Whether what is held leaves at `now`: nothing was sent for a whole interval before, an item other than
  // output is held, the batch is full, or the interval since the last send is over.
  bool due(Clock::time_point now) const;
  // Until when the held items may wait; none while nothing is held.
  std::optional<Clock::time_point> deadline() const;
  // The held items in the order they came; the send counts as made at `now`.
  std::vector<streams::EncodedItem> take(Clock::time_point now);

 private:
  OutputPacingLimits limits_;
  std::vector<streams::EncodedItem> held_;
  std::size_t held_bytes_ = 0;
  bool urgent_ = false;
  std::optional<Clock::time_point> last_sent_;
};

}  // namespace kavri::server::terminal
