// The host's process table as resource telemetry reads it: refreshed all at once, counted, iterated for the
// tree walk and looked up by pid for the processes of the server's tree. `LinuxProcessTable` reads /proc; tests
// use `testing::FakeProcessTable` for what a real machine cannot be made to show (reused pids, cycles).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kavri::server::telemetry {

// One process as the table reports it. Iteration guarantees `pid`, `ppid` and `start_time_s`; a lookup by pid
// fills every member.
struct ProcessEntry {
  std::uint32_t pid = 0;
  std::optional<std::uint32_t> ppid;  // none when the table reports no parent
  std::uint64_t start_time_s = 0;     // Unix seconds; 0 when the process could not be read
  std::string name;                   // raw bytes, made valid UTF-8 by the sampler
  std::vector<std::string> args;      // raw bytes, made valid UTF-8 by the sampler
  std::string status;                 // "Run", "Sleep", ..., "Unknown(n)"
  std::uint64_t run_time_s = 0;
  float cpu_usage_percent = 0;  // since the previous refresh; 100 is one core
  std::uint64_t cpu_time_ms = 0;
  std::uint64_t resident_bytes = 0;
  std::uint64_t virtual_bytes = 0;
  std::uint64_t io_read_bytes = 0;
  std::uint64_t io_write_bytes = 0;
};

class ProcessTable {
 public:
  virtual ~ProcessTable() = default;
  // Reads every process again; processes that exited are gone afterwards. May throw.
  virtual void refresh_all() = 0;
  virtual std::size_t count() const = 0;
  // Every process, in table order.
  virtual void for_each(const std::function<void(const ProcessEntry&)>& visit) const = 0;
  // The process with every member filled, or null when the table has none with this pid.
  virtual const ProcessEntry* find(std::uint32_t pid) = 0;
};

// The state letter of /proc/<pid>/stat as a status name ("R" → "Run", ..., "Unknown(n)" with the letter's
// code otherwise).
std::string linux_status_name(char letter);

// Reads /proc (or another folder laid out like it, for tests). Only /proc/<pid>/stat is read for every
// process on a refresh; status, io and cmdline are read when a process is looked up.
std::unique_ptr<ProcessTable> make_linux_process_table(std::string proc_root = "/proc");

}  // namespace kavri::server::telemetry
