/*
 * Checks the Linux process table against a made-up /proc folder, where each value is known, and
 * against the real one, where only relations to this process's own pid, parent and clock can be
 * tested. `write_proc_file` and `stat_line` lay out the made-up files, and a lookup always follows
 * a `refresh_all`, because the table is empty before it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include "kavri/server/runtime/runtime_test_support.hpp"
#include "kavri/server/telemetry/process_table.hpp"

namespace kavri::server::telemetry {
namespace {

// Creates the pid folder as needed. Binary mode writes the text byte for byte, including the NUL
// bytes of a command line.
void write_proc_file(const std::filesystem::path& path, std::string_view text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// The fields up to starttime: pid (comm) state ppid, 9 more, utime stime, 6 more, starttime.
std::string stat_line(int pid, std::string_view comm, char state, int ppid, int utime, int stime, long start) {
  // The fixed numbers only fill places. What matters is how many there are: counted from 0 after
  // the name, utime must be field 11, stime 12 and the start time 19.
  return std::to_string(pid) + " (" + std::string(comm) + ") " + state + " " + std::to_string(ppid) +
         " 1 1 0 -1 4194304 10 0 0 0 " + std::to_string(utime) + " " + std::to_string(stime) +
         " 0 0 20 0 1 0 " + std::to_string(start) + " 1000 50 0\n";
}

TEST(LinuxProcessTable, ReadsStatStatusIoAndCmdlineOfAProcFolder) {
  server::testing::TempDir dir;
  const auto root = dir.path() / "proc";
  // Times are written as multiples of the system's own tick rate, so the expected seconds hold
  // whatever that rate is.
  const long hz = ::sysconf(_SC_CLK_TCK);
  write_proc_file(root / "stat", "cpu  1 2 3\nbtime 1700000000\nprocesses 9\n");
  write_proc_file(root / "uptime", "500.25 100.00\n");
  // A name with blanks and parentheses; started 100 s after boot.
  write_proc_file(root / "42/stat", stat_line(42, "my (odd) name", 'S', 1, 3 * hz, hz, 100 * hz));
  write_proc_file(root / "42/status", "Name:\tx\nVmRSS:\t    2048 kB\nRssAnon:\t  1000 kB\nVmSwap:\t  24 kB\n");
  write_proc_file(root / "42/io", "rchar: 777\nwchar: 888\nsyscr: 1\n");
  constexpr char cmdline[] = "git\0fetch\0https://u:pw@h/r.git\0";
  // The explicit size is needed because the text contains NUL bytes. The 1 taken off is the
  // terminator the compiler adds, so the NUL after the last argument stays.
  write_proc_file(root / "42/cmdline", std::string(cmdline, sizeof cmdline - 1));
  // Another user's process: only stat can be read; no parent.
  write_proc_file(root / "7/stat", stat_line(7, "kthreadd", 'I', 0, 0, 0, 0));
  write_proc_file(root / "self/stat", "not a pid folder");

  auto table = make_linux_process_table(root.string());
  table->refresh_all();
  EXPECT_EQ(table->count(), 2u);
  const ProcessEntry* p = table->find(42);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->name, "my (odd) name");
  EXPECT_EQ(p->status, "Sleep");
  EXPECT_EQ(p->ppid, 1u);
  EXPECT_EQ(p->start_time_s, 1'700'000'100u);
  // The uptime of 500.25 s counts as 500, less the 100 s before the start.
  EXPECT_EQ(p->run_time_s, 400u);
  // Three seconds of user time and one of system time.
  EXPECT_EQ(p->cpu_time_ms, 4000u);
  EXPECT_EQ(p->resident_bytes, 2048u * 1024);
  // RssAnon and VmSwap together: 1000 + 24 = 1024 kB.
  EXPECT_EQ(p->virtual_bytes, 1024u * 1024);
  EXPECT_EQ(p->io_read_bytes, 777u);
  EXPECT_EQ(p->io_write_bytes, 888u);
  EXPECT_EQ(p->args, (std::vector<std::string>{"git", "fetch", "https://u:pw@h/r.git"}));
  const ProcessEntry* k = table->find(7);
  ASSERT_NE(k, nullptr);
  // A parent of 0 in the stat line means no parent, so the field stays empty.
  EXPECT_FALSE(k->ppid.has_value());
  EXPECT_EQ(k->status, "Idle");
  EXPECT_EQ(k->io_read_bytes, 0u);
  EXPECT_TRUE(k->args.empty());
  EXPECT_EQ(table->find(8), nullptr);

  // Gone on the next refresh.
  std::filesystem::remove_all(root / "7");
  // This replaces the slots, so `p` and `k` must not be used from here on.
  table->refresh_all();
  EXPECT_EQ(table->find(7), nullptr);
  EXPECT_EQ(table->count(), 1u);
}

TEST(LinuxProcessTable, StateLetters) {
  const std::vector<std::pair<char, std::string>> cases = {
      {'R', "Run"},  {'S', "Sleep"},   {'I', "Idle"},    {'T', "Stop"},   {'t', "Tracing"},
      {'Z', "Zombie"}, {'X', "Dead"},  {'D', "UninterruptibleDiskSleep"}, {'W', "Waking"},
      {'K', "Wakekill"}, {'P', "Parked"}, {'x', "Unknown(120)"},
  };
  for (const auto& [letter, name] : cases) EXPECT_EQ(linux_status_name(letter), name) << letter;
}

TEST(LinuxProcessTable, TheRealTableHoldsThisProcessWithItsOwnValues) {
  auto table = make_linux_process_table();
  table->refresh_all();
  EXPECT_GT(table->count(), 1u);
  const ProcessEntry* self = table->find(static_cast<std::uint32_t>(::getpid()));
  ASSERT_NE(self, nullptr);
  EXPECT_EQ(self->ppid, static_cast<std::uint32_t>(::getppid()));
  EXPECT_GT(self->resident_bytes, 0u);
  EXPECT_GT(self->io_read_bytes, 0u);  // at least this test binary's own reads
  EXPECT_FALSE(self->args.empty());
  const auto now_s = static_cast<std::uint64_t>(::time(nullptr));
  EXPECT_LE(self->start_time_s, now_s);
  // An hour of slack allows for a slow run while still catching a start time in the wrong unit or
  // without the boot time.
  EXPECT_GT(self->start_time_s + 3600, now_s);
}

}  // namespace
}  // namespace kavri::server::telemetry
