/*
 * Checks the session import from its pure steps up to the whole RPC method. The first tests call
 * the parameter parser, the transcript parser, the title and history builders, the file search and
 * the streaming reader directly, with transcripts built in memory or in a temporary folder. The
 * SessionImportMethod tests then send providerSessions.importStored through a test server state
 * and look at the answer, the read model and the stored binding. Those last tests share a fixture
 * that points CLAUDE_CONFIG_DIR at a temporary folder and creates project p1, which has to happen
 * before an import names it.
 */
#include "kavri/server/claude_config/session_import.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>

#include "kavri/core/read_model/read_model.hpp"
#include "kavri/server/methods/methods_test_support.hpp"
#include "kavri/server/methods/providers.hpp"
#include "kavri/server/runtime/runtime_port.hpp"
#include "kavri/server/runtime/runtime_test_support.hpp"

namespace kavri::server::claude_config {
namespace {

namespace fs = std::filesystem;
using contracts::OrchestrationMessageRole;
using support::Json;

// The closing line feed makes the results safe to join with + into a transcript of several lines.
std::string import_line(const Json& value) { return value.dump() + "\n"; }

// Writes the content as a plain string, the other form beside the block array of import_assistant.
// An empty timestamp leaves the key out altogether, so the parsed message has none.
std::string import_user(std::string_view text, std::string_view timestamp = "") {
  Json l = {{"type", "user"}, {"message", {{"role", "user"}, {"content", text}}}};
  if (!timestamp.empty()) l["timestamp"] = timestamp;
  return import_line(l);
}

// Takes the blocks as they are and writes no timestamp, so a message built here depends on the
// timestamp carried over from an earlier one.
std::string import_assistant(const Json& blocks) {
  return import_line({{"type", "assistant"}, {"message", {{"role", "assistant"}, {"content", blocks}}}});
}

TEST(SessionImportParams, ReadsKeyByKeyAndNamesTheFirstMissing) {
  // Each refused row breaks one rule: params that are no object count as lacking the first key, a
  // blank or non-string value counts as missing, and so does an absent key. The model "\n" is a
  // JSON escape inside a raw string, so the parser sees a single line feed, which is blank. The
  // accepted row shows that required values are trimmed and that a title of the wrong type is
  // dropped instead of refused.
  struct Case {
    const char* params;
    const char* missing;  // nullptr: accepted
  } cases[] = {
      {R"([])", "providerInstanceId"},
      {R"({"providerInstanceId":" ","providerSessionId":"s","projectId":"p","model":"m"})", "providerInstanceId"},
      {R"({"providerInstanceId":"claudeAgent","providerSessionId":7,"projectId":"p","model":"m"})", "providerSessionId"},
      {R"({"providerInstanceId":"claudeAgent","providerSessionId":"s","model":"m"})", "projectId"},
      {R"({"providerInstanceId":"claudeAgent","providerSessionId":"s","projectId":"p","model":"\n"})", "model"},
      {R"({"providerInstanceId":" claudeAgent ","providerSessionId":"s","projectId":"p","model":"m","title":3})", nullptr},
  };
  for (const auto& c : cases) {
    auto parsed = parse_session_import_params(Json::parse(c.params));
    if (c.missing) {
      ASSERT_FALSE(parsed) << c.params;
      EXPECT_EQ(parsed.error().code, RpcErrorCode::invalid_params);
      EXPECT_EQ(parsed.error().message, std::string("missing ") + c.missing);
    } else {
      ASSERT_TRUE(parsed) << c.params;
      EXPECT_EQ(parsed->provider_instance_id, "claudeAgent");
      EXPECT_EQ(parsed->title, std::nullopt);
    }
  }
  // An optional title is trimmed like the required keys.
  auto titled = parse_session_import_params(Json::parse(
      R"({"providerInstanceId":"claudeAgent","providerSessionId":"s","projectId":"p","model":"m","title":"  Mine "})"));
  ASSERT_TRUE(titled);
  EXPECT_EQ(titled->title, "Mine");
}

TEST(SessionTranscript, TakesUserAndAssistantTextAndPassesOverTheRest) {
  std::string text;
  // This line carries no message, yet its trimmed timestamp becomes first_timestamp: timestamps
  // are gathered from lines that add no text as well.
  text += R"({"type":"queue-operation","timestamp":" 2026-01-01T00:00:00Z "})" "\n";
  text += "not json\n";
  text += R"({"type":"user","isSidechain":true,"timestamp":"sidechain","message":{"role":"user","content":"side"}})" "\n";
  text += R"({"type":"user","isMeta":true,"message":{"role":"user","content":"meta"}})" "\n";
  // The line's type and the role inside its message have to agree; a user line with an assistant
  // role is passed over.
  text += R"({"type":"user","message":{"role":"assistant","content":"wrong role"}})" "\n";
  text += import_user("  first question  ", "2026-01-01T00:00:01Z");
  // Only the two text blocks survive. Each is trimmed and they are joined by an empty line, which
  // gives "One.\n\nTwo." as a single message.
  text += import_assistant(Json::parse(
      R"([{"type":"thinking","thinking":"hm"},{"type":"text","text":"One."},{"type":"tool_use","id":"x"},{"type":"text","text":"  Two.  "}])"));
  // A user line holding nothing but a tool result has no text and so makes no message. It ends in
  // CR LF, which must not upset the lines after it.
  text += R"({"type":"user","message":{"role":"user","content":[{"type":"tool_result","content":"out"}]}})" "\r\n";
  // Of several custom titles the last one that is not blank wins: the blank one in between neither
  // clears "First title" nor stops "Second title" from replacing it.
  text += R"({"type":"custom-title","customTitle":"First title"})" "\n";
  text += R"({"type":"custom-title","customTitle":"  "})" "\n";
  text += R"({"type":"custom-title","customTitle":" Second title "})" "\n";
  // The last line has no line feed and must still be read; it also supplies last_timestamp.
  text += R"({"type":"assistant","timestamp":"2026-01-01T00:00:09Z","message":{"role":"assistant","content":[{"type":"output_text","text":"last"}]}})";

  const ImportedTranscript transcript = parse_session_transcript(text);
  ASSERT_EQ(transcript.messages.size(), 3u);
  EXPECT_EQ(transcript.messages[0], (TranscriptMessage{OrchestrationMessageRole::User, "first question", "2026-01-01T00:00:01Z"}));
  // The parser leaves a missing timestamp empty. Filling it in from earlier messages is left to
  // build_history_import_messages.
  EXPECT_EQ(transcript.messages[1], (TranscriptMessage{OrchestrationMessageRole::Assistant, "One.\n\nTwo.", std::nullopt}));
  EXPECT_EQ(transcript.messages[2].text, "last");
  EXPECT_EQ(transcript.custom_title, "Second title");
  EXPECT_EQ(transcript.first_timestamp, "2026-01-01T00:00:00Z");
  EXPECT_EQ(transcript.last_timestamp, "2026-01-01T00:00:09Z");
}

TEST(SessionTranscript, StopsBeforeTheMessageThatPassesALimit) {
  std::string many;
  // Makes m0 to m2000, one more than kImportMessageLimit, so m1999 is the last one kept and m2000
  // is the one refused.
  for (int i = 0; i < 2001; ++i) many += import_user("m" + std::to_string(i), "t" + std::to_string(i));
  many += import_user("after");
  const ImportedTranscript counted = parse_session_transcript(many);
  ASSERT_EQ(counted.messages.size(), 2000u);
  EXPECT_EQ(counted.messages.back().text, "m1999");
  // the refused line's timestamp was read; nothing after it was
  EXPECT_EQ(counted.last_timestamp, "t2000");

  // Two of these make 16 MiB, exactly kImportTextBytesLimit. The limit counts message text, not
  // the JSON around it.
  const std::string eight_mib(8 * 1024 * 1024, 'x');
  std::string large = import_user(eight_mib) + import_user(eight_mib) + import_user("y");
  EXPECT_EQ(parse_session_transcript(large).messages.size(), 2u);  // exactly 16 MiB is allowed
  // The second message goes one byte over the limit and is refused whole, not cut. The "y" after
  // it would still fit, but is not taken either, because the first refusal ends the parsing.
  large = import_user(eight_mib) + import_user(eight_mib + "x") + import_user("y");
  EXPECT_EQ(parse_session_transcript(large).messages.size(), 1u);
}

TEST(SessionImportTitle, IsTheFirstUserMessageOnOneLineCutPast96Characters) {
  const std::string ninety_six(96, 'a');
  // 90 letters and 7 accented ones are 97 characters but 104 bytes. The cut keeps 93 characters,
  // the 90 letters and 3 accented ones, so counting bytes would give another title or split a
  // character.
  const std::string ninety_seven = std::string(90, 'b') + "\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9\u00e9";
  struct Case {
    std::vector<TranscriptMessage> messages;
    std::string title;
  } cases[] = {
      {{{OrchestrationMessageRole::User, ninety_six, {}}}, ninety_six},
      {{{OrchestrationMessageRole::User, ninety_seven, {}}}, std::string(90, 'b') + "\u00e9\u00e9\u00e9\u2026"},
      {{{OrchestrationMessageRole::Assistant, "hello", {}}, {OrchestrationMessageRole::User, "fix\n\t the\u00a0 bug", {}}},
       "fix the bug"},
      {{{OrchestrationMessageRole::Assistant, "only me", {}}}, "Imported provider session"},
  };
  for (const auto& c : cases) EXPECT_EQ(derive_imported_session_title(c.messages), c.title);
  // 93 characters and the ellipsis
  const std::string cut = derive_imported_session_title(cases[1].messages);
  // Counts bytes: each accented letter takes 2 in UTF-8 and the ellipsis 3, so 90 + 6 + 3 = 99.
  EXPECT_EQ(cut.size(), 90u + 3 * 2 + 3);
}

TEST(SessionImportHistory, NumbersMessagesAndCarriesTheLastTimestampForward) {
  const std::vector<TranscriptMessage> messages = {
      {OrchestrationMessageRole::User, "a", {}},
      {OrchestrationMessageRole::Assistant, "b", "T2"},
      {OrchestrationMessageRole::User, "c", {}},
  };
  // The first message has nothing before it and falls back to "T0"; the third takes "T2" from the
  // second. Positions in the ids count from zero.
  const auto history = build_history_import_messages(messages, "sess", "T0");
  ASSERT_EQ(history.size(), 3u);
  EXPECT_EQ(history[0].message_id.view(), "imported:sess:0");
  EXPECT_EQ(history[2].message_id.view(), "imported:sess:2");
  EXPECT_EQ(history[0].created_at, "T0");
  EXPECT_EQ(history[1].created_at, "T2");
  EXPECT_EQ(history[2].created_at, "T2");
  EXPECT_EQ(history[1].role, OrchestrationMessageRole::Assistant);
}

TEST(SessionTranscriptSearch, FindsTheFileInAnyProjectFolderAndNothingOutside) {
  server::testing::TempDir dir;
  const fs::path projects = dir.path() / "projects";
  fs::create_directories(projects / "-a");
  fs::create_directories(projects / "-b" / "dir.jsonl");  // a folder of that name does not count
  std::ofstream(projects / "-b" / "s1.jsonl") << import_user("hi");
  std::ofstream(dir.path() / "outside.jsonl") << import_user("hi");
  // A plain file lying among the project folders must not end or break the search.
  std::ofstream(projects / "plain-file") << "x";
  EXPECT_EQ(find_session_transcript(projects, "s1"), projects / "-b" / "s1.jsonl");
  EXPECT_EQ(find_session_transcript(projects, "dir"), std::nullopt);
  for (const char* id : {"../outside", "..\\outside", "c:outside", "-b/s1"})
    EXPECT_EQ(find_session_transcript(projects, id), std::nullopt) << id;
  // A projects folder that does not exist means no transcript, not an error.
  EXPECT_EQ(find_session_transcript(dir.path() / "missing", "s1"), std::nullopt);
}

TEST(SessionTranscriptSearch, FollowsNoLinkUnderTheProjectsFolder) {
  server::testing::TempDir dir;
  const fs::path projects = dir.path() / "projects";
  const fs::path elsewhere = dir.path() / "elsewhere";
  fs::create_directories(projects / "-a");
  fs::create_directories(elsewhere);
  std::ofstream(elsewhere / "s1.jsonl") << import_user("not Claude's");
  std::ofstream(elsewhere / "s2.jsonl") << import_user("not Claude's either");
  // s1 can be reached only through this linked folder, and s2 also through the linked file below,
  // so each kind of link is tested by an id of its own.
  fs::create_directory_symlink(elsewhere, projects / "-linked");    // a linked folder
  fs::create_symlink(elsewhere / "s2.jsonl", projects / "-a" / "s2.jsonl");  // a linked file
  EXPECT_EQ(find_session_transcript(projects, "s1"), std::nullopt);
  EXPECT_EQ(find_session_transcript(projects, "s2"), std::nullopt);
  EXPECT_FALSE(open_transcript(projects, "-linked", "s1.jsonl"));
  // open_transcript reports failure as an errno value: ELOOP for a file that is a link, EINVAL for
  // ".." as the folder name.
  EXPECT_EQ(open_transcript(projects, "-a", "s2.jsonl").error(), ELOOP);
  EXPECT_EQ(open_transcript(projects, "..", "elsewhere").error(), EINVAL);
  // The listing passes them over too.
  EXPECT_EQ(methods::list_stored_provider_sessions(projects, 10)["sessions"], Json::array());
}

TEST(SessionTranscriptRead, StreamsLinesAndPassesOverOnesPastTheLimit) {
  server::testing::TempDir dir;
  const fs::path file = dir.path() / "t.jsonl";
  std::string text = import_user("first") + import_user(std::string(300, 'x')) + import_user("third");
  text.pop_back();  // no final line feed: the last line still counts
  std::ofstream(file, std::ios::binary) << text;
  // Opens the file anew for each set of limits, since reading moves the descriptor's position and
  // a second run on the same one would not start at the first line.
  const auto read_with = [&](TranscriptReadLimits limits) {
    support::Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    auto read = read_session_transcript(fd.get(), limits);
    EXPECT_TRUE(read) << read.error();
    std::vector<std::string> texts;
    for (const auto& message : read->messages) texts.push_back(message.text);
    return texts;
  };
  EXPECT_EQ(read_with({}), (std::vector<std::string>{"first", std::string(300, 'x'), "third"}));
  // A line longer than the cap is never held, and the one after it is read.
  EXPECT_EQ(read_with({.line_bytes = 200}), (std::vector<std::string>{"first", "third"}));
  // Reading ends at the file cap: what came before it is imported.
  EXPECT_EQ(read_with({.file_bytes = import_user("first").size()}), (std::vector<std::string>{"first"}));

  // The byte 0xff cannot occur in UTF-8. The bad line has no message to import and a good line
  // stands before it, yet the whole read fails: no partial transcript is returned.
  std::ofstream(file, std::ios::binary | std::ios::trunc) << import_user("ok") << "{\"type\":\"user\",\"x\":\"\xff\"}\n";
  support::Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  EXPECT_EQ(read_session_transcript(fd.get()).error(), "stream did not contain valid UTF-8");
}

class SessionImportMethod : public ::testing::Test {
 protected:
  // Makes the project folder first, because the stream in transcript() creates files but not
  // folders. The variable is set after env_ is built, so these tests need the folder to be looked
  // up later than that.
  void SetUp() override {
    fs::create_directories(projects_ / "-work-app");
    ::setenv("CLAUDE_CONFIG_DIR", claude_.path().c_str(), 1);
    auto& runtime = env_.state()->runtime;
    ASSERT_TRUE(dispatch_command(runtime, server::testing::project_create("c1", "p1"),
                                 contracts::OrchestrationActorKind::Client));
  }
  // The variable belongs to the whole process, so it is removed before another test can see a
  // folder that is about to go.
  void TearDown() override { ::unsetenv("CLAUDE_CONFIG_DIR"); }

