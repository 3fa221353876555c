#include "kavri/server/terminal/terminal_history.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kavri::server::terminal {
namespace {

// Bytes numbered by their position, so that which ones were kept shows.
std::string numbered(std::size_t from, std::size_t count) {
  std::string out;
  for (std::size_t i = from; i < from + count; ++i) out.push_back(static_cast<char>('a' + i % 26));
  return out;
}

TEST(TerminalHistoryTest, KeepsExactlyTheNewestBytesOverManyChunks) {
  struct Case {
    std::size_t chunk;
    std::size_t total;
  };
  for (const Case c : {Case{8192, 600000}, Case{1000, 3 * TerminalHistory::kLimit + 17}, Case{7, 100},
                       Case{TerminalHistory::kLimit + 5, 2 * TerminalHistory::kLimit + 9}}) {
    TerminalHistory history;
    for (std::size_t at = 0; at < c.total; at += c.chunk) history.append(numbered(at, std::min(c.chunk, c.total - at)));
    const std::size_t kept = std::min(c.total, TerminalHistory::kLimit);
    EXPECT_EQ(history.view(), numbered(c.total - kept, kept)) << c.chunk << " " << c.total;
  }
}

TEST(TerminalHistoryTest, ClearingEmptiesIt) {
  TerminalHistory history;
  history.append(numbered(0, 600000));
  history.clear();
  EXPECT_EQ(history.view(), "");
  history.append("ab");
  EXPECT_EQ(history.view(), "ab");
}

}  // namespace
}  // namespace kavri::server::terminal
