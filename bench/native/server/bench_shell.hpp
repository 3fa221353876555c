#pragma once

#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace kavri::bench {

// The git command with the identity that the benchmarks' set-up commits are made under.
inline constexpr const char* kIdentity = "git -c user.name=bench -c user.email=bench@example.com";

// Runs a shell command in a folder for benchmark set-up (building repositories and trees); output is dropped.
inline bool sh(const std::filesystem::path& cwd, const std::string& command) {
  const std::string full = "cd '" + cwd.string() + "' && " + command + " >/dev/null 2>&1";
  return std::system(full.c_str()) == 0;
}

// The processor time (user and system, in milliseconds) of the child processes that have ended and been
// waited for: what the git runs cost, apart from how long a busy machine keeps them waiting.
inline double ended_children_cpu_ms() {
  rusage usage{};
  ::getrusage(RUSAGE_CHILDREN, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

}  // namespace kavri::bench
