#include "kavri/server/methods/providers.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "kavri/server/methods/methods_test_support.hpp"
#include "kavri/server/runtime/runtime_port.hpp"
#include "kavri/server/runtime/runtime_test_support.hpp"

namespace kavri::server::methods {
namespace {

namespace fs = std::filesystem;
using support::Json;

std::string user_line(std::string_view content_json) {
  return R"({"type":"user","message":{"role":"user","content":)" + std::string(content_json) + "}}";
}

class StoredSessionsTest : public ::testing::Test {
 protected:
  // Writes a transcript and sets its modification time to `minute` minutes after 2025-01-01T00:00Z.
  fs::path transcript(std::string_view project, std::string_view file, const std::string& text, int minute = 0) {
    const fs::path folder = dir_.path() / std::string(project);
    fs::create_directories(folder);
    const fs::path path = folder / std::string(file);
    std::ofstream(path, std::ios::binary) << text;
    const std::chrono::sys_seconds when = std::chrono::sys_days(std::chrono::year(2025) / 1 / 1) + std::chrono::minutes(minute);
    fs::last_write_time(path, std::chrono::file_clock::from_sys(when));
    return path;
  }
  Json sessions(std::uint64_t limit = 50) { return list_stored_provider_sessions(dir_.path(), limit)["sessions"]; }

