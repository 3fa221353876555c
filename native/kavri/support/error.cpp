#include "kavri/support/error.hpp"

namespace kavri::support {

std::string Error::to_string() const {
  std::string out;
  for (auto it = contexts_.rbegin(); it != contexts_.rend(); ++it) {
    out += *it;
    out += ": ";
  }
  out += message_;
  return out;
}

}  // namespace kavri::support
