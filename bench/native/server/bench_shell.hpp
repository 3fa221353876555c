#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace kavri::bench {

// Runs a shell command in a folder for benchmark set-up (building repositories and trees); output is dropped.
inline bool sh(const std::filesystem::path& cwd, const std::string& command) {
  const std::string full = "cd '" + cwd.string() + "' && " + command + " >/dev/null 2>&1";
  return std::system(full.c_str()) == 0;
}

}  // namespace kavri::bench
