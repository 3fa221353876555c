// The account service's API key prefix. It is set at build time and compiled into one small unit of its own
// (account_key_prefix.cpp), so that the redaction code that reads it stays in the server's batches.
#pragma once

#include <string_view>

namespace kavri::server::integration {

// The account service's own API key prefix (three lower-case letters and "_").
std::string_view account_key_prefix();

}  // namespace kavri::server::integration
