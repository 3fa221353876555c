/*
 * Feeds app-server messages to one ProviderMapper and checks the thread commands that come back,
 * along with the state the mapper keeps between messages. The early helpers build a mapper, parse
 * a notification's JSON params and boil commands down to kind strings, so a test can compare a
 * whole sequence at once. Most tests write notifications by hand; some replay recorded lines from
 * fixture files through map_codex_message. Order matters throughout: reset_and_open_turn has to
 * run before the notifications of a turn, because rows, message ids and session status are tied to
 * the turn that is open when they arrive.
 */
#include "kavri/provider/mapping/codex_messages.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>

#include "kavri/codex/client.hpp"
#include "kavri/contracts/orchestration/json_value_access.hpp"
#include "kavri/core/time/time.hpp"
#include "kavri/provider/codex_mapper.hpp"
#include "kavri/provider/mapping/codex_requests.hpp"
#include "kavri/support/clock.hpp"

namespace kavri::provider::mapping {
namespace {

using contracts::OrchestrationSessionStatus;
using Tone = contracts::OrchestrationThreadActivityTone;

// Fixes the thread id as "t1", which is why the expected ids below read "tool:t1:c7" or
// "plan:t1:". No turn is open yet; tests that need one call reset_and_open_turn themselves.
ProviderMapper codex_mapper() {
  return new_codex_mapper(contracts::ThreadId::trusted("t1"), contracts::ProviderInstanceId::trusted("codex"),
                          contracts::RuntimeMode::Auto);
}

// The mapper is changed as well as read, so many tests call this only for its effect on later
// notifications and ignore the commands it returns.
Commands note(ProviderMapper& m, std::string_view method, std::string_view params) {
  return map_codex_notification(m, method, Json::parse(params));
}

template <class T>
const T& as(const contracts::InternalCommand& command) {
  // std::get throws when the command holds another type, so a wrong kind ends the test instead of
  // being read as something else. The reference points into the command, so the Commands it came
  // from must outlive it.
  return std::get<T>(command);
}
const contracts::OrchestrationThreadActivity& codex_activity(const contracts::InternalCommand& command) {
  return as<contracts::ThreadActivityAppendCommand>(command).activity;
}
// Gives the payload as a Json value of its own, unlike codex_activity, whose reference depends on
// the command staying alive.
Json codex_payload(const contracts::InternalCommand& command) { return contracts::json_of(codex_activity(command).payload); }

// The kind of each command: its type, and for activity appends the activity kind.
std::vector<std::string> kinds(const Commands& commands) {
  std::vector<std::string> out;
  for (const auto& command : commands)
    out.push_back(std::visit(
        [](const auto& c) -> std::string {
          using C = std::decay_t<decltype(c)>;
          // Activity appends share one command type, so the type name could not tell
          // "tool.updated" from "runtime.error". The other commands are named by their static
          // kType, which the constant branch asks for only where the type is not an append.
          if constexpr (std::is_same_v<C, contracts::ThreadActivityAppendCommand>) return c.activity.kind;
          else return std::string(C::kType);
        },
        command));
  return out;
}

TEST(CodexMessages, StreamedTextIsAppendedOnceAndAToolItemEndsTheMessage) {
  ProviderMapper m = codex_mapper();
  reset_and_open_turn(m);
  const std::string turn = m.open_turn->turn_id.str();
  // The item id comes padded here and bare in the next line, yet both name item "a1". Ids are
  // trimmed; delta text is not, since " lo " must keep its spaces for the pieces to join
  // correctly.
  Commands a = note(m, "item/agentMessage/delta", R"({"itemId":" a1 ","delta":"Hel"})");
  Commands b = note(m, "item/agentMessage/delta", R"({"itemId":"a1","delta":" lo "})");
  ASSERT_EQ(kinds(a), std::vector<std::string>{"thread.message.assistant.delta"});
  EXPECT_EQ(as<contracts::ThreadMessageAssistantDeltaCommand>(b[0]).delta, " lo ");
  EXPECT_EQ(as<contracts::ThreadMessageAssistantDeltaCommand>(b[0]).message_id.str(), "assistant:" + turn);
  // The completion repeats text that has already streamed. The id kept in streamed_message_items
  // is what makes it yield nothing; without that record the thread would show the answer twice.
  EXPECT_TRUE(note(m, "item/completed", R"({"item":{"type":"agentMessage","id":"a1","text":"Hel lo"}})").empty());
  EXPECT_TRUE(m.streamed_message_items.contains("a1"));

  Commands started = note(m, "item/started", R"({"item":{"type":"commandExecution","id":"c7","command":"ls"}})");
  // The open message is completed before the tool row is added, so the thread keeps text and tool
  // in the order they happened.
  EXPECT_EQ(kinds(started), (std::vector<std::string>{"thread.message.assistant.complete", "tool.updated"}));
  EXPECT_EQ(as<contracts::ThreadMessageAssistantCompleteCommand>(started[0]).message_id.str(), "assistant:" + turn);
  // Text after the tool call opens the next message.
  Commands after = note(m, "item/agentMessage/delta", R"({"itemId":"a2","delta":"next"})");
  // Message ids count within the turn: the first is "assistant:" plus the turn id with no suffix,
  // the second ends in ":1", the third in ":2".
  EXPECT_EQ(as<contracts::ThreadMessageAssistantDeltaCommand>(after[0]).message_id.str(), "assistant:" + turn + ":1");
  // A message that did not stream arrives whole, trimmed, as a message of its own.
  Commands whole = note(m, "item/completed", R"({"item":{"type":"agentMessage","id":"a3","text":" All done. "}})");
  ASSERT_EQ(kinds(whole), (std::vector<std::string>{"thread.message.assistant.complete", "thread.message.assistant.delta"}));
  // Item "a3" first closes the message that "a2" left open, ":1", and then goes out as a single
  // delta in ":2". Trimming suits a whole text, where no neighbouring piece depends on its spaces.
  EXPECT_EQ(as<contracts::ThreadMessageAssistantCompleteCommand>(whole[0]).message_id.str(), "assistant:" + turn + ":1");
  EXPECT_EQ(as<contracts::ThreadMessageAssistantDeltaCommand>(whole[1]).delta, "All done.");
  EXPECT_EQ(as<contracts::ThreadMessageAssistantDeltaCommand>(whole[1]).message_id.str(), "assistant:" + turn + ":2");
  // An empty delta, a delta that is no string and params without one give no commands, so no empty
  // message is opened.
  for (const char* params : {R"({"itemId":"a4","delta":""})", R"({"itemId":"a4","delta":5})", R"({})"})
    EXPECT_TRUE(note(m, "item/agentMessage/delta", params).empty()) << params;
}

TEST(CodexMessages, TwoAgentMessagesWithNothingBetweenThemAreTwoMessages) {
  ProviderMapper m = codex_mapper();
  reset_and_open_turn(m);
  const std::string turn = m.open_turn->turn_id.str();
  note(m, "item/agentMessage/delta", R"({"itemId":"a1","delta":"Here is my plan."})");
  // more of the same item runs on in its message
  ASSERT_EQ(kinds(note(m, "item/agentMessage/delta", R"({"itemId":"a1","delta":" First"})")),
            std::vector<std::string>{"thread.message.assistant.delta"});
  // The completion of a streamed item does not close its message. The message stays open until
  // something else arrives: another item's text, a tool's start, reasoning or the end of the turn.
  EXPECT_TRUE(note(m, "item/completed", R"({"item":{"type":"agentMessage","id":"a1","text":"Here is my plan. First"}})").empty());
  Commands next = note(m, "item/agentMessage/delta", R"({"itemId":"a2","delta":"Done."})");
  // The change of item id from "a1" to "a2" is enough to end the first message. Without that check
  // the thread would read "Here is my plan. FirstDone." as one message.
  ASSERT_EQ(kinds(next), (std::vector<std::string>{"thread.message.assistant.complete", "thread.message.assistant.delta"}));
  EXPECT_EQ(as<contracts::ThreadMessageAssistantCompleteCommand>(next[0]).message_id.str(), "assistant:" + turn);
  EXPECT_EQ(as<contracts::ThreadMessageAssistantDeltaCommand>(next[1]).message_id.str(), "assistant:" + turn + ":1");
  // a new turn starts with no message item of the last one
  reset_and_open_turn(m);
  // Had "a2" been remembered across the reset, "b1" would look like a change of item and a
  // completion would come first, for a message of the turn before.
  EXPECT_EQ(kinds(note(m, "item/agentMessage/delta", R"({"itemId":"b1","delta":"hi"})")),
            std::vector<std::string>{"thread.message.assistant.delta"});
}

TEST(CodexMessages, AToolItemsRowsShareTheirIdAndFirstTime) {
  // The clock moves only when told to. An equal created_at below therefore proves that the first
  // time was reused, and not that both calls fell in the same instant.
  support::ManualClock clock(1'700'000'000'000'000'000);
  support::ScopedClock scoped(clock);
  ProviderMapper m = codex_mapper();
  reset_and_open_turn(m);
  Commands started = note(m, "item/started", R"({"item":{"type":"commandExecution","id":"c7","command":"make"}})");
  // This refers into `started`, which has to stay alive until created_at is compared after the
  // completion.
  const auto& updated = codex_activity(started.back());
  EXPECT_EQ(updated.id.str(), "tool:t1:c7");
  EXPECT_EQ(updated.summary, "Command run");
  EXPECT_EQ(codex_payload(started.back())["status"], "inProgress");
  clock.advance_millis(5000);
  // The completion comes 5000 ms after the start but must carry the start's id and time, so that
  // both are one row that keeps its place. The reported status "declined" becomes "failed", while
  // output and exit code 2 pass through.
  Commands completed = note(m, "item/completed", R"({"item":{"type":"commandExecution","id":"c7","command":"make",
      "status":"declined","aggregatedOutput":"out","exitCode":2}})");
  ASSERT_EQ(kinds(completed), std::vector<std::string>{"tool.completed"});
  const auto& done = codex_activity(completed[0]);
  EXPECT_EQ(done.id.str(), "tool:t1:c7");
  EXPECT_EQ(done.created_at, updated.created_at);
  const Json p = codex_payload(completed[0]);
  EXPECT_EQ(p["status"], "failed");
  EXPECT_EQ(p["output"], "out");
  EXPECT_EQ(p["exitCode"], 2);
  // The first time is kept only while the row may still change. The completion settles this one,
  // so its entry goes.
  EXPECT_TRUE(m.tool_call_times.empty());

