/*
 * Tests titles at three levels: the text rules as plain calls, the two title tasks against a shell
 * script that plays the CLI, and the reactor's steps as started by turns and events. In the task
 * tests the script stores the prompt it reads and prints a chosen answer, while the dispatch
 * callback collects the commands. In the reactor tests the commands reach the read model from a
 * detached task, so a test waits for the title to change, or lets a fixed time pass to show that
 * no run started.
 */
#include "kavri/provider/thread_titles.hpp"

#include <boost/asio/awaitable.hpp>
#include <sys/stat.h>

#include <gtest/gtest.h>


#include "kavri/core/read_model/read_model.hpp"
#include "kavri/provider/reactor_test_support.hpp"
#include "kavri/server/runtime/coroutine_test_support.hpp"
#include "kavri/server/runtime/runtime_port.hpp"
#include "kavri/support/log.hpp"
#include "kavri/support/testing/patterns.hpp"

namespace kavri::provider {
namespace {

using namespace std::chrono_literals;
using testing::read_lines;
using testing::read_text;

// A lowercase version 4 UUID: the third group starts with 4 and the fourth with 8, 9, a or b, so
// random hex of the right length is not enough to match.
constexpr std::string_view kUuid = "[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}";

TEST(ThreadTitleRules, DefaultTitles) {
  // Blanks at both ends: the prefixes below match only if the prompt is trimmed before the
  // comparison.
  const std::string prompt = "  Fix the login page so that expired sessions redirect to the sign-in form  ";
  // Ends inside the word "sessions", so a match has to go by characters and not by whole words.
  const std::string first40 = "Fix the login page so that expired sessi";
  struct Case {
    const char* name;
    std::string title;
    std::optional<std::string> seed;
    bool expected;
  };
  // The bytes E2 80 A6 are the UTF-8 ellipsis. In the last case the title ends in x, so neither
  // mark is trailing, nothing is removed, and the title is no prefix of the prompt.
  const Case cases[] = {
      {"empty", "", std::nullopt, true},
      {"blank", " \t ", std::nullopt, true},
      {"the seed, whatever the prompt", " New thread ", std::string("New thread"), true},
      {"the first 40 characters and an ellipsis", first40 + "\xE2\x80\xA6", std::nullopt, true},
      {"a prefix with three dots", first40 + "...", std::nullopt, true},
      {"the whole prompt", prompt, std::nullopt, true},
      {"only ellipses", "\xE2\x80\xA6\xE2\x80\xA6", std::nullopt, true},
      {"a title the user wrote", "Login bug", std::string("New thread"), false},
      {"dots are removed only after the ellipses", first40 + "...\xE2\x80\xA6x", std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_default_thread_title(c.title, c.seed, prompt), c.expected);
  }
}

TEST(ThreadTitleRules, CleanedTitles) {
  struct Case {
    std::string raw;
    std::optional<std::string> expected;
  };
  // The order of the steps decides the odd results. In "Add search".. the text ends in a full stop
  // when quotes are stripped, so only the leading quote goes and the closing one survives. The run
  // of full stops ends at a blank: "Fix bug . ." loses its last stop, then the blank is trimmed,
  // and the earlier stop stays. The case with 130 letters and a two-byte character is cut to 120
  // letters.
  const Case cases[] = {
      {"\"Fix login.\"", "Fix login"},
      {"  \"Add search..\"  ", "Add search"},
      {"\"Add search\"..", "Add search\""},
      {std::string(200, 't'), std::string(120, 't')},
      {std::string(130, 'e') + "\xC3\xA9", std::string(120, 'e')},
      {"\"\"\"", std::nullopt},
      {" . . ", "."},
      {"Fix login . ", "Fix login"},
      {"Fix bug . .", "Fix bug ."},
      {"...", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.raw);
    EXPECT_EQ(clean_generated_title(c.raw), c.expected);
  }
}

TEST(ThreadTitleRules, WhenAFirstTitleIsWanted) {
  TurnContext context;
  context.title = "New thread";
  context.message_text = "Fix login";
  context.user_message_count = 1;
  context.first_user_message_text = "Fix login";
  // With a single user message the seed counts: "New thread" is no prefix of "Fix login", yet it
  // equals the seed.
  EXPECT_TRUE(wants_first_title(context, std::string("New thread")));
  EXPECT_FALSE(wants_first_title(context, std::nullopt));  // a title the user gave it

  // A later turn of a thread whose first turn failed: the title is still the one drawn from the first prompt.
  context.user_message_count = 2;
  context.message_text = "Try again please";
  context.title = "Fix login";
  EXPECT_TRUE(wants_first_title(context, std::nullopt));
  // A later message's seed is drawn from that message, not from the one the title came from.
  context.title = "New thread";
  EXPECT_FALSE(wants_first_title(context, std::string("New thread")));
  context.title = "Fix login";
  // Once generated (or renamed), the title is no longer the default: no more titles.
  context.title = "Login form checks";
  EXPECT_FALSE(wants_first_title(context, std::nullopt));

  context.message_text.reset();
  context.title = "Fix login";
  // The title matches the first prompt again, so the missing message text alone turns the answer
  // to no.
  EXPECT_FALSE(wants_first_title(context, std::nullopt));

  // A conversation an agent has answered already, such as a session imported with its history: its title drawn
  // from the first prompt stays, whatever the count of messages.
  context.message_text = "And now the tests";
  // This flag outweighs even a count of 1 with a matching seed, the combination that asked for a
  // title at the top of this test.
  context.replied_before = true;
  for (const std::uint64_t count : {1u, 2u, 3u}) {
    context.user_message_count = count;
    EXPECT_FALSE(wants_first_title(context, std::nullopt)) << count;
    EXPECT_FALSE(wants_first_title(context, std::string("Fix login"))) << count;
  }
}

TEST(ThreadTitleRules, PromptsCarryTheirLimits) {
  // Two letters show which end is kept: the first message is cut after its opening 8000
  // characters, so no b may appear.
  const std::string message = std::string(8000, 'a') + std::string(12000, 'b');
  EXPECT_EQ(first_title_prompt(message),
            "Write a short title (at most 60 characters, no quotes, no trailing period) for a coding conversation that "
            "starts with the user message below. Return JSON with a single \"title\" field.\n\nUser message:\n" +
                std::string(8000, 'a'));
  // Of these 30000 characters the last 12000 are kept, so here it is the a's that must vanish: a
  // long conversation is judged by its recent part.
  const std::string transcript = std::string(18000, 'a') + std::string(12000, 'b');
  EXPECT_EQ(regeneration_title_prompt("Old name", transcript),
            "The conversation below currently has the title \"Old name\". Write a better short title (at most 60 "
            "characters, no quotes, no trailing period). Return JSON with a single \"title\" field.\n\nThread "
            "contents:\n" +
                std::string(12000, 'b'));
}

// A fake CLI that keeps its standard input and answers with a given result object.
class TitleTaskTest : public ::testing::Test {
 protected:
  // The script and the prompt it stores are both written here, and opening a file for writing does
  // not create its directory.
  TitleTaskTest() { std::filesystem::create_directories(dir_.path()); }

