// The output reader acts only on the session it was started for.
#include "kavri/server/terminal/pump.hpp"

#include <fcntl.h>
#include <pty.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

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
    shell.master->write_all("stty -echo; echo old; exit 5\n");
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

// A session registered under ("T", "term-1") with generation 1 and a raw pseudo-terminal whose terminal side the
// test writes itself, so the reader sees exactly the bytes written, as fast as they are written.
struct RawTerminal {
  TerminalManager manager;
  TerminalKey key{"T", "term-1"};
  std::shared_ptr<PtyMaster> master;
  int terminal_side = -1;

  RawTerminal() {
    TerminalSession session;
    session.thread_id = key.thread_id;
    session.terminal_id = key.terminal_id;
    session.cwd = "/";
    session.generation = 1;
    manager.terminals->sessions.emplace(key, std::move(session));
    int controlling = -1;
    EXPECT_EQ(::openpty(&controlling, &terminal_side, nullptr, nullptr, nullptr), 0);
    struct termios raw {};
    ::tcgetattr(terminal_side, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(terminal_side, TCSANOW, &raw);
    ::fcntl(controlling, F_SETFL, ::fcntl(controlling, F_GETFL) | O_NONBLOCK);
    master = std::make_shared<PtyMaster>(controlling, ::eventfd(0, EFD_CLOEXEC));
  }
  ~RawTerminal() { close_terminal_side(); }
  void write(const std::string& bytes) {
    for (std::size_t done = 0; done < bytes.size();) {
      const ssize_t wrote = ::write(terminal_side, bytes.data() + done, bytes.size() - done);
      ASSERT_GT(wrote, 0);
      done += static_cast<std::size_t>(wrote);
    }
  }
  // Without waiting for room: what the terminal's buffer took.
  std::size_t write_now(const std::string& bytes) {
    ::fcntl(terminal_side, F_SETFL, ::fcntl(terminal_side, F_GETFL) | O_NONBLOCK);
    const ssize_t wrote = ::write(terminal_side, bytes.data(), bytes.size());
    return wrote < 0 ? 0 : static_cast<std::size_t>(wrote);
  }
  // The reader then takes what is still buffered and ends.
  void close_terminal_side() {
    if (terminal_side >= 0) ::close(terminal_side);
    terminal_side = -1;
  }
};

std::vector<std::string> outputs_of(const std::vector<support::Json>& events) {
  std::vector<std::string> data;
  for (const auto& event : events)
    if (event["type"] == "output") data.push_back(event["data"]);
  return data;
}

TEST(TerminalPumpTest, OutputWaitingInSeveralReadsGoesOutAsOneEvent) {
  RawTerminal terminal;
  ChannelWatch events(*terminal.manager.events);
  // 10,000 bytes fit the terminal's buffer: the reader finds them all at once, in reads of at most 4095.
  const std::string written(10000, 'x');
  ASSERT_EQ(terminal.write_now(written), written.size());
  terminal.close_terminal_side();
  pump_terminal_output(terminal.manager, terminal.key, 1, terminal.master);

  const auto seen = events.drain();
  EXPECT_EQ(outputs_of(seen), std::vector<std::string>{written});
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back()["type"], "exited");
  EXPECT_EQ(terminal.manager.terminals->sessions.at(terminal.key).history.view(), written);
}

TEST(TerminalPumpTest, AStreamOfOutputArrivesWholeInEventsOfAtMost64KiB) {
  RawTerminal terminal;
  ChannelWatch events(*terminal.manager.events);
  std::string written;
  for (int line = 0; written.size() < 600000; ++line) written += "line " + std::to_string(line) + " of the log\n";
  std::thread writer([&] {
    terminal.write(written);
    terminal.close_terminal_side();
  });
  pump_terminal_output(terminal.manager, terminal.key, 1, terminal.master);
  writer.join();

  std::string joined;
  const auto outputs = outputs_of(events.drain());
  for (const auto& data : outputs) {
    EXPECT_LE(data.size(), 65536u);
    joined += data;
  }
  EXPECT_EQ(joined, written);
}

TEST(TerminalPumpTest, AShortReadGoesOutOnItsOwn) {
  RawTerminal terminal;
  ChannelWatch events(*terminal.manager.events);
  std::thread reader([&] { pump_terminal_output(terminal.manager, terminal.key, 1, terminal.master); });
  terminal.write("$ ");
  const auto first = events.next();
  ASSERT_TRUE(first);
  EXPECT_EQ((*first)["data"], "$ ");
  terminal.write("ls\r\n");
  const auto second = events.next();
  ASSERT_TRUE(second);
  EXPECT_EQ((*second)["data"], "ls\r\n");
  terminal.close_terminal_side();
  reader.join();
}

}  // namespace
}  // namespace kavri::server::terminal
