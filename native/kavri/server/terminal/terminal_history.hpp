// A terminal's output history: the newest 524,288 bytes of raw output.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kavri::server::terminal {

class TerminalHistory {
 public:
  static constexpr std::size_t kLimit = 524288;

  // Appends `bytes`; the oldest bytes go once more than the limit is held. The bytes kept live in a buffer
  // of up to twice the limit that is compacted only when full, so each appended byte is moved at most once.
  void append(std::string_view bytes);
  void clear();
  // The kept bytes, oldest first.
  std::string_view view() const { return std::string_view(buffer_).substr(start_); }

 private:
  std::string buffer_;
  std::size_t start_ = 0;
};

}  // namespace kavri::server::terminal
