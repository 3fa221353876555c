// Crash safety is checked by killing a writer, not by reasoning about it: a child process appends
// commands of three events each and reports every command it saw committed; the parent kills it with
// SIGKILL at an arbitrary moment and then checks the file.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <set>

#include "kavri/store/store/append.hpp"
#include "kavri/store/store/test_support.hpp"

namespace kavri::store {
namespace {

using namespace testing;

[[noreturn]] void append_forever(const std::string& path, int first, int report_fd) {
  auto store = open_store(path);
  if (!store) _exit(2);
  for (int n = first;; ++n) {
    std::string command = "cmd-" + std::to_string(n);
    std::vector<core::PendingEvent> batch;
    for (int i = 0; i < 3; ++i) batch.push_back(pending("t" + std::to_string(n % 7), thread_deleted("t"), command));
    if (!append_events(*store, std::move(batch), c::CommandId::trusted(command))) _exit(3);
    if (write(report_fd, &n, sizeof n) != sizeof n) _exit(4);
  }
}

TEST(CrashSafety, KillingAWriterLosesNoCommittedCommandAndLeavesNoPartialOne) {
  TempDir dir;
  std::string path = dir.file("kavri.sqlite");
  { auto created = open_or_die(path); }
  std::set<int> reported;
  int next = 0;
  for (int round = 0; round < 4; ++round) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(fds[0]);
      append_forever(path, next, fds[1]);
    }
    close(fds[1]);
    // Let a varying number of commands through, then kill in the middle of the stream.
    int wanted = 50 + round * 37, n = 0;
    for (int seen = 0; seen < wanted && read(fds[0], &n, sizeof n) == sizeof n; ++seen) reported.insert(n);
    kill(child, SIGKILL);
    while (read(fds[0], &n, sizeof n) == sizeof n) reported.insert(n);  // reports already in the pipe
    close(fds[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the writer stopped on its own: " << status;

    auto store = open_or_die(path);
    std::map<std::string, std::int64_t> events_per_command;
    auto rows = store.db().prepare("SELECT command_id, COUNT(*) FROM events GROUP BY command_id");
    while (rows->step().value()) events_per_command[rows->column_string(0).value()] = rows->column_int64(1).value();
    std::set<std::string> receipts;
    auto receipt_rows = store.db().prepare("SELECT command_id FROM command_receipts");
    while (receipt_rows->step().value()) receipts.insert(receipt_rows->column_string(0).value());

    for (int r : reported) {
      std::string command = "cmd-" + std::to_string(r);
      EXPECT_EQ(events_per_command[command], 3) << command << " was committed and lost";
      EXPECT_TRUE(receipts.count(command)) << command;
    }
    for (const auto& [command, count] : events_per_command) {
      EXPECT_EQ(count, 3) << command << " is partial";
      EXPECT_TRUE(receipts.count(command)) << command << " has events but no receipt";
    }
    for (const auto& command : receipts) EXPECT_TRUE(events_per_command.count(command)) << command;
    next = static_cast<int>(events_per_command.size()) + 1000 * (round + 1);
  }
  EXPECT_GE(reported.size(), 50u + 87u + 124u + 161u);
}

}  // namespace
}  // namespace kavri::store
