// The real `kavri` program: `kavri account link` writes the session, and the next `kavri serve` pushes its
// stored events to the account service stand-in and marks them synced.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "kavri/server/runtime/runtime.hpp"
#include "kavri/server/runtime/runtime_test_support.hpp"
#include "kavri/store/store/reads.hpp"
#include "kavri/support/files.hpp"
#include "kavri/support/testing/built_program.hpp"
#include "kavri/sync/account_session.hpp"
#include "kavri/sync/testing/account_service_stand_in.hpp"

namespace kavri::sync {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A running `kavri serve` on a private state directory, stopped with SIGTERM.
class ServeProcess {
 public:
  ServeProcess(const fs::path& state, const fs::path& log) : log_(log) {
    // In the parent, a failed fork leaves pid_ at -1, which stop() reports as -1 without
    // signalling anything.
    pid_ = ::fork();
    if (pid_ == 0) {
      // Runs in the child alone. O_TRUNC empties a log left at the same path, so wait_for_log
      // can't match older text.
      const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      ::dup2(fd, STDERR_FILENO);
      // Port 0 lets the kernel choose a free port. execl returns only on failure, and _exit(127)
      // then ends the child without running the test program's exit handlers.
      const char* program = support::testing::built_program;
      ::execl(program, program, "serve", "--bind", "127.0.0.1:0", "--state-dir", state.c_str(),
              static_cast<char*>(nullptr));
      ::_exit(127);
    }
  }
  ~ServeProcess() { stop(); }
  int stop() {
    // Makes a second call harmless, as when the destructor follows an explicit stop(). It also
    // keeps 0 or -1 away from kill, where they would address a whole process group or every
    // reachable process.
    if (pid_ <= 0) return -1;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = 0;
    // Death by a signal gives -1, so a result of 0 means the program caught SIGTERM and exited
    // normally.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string log() const { return support::read_file(log_).value_or(""); }
  bool wait_for_log(std::string_view text) const {
    // 600 tries 50 ms apart give about 30 s, and the whole log is read again on each try.
    for (int i = 0; i < 600; ++i) {
      if (log().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }

 private:
  fs::path log_;
  pid_t pid_ = -1;
};

std::size_t unsynced_events(const fs::path& state) {
  auto store = store::open_store((state / "kavri.sqlite").string());
  // A failed open or read must not look like "nothing left to sync". 999999 can't be a real count,
  // because the read stops at 1000.
  if (!store) return 999999;
  auto read = store::read_unsynced_events(*store, 1000);
  return read ? read->size() : 999999;
}

TEST(ServeWithCloudSync, ALinkedAccountIsPushedToAtTheNextStart) {
  server::testing::TempDir dir;
  const fs::path state = dir.path() / "state";
  ASSERT_TRUE(support::create_private_directory(state));
  {
    // Stores one event in this process. The enclosing block closes the runtime before a server
    // process opens the same directory.
    auto runtime = server::open_server_runtime(state);
    ASSERT_TRUE(runtime) << runtime.error().to_string();
    ASSERT_TRUE(server::dispatch_command(*runtime, server::testing::project_create("c-1", "p-1"),
                                         contracts::OrchestrationActorKind::Client));
  }

  {
    ServeProcess serve(state, dir.path() / "unlinked.log");
    ASSERT_TRUE(serve.wait_for_log("server listening")) << serve.log();
    EXPECT_TRUE(serve.wait_for_log("cloud sync disabled: no account session")) << serve.log();
    EXPECT_EQ(serve.stop(), 0);
  }

  // Declared before the second ServeProcess, so it is destroyed after it, even when an assertion
  // returns early.
  testing::AccountServiceStandIn service;
  // The token arrives on standard input with a newline that the stored session must not keep. The
  // slash added to the URL is kept in the session but must not double up in the push target
  // checked below.
  const std::string link = "printf 'tok-e2e\\n' | '" + std::string(support::testing::built_program) +
                           "' account link --account-url '" + service.base_url() + "/' --state-dir '" +
                           state.string() + "' > '" +
                           (dir.path() / "link.out").string() + "' 2>&1";
  ASSERT_EQ(std::system(link.c_str()), 0) << support::read_file(dir.path() / "link.out").value_or("");
  EXPECT_NE(support::read_file(dir.path() / "link.out").value_or("").find("the next `kavri serve` pushes"),
            std::string::npos);
  struct stat st {};
  ASSERT_EQ(::stat((state / "account-session.json").c_str(), &st), 0);
  // The mask drops the file type bits, leaving the permissions: read and write for the owner
  // alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  auto session = read_account_session(state);
  ASSERT_TRUE(session);
  EXPECT_EQ(session->access_token, "tok-e2e");
  EXPECT_EQ(session->account_url, service.base_url() + "/");

  ServeProcess serve(state, dir.path() / "linked.log");
  ASSERT_TRUE(service.wait_for_requests(1, 30s)) << serve.log();
  std::string environment = support::read_file(state / "environment-id").value_or("");
  while (!environment.empty() && environment.back() == '\n') environment.pop_back();
  const auto request = service.requests()[0];
  EXPECT_EQ(request.target, "/v1/environments/" + environment + "/events");
  EXPECT_EQ(request.header("authorization"), "Bearer tok-e2e");
  EXPECT_EQ(request.sequences(), std::vector<std::uint64_t>{1});
  for (int i = 0; i < 600 && unsynced_events(state) != 0; ++i) std::this_thread::sleep_for(50ms);
  EXPECT_EQ(unsynced_events(state), 0u);
  EXPECT_EQ(serve.stop(), 0);
  // Read after the process has exited, so the log is complete for the check that the token never
  // appears in it.
  const std::string logged = serve.log();
  EXPECT_NE(logged.find("cloud sync enabled url=" + service.base_url() + "/v1/environments/" + environment + "/events"),
            std::string::npos)
      << logged;
  EXPECT_EQ(logged.find("tok-e2e"), std::string::npos);
}

}  // namespace
}  // namespace kavri::sync
