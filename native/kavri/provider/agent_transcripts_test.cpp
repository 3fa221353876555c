#include "kavri/provider/agent_transcripts.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "kavri/contracts/orchestration/json_value_access.hpp"
#include "kavri/provider/live_session_test_support.hpp"
#include "kavri/provider/reactor_test_support.hpp"

namespace kavri::provider {
namespace {

namespace fs = std::filesystem;
using Entries = std::vector<AgentTranscriptEntry>;

void write(const fs::path& path, std::string_view text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Sets an environment variable for the scope, or unsets it, and restores it after.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) ::setenv(name, value->c_str(), 1);
    else ::unsetenv(name);
  }
  ~ScopedEnv() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST(AgentTranscriptTest, TheCliProjectFolderName) {
  EXPECT_EQ(sanitize_project_dir_name("C:\\work\\my app"), "C--work-my-app");
  EXPECT_EQ(sanitize_project_dir_name("/home/ann/proj.v2"), "-home-ann-proj-v2");
  EXPECT_EQ(sanitize_project_dir_name("/tmp/caf\xc3\xa9/\xff"), "-tmp-caf---");  // one hyphen per character
}

TEST(AgentTranscriptTest, OnlyPlainSessionIdsBecomeFolderNames) {
  EXPECT_TRUE(is_safe_session_id("1f0c2a9e-7b8d-4c1e-9a55-0d7e3b2f6a10"));
  EXPECT_TRUE(is_safe_session_id("sess_9"));
  for (const char* id : {"", "..", "../x", "a/b", "a b", "a\\b", "caf\xc3\xa9"}) EXPECT_FALSE(is_safe_session_id(id)) << id;
}

TEST(AgentTranscriptTest, LinesBecomeWordsAndToolCalls) {
  server::testing::TempDir dir;
  const fs::path file = dir.path() / "agent.jsonl";
  write(file,
        "{\"type\":\"system\",\"message\":{\"content\":\"boot\"}}\n"
        "not json\n"
        "\n"
        "{\"type\":\"user\",\"message\":{\"content\":\"  Hello \"}}\r\n"
        "{\"type\":\"user\",\"message\":{\"content\":[{\"type\":\"tool_result\",\"content\":\"done\"}]}}\n"
        "{\"type\":\"assistant\",\"message\":{\"content\":[{\"type\":\"text\",\"text\":\"First.\"},"
        "{\"type\":\"tool_use\",\"name\":\"Bash\",\"input\":{\"command\":\"ls -la\"}},"
        "{\"type\":\"text\",\"text\":\"Second.\"},{\"type\":\"tool_use\",\"input\":{\"x\":1}}]}}");
  const Entries entries = parse_subagent_transcript(file);
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0], (AgentTranscriptEntry{"user", "Hello", "text"}));
  EXPECT_EQ(entries[1], (AgentTranscriptEntry{"assistant", "First.\n\nSecond.", "text"}));
  EXPECT_EQ(entries[2], (AgentTranscriptEntry{"assistant", "Bash: ls -la", "tool"}));
  EXPECT_EQ(entries[3].kind, "tool");
  EXPECT_TRUE(entries[3].text.starts_with("Tool")) << entries[3].text;
  EXPECT_TRUE(parse_subagent_transcript(dir.path() / "missing.jsonl").empty());
}

TEST(AgentTranscriptTest, ATranscriptStopsAtFiveHundredEntries) {
  server::testing::TempDir dir;
  std::string text;
  for (int i = 0; i < 600; ++i) text += "{\"type\":\"user\",\"message\":{\"content\":\"line " + std::to_string(i) + "\"}}\n";
  write(dir.path() / "long.jsonl", text);
  const Entries entries = parse_subagent_transcript(dir.path() / "long.jsonl");
  ASSERT_EQ(entries.size(), 500u);
  EXPECT_EQ(entries.back().text, "line 499");
}

class FindTranscriptTest : public ::testing::Test {
 protected:
  fs::path subagents() const { return dir_.path() / "projects" / "-work-p" / "sess-1" / "subagents"; }
  std::optional<Entries> find(std::string_view session = "sess-1", std::string_view tool = "toolu_2") const {
    return find_agent_transcript(dir_.path(), "/work/p", session, tool);
  }
  server::testing::TempDir dir_;
};

TEST_F(FindTranscriptTest, TheMetaFileNamingTheToolCallLeadsToItsTranscript) {
  EXPECT_EQ(find(), std::nullopt);  // no folder
  write(subagents() / "agent-a.meta.json", R"({"toolUseId":"toolu_1"})");
  write(subagents() / "agent-a.jsonl", R"({"type":"user","message":{"content":"not this one"}})");
  write(subagents() / "agent-b.meta.json", R"({"toolUseId":"toolu_2"})");
  write(subagents() / "agent-b.jsonl", R"({"type":"user","message":{"content":"Hello"}})");
  write(subagents() / "x.json", "{}");
  EXPECT_EQ(find(), (Entries{{"user", "Hello", "text"}}));
  EXPECT_EQ(find("sess-1", "toolu_3"), std::nullopt);
  // An id read from a stored row never walks out of the configuration folder.
  EXPECT_EQ(find("../projects/-work-p/sess-1"), std::nullopt);
}

TEST_F(FindTranscriptTest, AMatchingMetaWithoutTranscriptIsAnEmptyTranscript) {
  write(subagents() / "agent-b.meta.json", R"({"toolUseId":"toolu_2"})");
  EXPECT_EQ(find(), Entries{});
}

