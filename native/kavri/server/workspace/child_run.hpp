// Child programs run to their end from a blocking thread: an argument vector (never a shell), standard
// input from /dev/null, both outputs read at the same time (a large output on either cannot stall the
// child), optional limits, and the stop of the call they belong to. Git and `gh` runs of every module go
// through it.
//
// A call whose caller went away (its connection closed, the client interrupted it) stops its runs: the
// job that serves it opens a `ChildRunScope` on its thread, and a stop requested there kills the child
// running now (its whole process group) and refuses to start another.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace kavri::server::workspace {

struct ChildRunLimits {
  std::optional<std::chrono::milliseconds> time;  // wall clock; the process group is killed when it is up
  std::optional<std::uint64_t> address_space;     // bytes (RLIMIT_AS in the child)
  std::optional<std::uint64_t> cpu_seconds;       // RLIMIT_CPU in the child
};

// What one process gave back.
struct ChildOutput {
  std::optional<int> exit_code;  // empty when the child was ended by a signal
  std::optional<int> signal;
  std::string out;  // raw bytes (empty when the output went to a sink)
  std::string err;  // raw bytes, at most kChildErrorBytes of them
  bool timed_out = false;  // killed at its time limit
  bool stopped = false;    // killed because its call was stopped or its reader had read enough
  bool memory_near_limit = false;  // its peak resident memory came near its address-space limit
  bool success() const { return exit_code == 0; }
};

// Standard error beyond this is read and dropped.
inline constexpr std::size_t kChildErrorBytes = 1024 * 1024;

// Takes each piece of standard output as it arrives; false: enough was read, the child is ended.
using OutputSink = std::function<bool(std::string_view piece)>;

struct ChildRunRequest {
  std::string program;
  std::vector<std::string> args;
  std::optional<std::string> cwd;  // an empty folder name counts as a missing folder
  // Set over the inherited environment, from which GIT_DIR, GIT_WORK_TREE and GIT_INDEX_FILE are dropped.
  std::vector<std::pair<std::string, std::string>> env;
  ChildRunLimits limits;
  OutputSink on_output;  // empty: standard output is collected whole
};

// Runs the child to its end on a private loop of this (blocking) thread. The system's error when it cannot
// start; std::errc::operation_canceled when the call was stopped before it started.
std::expected<ChildOutput, std::error_code> run_child(ChildRunRequest request);

// run_child without limits, both outputs collected.
std::expected<ChildOutput, std::error_code> run_child_to_end(std::string program, std::vector<std::string> args,
                                                             const std::optional<std::string>& cwd,
                                                             std::vector<std::pair<std::string, std::string>> env);

// The stop of one call's child runs. Any thread may request it.
class ChildRunStop {
 public:
  // Kills the children running now and refuses every later start.
  void request();
  bool requested() const;

  // `kill` is called (under this stop's lock, so it must only post) when a stop is requested while the
  // returned key is held; nothing when the stop was already requested.
  std::optional<std::uint64_t> enter(std::function<void()> kill);
  void leave(std::uint64_t key);

 private:
  mutable std::mutex mutex_;
  bool requested_ = false;
  std::uint64_t next_key_ = 0;
  std::map<std::uint64_t, std::function<void()>> kills_;
};

// The call that the child runs of this thread belong to, while the scope lives. Scopes nest (the inner one
// counts); a helper thread of the call adopts the call's scope with `Adopt`.
class ChildRunScope {
 public:
  // Stops with the enclosing scope, if any.
  ChildRunScope();
  explicit ChildRunScope(std::shared_ptr<ChildRunStop> stop);
  ~ChildRunScope();
  ChildRunScope(const ChildRunScope&) = delete;
  ChildRunScope& operator=(const ChildRunScope&) = delete;

  // The scope of this thread, or null.
  static ChildRunScope* current();
  const std::shared_ptr<ChildRunStop>& stop() const { return stop_; }

  // What the git runner reads once per repository folder and call: the names of the repository's
  // configured filter drivers.
  std::optional<std::vector<std::string>> filter_names(const std::string& cwd) const;
  void remember_filter_names(const std::string& cwd, std::vector<std::string> names);

  // Makes `scope` (another thread's, which outlives this object) the scope of this thread.
  class Adopt {
   public:
    explicit Adopt(ChildRunScope* scope);
    ~Adopt();
    Adopt(const Adopt&) = delete;
    Adopt& operator=(const Adopt&) = delete;

   private:
    ChildRunScope* previous_;
  };

 private:
  std::shared_ptr<ChildRunStop> stop_;
  ChildRunScope* previous_;
  mutable std::mutex mutex_;
  std::map<std::string, std::vector<std::string>, std::less<>> filter_names_;
};

// `bytes` as text: unchanged when valid UTF-8, else with each invalid sequence replaced.
std::string lossy_utf8(std::string_view bytes);

}  // namespace kavri::server::workspace
