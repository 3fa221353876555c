// The terminal operations against real shells (Debian's dash) on real pseudo-terminals.
#include "kavri/server/terminal/sessions.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <map>
#include <thread>

#include "kavri/server/terminal/proc_entries.hpp"
#include "kavri/server/terminal/registry.hpp"
#include "kavri/server/terminal/subprocess_watch.hpp"
#include "kavri/server/terminal/terminal_test_support.hpp"

namespace kavri::server::terminal {
namespace {

using namespace std::chrono_literals;
using testing::ChannelWatch;
using testing::eventually;
using testing::process_gone;
using testing::types_of;

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

class TerminalSessionsTest : public testing::TerminalFixture {
 protected:
  // Turns the terminal's echo off and waits until it is off.
  void silence(ChannelWatch& events, std::string_view thread_id) {
    type(thread_id, "stty -echo; echo sil''ent\n");
    events.output_until("silent\r\n");
  }
};

TEST_F(TerminalSessionsTest, OpeningPublishesStartedThenAnUpsertAndOpeningARunningKeyAgainPublishesNothing) {
  ChannelWatch events(*manager_.events);
  ChannelWatch metadata(*manager_.metadata);
  const TerminalSessionSnapshot opened = open("T");
  EXPECT_EQ(opened.sequence, 0u);
  EXPECT_EQ(opened.status, "running");
  ASSERT_TRUE(opened.pid.has_value());
  EXPECT_EQ(opened.cwd, dir().string());
  EXPECT_EQ(opened.history, "");

  const auto started = events.next();
  ASSERT_TRUE(started);
  EXPECT_EQ((*started)["type"], "started");
  EXPECT_EQ((*started)["sequence"], 1);
  EXPECT_EQ((*started)["threadId"], "T");
  EXPECT_EQ((*started)["terminalId"], "term-1");
  EXPECT_EQ((*started)["snapshot"], terminal_record_value(opened));
  const auto upsert = metadata.next();
  ASSERT_TRUE(upsert);
  EXPECT_EQ((*upsert)["type"], "upsert");
  EXPECT_EQ((*upsert)["terminal"]["status"], "running");
  EXPECT_EQ((*upsert)["terminal"]["pid"], *opened.pid);
  EXPECT_EQ((*upsert)["terminal"]["hasRunningSubprocess"], false);

  type("T", "echo rea''dy\n");
  events.output_until("ready\r\n");
  const auto current = snapshot("T");
  ASSERT_TRUE(current);
  TerminalOpenRequest elsewhere = request("T");
  elsewhere.cwd = "/nope";
  elsewhere.size = {10, 5};
  const auto again = open_terminal_session(manager_, elsewhere);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(terminal_record_value(*again), terminal_record_value(*current));
  EXPECT_NE(again->history.find("ready"), std::string::npos);
  EXPECT_GE(again->sequence, 2u);
  EXPECT_EQ(events.drain(), std::vector<support::Json>{});
  EXPECT_EQ(metadata.drain(), std::vector<support::Json>{});
}

TEST_F(TerminalSessionsTest, OpensOfOneTerminalAtOnceStartOneShellAndAllAnswerIt) {
  ChannelWatch events(*manager_.events);
  constexpr int kOpens = 6;
  std::vector<std::optional<TerminalSessionSnapshot>> opened(kOpens);
  {
    std::vector<std::jthread> openers;
    for (int i = 0; i < kOpens; ++i)
      openers.emplace_back([this, &opened, i] {
        auto result = open_terminal_session(manager_, request("T"));
        if (result) opened[i] = std::move(*result);
      });
  }
  const auto kept = snapshot("T");
  ASSERT_TRUE(kept && kept->pid);
  // One shell started, and every open answered that one: a stream that took any of their snapshots follows the
  // shell that runs, with no second prompt from another.
  std::vector<std::uint32_t> started;
  for (const auto& event : events.drain())
    if (event["type"] == "started") started.push_back(event["snapshot"]["pid"].get<std::uint32_t>());
  EXPECT_EQ(started, std::vector<std::uint32_t>{*kept->pid});
  for (const auto& each : opened) {
    ASSERT_TRUE(each && each->pid);
    EXPECT_EQ(*each->pid, *kept->pid);
  }
  EXPECT_EQ(list_running_terminal_pids(manager_), (std::vector<RunningTerminal>{{"T", "term-1", *kept->pid}}));
  type("T", "echo o''ne\n");
  events.output_until("one\r\n");
}

TEST_F(TerminalSessionsTest, AnOpenThatFailsLetsTheOpensWaitingForItStartTheShell) {
  std::optional<std::expected<TerminalSessionSnapshot, TerminalError>> first;
  std::optional<TerminalSessionSnapshot> second;
  const std::string gone = (dir() / "gone").string();
  {
    TerminalOpenRequest missing = request("T");
    missing.cwd = gone;
    std::jthread failing([&] { first = open_terminal_session(manager_, missing); });
    std::jthread opening([&] {
      auto result = open_terminal_session(manager_, request("T"));
      if (result) second = std::move(*result);
    });
  }
  ASSERT_TRUE(second && second->pid);
  const auto kept = snapshot("T");
  ASSERT_TRUE(kept && kept->pid);
  EXPECT_EQ(*kept->pid, *second->pid);
  // Which open takes the key first is the scheduler's choice: the failing one fails on its folder, or, coming second,
  // answers the shell the other started, as any open of a running key does.
  ASSERT_TRUE(first);
  if (first->has_value()) EXPECT_EQ((*first)->pid, second->pid);
  else EXPECT_EQ(terminal_error_text(first->error()), terminal_error_text(TerminalCwdNotFound{gone}));
}

TEST_F(TerminalSessionsTest, ATerminalBeyondTheThreadsOrTheServersLimitIsRefusedAndStartsNothing) {
  manager_.terminals->limits = {.per_thread = 2, .per_server = 3};
  open("T", "term-1");
  open("T", "term-2");
  ChannelWatch events(*manager_.events);
  const auto third = open_terminal_session(manager_, request("T", "term-3"));
  ASSERT_FALSE(third.has_value());
  EXPECT_EQ(terminal_error_text(third.error()), "pty: this thread already has 2 terminals; close one to open another");
  open("U", "term-1");
  const auto fourth = open_terminal_session(manager_, request("V", "term-1"));
  ASSERT_FALSE(fourth.has_value());
  EXPECT_EQ(terminal_error_text(fourth.error()), "pty: the server already has 3 terminals; close one to open another");
  EXPECT_EQ(types_of(events.drain()), (std::vector<std::string>{"started"}));  // U's, and nothing of the refused

  // Opening a key again is no new terminal, and a closed one gives its place back.
  EXPECT_TRUE(open_terminal_session(manager_, request("T", "term-2")).has_value());
  close_terminal_sessions(manager_, "T", "term-1");
  EXPECT_TRUE(open_terminal_session(manager_, request("V", "term-1")).has_value());
}

TEST_F(TerminalSessionsTest, PairedClientsKeepToTheirSharesAndTheOwnerAlwaysHasRoom) {
  manager_.terminals->limits = {.per_thread = 16, .per_server = 5, .per_client = 2, .paired_clients = 3};
  const auto of = [this](std::string thread, TerminalClient client) {
    TerminalOpenRequest r = request(std::move(thread));
    r.client = std::move(client);
    return open_terminal_session(manager_, std::move(r));
  };
  const auto refusal = [](const std::expected<TerminalSessionSnapshot, TerminalError>& opened) {
    return opened ? std::string("opened") : terminal_error_text(opened.error());
  };
  struct Step {
    std::string thread;
    TerminalClient client;
    std::string answer;
  } steps[] = {
      {"A1", "session:a", "opened"},
      {"A2", "session:a", "opened"},
      {"A3", "session:a", "pty: this client already has 2 terminals; close one to open another"},
      {"B1", "session:b", "opened"},
      {"B2", "session:b", "pty: the server's paired clients already have 3 terminals; close one to open another"},
      {"O1", std::nullopt, "opened"},
      {"O2", std::nullopt, "opened"},
      {"O3", std::nullopt, "pty: the server already has 5 terminals; close one to open another"},
  };
  for (const Step& step : steps) EXPECT_EQ(refusal(of(step.thread, step.client)), step.answer) << step.thread;
  // A client's closed terminal gives its place back to that client.
  close_terminal_sessions(manager_, "A1", std::nullopt);
  EXPECT_EQ(refusal(of("B2", "session:b")), "opened");
}

TEST_F(TerminalSessionsTest, AClientReachesItsOwnTerminalsAndTheOwnerEveryOne) {
  TerminalOpenRequest mine = request("T");
  mine.client = "session:a";
  const auto opened = open_terminal_session(manager_, mine);
  ASSERT_TRUE(opened.has_value());
  const TerminalClient other = "session:b";
  const std::string missing = "terminal term-1 on thread T not found";
  EXPECT_EQ(terminal_error_text(write_terminal_input(manager_, "T", "term-1", "id\n", other).error()), missing);
  EXPECT_EQ(terminal_error_text(resize_terminal_session(manager_, "T", "term-1", {80, 24}, other).error()), missing);
  EXPECT_EQ(terminal_error_text(clear_terminal_history(manager_, "T", "term-1", other).error()), missing);
  EXPECT_FALSE(get_terminal_snapshot(manager_, "T", "term-1", other));
  EXPECT_TRUE(list_terminal_metadata(manager_, other).empty());
  TerminalOpenRequest theirs = request("T");
  theirs.client = other;
  EXPECT_EQ(terminal_error_text(open_terminal_session(manager_, theirs).error()),
            "pty: this terminal belongs to another client");
  EXPECT_EQ(terminal_error_text(restart_terminal_session(manager_, theirs).error()),
            "pty: this terminal belongs to another client");
  close_terminal_sessions(manager_, "T", std::nullopt, other);
  ASSERT_EQ(list_terminal_metadata(manager_, "session:a").size(), 1u);
  EXPECT_EQ(get_terminal_snapshot(manager_, "T", "term-1", "session:a")->pid, opened->pid);  // untouched
  // The owner reaches it: lists, writes, closes.
  EXPECT_EQ(list_terminal_metadata(manager_).size(), 1u);
  EXPECT_TRUE(write_terminal_input(manager_, "T", "term-1", "true\n").has_value());
  close_terminal_sessions(manager_, "T", std::nullopt);
  EXPECT_TRUE(list_terminal_metadata(manager_, "session:a").empty());
}

TEST_F(TerminalSessionsTest, ClosingEndsEveryProcessTheShellStartedBackgroundJobsToo) {
  const auto opened = open("T");
  ChannelWatch events(*manager_.events);
  silence(events, "T");
  // A job in the background, one in a process group of its own, and one that ignores the hang-up.
  type("T", "sleep 300 & echo bg=$!; (trap '' HUP; exec sleep 301) & echo nohup=$!; set -m; sleep 302 & echo job=$!; echo do''ne\n");
  const std::string printed = events.output_until("done\r\n");
  std::vector<std::uint32_t> jobs;
  for (std::string_view name : {"bg=", "nohup=", "job="}) {
    const auto at = printed.find(name);
    ASSERT_NE(at, std::string::npos) << printed;
    jobs.push_back(static_cast<std::uint32_t>(std::stoul(printed.substr(at + name.size()))));
  }
  for (std::uint32_t pid : jobs) ASSERT_FALSE(process_gone(pid)) << pid;
  close_terminal_sessions(manager_, "T", std::nullopt);
  for (std::uint32_t pid : jobs) EXPECT_TRUE(eventually([&] { return process_gone(pid); }, 5s)) << pid;
  EXPECT_TRUE(eventually([&] { return process_gone(*opened.pid); }, 5s));
}

// What leaves the shell's session (setsid), and what is orphaned as well (a daemon's double fork), ends with the
// terminal: the shell takes the orphans in.
TEST_F(TerminalSessionsTest, ClosingEndsWhatLeftTheShellsSessionAndWhatWasOrphaned) {
  const auto opened = open("T");
  ChannelWatch events(*manager_.events);
  silence(events, "T");
  // Typed apart ("ow""n="), so that the shell's notice of the finished job never reads as the marker.
  type("T", "setsid sh -c 'echo ow\"\"n=$$; exec sleep 303' & "
            "sh -c 'setsid sh -c \"echo orphan=\\$\\$; exec sleep 304\" &'; echo do''ne\n");
  std::string printed = events.output_until("done\r\n");
  while (printed.find("own=") == std::string::npos || printed.find("orphan=") == std::string::npos ||
         printed.find('\n', printed.find("orphan=")) == std::string::npos ||
         printed.find('\n', printed.find("own=")) == std::string::npos)
    printed += events.output_until("\n");
  std::map<std::string, std::uint32_t> pids;
  for (std::string name : {"own=", "orphan="})
    pids[name] = static_cast<std::uint32_t>(std::stoul(printed.substr(printed.find(name) + name.size())));
  const auto parent_of = [](std::uint32_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    const auto fields = parse_stat_fields(text);
    return fields ? fields->parent_pid : 0u;
  };
  // The orphan's parent ended: the shell holds it now, not the system.
  EXPECT_TRUE(eventually([&] { return parent_of(pids["orphan="]) == *opened.pid; }, 5s)) << parent_of(pids["orphan="]);
  for (const auto& [name, pid] : pids) ASSERT_FALSE(process_gone(pid)) << name;
  close_terminal_sessions(manager_, "T", std::nullopt);
  for (const auto& [name, pid] : pids) EXPECT_TRUE(eventually([&] { return process_gone(pid); }, 5s)) << name;
  EXPECT_TRUE(eventually([&] { return process_gone(*opened.pid); }, 5s));
}

TEST_F(TerminalSessionsTest, TheMetadataSaysWhileAProgramTheShellStartedRunsInTheForeground) {
  open("T");
  ChannelWatch events(*manager_.events);
  silence(events, "T");
  ChannelWatch metadata(*manager_.metadata);
  const auto next_running_flag = [&]() -> std::optional<bool> {
    const auto item = metadata.next();
    if (!item || (*item)["type"] != "upsert") return std::nullopt;
    return (*item)["terminal"]["hasRunningSubprocess"].get<bool>();
  };
  // Started without a word, and ended without one: no prompt comes after it.
  type("T", "sleep 2\n");
  EXPECT_EQ(next_running_flag(), true);
  EXPECT_TRUE(list_terminal_metadata(manager_).front().has_running_subprocess);
  EXPECT_EQ(next_running_flag(), false);
  // A background job is not in the foreground.
  type("T", "sleep 30 &\n");
  std::this_thread::sleep_for(SubprocessWatch::kFollowUps[0] + 300ms);
  EXPECT_EQ(metadata.drain(), std::vector<support::Json>{});
  EXPECT_FALSE(list_terminal_metadata(manager_).front().has_running_subprocess);
}

TEST_F(TerminalSessionsTest, AMissingOrFileCwdIsRefusedAndLeavesTheTableAlone) {
  const auto file = dir() / "a.txt";
  std::ofstream(file) << "x";
  struct Case {
    std::string cwd;
    TerminalError error;
  };
  const Case cases[] = {
      {"/nope", TerminalCwdNotFound{"/nope"}},
      {file.string(), TerminalCwdNotDirectory{file.string()}},
  };
  for (const auto& c : cases) {
    TerminalOpenRequest r = request("T");
    r.cwd = c.cwd;
    const auto opened = open_terminal_session(manager_, r);
    ASSERT_FALSE(opened.has_value()) << c.cwd;
    EXPECT_EQ(opened.error(), c.error);
  }
  EXPECT_TRUE(list_terminal_metadata(manager_).empty());
}

TEST_F(TerminalSessionsTest, AShellThatCannotStartIsAManagerErrorWithTheSystemsText) {
  testing::ScopedShell missing(std::string("/nonexistent/shell"));
  const auto opened = open_terminal_session(manager_, request("T"));
  ASSERT_FALSE(opened.has_value());
  EXPECT_EQ(terminal_error_text(opened.error()), "pty: exec /nonexistent/shell: No such file or directory");
  EXPECT_TRUE(list_terminal_metadata(manager_).empty());
}

TEST_F(TerminalSessionsTest, AShellThatExitsGivesOneExitedEventThenAnUpsertAndTakesNoMoreInput) {
  const auto opened = open("T");
  ChannelWatch events(*manager_.events);
  ChannelWatch metadata(*manager_.metadata);
  type("T", "exit 3\n");
  const auto seen = events.until("exited");
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back()["exitCode"], 3);
  EXPECT_EQ(seen.back()["exitSignal"], nullptr);
  const auto upsert = metadata.next();
  ASSERT_TRUE(upsert);
  EXPECT_EQ((*upsert)["type"], "upsert");
  EXPECT_EQ((*upsert)["terminal"]["status"], "exited");
  EXPECT_EQ((*upsert)["terminal"]["exitCode"], 3);