  TitleRun run(std::string_view result_json) {
    const auto program = dir_.path() / "claude";
    // The JSON sits inside single quotes in the script, so it must not contain one itself; printf
    // '%s' passes its backslashes through unchanged. The temporary stream closes at the end of the
    // statement, so the script is complete before it is executed. Each call rewrites the same
    // script, and each run overwrites the stored prompt.
    std::ofstream(program) << "#!/bin/sh\ncat > \"$(dirname \"$0\")/stdin\"\nprintf '%s' '" << result_json << "'\n";
    ::chmod(program.c_str(), 0755);
    TitleRun run;
    run.program = program;
    run.cwd = dir_.path();
    run.thread_id = "t1";
    // Captures the fixture, so a run must finish before the test ends; go() sees to that by
    // returning only with the result.
    run.dispatch = [this](contracts::OrchestrationCommand command) -> boost::asio::awaitable<void> {
      sent_.push_back(std::move(command));
      co_return;
    };
    return run;
  }

  template <class T>
  T go(boost::asio::awaitable<T> op) {
    return server::testing::run_coroutine(std::move(op));
  }

  server::testing::TempDir dir_;
  // Commands in the order the tasks dispatched them.
  std::vector<contracts::OrchestrationCommand> sent_;
};

TEST_F(TitleTaskTest, FirstTitleIsCleanedAndDispatched) {
  go(run_first_title_task(run(R"({"type":"result","structured_output":{"title":"\"Fix login.\""}})"),
                          std::string(20000, 'm')));
  ASSERT_EQ(sent_.size(), 1u);
  const auto& update = std::get<contracts::ThreadMetaUpdateCommand>(sent_[0]);
  EXPECT_EQ(update.title, "Fix login");
  EXPECT_EQ(update.thread_id.str(), "t1");
  // A title update that also carried the regenerate flag would ask for yet another title.
  EXPECT_FALSE(update.regenerate_title || update.model_selection);
  const std::string id = update.command_id.str();
  ASSERT_TRUE(id.starts_with("title:t1:")) << id;
  // The prefix "title:t1:" is 9 characters long, so the rest must be the UUID alone.
  EXPECT_TRUE(support::testing::full_match(id.substr(9), kUuid)) << id;
  EXPECT_EQ(read_text(dir_.path() / "stdin"), first_title_prompt(std::string(8000, 'm')));
}

