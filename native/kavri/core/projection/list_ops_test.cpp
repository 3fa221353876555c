/*
 * Checks `same_text` on strings of 0 to 20 bytes, so both its eight-byte steps and its single-byte
 * remainder run, then on a NUL inside an id.
 */
#include "kavri/core/projection/list_ops.hpp"

#include <gtest/gtest.h>

#include <string>

namespace kavri::core::list_ops {
namespace {

// Equal texts of every length, and texts differing in any one byte, across the eight-byte steps.
TEST(ListOps, SameTextComparesEveryByteOfEqualLengths) {
  for (std::size_t length = 0; length <= 20; ++length) {
    std::string a;
    for (std::size_t i = 0; i < length; ++i) a += static_cast<char>('a' + i);
    const std::string copy = a;
    EXPECT_TRUE(same_text(a, copy)) << length;
    for (std::size_t at = 0; at < length; ++at) {
      std::string b = a;
      // The text holds only the letters 'a' to 't', so a NUL here is a real difference at any
      // position.
      b[at] = '\0';
      EXPECT_FALSE(same_text(a, b)) << length << " differing at " << at;
      EXPECT_FALSE(same_text(b, a)) << length << " differing at " << at;
    }
    EXPECT_FALSE(same_text(a, a + "x")) << length;
    if (length > 1) EXPECT_FALSE(same_text(a.substr(1), a.substr(0, length - 1))) << length;
  }
  EXPECT_TRUE(same_text(std::string("msg\0-7", 6), std::string("msg\0-7", 6)));
  // The ids differ at index 8 of 19, which the second eight-byte step covers (bytes 3 to 10).
  EXPECT_FALSE(same_text("msg-12345-assistant", "msg-12346-assistant"));
}

}  // namespace
}  // namespace kavri::core::list_ops
