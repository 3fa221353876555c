// For tests and benchmarks that count how many times the server runs git: while a counter lives, `git` on
// the search path is a shim that notes each run before it hands over to the real program.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace kavri::server::workspace::testing {

class GitRunCounter {
 public:
  explicit GitRunCounter(const std::filesystem::path& dir) : dir_(dir / "git-shim") {
    std::filesystem::create_directories(dir_);
    const char* path = std::getenv("PATH");
    saved_path_ = path ? path : "";
    // Each run's first argument after the server's own options is its command ("status", "diff", ...).
    std::ofstream(dir_ / "git") << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" << (dir_ / "runs").string()
                                << "'\nPATH='" << saved_path_ << "' exec git \"$@\"\n";
    ::chmod((dir_ / "git").c_str(), 0755);
    ::setenv("PATH", (dir_.string() + ":" + saved_path_).c_str(), 1);
  }
  ~GitRunCounter() { ::setenv("PATH", saved_path_.c_str(), 1); }
  GitRunCounter(const GitRunCounter&) = delete;
  GitRunCounter& operator=(const GitRunCounter&) = delete;

  // The argument lists of the runs since the last call, joined with blanks.
  std::vector<std::string> take() {
    std::vector<std::string> runs;
    {
      std::ifstream in(dir_ / "runs");
      for (std::string line; std::getline(in, line);) runs.push_back(line);
    }
    std::filesystem::remove(dir_ / "runs");
    return runs;
  }

 private:
  std::filesystem::path dir_;
  std::string saved_path_;
};

}  // namespace kavri::server::workspace::testing