  EXPECT_TRUE(write_terminal_input(manager_, "T", "term-1", "echo more\n").has_value());
  const auto after = snapshot("T");
  ASSERT_TRUE(after);
  EXPECT_EQ(after->status, "exited");
  EXPECT_EQ(after->exit_code, 3);
  EXPECT_EQ(after->sequence, seen.back()["sequence"].get<std::uint64_t>());
  // Resizing an exited terminal still answers.
  EXPECT_TRUE(resize_terminal_session(manager_, "T", "term-1", {40, 10}).has_value());
  EXPECT_TRUE(list_running_terminal_pids(manager_).empty());
  EXPECT_EQ(list_terminal_metadata(manager_).size(), 1u);
  EXPECT_TRUE(process_gone(*opened.pid));
  EXPECT_EQ(events.drain(), std::vector<support::Json>{});
}

TEST_F(TerminalSessionsTest, ClosingEndsTheThreadsTerminalsOnlyAndReapsTheirShells) {
  const auto one = open("T", "term-1");
  const auto two = open("T", "term-2");
  const auto other = open("U", "term-1");
  const std::vector<RunningTerminal> running = list_running_terminal_pids(manager_);
  EXPECT_EQ(running.size(), 3u);

  ChannelWatch events(*manager_.events);
  ChannelWatch metadata(*manager_.metadata);
  close_terminal_sessions(manager_, "T", std::nullopt);
  std::vector<std::string> closed;
  for (const auto& event : events.drain()) {
    EXPECT_EQ(event["type"], "closed");
    EXPECT_EQ(event["threadId"], "T");
    closed.push_back(event["terminalId"]);
  }
  std::ranges::sort(closed);
  EXPECT_EQ(closed, (std::vector<std::string>{"term-1", "term-2"}));
  EXPECT_EQ(types_of(metadata.drain()), (std::vector<std::string>{"remove", "remove"}));
  EXPECT_TRUE(eventually([&] { return process_gone(*one.pid) && process_gone(*two.pid); }));

  const auto write = write_terminal_input(manager_, "T", "term-1", "x");
  ASSERT_FALSE(write.has_value());
  EXPECT_EQ(terminal_error_text(write.error()), "terminal term-1 on thread T not found");
  EXPECT_EQ(list_running_terminal_pids(manager_), (std::vector<RunningTerminal>{{"U", "term-1", *other.pid}}));

  close_terminal_sessions(manager_, "nobody", std::nullopt);
  close_terminal_sessions(manager_, "U", "term-9");
  EXPECT_EQ(events.drain(), std::vector<support::Json>{});
  EXPECT_EQ(metadata.drain(), std::vector<support::Json>{});
}

TEST_F(TerminalSessionsTest, RestartingStartsAFreshShellAndTheOldOnesOutputNeverLandsInIt) {
  const auto first = open("T");
  ChannelWatch old_output(*manager_.events);
  type("T", "while :; do echo old; sleep 0.01; done\n");
  old_output.output_until("old\r\nold\r\n");

  ChannelWatch events(*manager_.events);
  const auto restarted = restart_terminal_session(manager_, request("T"));
  ASSERT_TRUE(restarted.has_value());
  EXPECT_EQ(restarted->sequence, 0u);
  EXPECT_EQ(restarted->history, "");
  ASSERT_TRUE(restarted->pid);
  EXPECT_NE(*restarted->pid, *first.pid);
  EXPECT_TRUE(eventually([&] { return process_gone(*first.pid); }));

  // Events of the old shell may still be queued ahead; the new shell's are numbered from 1.
  std::vector<std::pair<std::string, std::uint64_t>> fresh;
  for (const auto& event : events.until("restarted"))
    if (event["type"] != "output") fresh.emplace_back(event["type"], event["sequence"]);
  EXPECT_EQ(fresh, (std::vector<std::pair<std::string, std::uint64_t>>{{"started", 1}, {"restarted", 2}}));

  type("T", "echo fr''esh\n");
  events.output_until("fresh\r\n");
  const auto now = snapshot("T");
  ASSERT_TRUE(now);
  EXPECT_EQ(now->history.find("old"), std::string::npos) << now->history;

  ASSERT_TRUE(clear_terminal_history(manager_, "T", "term-1").has_value());
  const auto cleared = events.until("cleared");
  ASSERT_FALSE(cleared.empty());
  EXPECT_EQ(cleared.back()["sequence"], now->sequence + 1);
  EXPECT_EQ(snapshot("T")->history, "");
}

TEST_F(TerminalSessionsTest, RestartingAKeyWithoutASessionOpensIt) {
  ChannelWatch events(*manager_.events);
  const auto restarted = restart_terminal_session(manager_, request("T", "term-4"));
  ASSERT_TRUE(restarted.has_value());
  EXPECT_EQ(types_of(events.until("restarted")), (std::vector<std::string>{"started", "restarted"}));
  EXPECT_EQ(snapshot("T", "term-4")->status, "running");
}

TEST_F(TerminalSessionsTest, AHistoryKeepsTheLastHalfMebibyteOfOutput) {
  open("T");
  ChannelWatch events(*manager_.events);
  silence(events, "T");
  type("T", "printf '%0600000d' 0; echo; echo done\n");
  events.output_until("done\r\n");
  const auto kept = snapshot("T");
  ASSERT_TRUE(kept);
  ASSERT_EQ(kept->history.size(), 524288u);
  EXPECT_TRUE(kept->history.ends_with("0\r\ndone\r\n"));
  EXPECT_EQ(kept->history.find_first_not_of('0'), 524288u - 8);
}

TEST_F(TerminalSessionsTest, ACharacterSplitAcrossTwoReadsIsReplacedInTheEventsAndWholeInTheHistory) {
  open("T");
  ChannelWatch events(*manager_.events);
  silence(events, "T");
  type("T", "printf '\\303'; sleep 0.5; printf '\\251'; echo; echo end\n");
  int events_with_replacement = 0;
  std::string joined;
  while (joined.find("end\r\n") == std::string::npos) {
    const auto event = events.next();
    ASSERT_TRUE(event) << joined;
    if ((*event)["type"] != "output") continue;
    const std::string data = (*event)["data"];
    if (data.find(kReplacement) != std::string::npos) ++events_with_replacement;
    joined += data;
  }
  EXPECT_EQ(events_with_replacement, 2) << joined;
  const auto kept = snapshot("T");
  ASSERT_TRUE(kept);
  EXPECT_NE(kept->history.find("\xC3\xA9\r\nend"), std::string::npos) << kept->history;
  EXPECT_EQ(kept->history.find(kReplacement), std::string::npos);
}

TEST_F(TerminalSessionsTest, TheShellSeesTheTerminalVariablesUnlessTheClientReplacesThem) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> env;
    std::string shown;
  };
  const Case cases[] = {
      {{}, "xterm-256color truecolor"},
      {{{"TERM", "dumb"}, {"EXTRA", "x"}}, "dumb truecolor x"},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string thread = "T" + std::to_string(n++);
    TerminalOpenRequest r = request(thread);
    for (const auto& entry : c.env) r.env.push_back(entry);
    ASSERT_TRUE(open_terminal_session(manager_, r).has_value());
    ChannelWatch events(*manager_.events);
    type(thread, "stty -echo; echo \"[$TERM $COLORTERM${EXTRA:+ $EXTRA}]\"\n");
    const std::string out = events.output_until("]\r\n");
    EXPECT_NE(out.find("[" + c.shown + "]"), std::string::npos) << out;
  }
}