  // Without an id: fresh ids, and no output or exit code when there is none.
  Commands a = note(m, "item/started", R"({"item":{"type":"webSearch","query":"q"}})");
  // Nothing links this completion to the start above, so each gets an id of its own. An empty
  // output and a null exit code are left out of the payload instead of being stored as such, and
  // an item without a status counts as "completed".
  Commands b = note(m, "item/completed", R"({"item":{"type":"webSearch","query":"q","aggregatedOutput":"","exitCode":null}})");
  EXPECT_TRUE(codex_payload(a.back())["toolCallId"].is_null());
  EXPECT_NE(codex_activity(a.back()).id, codex_activity(b.back()).id);
  EXPECT_FALSE(codex_payload(b.back()).contains("output"));
  EXPECT_FALSE(codex_payload(b.back()).contains("exitCode"));
  EXPECT_EQ(codex_payload(b.back())["status"], "completed");
  // Items that are no tools give nothing when they start.
  EXPECT_TRUE(note(m, "item/started", R"({"item":{"type":"agentMessage","id":"x"}})").empty());
  EXPECT_TRUE(note(m, "item/completed", R"({"item":{"type":"userMessage","id":"u"}})").empty());
}

TEST(CodexMessages, TurnEndsDecideTheSessionStatus) {
  // The method alone does not decide the outcome. "turn/completed" with the error " quota " is an
  // Error reading "quota", "turn/aborted" with status "failed" is an Error with the fallback text
  // "Turn failed", and a "cancelled" turn is Interrupted with its error text "x" dropped.
  struct Case {
    const char* method;
    const char* params;
    OrchestrationSessionStatus status;
    // Stands for both the runtime.error row and the session's last_error. With nullopt neither may
    // appear.
    std::optional<std::string> error;
  } cases[] = {
      {"turn/completed", R"({"turn":{"status":"completed","error":{"message":" quota "}}})", OrchestrationSessionStatus::Error, "quota"},
      {"turn/completed", R"({"turn":{"status":"completed","error":null}})", OrchestrationSessionStatus::Ready, std::nullopt},
      {"turn/completed", R"({})", OrchestrationSessionStatus::Ready, std::nullopt},
      {"turn/aborted", R"({"turn":{}})", OrchestrationSessionStatus::Interrupted, std::nullopt},
      {"turn/aborted", R"({"turn":{"status":"failed"}})", OrchestrationSessionStatus::Error, "Turn failed"},
      {"turn/completed", R"({"turn":{"status":"cancelled","error":{"message":"x"}}})", OrchestrationSessionStatus::Interrupted, std::nullopt},
      {"turn/completed", R"({"turn":{"status":"failed","error":{"message":"boom"}}})", OrchestrationSessionStatus::Error, "boom"},
  };
  for (const Case& c : cases) {
    ProviderMapper m = codex_mapper();
    reset_and_open_turn(m);
    const auto turn = m.open_turn->turn_id;
    // Set by hand so that the check after the end has something to clear. None of the params name
    // a turn, so the end has to apply to the open one.
    m.codex_turn_id = "app-turn";
    // Leaves a message open, which every case then has to complete before anything else.
    note(m, "item/agentMessage/delta", R"({"itemId":"a1","delta":"hi"})");
    Commands commands = note(m, c.method, c.params);
    // The session change comes last, after the message is completed and any error is logged, so
    // the session stops being active only when the turn's rows are all there.
    std::vector<std::string> expected{"thread.message.assistant.complete"};
    if (c.error) expected.push_back("runtime.error");
    expected.push_back("thread.session.set");
    ASSERT_EQ(kinds(commands), expected) << c.params;
    if (c.error) {
      EXPECT_EQ(codex_payload(commands[1]), (Json{{"message", *c.error}}));
      EXPECT_EQ(codex_activity(commands[1]).tone, Tone::Error);
      // The error row belongs to the turn that failed, even though that turn is already closed in
      // the mapper by the time the test looks.
      EXPECT_EQ(codex_activity(commands[1]).turn_id, turn);
    }
    const auto& set = as<contracts::ThreadSessionSetCommand>(commands.back());
    EXPECT_EQ(set.session.status, c.status) << c.params;
    EXPECT_EQ(set.session.last_error, c.error) << c.params;
    EXPECT_FALSE(set.session.active_turn_id);
    EXPECT_FALSE(m.open_turn);
    EXPECT_FALSE(m.codex_turn_id);
  }
}