TEST_F(TitleTaskTest, NoTitleMeansNoUpdate) {
  // Trimming, then stripping quotes, then full stops leaves nothing of this title.
  go(run_first_title_task(run(R"({"structured_output":{"title":" \"...\" "}})"), "Fix login"));
  // A title that is a number counts as no title, although the run itself answered with valid JSON.
  go(run_first_title_task(run(R"({"structured_output":{"title":7}})"), "Fix login"));
  go(run_title_regeneration_task(run(R"({"structured_output":{"title":"..."}})"), "Old", "User: hi", std::nullopt));
  EXPECT_TRUE(sent_.empty());
}

TEST_F(TitleTaskTest, RegenerationCompletesItsRequestWithOrWithoutATitle) {
  // No usable title, but a request id: the completion is sent all the same, or the request would
  // stay pending.
  go(run_title_regeneration_task(run(R"({"structured_output":{"title":"..."}})"), "Old", "User: hi",
                                 std::string("req-1")));
  go(run_title_regeneration_task(run(R"({"structured_output":{"title":"Better name"}})"), "Old", "User: hi",
                                 std::string("req-2")));
  go(run_title_regeneration_task(run(R"({"structured_output":{"title":"Plain update"}})"), "Old", "User: hi",
                                 std::nullopt));
  ASSERT_EQ(sent_.size(), 3u);
  const auto& empty = std::get<contracts::ThreadTitleRegenerationCompleteCommand>(sent_[0]);
  EXPECT_EQ(empty.request_id.str(), "req-1");
  EXPECT_EQ(empty.title, std::nullopt);
  ASSERT_TRUE(empty.command_id.str().starts_with("title-regen:t1:"));
  EXPECT_TRUE(support::testing::full_match(empty.command_id.str().substr(15), kUuid));
  const auto& named = std::get<contracts::ThreadTitleRegenerationCompleteCommand>(sent_[1]);
  EXPECT_EQ(named.request_id.str(), "req-2");
  EXPECT_EQ(named.title, "Better name");
  EXPECT_EQ(std::get<contracts::ThreadMetaUpdateCommand>(sent_[2]).title, "Plain update");
  // The file holds only the latest prompt; all three runs were given the same title and
  // transcript.
  EXPECT_EQ(read_text(dir_.path() / "stdin"), regeneration_title_prompt("Old", "User: hi"));
}

TEST_F(TitleTaskTest, AFailedRunLogsOnceAndKeepsTheTitle) {
  // Must exist before the task runs, since the failure is visible only in the log.
  support::log::Capture capture;
  go(run_first_title_task(run("not json"), "Fix login"));
  EXPECT_TRUE(sent_.empty());
  ASSERT_EQ(capture.lines().size(), 1u);
  // Only the start is compared, which leaves the rest of the error text free to change.
  EXPECT_TRUE(capture.lines()[0].starts_with(
      "WARN kavri_provider::titles: thread title generation failed; keeping the current title thread=t1 "
      "error=\"claude printed something other than JSON:"))
      << capture.lines()[0];
}

