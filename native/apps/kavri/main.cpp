// The headless server program.
#include <cstdio>

#include "kavri/core/version.hpp"

int main() {
  std::printf("kavri %.*s\n", static_cast<int>(kavri::core::kVersion.size()), kavri::core::kVersion.data());
  return 0;
}
