/*
 * Checks the Codex mapper's state directly, without a pump or a process: when a cursor exists,
 * what opening a turn clears and keeps, and which commands the default mapping makes of single
 * messages.
 */
#include "kavri/provider/codex_mapper.hpp"

#include <gtest/gtest.h>

#include "kavri/contracts/orchestration/json_value_access.hpp"

namespace kavri::provider {
namespace {

using contracts::OrchestrationSessionStatus;

// A new mapper for thread "t1" with no app-server thread id and no open turn.
ProviderMapper mapper() {
  return new_codex_mapper(contracts::ThreadId::trusted("t1"), contracts::ProviderInstanceId::trusted("codex"),
                          contracts::RuntimeMode::Auto);
}

TEST(CodexMapper, CursorOnlyOnceTheAppServerThreadIsKnown) {
  ProviderMapper m = mapper();
  EXPECT_EQ(m.provider_name, "codex");
  EXPECT_FALSE(build_codex_session_record(m));
  m.codex_thread_id = "thr_1";
  EXPECT_EQ(build_codex_session_record(m), (server::ProviderCursor{"codex", "thr_1", std::nullopt}));
}

// Fills one field that belongs to a turn and one waiting request, then opens a turn. The first
// must be gone and the request still there.
TEST(CodexMapper, OpeningATurnForgetsThePreviousTurnButNotWaitingRequests) {
  ProviderMapper m = mapper();
  m.codex_turn_id = "turn_a";
  m.streamed_message_items = {"item_1"};
  m.pending_server_requests["r"] = PendingCodexRequest{"item/tool/requestUserInput", support::Json(3)};
  auto commands = reset_and_open_turn(m);
  EXPECT_FALSE(m.codex_turn_id);
  EXPECT_TRUE(m.streamed_message_items.empty());
  EXPECT_EQ(m.pending_server_requests.size(), 1u);
  ASSERT_TRUE(m.open_turn);
  // The assistant message's id is derived from the turn's id, so either can be found from the
  // other.
  EXPECT_EQ(m.open_turn->assistant_message_id.str(), "assistant:" + m.open_turn->turn_id.str());
  ASSERT_EQ(commands.size(), 1u);
  const auto& set = std::get<contracts::ThreadSessionSetCommand>(commands[0]);
  // Only the prefix is compared; what follows it is not fixed by this test.
  EXPECT_TRUE(set.command_id.str().starts_with("provider:t1:thread-session-set:"));
  EXPECT_EQ(set.session.status, OrchestrationSessionStatus::Running);
  EXPECT_EQ(set.session.active_turn_id, m.open_turn->turn_id);
  EXPECT_EQ(set.session.runtime_mode, contracts::RuntimeMode::Auto);
}

TEST(CodexMapper, TheDefaultMappingReportsTheExitAndIgnoresErrorOutput) {
  auto mapping = default_codex_message_mapper();
  ProviderMapper m = mapper();
  // The mapper has no open turn here, and a turn/started without any fields gives no command.
  EXPECT_TRUE(mapping->map_codex_message(m, codex::ServerNotification{"turn/started", support::Json::object()}).empty());
  EXPECT_TRUE(mapping->map_codex_message(m, codex::StderrLine{"x"}).empty());
  // An exit code of 1 is named in the text, while a missing code reads "unknown".
  for (auto [code, text] : {std::pair{std::optional<std::int32_t>(1), "codex app-server exited with code 1"},
                            std::pair{std::optional<std::int32_t>(), "codex app-server exited with code unknown"}}) {
    auto commands = mapping->map_codex_message(m, codex::Exited{code});
    // The order matters: first the error activity, then the session status that carries the same
    // text as its last error.
    ASSERT_EQ(commands.size(), 2u);
    const auto& append = std::get<contracts::ThreadActivityAppendCommand>(commands[0]);
    EXPECT_EQ(append.activity.kind, "runtime.error");
    EXPECT_EQ(append.activity.summary, "Runtime error");
    EXPECT_EQ(contracts::json_of(append.activity.payload)["message"], text);
    const auto& set = std::get<contracts::ThreadSessionSetCommand>(commands[1]);
    EXPECT_EQ(set.session.status, OrchestrationSessionStatus::Error);
    EXPECT_EQ(set.session.last_error, text);
  }
}

}  // namespace
}  // namespace kavri::provider