TEST(CodexMessages, ATurnsEndClosesItsPendingRequestsInTheLog) {
  ProviderMapper m = codex_mapper();
  reset_and_open_turn(m);
  const auto turn = m.open_turn->turn_id;
  // The request has to be mapped while the turn is open: its resolution below is expected in the
  // same turn.
  map_codex_server_request(m, "item/commandExecution/requestApproval", Json(0), Json::object());
  Commands commands = note(m, "turn/completed", R"({"turn":{"status":"interrupted"}})");
  // The resolution comes before the session change and reads "cancel", because a turn that is over
  // can no longer use an answer. Without it the thread would show an approval waiting for ever.
  EXPECT_EQ(kinds(commands), (std::vector<std::string>{"approval.resolved", "thread.session.set"}));
  EXPECT_EQ(codex_payload(commands[0])["decision"], "cancel");
  EXPECT_EQ(codex_activity(commands[0]).turn_id, turn);
  EXPECT_TRUE(m.pending_server_requests.empty());
}

// The app-server sends no completion for a command its turn's end cut short: the row says it stopped.
TEST(CodexMessages, ATurnsEndStopsTheToolRowsItLeftRunning) {
  // Each case ends the turn in its own way, through a function called after the same two commands
  // were started. The exit adds a runtime.error between the stopped row and the session change.
  struct Case {
    const char* name;
    std::function<Commands(ProviderMapper&)> end;
    std::vector<std::string> kinds;
  };
  const std::vector<Case> cases = {
      {"interrupted", [](ProviderMapper& m) { return note(m, "turn/completed", R"({"turn":{"status":"interrupted"}})"); },
       {"tool.completed", "thread.session.set"}},
      {"aborted", [](ProviderMapper& m) { return note(m, "turn/aborted", R"({})"); }, {"tool.completed", "thread.session.set"}},
      {"exit", [](ProviderMapper& m) { return map_codex_message(m, codex::Exited{9}); },
       {"tool.completed", "runtime.error", "thread.session.set"}},
  };
  for (const Case& c : cases) {
    ProviderMapper m = codex_mapper();
    reset_and_open_turn(m);
    const auto turn = m.open_turn->turn_id;
    note(m, "item/started", R"({"item":{"type":"commandExecution","id":"c7","command":"sleep 30"}})");
    note(m, "item/started", R"({"item":{"type":"commandExecution","id":"c8","command":"ls"}})");
    // "c8" has finished by the time the turn ends, so only "c7" may be stopped. A second
    // tool.completed in the expected kinds would mean that settled rows are touched again.
    note(m, "item/completed", R"({"item":{"type":"commandExecution","id":"c8","command":"ls","status":"completed"}})");
    Commands ended = c.end(m);
    ASSERT_EQ(kinds(ended), c.kinds) << c.name;
    // The notifications that end the turn say nothing about the command, so the row's id, turn and
    // summary must come from what was remembered when it started.
    const auto& stopped = codex_activity(ended[0]);
    EXPECT_EQ(stopped.id.str(), "tool:t1:c7") << c.name;
    EXPECT_EQ(stopped.turn_id, turn) << c.name;
    EXPECT_EQ(stopped.summary, "Command run") << c.name;
    EXPECT_EQ(codex_payload(ended[0])["status"], "stopped") << c.name;
    // No app-server turn was noted in this test, and the stopped row's time is not kept. The last
    // test of the file shows stopped rows keeping theirs when one was.
    EXPECT_TRUE(m.tool_call_times.empty()) << c.name;

    // A completion that comes after all still says how the command ended.
    Commands late = note(m, "item/completed", R"({"item":{"type":"commandExecution","id":"c7","status":"completed"}})");
    // "stopped" is not final: the later completion is mapped even with no turn open, and
    // "completed" replaces it under the same tool call id.
    ASSERT_EQ(kinds(late), std::vector<std::string>{"tool.completed"}) << c.name;
    EXPECT_EQ(codex_payload(late[0])["status"], "completed") << c.name;
  }
}

