#include "kavri/contracts/commands/command_decode.hpp"

#include <gtest/gtest.h>

#include "kavri/contracts/commands/command_value.hpp"
#include "kavri/contracts/json/content.hpp"
#include "kavri/contracts/testing/fixtures.hpp"

namespace kavri::contracts {
namespace {

// The shared fixtures of client commands: each input decodes to the command whose value form is
// `server.decoded`, or fails with exactly `server.error`.
TEST(ClientCommandDecoding, FollowsTheSharedFixtures) {
  auto fixture = testing::load_wire_fixture("wire/commands/ClientOrchestrationCommand.json");
  ASSERT_TRUE(fixture) << fixture.error().to_string();
  ASSERT_FALSE(fixture->cases.empty());
  for (const auto& c : fixture->cases) {
    SCOPED_TRACE(c.name);
    auto decoded = decode_client_command_text(c.input);
    if (c.server.error) {
      ASSERT_FALSE(decoded) << "decoded where an error was expected";
      EXPECT_EQ(decoded.error().message(), *c.server.error);
      continue;
    }
    ASSERT_TRUE(c.server.decoded) << "the case says nothing for the server";
    ASSERT_TRUE(decoded) << decoded.error().message();
    auto value = command_to_json_value(*decoded);
    ASSERT_TRUE(value);
    EXPECT_EQ(*value, *c.server.decoded) << support::to_json_text(*value);
  }
}

// What the value form cannot show: three-state keys keep absent and null apart in the typed command, and
// the image data is moved out of the parsed value rather than copied.
TEST(ClientCommandDecoding, KeepsThreeStatesAndMovesImageData) {
  auto meta = decode_client_command_text(
      R"({"type":"thread.meta.update","commandId":"c","threadId":"t","branch":null,"worktreePath":"/w"})");
  ASSERT_TRUE(meta);
  const auto& update = std::get<ThreadMetaUpdateCommand>(*meta);
  EXPECT_TRUE(update.branch.is_null());
  EXPECT_TRUE(update.expected_branch.is_absent());
  ASSERT_TRUE(update.worktree_path.is_set());
  EXPECT_EQ(update.worktree_path.value(), "/w");

  const std::string data(1 << 20, 'A');
  auto params = parse_content(R"({"type":"thread.turn.start","commandId":"c","threadId":"t","runtimeMode":"auto",)"
                              R"("interactionMode":"plan","createdAt":"x","message":{"messageId":"m","role":"user",)"
                              R"("text":"","attachments":[{"type":"image","name":"a","mimeType":"image/png",)"
                              R"("sizeBytes":1,"dataUrl":"data:image/png;base64,)" +
                              data + R"("}]}})");
  ASSERT_TRUE(params);
  const char* held = (*params)["message"]["attachments"][0]["dataUrl"].get_ref<const std::string&>().data();
  auto turn = decode_client_command_value(std::move(*params));
  ASSERT_TRUE(turn);
  const auto& upload = std::get<ClientThreadTurnStartCommand>(*turn).message.attachments.at(0);
  EXPECT_EQ(upload.data_url.size(), data.size() + 22);
  EXPECT_EQ(upload.data_url.data(), held);
}

}  // namespace
}  // namespace kavri::contracts
