/*
 * Renders an error with its context phrases, and ends the process on fatal failures.
 */
#include "kavri/support/error.hpp"

#include <cstdio>
#include <cstdlib>

#include "kavri/support/log.hpp"

namespace kavri::support {

std::string Error::to_string() const {
  std::string out;
  // Adding b, then a, to message m gives "a: b: m".
  for (auto it = contexts_.rbegin(); it != contexts_.rend(); ++it) {
    out += *it;
    out += ": ";
  }
  out += message_;
  return out;
}

void fatal(std::string_view message) {
  log::flush();
  // The precision bounds the read, as a string_view need not end in a null.
  std::fprintf(stderr, "%.*s\n", static_cast<int>(message.size()), message.data());
  std::fflush(stderr);
  std::abort();
}

}  // namespace kavri::support