TEST_F(TerminalSessionsTest, AShellHoldsNoOtherTerminalsControllingSide) {
  open("T", "term-1");
  open("T", "term-2");
  ChannelWatch events(*manager_.events);
  type("T", "stty -echo; ls -l /proc/$$/fd; echo li''sted\n", "term-2");
  const std::string out = events.output_until("listed\r\n");
  EXPECT_EQ(out.find("ptmx"), std::string::npos) << out;
  EXPECT_NE(out.find("/dev/pts/"), std::string::npos) << out;
}

// Repeats a write and a clear of another thread's terminal for `span`; true when each answered within 1 s.
bool others_stay_usable(const TerminalManager& manager, std::string_view thread_id, std::chrono::milliseconds span) {
  const auto until = std::chrono::steady_clock::now() + span;
  while (std::chrono::steady_clock::now() < until) {
    const auto asked = std::chrono::steady_clock::now();
    if (!write_terminal_input(manager, thread_id, "term-1", " ").has_value()) return false;
    if (!clear_terminal_history(manager, thread_id, "term-1").has_value()) return false;
    if (std::chrono::steady_clock::now() - asked > 1s) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

TEST_F(TerminalSessionsTest, AShellThatClosesItsOutputAndRunsOnFreezesNoOtherTerminal) {
  const auto closing = open("A");
  open("B");
  type("A", "exec /bin/sh -c 'exec <&- >&- 2>&-; sleep 30'\n");
  // Its output has ended once no descriptor of the shell refers to the terminal any more.
  const std::filesystem::path fds = "/proc/" + std::to_string(*closing.pid) + "/fd";
  ASSERT_TRUE(eventually([&] {
    std::error_code ec;
    return std::filesystem::is_empty(fds, ec) && !ec;
  }));
  EXPECT_TRUE(others_stay_usable(manager_, "B", 1500ms));
  EXPECT_EQ(snapshot("A")->status, "running");

  close_terminal_sessions(manager_, "A", "term-1");
  EXPECT_TRUE(eventually([&] { return process_gone(*closing.pid); }, 5s));
}

TEST_F(TerminalSessionsTest, AShellThatReadsNoInputHoldsNoWriterAndItsInputStaysBounded) {
  open("A");
  open("B");
  ChannelWatch events(*manager_.events);
  type("A", "stty raw -echo; echo ra''w-on; sleep 30\n");
  events.output_until("raw-on");
  // Far more than the terminal's input buffers take: each write answers at once, and past the terminal's
  // limit the write is refused rather than held.
  const std::string chunk(256 << 10, 'x');
  std::optional<TerminalError> refused;
  const auto asked = std::chrono::steady_clock::now();
  for (int i = 0; i < 16 && !refused; ++i)
    if (auto written = write_terminal_input(manager_, "A", "term-1", chunk); !written) refused = written.error();
  EXPECT_LT(std::chrono::steady_clock::now() - asked, 1s);
  ASSERT_TRUE(refused);
  EXPECT_TRUE(terminal_error_text(*refused).starts_with("pty: the terminal's input is full")) << terminal_error_text(*refused);
  EXPECT_TRUE(others_stay_usable(manager_, "B", 1500ms));
  close_terminal_sessions(manager_, "A", std::nullopt);
  EXPECT_FALSE(write_terminal_input(manager_, "A", "term-1", "x").has_value());
}

TEST_F(TerminalSessionsTest, QueuedInputReachesTheShellWholeAndInOrder) {
  open("T");
  ChannelWatch events(*manager_.events);
  silence(events, "T");
  // More than the terminal takes at once, in many writes: the shell reads it all, in the order written.
  type("T", "wc -c; echo en''d\n");
  const std::string line(1000, 'y');
  for (int i = 0; i < 200; ++i) type("T", line + "\n");
  type("T", "\x04");
  events.output_until("200200\r\nend\r\n");
}

}  // namespace
}  // namespace kavri::server::terminal
