// Release versions compare as lists of numbers: "v1.4.0" is 1, 4, 0 and "1.4.5-rc1" is 1, 4, 0.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace kavri::host {

// Every leading "v" dropped, split at each "." (empty pieces kept); a piece that is not decimal digits
// (one leading "+" allowed) or does not fit 64 bits counts as 0.
std::vector<std::uint64_t> version_components(std::string_view version);

// True when `candidate` is greater element by element; of two lists where one starts the other, the longer
// is greater (1.4.0 is newer than 1.4).
bool is_newer_version(std::string_view candidate, std::string_view running);

}  // namespace kavri::host
