/*
 * Builds masked client frames byte by byte and feeds them to a WsFrameLimiter in chunks of several
 * sizes, checking that only a header announcing more than the limit makes it fail.
 */
#include "kavri/net/ws/beast_ws_connection.hpp"

#include <gtest/gtest.h>

namespace kavri::net {
namespace {

// A masked client frame header announcing `length` payload bytes, in the shortest length form.
std::vector<unsigned char> header(std::uint64_t length) {
  // FIN bit plus the binary opcode.
  std::vector<unsigned char> out = {0x82};
  if (length < 126) {
    // The high bit marks the frame as masked; lengths up to 125 fit beside it.
    out.push_back(static_cast<unsigned char>(0x80 | length));
  } else if (length <= 0xFFFF) {
    // Big-endian 16-bit length: 300 gives 0xFE, 0x01, 0x2C.
    out.insert(out.end(), {0x80 | 126, static_cast<unsigned char>(length >> 8), static_cast<unsigned char>(length)});
  } else {
    out.push_back(0x80 | 127);
    for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<unsigned char>(length >> shift));
  }
  out.insert(out.end(), {1, 2, 3, 4});  // mask key
  return out;
}

TEST(WsFrameLimiter, FailsOnTheFirstFrameOverTheLimitWhereverTheBytesSplit) {
  // Above 65535, so a frame at the limit already needs the 64-bit length form.
  constexpr std::uint64_t kMax = 70000;
  struct Case {
    const char* name;
    std::vector<std::uint64_t> frames;
    bool ok;
  } cases[] = {
      {"small frames", {0, 5, 125, 126, 65535}, true},
      {"exactly the limit", {kMax, 1}, true},
      {"one byte over, 64-bit length", {3, kMax + 1}, false},
      {"over after a large frame", {kMax, 1 << 20}, false},
  };
  for (const auto& c : cases) {
    for (const std::size_t chunk : {std::size_t{1}, std::size_t{3}, std::size_t{4096}}) {
      SCOPED_TRACE(std::string(c.name) + " in chunks of " + std::to_string(chunk));
      std::vector<unsigned char> bytes;
      for (const auto length : c.frames) {
        const auto head = header(length);
        bytes.insert(bytes.end(), head.begin(), head.end());
        // An oversized frame carries only kMax bytes, as its header alone must fail. Accepted
        // frames need their whole payload, or the next header would be counted as payload.
        bytes.resize(bytes.size() + std::min<std::uint64_t>(length, kMax), 'x');
      }
      WsFrameLimiter limiter(kMax);
      bool ok = true;
      for (std::size_t pos = 0; pos < bytes.size() && ok; pos += chunk)
        ok = limiter.feed(bytes.data() + pos, std::min(chunk, bytes.size() - pos));
      EXPECT_EQ(ok, c.ok);
    }
  }
}

}  // namespace
}  // namespace kavri::net