TEST(CodexMessages, ErrorsTurnStartsAndThreadStarts) {
  ProviderMapper m = codex_mapper();
  // No turn is open in this test, yet errors still give rows. Only a willRetry that is the boolean
  // true makes a warning; the string "true" further down counts as no retry and gives a
  // runtime.error, with a fixed text since its error has no message.
  Commands retry = note(m, "error", R"({"error":{"message":"overloaded"},"willRetry":true})");
  EXPECT_EQ(kinds(retry), std::vector<std::string>{"runtime.warning"});
  EXPECT_EQ(codex_activity(retry[0]).summary, "Retrying");
  EXPECT_EQ(codex_activity(retry[0]).tone, Tone::Info);
  EXPECT_EQ(codex_payload(retry[0]), (Json{{"message", "overloaded"}}));
  Commands fatal = note(m, "error", R"({"error":{},"willRetry":"true"})");
  EXPECT_EQ(kinds(fatal), std::vector<std::string>{"runtime.error"});
  EXPECT_EQ(codex_payload(fatal[0]), (Json{{"message", "Codex reported an error."}}));

  EXPECT_TRUE(note(m, "turn/started", R"({"turn":{"id":" tu1 "}})").empty());
  EXPECT_EQ(m.codex_turn_id, "tu1");
  // An empty id clears the current app-server turn instead of leaving "tu1" in place. A
  // "thread/started" without an id does the opposite further down: the known thread id "th1"
  // stays.
  note(m, "turn/started", R"({"turn":{"id":""}})");
  EXPECT_FALSE(m.codex_turn_id);
  EXPECT_TRUE(note(m, "thread/started", R"({"thread":{"id":" th1 "}})").empty());
  EXPECT_EQ(m.codex_thread_id, "th1");
  // One notification fills both fields, so they have to agree after a thread starts.
  EXPECT_EQ(m.provider_session_id, "th1");
  note(m, "thread/started", R"({"thread":{}})");
  EXPECT_EQ(m.codex_thread_id, "th1");

  Commands compacted = note(m, "thread/compacted", R"({"threadId":"th1","turnId":"tu1"})");
  EXPECT_EQ(kinds(compacted), std::vector<std::string>{"context-compaction"});
  EXPECT_EQ(codex_payload(compacted[0]), Json::parse(R"({"threadId":"th1","turnId":"tu1"})"));
  // An ignored method must leave no trace, not even a used command number. The params include a
  // "delta" and an "itemId", so output deltas would show up here if they were taken for assistant
  // text.
  const std::uint64_t counted = m.command_counter;
  for (const char* method : {"item/commandExecution/outputDelta", "item/fileChange/outputDelta", "thread/status/changed",
                             "account/rateLimits/updated", "serverRequest/resolved"})
    EXPECT_TRUE(note(m, method, R"({"delta":"x","itemId":"i"})").empty()) << method;
  EXPECT_EQ(m.command_counter, counted);
}

TEST(CodexMessages, TokenUsage) {
  ProviderMapper m = codex_mapper();
  // The last total has to be a positive whole number. Zero, a negative, 2.5 and the string "9"
  // each give no row, and so does a tokenUsage that is no object.
  for (const char* last : {R"({"totalTokens":0})", R"({"totalTokens":-3})", R"({"totalTokens":2.5})", R"({"totalTokens":"9"})"})
    EXPECT_TRUE(note(m, "thread/tokenUsage/updated", std::string(R"({"tokenUsage":{"last":)") + last + "}}").empty()) << last;
  EXPECT_TRUE(note(m, "thread/tokenUsage/updated", R"({"tokenUsage":7})").empty());
  Commands full = note(m, "thread/tokenUsage/updated", R"({"tokenUsage":{"last":{"totalTokens":30,"inputTokens":20,
      "outputTokens":10},"total":{"totalTokens":90},"modelContextWindow":258400}})");
  ASSERT_EQ(kinds(full), std::vector<std::string>{"context-window.updated"});
  EXPECT_EQ(codex_activity(full[0]).summary, "Context window updated");
  // The window's use comes from `last`, 30 tokens, and not from `total`, whose 90 go to
  // totalProcessedTokens. Mixing them up would show a window that fills with the whole session's
  // tokens.
  EXPECT_EQ(codex_payload(full[0]), Json::parse(R"({"usedTokens":30,"lastUsedTokens":30,"inputTokens":20,"outputTokens":10,
      "maxTokens":258400,"totalProcessedTokens":90})"));
  Commands bare = note(m, "thread/tokenUsage/updated", R"({"tokenUsage":{"last":{"totalTokens":5},"modelContextWindow":null}})");
  // Missing input and output counts become 0, but an unknown window size or overall total is left
  // out, so that a reader does not take 0 for a real limit.
  EXPECT_EQ(codex_payload(bare[0]), Json::parse(R"({"usedTokens":5,"lastUsedTokens":5,"inputTokens":0,"outputTokens":0})"));
}

