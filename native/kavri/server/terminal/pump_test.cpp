// The output reader acts only on the session it was started for.
#include "kavri/server/terminal/pump.hpp"

#include <gtest/gtest.h>

#include "kavri/server/terminal/terminal_test_support.hpp"

namespace kavri::server::terminal {
namespace {

using testing::ChannelWatch;
using testing::types_of;

// A session registered under ("T", "term-1") by hand, with the generation `generation` and no shell of its
// own, and a shell on a terminal of its own that prints "old" and exits with 5.
struct Registered {
  TerminalManager manager;
  TerminalKey key{"T", "term-1"};
  SpawnedShell shell;

  explicit Registered(std::uint64_t generation) {
    TerminalSession session;
    session.thread_id = key.thread_id;
    session.terminal_id = key.terminal_id;
    session.cwd = "/";
    session.generation = generation;
    manager.terminals->sessions.emplace(key, std::move(session));
    ShellCommand command;
    command.program = "/bin/sh";
    command.cwd = "/";
    command.env = {{"PS1", ""}};
    auto spawned = spawn_shell_on_pty(command);
    EXPECT_TRUE(spawned.has_value());
    if (spawned) shell = std::move(*spawned);
    shell.master->queue_input("stty -echo; echo old; exit 5\n");
  }
  ~Registered() {
    shell.child->kill();
    shell.child->wait();
  }
  const TerminalSession& session() { return manager.terminals->sessions.at(key); }
};

TEST(TerminalPumpTest, ItsOwnSessionGetsTheOutputAndTheExit) {
  Registered registered(7);
  registered.manager.terminals->sessions.at(registered.key).child = registered.shell.child;
  ChannelWatch events(*registered.manager.events);
  ChannelWatch metadata(*registered.manager.metadata);
  pump_terminal_output(registered.manager, registered.key, 7, registered.shell.master);

  EXPECT_NE(registered.session().history.view().find("old"), std::string_view::npos);
  EXPECT_TRUE(registered.session().exited);
  EXPECT_EQ(registered.session().exit_code, 5);
  const auto seen = events.drain();
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back()["type"], "exited");
  EXPECT_EQ(seen.back()["exitCode"], 5);
  EXPECT_EQ(seen.back()["sequence"], seen.size());
  EXPECT_EQ(types_of(metadata.drain()), std::vector<std::string>{"upsert"});
}

TEST(TerminalPumpTest, ALaterSessionUnderTheKeyIsLeftAlone) {
  Registered registered(8);
  ChannelWatch events(*registered.manager.events);
  pump_terminal_output(registered.manager, registered.key, 7, registered.shell.master);

  EXPECT_EQ(registered.session().history.view(), "");
  EXPECT_EQ(registered.session().sequence, 0u);
  EXPECT_FALSE(registered.session().exited);
  EXPECT_EQ(events.drain(), std::vector<support::Json>{});
}

}  // namespace
}  // namespace kavri::server::terminal