  void transcript(const std::string& id, const std::string& text) {
    std::ofstream(projects_ / "-work-app" / (id + ".jsonl"), std::ios::binary) << text;
  }
  // Sends no title, so the thread's title has to come from the transcript. Project and model are
  // fixed; only the instance and the session id vary between tests.
  methods::MethodResult import(const std::string& instance, const std::string& id) {
    Json params = {{"providerInstanceId", instance}, {"providerSessionId", id}, {"projectId", "p1"}, {"model", "claude-sonnet-4-5"}};
    return env_.call_value("providerSessions.importStored", params);
  }
  std::size_t thread_count() {
    return run_read_model_query(env_.state()->runtime,
                                [](const contracts::OrchestrationReadModel& model) { return model.threads.size(); });
  }

  // Declared ahead of projects_, whose initializer uses its path: members are initialized in the
  // order of declaration.
  server::testing::TempDir claude_;
  fs::path projects_ = claude_.path() / "projects";
  methods::testing::MethodsTestState env_;
};

// The assistant message has no timestamp of its own, so it is expected at 10:00, the time of the
// message before it, and the thread itself starts at the first timestamp. The session is bound but
// Stopped, as an import runs no turn.
TEST_F(SessionImportMethod, CreatesTheThreadBindsTheSessionAndAnswersTheSameThreadAgain) {
  transcript("sess-1", import_user("Fix the login form", "2026-02-01T10:00:00.000Z") +
                           import_assistant(Json::parse(R"([{"type":"text","text":"Done."}])")) +
                           import_user("thanks", "2026-02-01T10:05:00.000Z"));
  auto first = import("claudeAgent", "sess-1");
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ((*first)["alreadyImported"], false);
  EXPECT_EQ((*first)["continuationAvailable"], true);
  EXPECT_EQ((*first)["importedMessageCount"], 3);
  const std::string thread_id = (*first)["threadId"];

  auto& runtime = env_.state()->runtime;
  // The lambda returns by value, so the test keeps its own copy of the thread after the query has
  // ended.
  auto thread = run_read_model_query(runtime, [&](const contracts::OrchestrationReadModel& model) {
    return *core::find_thread(model, thread_id);
  });
  EXPECT_EQ(thread.title, "Fix the login form");
  EXPECT_EQ(thread.created_at, "2026-02-01T10:00:00.000Z");
  ASSERT_EQ(thread.messages.size(), 3u);
  EXPECT_EQ(thread.messages[1].text, "Done.");
  EXPECT_EQ(thread.messages[1].created_at, "2026-02-01T10:00:00.000Z");
  ASSERT_TRUE(thread.session);
  EXPECT_EQ(thread.session->status, contracts::OrchestrationSessionStatus::Stopped);
  auto cursor = read_provider_cursor(runtime, thread_id);
  ASSERT_TRUE(cursor);
  EXPECT_EQ(cursor->provider_session_id, "sess-1");
  EXPECT_EQ(cursor->provider_name, "claudeAgent");

  // the transcript is gone: the binding alone answers
  fs::remove(projects_ / "-work-app" / "sess-1.jsonl");
  auto again = import("claudeAgent", "sess-1");
  ASSERT_TRUE(again) << again.error().message;
  EXPECT_EQ(*again, (Json{{"alreadyImported", true},
                          {"continuationAvailable", true},
                          {"importedMessageCount", 3},
                          {"threadId", thread_id}}));
  EXPECT_EQ(thread_count(), 1u);
}

TEST_F(SessionImportMethod, RefusesWhatCannotBeImported) {
  // This transcript is valid, so the refusal for the codex instance comes from the instance and
  // not from a missing file. The id "../-work-app/codex-id" would lead to this same file if it
  // were used as a path, and must be answered as not found.
  transcript("codex-id", import_user("hi"));
  transcript("tools-only", import_line(Json::parse(
                               R"({"type":"user","message":{"role":"user","content":[{"type":"tool_result","content":"x"}]}})")) +
                               import_line(Json::parse(R"({"type":"user","isMeta":true,"message":{"role":"user","content":"m"}})")));
  transcript("bad-utf8", "{\"type\":\"user\",\"message\":{\"role\":\"user\",\"content\":\"\xff\"}}\n");
  struct Case {
    const char* instance;
    const char* id;
    const char* operation;
    std::string reason;
  } cases[] = {
      {"codex", "codex-id", "import",
       "only Claude Code sessions can be imported; Codex keeps its own history and resumes it when a thread continues"},
      {"claudeAgent", "missing", "read", "no stored Claude session missing"},
      {"claudeAgent", "../-work-app/codex-id", "read", "no stored Claude session ../-work-app/codex-id"},
      {"claudeAgent", "tools-only", "read", "the transcript has no user or assistant text to import"},
      {"claudeAgent", "bad-utf8", "read",
       (projects_ / "-work-app" / "bad-utf8.jsonl").string() + ": stream did not contain valid UTF-8"},
  };
  // The operation tells the stages apart: "import" for an instance that is not supported, "read"
  // for a transcript that is absent, empty of text or undecodable. Message and details must carry
  // the same reason.
  for (const auto& c : cases) {
    auto answer = import(c.instance, c.id);
    ASSERT_FALSE(answer) << c.id;
    EXPECT_EQ(answer.error().code, RpcErrorCode::rejected);
    EXPECT_EQ(answer.error().message, std::string("Could not ") + c.operation + " provider session: " + c.reason);
    EXPECT_EQ(answer.error().details, (Json{{"operation", c.operation}, {"reason", c.reason}}));
  }
  // Every refusal above has to come before a thread is created.
  EXPECT_EQ(thread_count(), 0u);

  // Bad parameters are answered with invalid_params, not with the rejected code of the cases
  // above. The instance id is present, so the session id is the first key found missing.
  auto missing = env_.call("providerSessions.importStored", R"({"providerInstanceId":"claudeAgent"})");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().code, RpcErrorCode::invalid_params);
  EXPECT_EQ(missing.error().message, "missing providerSessionId");
}

TEST_F(SessionImportMethod, AnImportWhoseCommandIdIsUsedFailsWithTheEnginesWordsAndCreatesNoThread) {
  // the binding of an earlier import was lost: the command id "import:<id>" is already taken
  transcript("sess-2", import_user("hello"));
  ASSERT_TRUE(import("claudeAgent", "sess-2"));
  auto& runtime = env_.state()->runtime;
  // Removes only the binding; the thread and the record of the used command id stay. The next
  // import therefore does not recognize the session as imported and gets as far as the command,
  // which is refused.
  ASSERT_TRUE(runtime.engine->with(
      [](CommandEngine& engine) { return engine.store.db().execute("DELETE FROM provider_sessions"); }));
  auto again = import("claudeAgent", "sess-2");
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error().details->at("operation"), "import");
  // The one thread is that of the first import.
  EXPECT_EQ(thread_count(), 1u);
}

TEST_F(SessionImportMethod, SaysTheConversationCannotContinueWhenTheBindingWasNotWritten) {
  transcript("sess-3", import_user("hello"));
  auto& runtime = env_.state()->runtime;
  // The trigger aborts inserts into provider_sessions, so creating the thread works and only the
  // step that binds it fails. The import must then still succeed and keep the thread, with
  // continuationAvailable false as the sign that the next turn cannot resume the session.
  ASSERT_TRUE(runtime.engine->with([](CommandEngine& engine) {
    return engine.store.db().execute(
        "CREATE TRIGGER refuse_bindings BEFORE INSERT ON provider_sessions BEGIN SELECT RAISE(ABORT, 'refused'); END");
  }));
  auto answer = import("claudeAgent", "sess-3");
  ASSERT_TRUE(answer) << answer.error().message;
  EXPECT_EQ((*answer)["continuationAvailable"], false);
  EXPECT_EQ((*answer)["importedMessageCount"], 1);
  EXPECT_EQ(thread_count(), 1u);
}

}  // namespace
}  // namespace kavri::server::claude_config