TEST(CodexMessages, ReasoningAndPlans) {
  ProviderMapper m = codex_mapper();
  // A plan while no turn is open.
  Commands plan = note(m, "item/completed", R"({"item":{"type":"plan","id":"p","text":" # Plan "}})");
  // A plan is kept even with no turn to hold it. Its turn id is then empty and its own id ends in
  // 36 characters of its own instead of a turn id.
  ASSERT_EQ(kinds(plan), std::vector<std::string>{"thread.proposed-plan.upsert"});
  const auto& upsert = as<contracts::ThreadProposedPlanUpsertCommand>(plan[0]);
  EXPECT_TRUE(upsert.command_id.str().starts_with("provider:t1:proposed-plan-upsert:"));
  EXPECT_TRUE(upsert.proposed_plan.id.str().starts_with("plan:t1:"));
  EXPECT_EQ(upsert.proposed_plan.id.str().size(), std::string("plan:t1:").size() + 36);
  EXPECT_FALSE(upsert.proposed_plan.turn_id);
  EXPECT_EQ(upsert.proposed_plan.plan_markdown, "# Plan");
  EXPECT_EQ(upsert.created_at, upsert.proposed_plan.created_at);
  EXPECT_TRUE(note(m, "item/completed", R"({"item":{"type":"plan","text":"  "}})").empty());

  reset_and_open_turn(m);
  const std::string turn = m.open_turn->turn_id.str();
  Commands in_turn = note(m, "item/completed", R"({"item":{"type":"plan","text":"x"}})");
  // Inside a turn the id is built from the turn id alone, not from the item. A later plan of the
  // same turn therefore bears the same id and is an upsert of the same plan.
  EXPECT_EQ(as<contracts::ThreadProposedPlanUpsertCommand>(in_turn[0]).proposed_plan.id.str(), "plan:t1:turn:" + turn);

  note(m, "item/agentMessage/delta", R"({"itemId":"a1","delta":"hi"})");
  // The number 3 in the summary is skipped and the two strings are joined by a blank line.
  // Reasoning also completes the open assistant message first, as a tool's start does.
  Commands reasoning = note(m, "item/completed", R"({"item":{"type":"reasoning","id":"r1","summary":["first",3,"second"]}})");
  ASSERT_EQ(kinds(reasoning), (std::vector<std::string>{"thread.message.assistant.complete", "tool.completed"}));
  EXPECT_EQ(codex_activity(reasoning[1]).tone, Tone::Info);
  EXPECT_EQ(codex_activity(reasoning[1]).summary, "Reasoning");
  EXPECT_EQ(codex_activity(reasoning[1]).id.str(), "tool:t1:r1");
  const Json p = codex_payload(reasoning[1]);
  EXPECT_EQ(p["detail"], "first\n\nsecond");
  EXPECT_EQ(p["itemType"], "reasoning");
  EXPECT_EQ(p["status"], "completed");
  // The text appears twice in the payload, as `detail` and under `data` as the output of a tool
  // named "reasoning", so it has the shape of a tool row. Its Info tone marks it as no real tool.
  EXPECT_EQ(p["data"]["output"], "first\n\nsecond");
  EXPECT_EQ(p["data"]["toolName"], "reasoning");
  // An empty list, a list without strings and no list at all leave no text, and a row with nothing
  // to read is not made.
  for (const char* item : {R"({"type":"reasoning","summary":[]})", R"({"type":"reasoning","summary":[1]})", R"({"type":"reasoning"})"})
    EXPECT_TRUE(note(m, "item/completed", std::string(R"({"item":)") + item + "}").empty()) << item;
}

TEST(CodexMessages, TheExitEndsTheTurnReportsTheCodeAndClosesWhatWasPending) {
  // Covers an ordinary code, a negative one and none at all, which reads "unknown".
  for (auto [code, text] : {std::pair{std::optional<std::int32_t>(3), "codex app-server exited with code 3"},
                            std::pair{std::optional<std::int32_t>(-9), "codex app-server exited with code -9"},
                            std::pair{std::optional<std::int32_t>(), "codex app-server exited with code unknown"}}) {
    ProviderMapper m = codex_mapper();
    reset_and_open_turn(m);
    m.codex_turn_id = "tu";
    // Leaves a request pending and, with the next line, a message open, so that the exit has both
    // to close.
    map_codex_server_request(m, "execCommandApproval", Json(1), Json::object());
    note(m, "item/agentMessage/delta", R"({"itemId":"a1","delta":"hi"})");
    const std::string turn = m.open_turn->turn_id.str();
    Commands commands = map_codex_message(m, codex::Exited{code});
    // What was pending is closed first, then the error is logged and the session set. The session
    // has to come last, since it reports the turn as over.
    ASSERT_EQ(kinds(commands), (std::vector<std::string>{"approval.resolved", "thread.message.assistant.complete",
                                                         "runtime.error", "thread.session.set"}));
    // Nobody can answer the request now: it is closed as cancelled, in the turn it belonged to.
    EXPECT_EQ(codex_payload(commands[0])["decision"], "cancel");
    EXPECT_EQ(codex_activity(commands[0]).turn_id->str(), turn);
    EXPECT_TRUE(m.pending_server_requests.empty());
    EXPECT_EQ(codex_payload(commands[2])["message"], text);
    // Unlike a failed turn's error, this row names no turn: the process died, which concerns the
    // session as a whole. The cancelled approval above still names its turn.
    EXPECT_FALSE(codex_activity(commands[2]).turn_id);
    EXPECT_EQ(as<contracts::ThreadSessionSetCommand>(commands[3]).session.status, OrchestrationSessionStatus::Error);
    EXPECT_EQ(as<contracts::ThreadSessionSetCommand>(commands[3]).session.last_error, text);
    EXPECT_FALSE(m.codex_turn_id);
  }
  ProviderMapper m = codex_mapper();
  // Error output gives no commands, whatever it says; only the exit is reported.
  EXPECT_TRUE(map_codex_message(m, codex::StderrLine{"warning"}).empty());
}

TEST(CodexMessages, ATurnTheUserStoppedEndsInterruptedHoweverItEnds) {
  struct Case {
    std::string name;
    std::optional<std::string> completion;  // turn/completed params; none: the app-server exits
    OrchestrationSessionStatus status;
  };
  // The stop turns a failure or an exit into Interrupted, since the user caused it. It does not
  // turn a success into one: a turn that completed before the stop is still Ready.
  const std::vector<Case> cases = {
      {"failed", R"({"turn":{"status":"failed","error":{"message":"boom"}}})", OrchestrationSessionStatus::Interrupted},
      {"interrupted", R"({"turn":{"status":"interrupted"}})", OrchestrationSessionStatus::Interrupted},
      {"exit", std::nullopt, OrchestrationSessionStatus::Interrupted},
      {"completed before the stop took hold", R"({"turn":{"status":"completed"}})", OrchestrationSessionStatus::Ready},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProviderMapper m = codex_mapper();
    reset_and_open_turn(m);
    // Has to be set after the turn is opened, because opening a turn clears it, as the end of this
    // test shows.
    m.stop_requested = true;
    Commands commands = c.completion ? note(m, "turn/completed", *c.completion) : map_codex_message(m, codex::Exited{-9});
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(as<contracts::ThreadSessionSetCommand>(commands.back()).session.status, c.status);
    // Neither the session nor the log may report an error for a turn the user stopped, not even
    // the "boom" of the failed case.
    EXPECT_FALSE(as<contracts::ThreadSessionSetCommand>(commands.back()).session.last_error);
    for (const std::string& kind : kinds(commands)) EXPECT_NE(kind, "runtime.error");
  }
  // The next turn is not stopped.
  ProviderMapper m = codex_mapper();
  m.stop_requested = true;
  reset_and_open_turn(m);
  EXPECT_FALSE(m.stop_requested);
}

// The lines the real app-server wrote for a turn in which the model streamed text, then asked to run a command,
// which was approved and ran; a turn interrupted while its command approval was pending; a model request the API
// refused; and a turn interrupted while its command ran, whose completion came during the next turn.
std::vector<codex::CodexMessage> fixture_messages(const std::string& name) {
  // A file that cannot be opened gives an empty list and no failure here. The tests notice it
  // through their own checks on how many messages, commands or turns they got.
  std::ifstream in(std::string(KAVRI_FIXTURES_DIR) + "/codex/" + name);
  std::vector<codex::CodexMessage> messages;
  std::string line;
  while (std::getline(in, line)) {
    // Only notifications and server requests are kept. Other lines, such as answers to the
    // client's own requests, are skipped, so a replay shows only what the app-server says by
    // itself.
    codex::StdoutLine read = codex::classify_codex_stdout_line(line);
    if (auto* n = std::get_if<codex::ServerNotification>(&read)) messages.push_back(std::move(*n));
    if (auto* r = std::get_if<codex::ServerRequest>(&read)) messages.push_back(std::move(*r));
  }
  return messages;
}

TEST(CodexMessages, ARealTurnWithACommandApproval) {
  auto messages = fixture_messages("app_server_command_approval.jsonl");
  // Guards the replay: with fewer messages the long comparison below would fail in a way that is
  // harder to read.
  ASSERT_EQ(messages.size(), 27u);
  ProviderMapper m = codex_mapper();
  reset_and_open_turn(m);
  Commands all;
  std::string approval;
  for (const auto& message : messages) {
    for (auto& command : map_codex_message(m, message)) {
      // The kind and payload are read before the command is moved into `all`; after the move it
      // could no longer be relied on. The request id is caught here because resolving the approval
      // needs it.
      if (kinds({command})[0] == "approval.requested") {
        approval = codex_payload(command)["requestId"].get<std::string>();
        EXPECT_EQ(codex_payload(command)["detail"], "/bin/bash -lc 'touch made.txt'");
        EXPECT_EQ(codex_payload(command)["toolUseId"], "call_1");
        EXPECT_EQ(codex_activity(command).summary, "Command approval requested");
      }
      all.push_back(std::move(command));
    }
    // Answers as soon as the request has been mapped, so that "approval.resolved" falls between
    // the request and the messages that were recorded after the answer.
    if (std::holds_alternative<codex::ServerRequest>(message)) {
      auto resolved = map_codex_approval_resolved(m, approval, contracts::ProviderApprovalDecision::Accept);
      ASSERT_TRUE(resolved);
      // The resolution also carries the request's id in the app-server's own numbering, 0 here,
      // which is separate from the requestId string shown in the thread.
      EXPECT_EQ(resolved->request.id, 0);
      all.push_back(std::move(resolved->command));
    }
  }
  // Token usage does not split a message: one "context-window.updated" comes after the second
  // message's delta and before its completion, and the message is still the same one.
  EXPECT_EQ(kinds(all), (std::vector<std::string>{
                            "thread.message.assistant.delta", "thread.message.assistant.delta",
                            "thread.message.assistant.complete", "tool.updated", "approval.requested",
                            "approval.resolved", "tool.completed", "context-window.updated",
                            "thread.message.assistant.delta", "context-window.updated",
                            "thread.message.assistant.complete", "thread.session.set"}));
  EXPECT_EQ(as<contracts::ThreadMessageAssistantDeltaCommand>(all[1]).delta, "ning it.");
  EXPECT_EQ(codex_activity(all[6]).id.str(), "tool:t1:call_1");
  // The command was approved and ran, but ended with exit code 1, so its row is "failed". The turn
  // itself still ends Ready, because a failed command is not a failed turn.
  EXPECT_EQ(codex_payload(all[6])["status"], "failed");
  EXPECT_EQ(codex_payload(all[6])["exitCode"], 1);
  EXPECT_EQ(as<contracts::ThreadMessageAssistantDeltaCommand>(all[8]).message_id.str(),
            "assistant:" + as<contracts::ThreadMessageAssistantDeltaCommand>(all[0]).turn_id->str() + ":1");
  EXPECT_EQ(as<contracts::ThreadSessionSetCommand>(all.back()).session.status, OrchestrationSessionStatus::Ready);
  EXPECT_TRUE(m.codex_thread_id);
  EXPECT_FALSE(m.codex_turn_id);
}

TEST(CodexMessages, ARealTurnInterruptedWhileItsApprovalWasPending) {
  ProviderMapper m = codex_mapper();
  reset_and_open_turn(m);
  Commands all;
  for (const auto& message : fixture_messages("app_server_interrupted_approval.jsonl"))
    for (auto& command : map_codex_message(m, message)) all.push_back(std::move(command));
  std::vector<std::string> seen = kinds(all);
  // The checks below count back from the end of the list, so there must be at least three
  // commands.
  ASSERT_GE(seen.size(), 3u);
  // The command waiting for the approval never ran: the app-server sends no completion for it, and its row stops.
  EXPECT_EQ(std::vector<std::string>(seen.end() - 3, seen.end()),
            (std::vector<std::string>{"approval.resolved", "tool.completed", "thread.session.set"}));
  const auto asked = std::find(seen.begin(), seen.end(), "approval.requested");
  ASSERT_NE(asked, seen.end());
  EXPECT_EQ(codex_payload(all[all.size() - 3])["decision"], "cancel");
  // The cancelled request must be the one that was asked for, matched by its requestId and not
  // just by its kind.
  EXPECT_EQ(codex_payload(all[all.size() - 3])["requestId"], codex_payload(all[asked - seen.begin()])["requestId"]);
  EXPECT_EQ(codex_payload(all[all.size() - 2])["status"], "stopped");
  // The row just before "approval.requested" is the one the command's start made. The stopped row
  // must have the same id, or the thread would show a second command next to one that never ends.
  EXPECT_EQ(codex_activity(all[all.size() - 2]).id, codex_activity(all[asked - seen.begin() - 1]).id);
  EXPECT_EQ(as<contracts::ThreadSessionSetCommand>(all.back()).session.status, OrchestrationSessionStatus::Interrupted);
  EXPECT_TRUE(m.pending_server_requests.empty());
}

// A model request the API refused: the app-server reports it as an "error" notification and again as the failed
// turn's error, both with the API's JSON body as the message. The thread gets one row, with the body's message.
TEST(CodexMessages, ARealModelRefusalIsOneRuntimeErrorWithItsOwnMessage) {
  ProviderMapper m = codex_mapper();
  reset_and_open_turn(m);
  const auto turn = m.open_turn->turn_id;
  Commands all;
  for (const auto& message : fixture_messages("app_server_model_refusal.jsonl"))
    for (auto& command : map_codex_message(m, message)) all.push_back(std::move(command));
  const std::string refusal = "The model `gpt-9` does not exist.";
  std::vector<std::string> errors;
  for (const auto& command : all)
    if (kinds({command})[0] == "runtime.error") {
      errors.push_back(codex_payload(command)["message"].get<std::string>());
      EXPECT_EQ(codex_activity(command).summary, "Runtime error");
      EXPECT_EQ(codex_activity(command).turn_id, turn);
    }
  // Compares the whole list, so both a missing row and a repeated one fail. The text must be the
  // message inside the JSON body and not the body itself.
  EXPECT_EQ(errors, std::vector<std::string>{refusal});
  const auto& set = as<contracts::ThreadSessionSetCommand>(all.back());
  EXPECT_EQ(set.session.status, OrchestrationSessionStatus::Error);
  EXPECT_EQ(set.session.last_error, refusal);
}

TEST(CodexMessages, ATurnsFailureHasOneRowUnlessItIsAnotherOne) {
  // The end's error is skipped only when its text equals one already logged as a runtime.error in
  // this turn. "stream lost" followed by "quota" gives two rows, while a retried "quota" was only
  // a warning and does not hide the final one.
  struct Case {
    const char* name;
    const char* error;  // the "error" notification's params, or none
    const char* end;    // the turn/completed params
    std::vector<std::string> messages;
  } cases[] = {
      {"reported twice", R"({"error":{"message":"quota"},"willRetry":false})",
       R"({"turn":{"status":"failed","error":{"message":"quota"}}})", {"quota"}},
      {"two failures", R"({"error":{"message":"stream lost"},"willRetry":false})",
       R"({"turn":{"status":"failed","error":{"message":"quota"}}})", {"stream lost", "quota"}},
      {"only the end", nullptr, R"({"turn":{"status":"failed","error":{"message":"quota"}}})", {"quota"}},
      {"a retried error", R"({"error":{"message":"quota"},"willRetry":true})",
       R"({"turn":{"status":"failed","error":{"message":"quota"}}})", {"quota"}},
      {"an error the turn got over", R"({"error":{"message":"quota"}})", R"({"turn":{"status":"completed"}})", {"quota"}},
  };
  for (const Case& c : cases) {
    ProviderMapper m = codex_mapper();
    reset_and_open_turn(m);
    // Both notifications go to the same mapper, since what the first one logged decides what the
    // second one adds.
    Commands all = c.error ? note(m, "error", c.error) : Commands{};
    for (auto& command : note(m, "turn/completed", c.end)) all.push_back(std::move(command));
    std::vector<std::string> messages;
    for (const auto& command : all)
      if (kinds({command})[0] == "runtime.error") messages.push_back(codex_payload(command)["message"].get<std::string>());
    EXPECT_EQ(messages, c.messages) << c.name;
    // The next turn's failure is its own.
    reset_and_open_turn(m);
    // Uses the text "quota" again on purpose. If the record of logged errors outlived its turn,
    // this failure would be taken for a repeat and get no row.
    Commands next = note(m, "turn/completed", R"({"turn":{"status":"failed","error":{"message":"quota"}}})");
    EXPECT_EQ(kinds(next), (std::vector<std::string>{"runtime.error", "thread.session.set"})) << c.name;
  }
}

TEST(CodexMessages, AnErrorBodyReadsAsItsOwnMessage) {
  // A message is taken out only when the text parses as JSON and holds a non-empty message string,
  // which is then trimmed. An `error` that is a plain string, an empty message, a JSON text cut
  // off in the middle and ordinary text come back unchanged.
  const std::pair<const char*, const char*> cases[] = {
      {R"({"error":{"message":" No such model. ","type":"invalid_request_error","code":null}})", "No such model."},
      {R"( {"message":"Bad key"})", "Bad key"},
      {R"({"error":"denied"})", R"({"error":"denied"})"},
      {R"({"error":{"message":""}})", R"({"error":{"message":""}})"},
      {R"({"error":{"message":"cut off")", R"({"error":{"message":"cut off")"},
      {"unexpected status 401 Unauthorized: Bad key, url: http://127.0.0.1/v1/responses",
       "unexpected status 401 Unauthorized: Bad key, url: http://127.0.0.1/v1/responses"},
  };
  for (const auto& [text, readable] : cases) EXPECT_EQ(readable_codex_error(text), readable) << text;

  ProviderMapper m = codex_mapper();
  reset_and_open_turn(m);
  // The body is JSON inside a JSON string, hence the escaped quotes. This and the failed turn
  // below show that both routes, the "error" notification and the turn's own error, make the text
  // readable.
  Commands shown = note(m, "error", R"({"error":{"message":"{\"error\":{\"message\":\"Overloaded.\"}}"},"willRetry":true})");
  EXPECT_EQ(codex_payload(shown[0])["message"], "Overloaded.");
  Commands ended = note(m, "turn/completed", R"({"turn":{"status":"failed","error":{"message":"{\"message\":\"Gone.\"}"}}})");
  EXPECT_EQ(as<contracts::ThreadSessionSetCommand>(ended.back()).session.last_error, "Gone.");
}

