// Unicode letter case: lower-casing for the workspace searches (entry and content search, ref filters),
// upper-casing for labels made from ids; the full mapping of the root locale, so lengths may change ("İ"
// becomes two characters).
#pragma once

#include <string>
#include <string_view>

namespace kavri::server::workspace {

// `text` (UTF-8) lower-cased; ASCII text takes a short way without ICU.
std::string unicode_lower(std::string_view text);
// `text` (UTF-8) upper-cased by the same rules ("ß" becomes "SS").
std::string unicode_upper(std::string_view text);

}  // namespace kavri::server::workspace
