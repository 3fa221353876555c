// Lower-case hex of bytes, and SHA-256 digests in that form: the one writer for token digests, link signatures
// and checksums.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace kavri::server {

std::string lower_hex(std::span<const unsigned char> bytes);

// The 64 lower-case hex digits of the SHA-256 digest of `bytes`.
std::string sha256_hex(std::string_view bytes);

// The same digest taken a piece at a time, for contents too large to hold at once.
class Sha256Hex {
 public:
  Sha256Hex();
  void update(std::string_view bytes);
  // The 64 lower-case hex digits of everything given so far.
  std::string finish();

 private:
  struct Context;
  struct Free {
    void operator()(Context* context) const;
  };
  std::unique_ptr<Context, Free> context_;
};

}  // namespace kavri::server