// The user stopped a turn while its command ran; the command went on, and the app-server reported its end while
// the next turn was already running. That row is the stopped turn's, at its first time, and the next turn gets
// only its own.
TEST(CodexMessages, ALateCompletionOfAStoppedTurnsCommandStaysInThatTurn) {
  support::ManualClock clock(1'700'000'000'000'000'000);
  support::ScopedClock scoped(clock);
  ProviderMapper m = codex_mapper();
  std::vector<contracts::TurnId> turns;
  // The number is how many turns had been opened when the command came out, which tells when a row
  // arrived. The row's own turn_id tells where it belongs, and the two differ for the late
  // completion.
  std::vector<std::pair<std::size_t, contracts::InternalCommand>> all;  // (turn number, command)
  for (const auto& message : fixture_messages("app_server_late_command_completion.jsonl")) {
    const auto* n = std::get_if<codex::ServerNotification>(&message);
    // The turn is opened before "turn/started" is mapped, so the notification ties its app-server
    // id to the new turn. The other way round it would be tied to the turn before.
    if (n && n->method == "turn/started") {  // the reactor opens each turn before it asks for it
      reset_and_open_turn(m);
      turns.push_back(m.open_turn->turn_id);
    }
    // Time moves before each message, so a row that took a new time instead of its first one would
    // differ from the others.
    clock.advance_millis(100);
    for (auto& command : map_codex_message(m, message)) all.emplace_back(turns.size(), std::move(command));
  }
  ASSERT_EQ(turns.size(), 2u);
  std::vector<std::tuple<std::size_t, std::string, std::string>> rows;  // (turn number, status, created at)
  for (const auto& [number, command] : all) {
    const auto* append = std::get_if<contracts::ThreadActivityAppendCommand>(&command);
    if (!append || !append->activity.kind.starts_with("tool.")) continue;
    EXPECT_EQ(append->activity.id.str(), "tool:t1:call_1");
    // A row of neither turn becomes 0, which matches none of the expected rows and so fails the
    // comparison instead of passing unseen.
    const std::size_t in_turn = append->activity.turn_id == turns[0] ? 1 : append->activity.turn_id == turns[1] ? 2 : 0;
    rows.emplace_back(in_turn, codex_payload(command)["status"].get<std::string>(), append->activity.created_at);
  }
  ASSERT_EQ(rows.size(), 3u);
  const std::string first = std::get<2>(rows[0]);
  // The three states of one command, each in turn 1 with the time of the first row: running,
  // stopped by the turn's end, then completed by the late report.
  EXPECT_EQ(rows, (std::vector<std::tuple<std::size_t, std::string, std::string>>{
                      {1, "inProgress", first}, {1, "stopped", first}, {1, "completed", first}}));
  // It came while the second turn ran, whose own answer and end are untouched.
  EXPECT_EQ(std::count_if(all.begin(), all.end(), [](const auto& entry) {
              // Counts tool rows that came out while the second turn ran. The only one is the late
              // completion, which belongs to the first turn.
              const auto* append = std::get_if<contracts::ThreadActivityAppendCommand>(&entry.second);
              return entry.first == 2 && append && append->activity.kind.starts_with("tool.");
            }),
            1);
  const auto& last = as<contracts::ThreadSessionSetCommand>(all.back().second);
  EXPECT_EQ(last.session.status, OrchestrationSessionStatus::Ready);
  // The stopped row kept its first time for this completion; once it has come, the time is no
  // longer needed.
  EXPECT_TRUE(m.tool_call_times.empty());
  EXPECT_EQ(m.codex_turns.size(), 2u);
}

