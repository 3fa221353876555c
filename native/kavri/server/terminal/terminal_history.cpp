#include "kavri/server/terminal/terminal_history.hpp"

#include <algorithm>
#include <cstring>

namespace kavri::server::terminal {

void TerminalHistory::append(std::string_view bytes) {
  if (bytes.size() >= kLimit) {
    buffer_.assign(bytes.substr(bytes.size() - kLimit));
    start_ = 0;
    return;
  }
  if (buffer_.size() + bytes.size() > 2 * kLimit) {
    // Keep only what survives this append, at the front.
    const std::size_t survive = std::min(buffer_.size() - start_, kLimit - bytes.size());
    std::memmove(buffer_.data(), buffer_.data() + buffer_.size() - survive, survive);
    buffer_.resize(survive);
    start_ = 0;
  }
  buffer_.append(bytes);
  if (buffer_.size() - start_ > kLimit) start_ = buffer_.size() - kLimit;
}

void TerminalHistory::clear() {
  buffer_.clear();
  buffer_.shrink_to_fit();
  start_ = 0;
}

}  // namespace kavri::server::terminal
