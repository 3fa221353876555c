// For tests and benchmarks that count how many times the server runs git: while a counter lives, `git` on
// the search path is a shim that notes each run before it hands over to the real program.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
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
  // The commands of the runs since the last call: each run's first argument that is no option of the
  // server's own ("-c name=value" pairs and "--" options before it).
  std::vector<std::string> take_commands() {
    std::vector<std::string> names;
    for (const std::string& run : take()) {
      std::string_view rest = run;
      std::string name;
      while (!rest.empty()) {
        const std::size_t blank = rest.find(' ');
        const std::string_view word = rest.substr(0, blank);
        rest = blank == std::string_view::npos ? std::string_view() : rest.substr(blank + 1);
        if (word == "-c") {
          const std::size_t next = rest.find(' ');
          rest = next == std::string_view::npos ? std::string_view() : rest.substr(next + 1);
        } else if (!word.starts_with("-")) {
          name = word;
          break;
        }
      }
      names.push_back(name);
    }
    return names;
  }

 private:
  std::filesystem::path dir_;
  std::string saved_path_;
};

}  // namespace kavri::server::workspace::testing