  server::testing::TempDir dir_;
};

TEST_F(StoredSessionsTest, ListsOneSessionWithItsTitlePreviewAndCounts) {
  transcript("-home-user-app", "s1.jsonl",
             user_line(R"("fix the bug\nin main.cpp")") + "\n" +
                 R"({"type":"assistant","message":{"model":"claude-x","content":[{"type":"text","text":"ok"}]}})" +
                 "\r\n" + R"({"type":"summary","summary":"x"})" + "\n" + "not json\n" +
                 R"({"type":"assistant","message":{"model":"other"}})" + "\n",
             5);
  const Json listed = sessions();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(support::to_json_text(listed[0]),
            R"({"createdAt":null,"cwd":"/home/user/app","importedThreadId":null,"messageCount":3,)"
            R"("model":"claude-x","preview":"fix the bug\nin main.cpp","provider":"claudeAgent",)"
            R"("providerInstanceId":"claudeAgent","providerSessionId":"s1","title":"fix the bug",)"
            R"("updatedAt":"2025-01-01T00:05:00.000Z"})");
}

TEST_F(StoredSessionsTest, CutsTitlesAndPreviewsByCharacters) {
  std::string long_text;
  for (int i = 0; i < 300; ++i) long_text += i % 2 ? "é" : "a";
  transcript("p", "long.jsonl", user_line("\"" + long_text + "\"") + "\n");
  transcript("p", "empty.jsonl", user_line(R"("")") + "\n", 1);
  transcript("p", "blocks.jsonl",
             user_line(R"([{"type":"image"},{"type":"text","text":"  \nsecond"}])") + "\n", 2);
  std::map<std::string, Json> by_id;
  for (const Json& s : sessions()) by_id[s["providerSessionId"].get<std::string>()] = s;
  ASSERT_EQ(by_id.size(), 3u);
  const std::string title = by_id["long"]["title"];
  const std::string preview = by_id["long"]["preview"];
  EXPECT_EQ(title, long_text.substr(0, 40 * 3));  // 80 characters: 40 of one byte, 40 of two
  EXPECT_EQ(preview, long_text.substr(0, 120 * 3));
  EXPECT_EQ(by_id["empty"]["title"], "empty");
  EXPECT_EQ(by_id["empty"]["preview"], "");
  EXPECT_EQ(by_id["blocks"]["title"], "blocks");  // a blank first line gives the id
  EXPECT_EQ(by_id["blocks"]["preview"], "  \nsecond");
}

TEST_F(StoredSessionsTest, SkipsFilesThatAreNotSessionTranscriptsOrHoldNoUserText) {
  const std::string user = user_line(R"("hi")") + "\n";
  transcript("p", "a.txt", user);
  transcript("p", "b.JSONL", user);
  transcript("p", ".jsonl", user);
  transcript("p", "tools.jsonl", user_line(R"([{"type":"tool_result","content":"x"}])") + "\n");
  std::string late;
  for (int i = 0; i < 400; ++i) late += R"({"type":"assistant","message":{"model":"m"}})" "\n";
  transcript("p", "late.jsonl", late + user);
  std::ofstream(dir_.path() / "stray-file") << user;
  EXPECT_EQ(sessions(), Json::array());
}

TEST_F(StoredSessionsTest, AnswersTheNewestFirstUpToTheLimit) {
  const std::string user = user_line(R"("hi")") + "\n";
  transcript("a", "old.jsonl", user, 1);
  transcript("b", "new.jsonl", user, 3);
  transcript("b", "mid.jsonl", user, 2);
  auto ids = [](const Json& listed) {
    std::vector<std::string> out;
    for (const Json& s : listed) out.push_back(s["providerSessionId"]);
    return out;
  };
  EXPECT_EQ(ids(sessions(2)), (std::vector<std::string>{"new", "mid"}));
  EXPECT_EQ(ids(sessions(0)), std::vector<std::string>{});
  EXPECT_EQ(list_stored_provider_sessions(dir_.path() / "missing", 5), Json::parse(R"({"sessions":[]})"));
  EXPECT_EQ(list_stored_provider_sessions(std::nullopt, 5), Json::parse(R"({"sessions":[]})"));
}

TEST_F(StoredSessionsTest, TakesTheWorkingDirectoryTheTranscriptRecords) {
  // The CLI writes the session's cwd on its lines; the folder name cannot tell "-" from "/".
  // The lines as the real CLI (2.1) writes them, shortened.
  transcript("-work-my-app", "s.jsonl",
             R"({"type":"queue-operation","operation":"enqueue","sessionId":"s","content":"hi"})" "\n"
             R"({"parentUuid":null,"isSidechain":false,"type":"user","message":{"role":"user","content":"hi"},)"
             R"("userType":"external","entrypoint":"sdk-cli","cwd":"/work/my-app","sessionId":"s","version":"2.1.346"})" "\n");
  transcript("C--work-app", "t.jsonl", user_line(R"("hi")") + "\n", 1);
  std::map<std::string, std::string> cwd;
  for (const Json& s : sessions()) cwd[s["providerSessionId"]] = s["cwd"];
  EXPECT_EQ(cwd["s"], "/work/my-app");
  EXPECT_EQ(cwd["t"], "C//work/app");
}

TEST(ClaudeProjectsDir, IsProjectsInClaudesConfigurationFolder) {
  auto env = [](std::map<std::string, std::string> vars) -> GetEnv {
    return [vars](const char* name) -> std::optional<std::string> {
      auto it = vars.find(name);
      return it == vars.end() ? std::nullopt : std::optional<std::string>(it->second);
    };
  };
  EXPECT_EQ(claude_projects_dir(env({{"CLAUDE_CONFIG_DIR", "/c"}, {"HOME", "/h"}})), fs::path("/c/projects"));
  // an empty CLAUDE_CONFIG_DIR is not a folder (a relative "projects" would follow the current folder)
  EXPECT_EQ(claude_projects_dir(env({{"CLAUDE_CONFIG_DIR", ""}, {"HOME", "/h"}})), fs::path("/h/.claude/projects"));
  EXPECT_EQ(claude_projects_dir(env({{"HOME", "/h"}, {"USERPROFILE", "/u"}})), fs::path("/h/.claude/projects"));
  EXPECT_EQ(claude_projects_dir(env({{"USERPROFILE", "/u"}})), std::nullopt);
  EXPECT_EQ(claude_projects_dir(env({})), std::nullopt);
}

TEST(StoredSessionsMethod, FillsTheThreadAnAlreadyImportedSessionIsBoundTo) {
  server::testing::TempDir home;
  const fs::path projects = home.path() / "projects" / "-w";
  fs::create_directories(projects);
  std::ofstream(projects / "bound.jsonl") << user_line(R"("hi")") << "\n";
  std::ofstream(projects / "free.jsonl") << user_line(R"("hi")") << "\n";
  ::setenv("CLAUDE_CONFIG_DIR", home.path().c_str(), 1);
  testing::MethodsTestState env;
  auto& runtime = env.state()->runtime;
  ASSERT_TRUE(dispatch_command(runtime, server::testing::project_create("c1", "p1"), contracts::OrchestrationActorKind::Client));
  ASSERT_TRUE(dispatch_command(runtime, server::testing::thread_create("c2", "thread-1", "p1"), contracts::OrchestrationActorKind::Client));
  save_provider_cursor(runtime, "thread-1", "claudeAgent", "bound", std::nullopt);
  auto result = env.call("providerSessions.listStored", R"({"limit":5})");
  ::unsetenv("CLAUDE_CONFIG_DIR");
  ASSERT_TRUE(result) << result.error().message;
  std::map<std::string, Json> imported;
  for (const Json& s : result->at("sessions")) imported[s["providerSessionId"]] = s["importedThreadId"];
  EXPECT_EQ(imported["bound"], "thread-1");
  EXPECT_EQ(imported["free"], nullptr);
}

}  // namespace
}  // namespace kavri::server::methods