// The reactor's steps over a real runtime, with a CLI stand-in that runs sessions as the reactor tests' fake
// and answers one-shot runs with a title, keeping each one-shot prompt.
class TitleReactorTest : public ::testing::Test {
 protected:
  // The session fake lives in a subdirectory, because the script written below takes the name
  // "claude" in the fixture's own directory.
  TitleReactorTest() : session_cli_(fx_.dir() / "session") {
    const auto program = fx_.dir() / "claude";
    // A third argument of "json" marks a one-shot run; other calls are handed to the session fake
    // with their arguments intact. The shell's process id in the file name keeps the prompts of
    // separate runs apart. The answer ends in a full stop, so a thread named "Fix login" also
    // shows that the title was cleaned.
    std::ofstream(program) << "#!/bin/sh\nd=$(dirname \"$0\")\n"
                           << "if [ \"$3\" = json ]; then cat > \"$d/one-shot-$$\"; "
                           << R"(printf '{"type":"result","structured_output":{"title":"Fix login."}}'; exit 0; fi)"
                           << "\nexec \"$d/session/claude\" \"$@\"\n";
    ::chmod(program.c_str(), 0755);
    fx_.reactor()->claude_program = program;
  }
  // Runs before the members are destroyed, so the session fake still exists while everything is
  // shut down.
  ~TitleReactorTest() override { fx_.shut_down_all(); }

  std::vector<std::string> one_shot_prompts() {
    std::vector<std::string> prompts;
    // Directory order is unspecified, so a test expecting several prompts would have to sort them;
    // those here expect one or none.
    for (const auto& entry : std::filesystem::directory_iterator(fx_.dir()))
      if (entry.path().filename().string().starts_with("one-shot-")) prompts.push_back(read_text(entry.path()));
    return prompts;
  }

  // Returns a copy, so a test can look at the thread after the query has ended.
  std::optional<contracts::OrchestrationThread> thread(const std::string& id) {
    return server::run_read_model_query(fx_.fx().runtime(), [&](const contracts::OrchestrationReadModel& model) {
      const auto* found = core::find_thread(model, id);
      return found ? std::optional(*found) : std::nullopt;
    });
  }

  // Polls because the task is detached and the turn returns before the title is written. The
  // thread must exist, as the result is dereferenced directly.
  bool title_becomes(const std::string& id, std::string_view title) {
    return fx_.fx().run_until([&] { return thread(id)->title == title; });
  }

  // No one-shot run was started: the run would have left its prompt within this time.
  void expect_no_one_shot() {
    // The condition never holds, so this keeps the runtime going for the full 400 ms.
    fx_.fx().run_until([] { return false; }, 400ms);
    EXPECT_TRUE(one_shot_prompts().empty());
  }

  // Declared before the session fake, which is built from this fixture's directory.
  testing::ReactorFixture fx_;
  testing::FakeClaude session_cli_;
};

TEST_F(TitleReactorTest, TheFirstTurnNamesAThreadThatStillHasItsSeedTitle) {
  fx_.create_thread("t1", "claudeAgent", "claude-sonnet-4-6");
  fx_.send("t1", "m1", "Fix the login form");
  EXPECT_EQ(fx_.fx().run(start_turn(fx_.reactor(), "t1", "m1", std::string("New"))), std::nullopt);
  // Waiting for the title first guarantees that the prompt file has been written completely.
  EXPECT_TRUE(title_becomes("t1", "Fix login"));
  ASSERT_EQ(one_shot_prompts(), std::vector<std::string>{first_title_prompt("Fix the login form")});
}

TEST_F(TitleReactorTest, NoTitleTaskForARenamedThreadTheSecondMessageOrAFailedDelivery) {
  fx_.create_thread("t1", "claudeAgent", "claude-sonnet-4-6");
  fx_.send("t1", "m1", "Fix the login form");
  EXPECT_EQ(fx_.fx().run(start_turn(fx_.reactor(), "t1", "m1", std::nullopt)), std::nullopt);  // "New" was the user's
  // "New" is a prefix of this message and equals its seed, so only a rule that looks at the first
  // message leaves the thread alone.
  fx_.send("t1", "m2", "New things");
  EXPECT_EQ(fx_.fx().run(start_turn(fx_.reactor(), "t1", "m2", std::string("New"))), std::nullopt);
  fx_.create_thread("t2", "claudeAgent", "claude-sonnet-4-6");
  fx_.send("t2", "m3", "Fix the login form");
  // The title of t2 equals its seed, so only the failed start keeps it from being named.
  session_cli_.set_mode("fail-init");
  EXPECT_NE(fx_.fx().run(start_turn(fx_.reactor(), "t2", "m3", std::string("New"))), std::nullopt);
  expect_no_one_shot();
  EXPECT_EQ(thread("t1")->title, "New");
  EXPECT_EQ(thread("t2")->title, "New");
}