TEST(CodexMessages, ItemsOfAnEndedTurnGoToItsTurnAndItsTextIsDropped) {
  ProviderMapper m = codex_mapper();
  reset_and_open_turn(m);
  const auto first = m.open_turn->turn_id;
  note(m, "turn/started", R"({"turn":{"id":"A"}})");
  // The turnId stands beside the item in the params. It is what lets the late notifications below
  // find turn "A" after it has ended.
  note(m, "item/started", R"({"item":{"type":"commandExecution","id":"c1","command":"sleep 9"},"turnId":"A"})");
  note(m, "turn/completed", R"({"turn":{"id":"A","status":"interrupted"}})");
  reset_and_open_turn(m);
  const auto second = m.open_turn->turn_id;
  note(m, "turn/started", R"({"turn":{"id":"B"}})");
  // Opens a message in the second turn, so that the late items of "A" have something they could
  // wrongly close or add to.
  note(m, "item/agentMessage/delta", R"({"itemId":"m2","delta":"Next.","turnId":"B"})");

  // Late text is dropped whether it comes as a delta or as a whole message. The first turn's
  // messages are completed, and in the second turn it would be mixed into another answer.
  EXPECT_TRUE(note(m, "item/agentMessage/delta", R"({"itemId":"m1","delta":"late","turnId":"A"})").empty());
  EXPECT_TRUE(note(m, "item/completed", R"({"item":{"type":"agentMessage","id":"m1","text":"late"},"turnId":"A"})").empty());
  Commands reasoning =
      note(m, "item/completed", R"({"item":{"type":"reasoning","id":"r1","summary":["why"]},"turnId":"A"})");
  ASSERT_EQ(kinds(reasoning), std::vector<std::string>{"tool.completed"});  // the open message is not completed
  EXPECT_EQ(codex_activity(reasoning[0]).turn_id, first);
  Commands plan = note(m, "item/completed", R"({"item":{"type":"plan","id":"p1","text":"Plan"},"turnId":"A"})");
  ASSERT_EQ(plan.size(), 1u);
  EXPECT_EQ(as<contracts::ThreadProposedPlanUpsertCommand>(plan[0]).proposed_plan.turn_id, first);
  // The late plan is filed under the first turn's id, so it cannot replace a plan of the second
  // turn.
  EXPECT_EQ(as<contracts::ThreadProposedPlanUpsertCommand>(plan[0]).proposed_plan.id.str(), "plan:t1:turn:" + first.str());
  Commands started = note(m, "item/started", R"({"item":{"type":"webSearch","id":"w1","query":"q"},"turnId":"A"})");
  ASSERT_EQ(kinds(started), std::vector<std::string>{"tool.updated"});
  EXPECT_EQ(codex_activity(started[0]).turn_id, first);
  EXPECT_FALSE(m.codex_open_tools.contains("w1"));  // the second turn's end has nothing of it to stop

  // The open turn's items, and items of turns the mapping never saw, stay in the open turn.
  for (const char* turn_id : {R"("B")", R"("Z")", "null"}) {
    // "B" is the open turn, "Z" was never noted and null names none. The last two fall back to the
    // open turn, so an unknown id does not lose the row.
    Commands own = note(m, "item/completed",
                        std::string(R"({"item":{"type":"commandExecution","id":"c2"},"turnId":)") + turn_id + "}");
    EXPECT_EQ(codex_activity(own[0]).turn_id, second) << turn_id;
  }
  Commands text = note(m, "item/agentMessage/delta", R"({"itemId":"m2","delta":" More.","turnId":"B"})");
  // The message of "m2" is still open: neither the late items of "A" nor the completions of "c2"
  // ended it. A tool's start closes a message, its completion does not.
  EXPECT_EQ(kinds(text), std::vector<std::string>{"thread.message.assistant.delta"});
}

