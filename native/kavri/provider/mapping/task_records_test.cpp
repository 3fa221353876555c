/*
 * Checks the helpers behind task rows. Classification, labels, usage and merging are plain
 * functions and run without a mapper; only the linkage tests need the fixture, because they fill
 * its task table. Objects are compared as text, so the expected strings list their keys in sorted
 * order.
 */
#include "kavri/provider/mapping/task_records.hpp"

#include <gtest/gtest.h>

#include "kavri/provider/mapping/mapping_test_support.hpp"

namespace kavri::provider::mapping {
namespace {

using testing::MappingTest;
using Opt = std::optional<std::string_view>;

TEST(TaskKinds, ClassifiesByTaskTypeAndOwningAgent) {
  // Each entry is type, owning agent and expected kind. The pairs to compare are a missing type
  // with "a1", with a blank agent and with none: only the first is "background". "subagent" stays
  // an agent and "local_bash" stays background even when "a1" owns them.
  const std::tuple<Opt, Opt, std::string_view> cases[] = {
      {"subagent", std::nullopt, "agent"},   {"shell", std::nullopt, "background"},
      {"subagent", "a1", "agent"},           {"local_bash", "a1", "background"},
      {std::nullopt, "a1", "background"},    {std::nullopt, "  ", "agent"},
      {std::nullopt, std::nullopt, "agent"}, {"Monitor", std::nullopt, "agent"},
      {"monitor_mcp", std::nullopt, "background"}, {"dream", std::nullopt, "background"},
  };
  for (const auto& [type, agent, kind] : cases)
    EXPECT_EQ(classify_task_agent_kind(type, agent), kind) << type.value_or("-") << " " << agent.value_or("-");
}

TEST(TaskKinds, LabelsComparedExactly) {
  // "Subagent" with a capital falls to the general label, like a missing type.
  const std::pair<Opt, std::string_view> cases[] = {
      {"plan", "Plan task"},  {"agent", "Agent"},       {"subagent", "Agent"},
      {"Subagent", "Task"},   {"monitor", "Monitor"},   {"local_workflow", "Workflow"},
      {"workflow", "Workflow"}, {"local_bash", "Background command"}, {std::nullopt, "Task"},
  };
  for (const auto& [type, label] : cases) EXPECT_EQ(task_kind_label(type), label);
}

TEST(TaskKinds, TypedUsageNeedsANonNegativeIntegerTotal) {
  // The seventh count, "cache_creation_input_tokens", has no typed counterpart and must not show
  // up in the result.
  const auto full = support::Json::parse(
      R"({"total_tokens":1200,"input_tokens":5,"cache_read_input_tokens":7,"output_tokens":9,"tool_uses":2,"duration_ms":3000,"cache_creation_input_tokens":4})");
  EXPECT_EQ(support::to_json_text(*typed_task_usage(&full)),
            R"({"cachedInputTokens":7,"durationMs":3000,"inputTokens":5,"outputTokens":9,"toolUses":2,"totalTokens":1200})");
  // Fraction, missing total, negative, string and a non-object each leave no typed usage at all.
  for (const char* none : {R"({"total_tokens":1200.5})", R"({"input_tokens":5})", R"({"total_tokens":-1})",
                           R"({"total_tokens":"5"})", "[1]"}) {
    const auto usage = support::Json::parse(none);
    EXPECT_FALSE(typed_task_usage(&usage)) << none;
  }
  EXPECT_FALSE(typed_task_usage(nullptr));
  // A total of 0 is valid. The negative and the fractional count are dropped on their own without
  // spoiling the result.
  const auto partial = support::Json::parse(R"({"total_tokens":0,"output_tokens":-1,"tool_uses":1.5})");
  EXPECT_EQ(support::to_json_text(*typed_task_usage(&partial)), R"({"totalTokens":0})");
}

TEST(TaskKinds, MergeKeepsTheTargetsOwnMembers) {
  auto target = support::Json::parse(R"({"taskId":"t1","title":"x"})");
  // "title" exists on both sides and keeps "x"; only the missing "agentKind" is added.
  merge_missing_keys(target, support::Json::parse(R"({"agentKind":"agent","title":"y"})"));
  EXPECT_EQ(support::to_json_text(target), R"({"agentKind":"agent","taskId":"t1","title":"x"})");
  // A target that is a string must come through unchanged, not be turned into an object.
  support::Json text = "plain";
  merge_missing_keys(text, support::Json::parse(R"({"agentKind":"agent"})"));
  EXPECT_EQ(text, "plain");
}

class TaskLinkageTest : public MappingTest {};

TEST_F(TaskLinkageTest, AFullRecordGivesNineMembersInKeyOrderAndAnUnknownTaskOnlyItsKind) {
  // The values are given by position, so a change in the order of the record's fields would shift
  // them. The last two, "turn-1" and "x", do not appear in the linkage; the nine members are the
  // eight recorded ones and the derived kind.
  mapper_.tasks["t1"] = TaskInfo{"u1", "Fix", "general", "local_agent", "wf", "a0", "m1", "high", "turn-1", "x"};
  EXPECT_EQ(support::to_json_text(task_linkage(mapper_, "t1")),
            R"({"agentId":"a0","agentKind":"agent","effort":"high","model":"m1","role":"general",)"
            R"("taskType":"local_agent","title":"Fix","toolUseId":"u1","workflowName":"wf"})");
  // Only the type is set, so the other seven members must be absent.
  mapper_.tasks["bash"] = TaskInfo{.task_type = "local_bash"};
  EXPECT_EQ(support::to_json_text(task_linkage(mapper_, "bash")),
            R"({"agentKind":"background","taskType":"local_bash"})");
  // The table is searched by exact id: "T1" is not "t1" and gets the default kind.
  EXPECT_EQ(support::to_json_text(task_linkage(mapper_, "T1")), R"({"agentKind":"agent"})");
}

}  // namespace
}  // namespace kavri::provider::mapping
