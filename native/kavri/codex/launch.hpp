// How an app-server child is started: the program, its working directory, the arguments after
// "app-server", and the variables set on top of the inherited environment.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace kavri::codex {

struct CodexLaunchConfig {
  std::filesystem::path program;  // already resolved by the caller
  std::filesystem::path cwd;
  std::vector<std::string> args;
  std::map<std::string, std::string> env;
  bool operator==(const CodexLaunchConfig&) const = default;
};

}  // namespace kavri::codex