// The answer to "turn/start" names its app-server turn; the turn is the current one only while it is still open.
TEST(CodexMessages, TheTurnStartAnswerMakesOnlyAnOpenTurnTheCurrentOne) {
  ProviderMapper m = codex_mapper();
  reset_and_open_turn(m);
  const auto first = m.open_turn->turn_id;
  // The turn is still open when the answer comes, so "A" becomes the current app-server turn
  // without any "turn/started".
  note_answered_codex_turn(m, "A", first);
  EXPECT_EQ(m.codex_turn_id, "A");
  note(m, "turn/completed", R"({"turn":{"id":"A","status":"completed"}})");

  // A turn whose whole run, with no turn/started, came before the answer.
  reset_and_open_turn(m);
  const auto second = m.open_turn->turn_id;
  note(m, "turn/completed", R"({"turn":{"id":"B","status":"completed"}})");
  note_answered_codex_turn(m, "B", second);
  // The answer comes after the end of "B". Making it the current one now would leave the mapper
  // pointing at a finished turn.
  EXPECT_FALSE(m.codex_turn_id);
  // Its late items still go to it once the next turn runs.
  reset_and_open_turn(m);
  // A third turn is open by now. The record left by the answer is what sends this row to the
  // second turn; without it "B" would be unknown and the row would land in the open one.
  Commands late = note(m, "item/completed", R"({"item":{"type":"commandExecution","id":"c1"},"turnId":"B"})");
  ASSERT_EQ(late.size(), 1u);
  EXPECT_EQ(codex_activity(late[0]).turn_id, second);
}

TEST(CodexMessages, OnlyTheLastFewAppServerTurnsAreKept) {
  ProviderMapper m = codex_mapper();
  // Runs two turns more than are kept, so exactly "T0" and "T1" have to be let go and "T2" becomes
  // the oldest one left.
  for (std::size_t i = 0; i < kCodexTurnsKept + 2; ++i) {
    reset_and_open_turn(m);
    const std::string id = "T" + std::to_string(i);
    note(m, "turn/started", R"({"turn":{"id":")" + id + R"("}})");
    // Each turn leaves one command running, which its interrupted end then stops. That gives one
    // remembered time per turn to count below.
    note(m, "item/started", R"({"item":{"type":"commandExecution","id":"c)" + id + R"("}})");
    note(m, "turn/completed", R"({"turn":{"status":"interrupted"}})");
  }
  EXPECT_EQ(m.codex_turns.size(), kCodexTurnsKept);
  // The list is in order of arrival with the oldest at the front, which is where turns are let go.
  EXPECT_EQ(m.codex_turns.front().app_turn_id, "T2");
  // The stopped rows of the turns let go keep no time; those of the kept ones do, for their late completion.
  EXPECT_EQ(m.tool_call_times.size(), kCodexTurnsKept);
  // Times go together with their turn. Otherwise each command that was stopped and never reported
  // again would leave an entry behind for as long as the mapper lives.
  EXPECT_FALSE(m.tool_call_times.contains("cT0"));
  EXPECT_TRUE(m.tool_call_times.contains("cT2"));
}

}  // namespace
}  // namespace kavri::provider::mapping