TEST_F(TitleReactorTest, AThreadWhoseFirstTurnFailedIsNamedByALaterTurn) {
  fx_.create_thread("t1", "claudeAgent", "claude-sonnet-4-6");
  contracts::ThreadMetaUpdateCommand titled;  // the title the interface draws from the first prompt
  titled.command_id = contracts::CommandId::trusted("title-from-prompt");
  titled.thread_id = contracts::ThreadId::trusted("t1");
  titled.title = "Fix the login form";
  fx_.fx().dispatch(titled);
  fx_.send("t1", "m1", "Fix the login form");
  session_cli_.set_mode("fail-init");
  EXPECT_NE(fx_.fx().run(start_turn(fx_.reactor(), "t1", "m1", std::string("Fix the login form"))), std::nullopt);
  expect_no_one_shot();
  session_cli_.set_mode("normal");
  fx_.send("t1", "m2", "Please try again");
  // The seed drawn from the retry does not match the title; the match comes from the first user
  // message, and the failed turn left no reply to rule it out.
  EXPECT_EQ(fx_.fx().run(start_turn(fx_.reactor(), "t1", "m2", std::string("Please try again"))), std::nullopt);
  EXPECT_TRUE(title_becomes("t1", "Fix login"));
  // The title is drawn from the conversation's start, not from the retry.
  ASSERT_EQ(one_shot_prompts(), std::vector<std::string>{first_title_prompt("Fix the login form")});
}

TEST_F(TitleReactorTest, RegenerationUsesTheCurrentTitleAndEndsThePendingRequest) {
  fx_.create_thread("t1", "codex", "gpt-5");
  contracts::ThreadMetaUpdateCommand ask;
  ask.command_id = contracts::CommandId::trusted("regen-1");
  ask.thread_id = contracts::ThreadId::trusted("t1");
  ask.regenerate_title = true;
  fx_.fx().dispatch(ask);
  // The dispatch above recorded the update last, now carrying the pending request that the handler
  // needs.
  contracts::OrchestrationEvent event = fx_.fx().events().back();
  auto& update = std::get<contracts::ThreadMetaUpdated>(event.body);
  ASSERT_TRUE(update.title_regeneration.is_set());
  update.previous_title.reset();  // the thread's current title stands in
  auto handled = fx_.fx().run(
      handle_provider_event(fx_.reactor(), std::make_shared<const contracts::OrchestrationEvent>(event)));
  EXPECT_EQ(handled, std::nullopt);
  EXPECT_TRUE(title_becomes("t1", "Fix login"));
  // One command sets the title and ends the request, so no further wait is needed.
  EXPECT_FALSE(thread("t1")->title_regeneration.is_set());
  // No message was ever sent, so the transcript part of the prompt is empty.
  ASSERT_EQ(one_shot_prompts(), std::vector<std::string>{regeneration_title_prompt("New", "")});
}

TEST_F(TitleReactorTest, NoRegenerationWithoutTheFlagOrForAnUnknownThread) {
  fx_.create_thread("t1", "claudeAgent", "claude-sonnet-4-6");
  contracts::ThreadMetaUpdated renamed;
  renamed.thread_id = contracts::ThreadId::trusted("t1");
  renamed.title = "Renamed";
  contracts::ThreadMetaUpdated unknown;
  unknown.thread_id = contracts::ThreadId::trusted("gone");
  unknown.regenerate_title = true;
  // The first update lacks the flag and the second names no existing thread; each alone must be
  // enough to start nothing.
  for (const auto& update : {renamed, unknown}) {
    contracts::OrchestrationEvent event;
    event.body = update;
    fx_.fx().run(handle_provider_event(fx_.reactor(), std::make_shared<const contracts::OrchestrationEvent>(event)));
  }
  expect_no_one_shot();
}

}  // namespace
}  // namespace kavri::provider
