// The normal form of a workspace root: used only to decide whether two roots name the same folder; records
// keep roots exactly as given.
#pragma once

#include <string>
#include <string_view>

namespace kavri::core {

// Trims Unicode white space and trailing separators, keeping roots such as "/", "C:\" and "//" intact
// ("C:" and "C://" give "C:\"). A root that starts with "/" loses trailing "/" only.
std::string trim_root_separators(std::string_view root);

// trim_root_separators, then for Windows roots ("C:", "C:\...", "C:/...", "\\server\...") every "/" becomes
// "\" and the text is lower-cased with the full Unicode mapping (Greek final sigma included). Other roots
// keep their case and separators.
std::string normalize_workspace_root(std::string_view root);

}  // namespace kavri::core
