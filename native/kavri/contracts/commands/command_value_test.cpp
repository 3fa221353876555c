/*
 * Checks the JSON value form of commands and the type name read from it. One test
 * default-constructs every alternative of the command union and compares its names; another feeds
 * values that have no usable type. The last compares complete JSON texts, which pins down for each
 * kind of empty member whether it is left out, written as null or written as an empty container.
 */
#include "kavri/contracts/commands/command_value.hpp"

#include <gtest/gtest.h>

#include "kavri/contracts/orchestration/json_value_access.hpp"

namespace kavri::contracts {
namespace {

using support::Json;

// The ids are fixed, and the expected texts below repeat them as "c1" and "t1".
CommandId cid() { return CommandId::trusted("c1"); }
ThreadId tid() { return ThreadId::trusted("t1"); }

std::string text_of(const OrchestrationCommand& command) {
  // EXPECT is used because an ASSERT can only return from a function without a result. The check
  // on the next line then avoids reading a failed value, and the empty string makes the comparison
  // fail too.
  auto value = command_to_json_value(command);
  EXPECT_TRUE(value);
  return value ? support::to_json_text(*value) : std::string();
}

// One command of every type; the value form names each by its type string, and so does the tag.
std::vector<OrchestrationCommand> one_of_each() {
  std::vector<OrchestrationCommand> all;
  // The index sequence runs over all alternatives, and in_place_index default-constructs
  // alternative I. The comma fold works from left to right, so all[i] holds the alternative with
  // index i, which the comparison by position below depends on.
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    (all.emplace_back(std::in_place_index<I>), ...);
  }(std::make_index_sequence<std::variant_size_v<OrchestrationCommand>>{});
  return all;
}

TEST(CommandValue, NamesEveryCommandByItsTypeString) {
  const auto all = one_of_each();
  // 27 client commands and 9 internal ones. A new command changes this number.
  ASSERT_EQ(all.size(), 36u);
  for (std::size_t i = 0; i < all.size(); ++i) {
    auto value = command_to_json_value(all[i]);
    ASSERT_TRUE(value);
    const std::string from_value = command_type_name_of_value(value);
    // Two separate paths to the name must agree: one through the written JSON, the other straight
    // from the variant's type.
    EXPECT_EQ(from_value, command_type(all[i]));
    // The list of names covers the client commands alone, so indexes 27 to 35 have no entry to
    // compare with. Within the first 27 this also catches a name listed in the wrong place.
    if (i < kClientCommandTypeNames.size()) {
      EXPECT_EQ(from_value, kClientCommandTypeNames[i]);
    }
  }
  // Index 35 lies outside the list above, so the end of the union is checked by its literal name.
  EXPECT_EQ(command_type(all.back()), "thread.title.regeneration.complete");
}

TEST(CommandValue, NameIsUnknownWithoutAStringType) {
  // One case for each way to have no name: a failed result, an array that merely contains a type
  // string, an object without "type", and a "type" that is a number.
  const support::Result<Json> cases[] = {
      support::fail("no value"),
      Json::array({"thread.delete"}),
      Json{{"commandId", "c1"}},
      Json{{"type", 5}},
  };
  for (const auto& value : cases) EXPECT_EQ(command_type_name_of_value(value), "unknown");
}

TEST(CommandValue, WritesEachKindOfEmptyMemberAsItsCommandSays) {
  // With nothing set but the ids, all the optional and three-state members must vanish from the
  // text.
  ThreadMetaUpdateCommand meta{.command_id = cid(), .thread_id = tid()};
  ThreadMetaUpdateCommand meta_null = meta;
  // The copy differs in two members that a careless writer would drop: an explicit null, and a
  // false that is set.
  meta_null.branch = support::Tristate<std::string>::null();
  meta_null.regenerate_title = false;

  // The default selection stays absent here and becomes an explicit null in the copy below. The
  // two expected texts differ in that one key.
  ProjectCreateCommand project{.command_id = cid(), .project_id = ProjectId::trusted("p1"), .title = "P",
                               .workspace_root = "/w", .created_at = "x"};
  ProjectCreateCommand project_null = project;
  project_null.default_model_selection = support::Tristate<ModelSelection>::null();

  // The modes are left at their initial values, which appear in the text as "full-access" and
  // "default". Branch and worktree path are empty and must appear as null, while the empty origin
  // must not appear.
  ThreadCreateCommand create{.command_id = cid(), .thread_id = tid(), .project_id = ProjectId::trusted("p1"),
                             .title = "T",
                             .model_selection = {.instance_id = ProviderInstanceId::trusted("codex"), .model = "m", .options = std::nullopt},
                             .created_at = "x"};

  ClientThreadTurnStartCommand turn{.command_id = cid(), .thread_id = tid(),
                                    .message = {.message_id = MessageId::trusted("m1"), .text = "hi"},
                                    .created_at = "x"};
  ClientThreadTurnStartCommand turn_upload = turn;
  // The upload has no id, so its object must lack that key yet still hold the image data.
  turn_upload.message.attachments.push_back(
      {.id = std::nullopt, .name = "a.png", .mime_type = "image/png", .size_bytes = 3, .data_url = "data:x"});
  // A bootstrap that is present but has nothing set, expected as "bootstrap":{}.
  turn_upload.bootstrap = TurnStartBootstrap{};
  ClientThreadTurnStartCommand turn_bootstrap = turn;
  // Inside the nested records the same two rules apply: the empty branch of the thread to create
  // is null, while the empty branch of the worktree to prepare is left out.
  turn_bootstrap.bootstrap = TurnStartBootstrap{
      .create_thread = BootstrapCreateThread{.project_id = ProjectId::trusted("p1"), .title = "T",
                                             .model_selection = create.model_selection, .created_at = "x"},
      .prepare_worktree = BootstrapPrepareWorktree{.project_cwd = "/w", .base_branch = "main"},
  };

  ThreadUserInputRespondCommand answers{.command_id = cid(), .thread_id = tid(),
                                        .request_id = ApprovalRequestId::trusted("r1"), .created_at = "x"};
  // "q2" goes in before "q1", and "b" before "a", so the sorted expected text shows that the order
  // of insertion has no effect.
  answers.answers.emplace("q2", make_json_value(Json{{"b", 1.5}, {"a", nullptr}}));
  answers.answers.emplace("q1", make_json_value(Json::array({-3})));

  struct Case {
    const char* name;
    OrchestrationCommand command;
    const char* text;
  };
  // The expected texts list keys in alphabetical order at every level. That is why "type" comes
  // last although it is written first, and why a change of field order in the descriptions does
  // not show here.
  const Case cases[] = {
      {"members in key order, type last", ThreadSessionStopCommand{.command_id = cid(), .thread_id = tid(), .created_at = "x"},
       R"({"commandId":"c1","createdAt":"x","threadId":"t1","type":"thread.session.stop"})"},
      {"update with only its ids", meta, R"({"commandId":"c1","threadId":"t1","type":"thread.meta.update"})"},
      {"explicit null branch and false regeneration", meta_null,
       R"({"branch":null,"commandId":"c1","regenerateTitle":false,"threadId":"t1","type":"thread.meta.update"})"},
      {"thread without branch, worktree or origin", create,
       R"({"branch":null,"commandId":"c1","createdAt":"x","interactionMode":"default","modelSelection":{"instanceId":"codex","model":"m"},"projectId":"p1","runtimeMode":"full-access","threadId":"t1","title":"T","type":"thread.create","worktreePath":null})"},
      {"no pool account", ThreadQlixAccountSetCommand{.command_id = cid(), .thread_id = tid(), .created_at = "x"},
       R"({"account":null,"commandId":"c1","createdAt":"x","threadId":"t1","type":"thread.qlix-account.set"})"},
      {"project without a default selection", project,
       R"({"commandId":"c1","createdAt":"x","projectId":"p1","title":"P","type":"project.create","workspaceRoot":"/w"})"},
      {"project with an explicit null selection", project_null,
       R"({"commandId":"c1","createdAt":"x","defaultModelSelection":null,"projectId":"p1","title":"P","type":"project.create","workspaceRoot":"/w"})"},
      {"upload without id keeps its data; empty bootstrap", turn_upload,
       R"({"bootstrap":{},"commandId":"c1","createdAt":"x","interactionMode":"default","message":{"attachments":[{"dataUrl":"data:x","mimeType":"image/png","name":"a.png","sizeBytes":3,"type":"image"}],"messageId":"m1","role":"user","text":"hi"},"runtimeMode":"full-access","threadId":"t1","type":"thread.turn.start"})"},
      {"thread to create has a null branch, worktree to prepare none", turn_bootstrap,
       R"({"bootstrap":{"createThread":{"branch":null,"createdAt":"x","interactionMode":"default","modelSelection":{"instanceId":"codex","model":"m"},"projectId":"p1","runtimeMode":"full-access","title":"T","worktreePath":null},"prepareWorktree":{"baseBranch":"main","projectCwd":"/w"}},"commandId":"c1","createdAt":"x","interactionMode":"default","message":{"attachments":[],"messageId":"m1","role":"user","text":"hi"},"runtimeMode":"full-access","threadId":"t1","type":"thread.turn.start"})"},
      {"diff without an assistant message",
       ThreadTurnDiffCompleteCommand{.command_id = cid(), .thread_id = tid(), .turn_id = TurnId::trusted("u1"),
                                     .completed_at = "y", .checkpoint_ref = CheckpointRef::trusted("ref"),
                                     .status = OrchestrationCheckpointStatus::Missing, .created_at = "x"},
       R"({"checkpointRef":"ref","checkpointTurnCount":0,"commandId":"c1","completedAt":"y","createdAt":"x","files":[],"status":"missing","threadId":"t1","turnId":"u1","type":"thread.turn.diff.complete"})"},
      {"title result without a title or time",
       ThreadTitleRegenerationCompleteCommand{.command_id = cid(), .thread_id = tid(), .request_id = cid()},
       R"({"commandId":"c1","requestId":"c1","threadId":"t1","type":"thread.title.regeneration.complete"})"},
      {"revert to turn 0", ThreadCheckpointRevertCommand{.command_id = cid(), .thread_id = tid(), .created_at = "x"},
       R"({"commandId":"c1","createdAt":"x","threadId":"t1","turnCount":0,"type":"thread.checkpoint.revert"})"},
      {"answers copied unchanged, keys in order", answers,
       R"({"answers":{"q1":[-3],"q2":{"a":null,"b":1.5}},"commandId":"c1","createdAt":"x","requestId":"r1","threadId":"t1","type":"thread.user-input.respond"})"},
  };
  // EXPECT lets the remaining cases run after a mismatch, and the name tells which one failed.
  for (const auto& c : cases) EXPECT_EQ(text_of(c.command), c.text) << c.name;
}

}  // namespace
}  // namespace kavri::contracts
