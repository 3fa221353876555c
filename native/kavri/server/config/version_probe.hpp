// Asking an agent program for its version ("<program> --version"), bounded in time and remembered per
// program file, so that a hung or slow command line tool never holds up the configuration document.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace kavri::server::config {

inline constexpr std::chrono::milliseconds kVersionProbeLimit{5000};

// Runs `program --version` directly (argument vector, no shell, standard input from /dev/null, standard
// error discarded, in a process group of its own) and gives its standard output. Nothing when the program
// cannot be started or has not finished within `limit`; then the program and everything it started are
// killed. The exit status is not looked at.
std::optional<std::string> run_version_command(const std::filesystem::path& program, std::chrono::milliseconds limit);

// Which word of the output is the version: the Claude CLI prints the version first, the Codex CLI last.
enum class VersionWord { First, Last };

// The chosen word of `output` split at Unicode White_Space; nothing for output that is not UTF-8 or holds
// no word.
std::optional<std::string> pick_version_word(std::string_view output, VersionWord which);

// True when `text` is well-formed UTF-8.
bool is_valid_utf8(std::string_view text);

// Version outputs remembered per program path and modification time. Safe to share between threads: a
// program is run at most once per modification time, and callers that ask while it runs wait for that run.
class VersionProbeCache {
 public:
  explicit VersionProbeCache(std::chrono::milliseconds limit = kVersionProbeLimit) : limit_(limit) {}
  VersionProbeCache(const VersionProbeCache&) = delete;
  VersionProbeCache& operator=(const VersionProbeCache&) = delete;

  std::optional<std::string> probe(const std::filesystem::path& program, VersionWord which);

  // How many programs were started, for tests and benchmarks.
  std::size_t runs() const;

 private:
  struct Entry;
  std::optional<std::string> output_of(const std::filesystem::path& program);

  std::chrono::milliseconds limit_;
  mutable std::mutex mutex_;
  std::map<std::filesystem::path, std::shared_ptr<Entry>> entries_;
  std::size_t runs_ = 0;
};

// The process-wide cache that configuration documents use.
VersionProbeCache& shared_version_probes();

std::optional<std::string> probe_claude_version(const std::filesystem::path& program,
                                                VersionProbeCache& probes = shared_version_probes());
std::optional<std::string> probe_codex_version(const std::filesystem::path& program,
                                               VersionProbeCache& probes = shared_version_probes());

}  // namespace kavri::server::config