TEST_F(FindTranscriptTest, AnUnreadableFirstMetaEndsTheSearch) {
  write(subagents() / "agent-a.meta.json", "{not json");
  write(subagents() / "agent-b.meta.json", R"({"toolUseId":"toolu_2"})");
  write(subagents() / "agent-b.jsonl", R"({"type":"user","message":{"content":"Hello"}})");
  EXPECT_EQ(find(), std::nullopt);
}

TEST(ClaudeConfigDirTest, TheAgentsEnvironmentFirstThenTheProcess) {
  ScopedEnv config("CLAUDE_CONFIG_DIR", std::string("/srv/claude"));
  EXPECT_EQ(claude_config_dir_for({{"CLAUDE_CONFIG_DIR", " /opt/c "}}), fs::path(" /opt/c "));  // used untrimmed
  EXPECT_EQ(claude_config_dir_for({}), fs::path("/srv/claude"));
  ScopedEnv home("HOME", std::string("/home/ann"));
  // an empty value is no folder, in the agents' environment as in the process's
  EXPECT_EQ(claude_config_dir_for({{"CLAUDE_CONFIG_DIR", ""}}), fs::path("/home/ann/.claude"));
  EXPECT_EQ(claude_config_dir_for({{"HOME", "/home/bob"}, {"CLAUDE_CONFIG_DIR", ""}}), fs::path("/home/bob/.claude"));
  ScopedEnv unset("CLAUDE_CONFIG_DIR", std::nullopt);
  EXPECT_EQ(claude_config_dir_for({}), fs::path("/home/ann/.claude"));
  ScopedEnv no_home("HOME", std::nullopt);
  ScopedEnv profile("USERPROFILE", std::string("/u"));
  EXPECT_EQ(claude_config_dir_for({}), std::nullopt);  // no folder at the root, nor in USERPROFILE
}

// Through the reactor: the values of a live Claude session, or the read model's and the stored row's.
class ReadTranscriptTest : public ::testing::Test {
 protected:
  ReadTranscriptTest() {
    rx_.create_thread("t1", "claudeAgent", "claude-sonnet-4-5");
    config_ = rx_.dir() / "claude-config";
    rx_.reactor()->claude_environment["CLAUDE_CONFIG_DIR"] = config_.string();
    const fs::path folder = config_ / "projects" / sanitize_project_dir_name(rx_.dir() / "work") / "sess-1" / "subagents";
    write(folder / "agent-a.meta.json", R"({"toolUseId":"toolu_1"})");
    write(folder / "agent-a.jsonl", R"({"type":"assistant","message":{"content":"Looked around."}})");
  }
  std::optional<Entries> read(std::string task) {
    return rx_.fx().run(read_agent_transcript(rx_.reactor(), "t1", std::move(task)));
  }
  // A task.started row that records the task's launching tool call, as the Claude mapping writes it.
  void record_task(const std::string& task, const std::string& tool_use) {
    contracts::ThreadActivityAppendCommand command;
    command.command_id = contracts::CommandId::trusted("act-" + task);
    command.thread_id = contracts::ThreadId::trusted("t1");
    command.activity.id = contracts::EventId::trusted("ev-" + task);
    command.activity.tone = contracts::OrchestrationThreadActivityTone::Info;
    command.activity.kind = "task.started";
    command.activity.summary = "Task started";
    command.activity.payload = contracts::make_json_value_from_text(R"({"taskId":")" + task + R"(","toolUseId":")" +
                                                                    tool_use + R"("})");
    command.activity.created_at = "2026-02-01T00:00:01.000Z";
    command.created_at = command.activity.created_at;
    ASSERT_EQ(server::dispatch_internal_via_port(rx_.fx().runtime(), command), std::nullopt);
  }

  testing::ReactorFixture rx_;
  fs::path config_;
};

TEST_F(ReadTranscriptTest, ALiveClaudeSessionKnowsItsTaskAndSession) {
  auto script = std::make_shared<testing::ClaudeScript>();
  ClaudeSession session = testing::scripted_claude_session("t1", script);
  session.cwd = rx_.dir() / "work";
  auto mapping = std::make_shared<testing::ScriptedClaudeMapping>(script);  // task-1 was launched by toolu_1
  mapping->session_id = "sess-1";
  session.mapper = mapping;
  rx_.reactor()->sessions->with([&](SessionMap& map) {
    map["t1"] = std::make_shared<LiveProviderSession>(LiveProviderSession{std::move(session)});
  });
  EXPECT_EQ(read("task-1"), (Entries{{"assistant", "Looked around.", "text"}}));
  EXPECT_EQ(read("task-2"), std::nullopt);  // neither the session nor the log knows its tool call
}

TEST_F(ReadTranscriptTest, WithoutALiveSessionTheLogAndTheStoredSessionAnswer) {
  record_task("task-7", "toolu_1");
  EXPECT_EQ(read("task-7"), std::nullopt);  // no stored provider session
  server::save_provider_cursor(rx_.fx().runtime(), "t1", "claudeAgent", "sess-1", std::nullopt);
  EXPECT_EQ(read("task-7"), (Entries{{"assistant", "Looked around.", "text"}}));
  // Without the variable in the agents' environment the process's own decides.
  rx_.reactor()->claude_environment.erase("CLAUDE_CONFIG_DIR");
  ScopedEnv config("CLAUDE_CONFIG_DIR", config_.string());
  EXPECT_EQ(read("task-7"), (Entries{{"assistant", "Looked around.", "text"}}));
  // Without any folder (no variable, no HOME) there is nothing to read.
  ScopedEnv no_config("CLAUDE_CONFIG_DIR", std::nullopt);
  ScopedEnv no_home("HOME", std::nullopt);
  EXPECT_EQ(read("task-7"), std::nullopt);
}

}  // namespace
}  // namespace kavri::provider
