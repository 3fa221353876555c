// Bytes shown as text: file contents that need not be UTF-8.
#pragma once

#include <string>
#include <string_view>

namespace kavri::server::workspace {

// `bytes` as UTF-8 text with every ill-formed sequence replaced by one U+FFFD (maximal subparts).
std::string utf8_lossy(std::string_view bytes);

}  // namespace kavri::server::workspace
