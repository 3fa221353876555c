/*
 * Checks the mapping by feeding CLI lines, stream events and process events through the fixture
 * and comparing the short labels that describe() gives each command, in order, before looking into
 * single payloads. The mapper and the recording side-event double belong to the fixture, so each
 * step builds on what the earlier ones left. Several tests write mapper fields directly to reach a
 * state without replaying the messages that lead to it. Calling open_turn again starts a fresh
 * turn within the same test. Time moves only where a test advances it, which makes timestamps
 * exact.
 */
#include "kavri/provider/mapping/claude_mapping.hpp"

#include <gtest/gtest.h>

#include "kavri/provider/mapping/claude_mapping_test_support.hpp"
#include "kavri/provider/mapping/claude_results.hpp"
#include "kavri/provider/mapping/stall_warning.hpp"
#include "kavri/support/log.hpp"

namespace kavri::provider::mapping {
namespace {

using support::Json;
using testing::as_activity;
using testing::ClaudeMappingTest;
using testing::describe;
using testing::message;
using testing::payload;
using testing::value;

// The order of the two labels is the point: the session is set running before the tool row. Both
// carry the same turn id, which shows that the message was mapped after the turn was opened and
// not before.
TEST_F(ClaudeMappingTest, AssistantOutputWithNoTurnOpenOpensAnImplicitTurnFirst) {
  support::log::Capture logs{*support::log::Filter::parse("info")};
  auto out = map(message(R"({"type":"assistant","message":{"content":[
      {"type":"tool_use","id":"u1","name":"Bash","input":{"command":"ls"}}]}})"));
  ASSERT_TRUE(mapper_.open_turn);
  EXPECT_TRUE(mapper_.implicit_turn);
  EXPECT_EQ(describe(out.commands), (std::vector<std::string>{"session:running", "tool.updated"}));
  EXPECT_EQ(value(out.commands[0])["session"]["activeTurnId"], turn());
  EXPECT_EQ(as_activity(out.commands[1]).activity.turn_id->str(), turn());
  // Exactly one line is expected at info level, so opening the turn is logged once and mapping the
  // message adds nothing at that level.
  ASSERT_EQ(logs.lines().size(), 1u);
  EXPECT_NE(logs.lines()[0].find("INFO kavri_provider::mapping: assistant output with no turn open; opening a turn for it"),
            std::string::npos);
  EXPECT_NE(logs.lines()[0].find("thread=t1"), std::string::npos);

  // The next user turn closes it.
  EXPECT_EQ(describe(close_open_turn(mapper_)), (std::vector<std::string>{"turn.stats", "session:ready"}));
}

// Each row pairs a CLI line with whether it opens a turn when none is open. The user rows differ
// only in content: a string or a text block opens nothing, a tool_result block does, and a message
// without a body is accepted and opens nothing.
TEST_F(ClaudeMappingTest, WhichItemsOpenATurn) {
  const std::pair<const char*, bool> cases[] = {
      {R"({"type":"system","subtype":"init","session_id":"s1"})", false},
      {R"({"type":"system","subtype":"status","status":"requesting"})", true},
      {R"({"type":"system","subtype":"status","status":"compacting"})", true},
      // what the CLI says when its permission mode is set between turns: no phase, no turn
      {R"({"type":"system","subtype":"status","status":null,"permissionMode":"default"})", false},
      {R"({"type":"system","subtype":"status","permissionMode":"plan"})", false},
      {R"({"type":"system","subtype":"status","status":"idle"})", false},
      {R"({"type":"system","subtype":"thinking_tokens","estimated_tokens":5})", true},
      {R"({"type":"user","message":{"content":"just text"}})", false},
      {R"({"type":"user","message":{"content":[{"type":"text","text":"x"}]}})", false},
      {R"({"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"u"}]}})", true},
      {R"({"type":"user"})", false},
      {R"({"type":"stream_event","event":{"type":"message_start"}})", true},
      {R"({"type":"result","subtype":"success"})", false},
      {R"({"type":"tool_progress","tool_use_id":"u"})", false},
  };
  for (const auto& [line, opens] : cases) {
    // Cleared for each row, or a turn opened by one line would hide what the next line does.
    mapper_.open_turn.reset();
    map(message(line));
    EXPECT_EQ(mapper_.open_turn.has_value(), opens) << line;
  }
  mapper_.open_turn.reset();
  map(claude::PermissionRequested{"r1", testing::bash_request()});
  EXPECT_TRUE(mapper_.open_turn);
  mapper_.open_turn.reset();
  // These two kinds go through the same entry but neither open a turn nor give a command here.
  for (claude::ClaudeProcessEvent item : {claude::ClaudeProcessEvent(claude::CancelRequested{"r1"}),
                                          claude::ClaudeProcessEvent(claude::StderrLine{"oops"})}) {
    EXPECT_TRUE(map(item).commands.empty());
    EXPECT_FALSE(mapper_.open_turn);
  }
  // The id comes from the init line, the first row of the table. It opened no turn, yet it was
  // still mapped: opening a turn and handling the message are separate decisions.
  EXPECT_EQ(mapper_.provider_session_id, "s1");
}

// Text on either side of a thinking or tool_use block belongs to different messages. The first
// keeps the plain id, later ones get ":1" and ":2". Here "one" goes to the base id, the thinking
// block separates it from "two" under ":1", and the tool call separates that from "three" under
// ":2". The thinking block before any text completes nothing, as no message has started.
TEST_F(ClaudeMappingTest, TextThinkingTextAndAToolUseStartNewMessageSegments) {
  open_turn(mapper_);
  const std::string base = "assistant:" + turn();
  // Keeps only the assistant message's commands, so phase, stats and tool rows can change without
  // affecting this comparison.
  auto deltas = [](const Commands& commands) {
    std::vector<std::string> out;
    for (const auto& d : describe(commands))
      if (d.starts_with("delta:") || d.starts_with("complete:")) out.push_back(d);
    return out;
  };
  Commands all;
  auto feed = [&](const char* event) {
    for (auto& c : stream(event)) all.push_back(std::move(c));
  };
  feed(R"({"type":"content_block_start","index":0,"content_block":{"type":"thinking"}})");
  feed(R"({"type":"content_block_stop","index":0})");
  feed(R"({"type":"content_block_start","index":1,"content_block":{"type":"text"}})");
  feed(R"({"type":"content_block_delta","index":1,"delta":{"type":"text_delta","text":"one"}})");
  feed(R"({"type":"content_block_start","index":2,"content_block":{"type":"thinking"}})");
  feed(R"({"type":"content_block_start","index":3,"content_block":{"type":"text"}})");
  feed(R"({"type":"content_block_delta","index":3,"delta":{"type":"text_delta","text":"two"}})");
  feed(R"({"type":"content_block_start","index":4,"content_block":{"type":"tool_use","id":"u1","name":"Bash"}})");
  // Block 5 has no content_block_start before it; the delta alone is enough to begin the third
  // segment.
  feed(R"({"type":"content_block_delta","index":5,"delta":{"type":"text_delta","text":"three"}})");
  EXPECT_EQ(deltas(all), (std::vector<std::string>{"delta:" + base + ":one", "complete:" + base,
                                                   "delta:" + base + ":1:two", "complete:" + base + ":1",
                                                   "delta:" + base + ":2:three"}));
  // A set drops duplicates, so equal sizes at the end mean that no command id was repeated. With
  // the clock standing still, time alone could not keep them apart.
  std::set<std::string> ids;
  for (const auto& c : all) {
    const std::string id = value(c)["commandId"];
    EXPECT_TRUE(id.starts_with("provider:t1:")) << id;
    ids.insert(id);
  }
  EXPECT_EQ(ids.size(), all.size());  // the clock did not move
  // The count runs across segments: "one", "two" and "three" are 3 + 3 + 5 = 11 characters.
  EXPECT_EQ(mapper_.turn_stats->text_chars, 11u);
}

// Input is the sum of the plain, cache-read and cache-creation counts: 1200 + 30000 + 800 = 32000.
// Used tokens add the output: 32000 + 50 = 32050.
TEST_F(ClaudeMappingTest, UsageFeedsTheContextWindowAndTurnStats) {
  const char* usage = R"({"type":"message_delta","usage":{"input_tokens":1200,"cache_read_input_tokens":30000,
                          "cache_creation_input_tokens":800,"output_tokens":50}})";
  // The "[1m]" in the model name is what makes maxTokens 1000000 below; with no session model the
  // limit falls back to 200000.
  mapper_.session_model = "claude-opus-4[1m]";
  open_turn(mapper_);
  auto out = stream(usage);
  EXPECT_EQ(describe(out), (std::vector<std::string>{"context-window.updated", "turn.stats"}));
  EXPECT_EQ(support::to_json_text(payload(out[0])),
            R"({"inputTokens":32000,"lastUsedTokens":32050,"maxTokens":1000000,"outputTokens":50,"usedTokens":32050})");
  EXPECT_EQ(as_activity(out[0]).activity.summary, "Context window updated");
  EXPECT_EQ(payload(out[1])["inputTokens"], 32000);
  EXPECT_EQ(payload(out[1])["apiCalls"], 1);
  stream(usage);
  // Two calls of 50 add up to 100 output tokens, while input stays at 32000: each call sends its
  // context again, so the input count is replaced and not summed.
  EXPECT_EQ(mapper_.turn_stats->output_tokens, 100u);
  EXPECT_EQ(mapper_.turn_stats->input_tokens, 32000u);

  mapper_.session_model.reset();
  EXPECT_EQ(payload(stream(usage)[0])["maxTokens"], 200000);
  // Usage with only zeros, or no usage at all, gives no rows and is not counted as a call. That is
  // why api_calls ends at 3, one for each time the full usage line was streamed.
  EXPECT_TRUE(stream(R"({"type":"message_delta","usage":{"input_tokens":0,"output_tokens":0}})").empty());
  EXPECT_TRUE(stream(R"({"type":"message_delta"})").empty());
  EXPECT_EQ(mapper_.turn_stats->api_calls, 3u);
}

// The Messages API announces a call's input in message_start and closes with only the output in
// message_delta; a count the delta carries wins, and a start is used by one delta only.
TEST_F(ClaudeMappingTest, InputAnnouncedAtTheCallsStartCountsWhenTheDeltaLeavesItOut) {
  // One call is a start and the delta that closes it; input and output are the totals expected in
  // the rows.
  struct Case {
    const char* start;  // the call's message_start, or null
    const char* delta;
    std::uint64_t input;
    std::uint64_t output;
  };
  // The three input counts are settled one by one. In the first case all come from the start: 12 +
  // 100 + 3 = 115. In the second the delta's 40 replaces 12. In the third the delta's explicit 0
  // also replaces 12, but the cache count of 5 is left out of the delta and stays, giving 5. A
  // usage that is not an object counts as no start.
  const Case cases[] = {
      {R"({"type":"message_start","message":{"usage":{"input_tokens":12,"cache_read_input_tokens":100,
          "cache_creation_input_tokens":3,"output_tokens":1}}})",
       R"({"type":"message_delta","usage":{"output_tokens":7}})", 115, 7},
      {R"({"type":"message_start","message":{"usage":{"input_tokens":12}}})",
       R"({"type":"message_delta","usage":{"input_tokens":40,"output_tokens":7}})", 40, 7},
      {R"({"type":"message_start","message":{"usage":{"input_tokens":12,"cache_read_input_tokens":5}}})",
       R"({"type":"message_delta","usage":{"input_tokens":0,"output_tokens":7}})", 5, 7},
      {R"({"type":"message_start","message":{"usage":"none"}})", R"({"type":"message_delta","usage":{"output_tokens":7}})",
       0, 7},
      {nullptr, R"({"type":"message_delta","usage":{"output_tokens":7}})", 0, 7},
  };
  for (const auto& c : cases) {
    open_turn(mapper_);
    // The start only stores its counts. Rows appear when the delta arrives, so a call is never
    // reported twice.
    if (c.start) EXPECT_TRUE(stream(c.start).empty()) << c.start;
    auto out = stream(c.delta);
    // The two rows are the context window and the turn stats; both must show the same input. The
    // size is asserted first because the lines below index into the result.
    ASSERT_EQ(out.size(), 2u) << c.delta;
    EXPECT_EQ(payload(out[0])["inputTokens"], c.input) << (c.start ? c.start : "no start");
    EXPECT_EQ(payload(out[0])["outputTokens"], c.output);
    EXPECT_EQ(payload(out[1])["inputTokens"], c.input);
  }

  // Used once: a second delta of the same call has nothing more to add.
  open_turn(mapper_);
  stream(R"({"type":"message_start","message":{"usage":{"input_tokens":12}}})");
  stream(R"({"type":"message_delta","usage":{"output_tokens":7}})");
  EXPECT_EQ(payload(stream(R"({"type":"message_delta","usage":{"output_tokens":2}})")[0])["inputTokens"], 0);

  // A subagent's call in between keeps its own start.
  open_turn(mapper_);
  stream(R"({"type":"message_start","message":{"usage":{"input_tokens":12}}})");
  map_stream_event(mapper_, side_, Json::parse(R"({"type":"message_start","message":{"usage":{"input_tokens":900}}})"),
                   std::string("toolu_task"));
  auto sub = map_stream_event(mapper_, side_, Json::parse(R"({"type":"message_delta","usage":{"output_tokens":3}})"),
                              std::string("toolu_task"));
  // The starts are kept apart by parent tool-use id. The subagent's 900 is used by its own delta,
  // and the main agent's 12 is still there for the delta that follows, although the subagent's
  // start came later.
  EXPECT_EQ(payload(sub[0])["inputTokens"], 900);
  EXPECT_EQ(payload(stream(R"({"type":"message_delta","usage":{"output_tokens":7}})")[0])["inputTokens"], 12);
}

// Rows are sent again only once at least 160 new bytes have gathered since the last one. With
// pieces of 100 bytes that happens after piece 2 (200 new bytes) and piece 4 (200 more). Piece 5
// leaves 100 bytes unsent, and they show up only in the closing word count.
TEST_F(ClaudeMappingTest, ThinkingRowsAreThrottledBy160BytesAndEndWithTheirWordCount) {
  open_turn(mapper_);
  auto start = stream(R"({"type":"content_block_start","index":0,"content_block":{"type":"thinking"}})");
  EXPECT_EQ(describe(start), (std::vector<std::string>{"turn.phase", "reasoning.progress"}));
  const auto id = as_activity(start[1]).activity.id;
  std::vector<std::size_t> emitted_after;
  // 99 letters and a space make 100 bytes and exactly one word, so both the size and the word
  // count can be read off the number of pieces.
  const std::string piece = std::string(99, 'a') + " ";
  for (std::size_t i = 1; i <= 5; ++i) {
    Json event = {{"type", "content_block_delta"}, {"index", 0}, {"delta", {{"type", "thinking_delta"}, {"thinking", piece}}}};
    auto out = map_stream_event(mapper_, side_, event, std::nullopt);
    if (!out.empty()) {
      emitted_after.push_back(i);
      EXPECT_EQ(as_activity(out[0]).activity.id, id);
      EXPECT_EQ(payload(out[0])["status"], "inProgress");
      // The detail holds the whole text so far, not just the new part: 200 bytes after piece 2,
      // 400 after piece 4.
      EXPECT_EQ(payload(out[0])["detail"].get<std::string>().size(), 100 * i);
    }
  }
  EXPECT_EQ(emitted_after, (std::vector<std::size_t>{2, 4}));
  auto stop = stream(R"({"type":"content_block_stop","index":0})");
  ASSERT_EQ(stop.size(), 1u);
  EXPECT_EQ(as_activity(stop[0]).activity.id, id);
  EXPECT_EQ(as_activity(stop[0]).activity.summary, "Thought for 5 words");
  EXPECT_EQ(payload(stop[0])["status"], "completed");
  // The first stop ended the block, so a repeated stop finds nothing to complete and must not
  // write a second row.
  EXPECT_TRUE(stream(R"({"type":"content_block_stop","index":0})").empty());

  // An empty block that took over an estimate reports the estimate; with neither, only "Thought".
  mapper_.thinking_progress = ThinkingProgress{new_event_id(), {}, 1500, 1500};
  // Saved before the block starts, to show that the block goes on with the estimate's row under
  // the same id and does not add another.
  const auto progress_id = *mapper_.thinking_progress.activity_id;
  auto taken = stream(R"({"type":"content_block_start","index":1,"content_block":{"type":"thinking"}})");
  EXPECT_EQ(as_activity(taken.back()).activity.id, progress_id);
  EXPECT_EQ(payload(taken.back())["estimatedTokens"], 1500);
  // Once the block has taken the estimate over there is no separate progress left to finish. Were
  // it still there, the row would be completed twice.
  EXPECT_FALSE(finish_thinking_progress(mapper_));
  EXPECT_EQ(as_activity(stream(R"({"type":"content_block_stop","index":1})")[0]).activity.summary,
            "Thought for ~1.5k tokens");
  EXPECT_EQ(mapper_.turn_stats->thinking_tokens, 1500u);
  stream(R"({"type":"content_block_start","index":2,"content_block":{"type":"thinking"}})");
  EXPECT_EQ(as_activity(stream(R"({"type":"content_block_stop","index":2})")[0]).activity.summary, "Thought");
}

// Follows one call through start, streamed input, the full message, progress and result. All its
// rows share the id "tool:t1:u1", so each later row updates the same entry.
TEST_F(ClaudeMappingTest, AToolRowFromStartToResultKeepsOneIdAndTheFirstUpdatesTime) {
  open_turn(mapper_);
  auto started = stream(R"({"type":"content_block_start","index":1,"content_block":{"type":"tool_use","id":"u1","name":"Bash"}})");
  EXPECT_EQ(describe(started), (std::vector<std::string>{"turn.phase", "turn.stats", "tool.started"}));
  EXPECT_EQ(as_activity(started[2]).activity.summary, "Command run started");
  EXPECT_EQ(support::to_json_text(payload(started[2])),
            R"({"data":{"input":{},"toolName":"Bash"},"detail":"Bash: {}","itemType":"command_execution",)"
            R"("status":"inProgress","toolCallId":"u1"})");
  EXPECT_EQ(payload(started[0])["detail"], "Bash: {}");
  EXPECT_EQ(payload(started[1])["toolCalls"], 1);
  advance_ms(1000);
  // The input arrives in fragments. After the first one the text is {"command":"l, which is not
  // valid JSON yet, so nothing is sent; the second completes it to "ls" and gives the first
  // update.
  EXPECT_TRUE(stream(R"({"type":"content_block_delta","index":1,"delta":{"type":"input_json_delta","partial_json":"{\"command\":\"l"}})").empty());
  auto first = stream(R"({"type":"content_block_delta","index":1,"delta":{"type":"input_json_delta","partial_json":"s\"}"}})");
  EXPECT_EQ(describe(first), (std::vector<std::string>{"turn.phase", "tool.updated"}));
  EXPECT_EQ(payload(first[0])["detail"], "Bash: ls");
  advance_ms(1000);
  // The full message repeats a call already shown with the same input, so it adds no rows.
  EXPECT_TRUE(map(message(R"({"type":"assistant","message":{"content":[
      {"type":"tool_use","id":"u1","name":"Bash","input":{"command":"ls"}}]}})")).commands.empty());
  advance_ms(64'000);
  auto progress = map(message(R"({"type":"tool_progress","tool_use_id":"u1","elapsed_time_seconds":65})")).commands;
  EXPECT_EQ(describe(progress), (std::vector<std::string>{"tool.updated", "turn.phase"}));
  EXPECT_EQ(payload(progress[0])["elapsedSeconds"], 65);
  // 65 seconds are written as 1m 05s, with the seconds padded to two digits. The two escaped bytes
  // are the UTF-8 form of the middle dot.
  EXPECT_EQ(payload(progress[1])["detail"], "Bash: ls \xC2\xB7 1m 05s");
  advance_ms(1000);
  // Text blocks are joined with a newline and the image block between them is skipped, giving
  // "a\nb". The is_error flag turns the status into failed, though the label is still
  // tool.completed.
  auto done = map(message(R"({"type":"user","message":{"content":[{"type":"tool_result","tool_use_id":"u1",
      "is_error":true,"content":[{"type":"text","text":"a"},{"type":"image"},{"type":"text","text":"b"}]}]}})")).commands;
  ASSERT_EQ(describe(done), std::vector<std::string>{"tool.completed"});
  EXPECT_EQ(as_activity(done[0]).activity.summary, "Command run");
  EXPECT_EQ(payload(done[0])["status"], "failed");
  EXPECT_EQ(payload(done[0])["output"], "a\nb");

  const std::vector<const contracts::InternalCommand*> rows = {&started[2], &first[1], &progress[0], &done[0]};
  for (const auto* row : rows) EXPECT_EQ(as_activity(*row).activity.id.str(), "tool:t1:u1");
  EXPECT_EQ(as_activity(started[2]).activity.created_at, "2026-03-01T10:00:00.000Z");
  // The start row carries 10:00:00. The later rows all carry 10:00:01, the time of the first
  // update, although progress and result come more than a minute after it. A stable time keeps the
  // row from moving as it is updated.
  for (const auto* row : {&first[1], &progress[0], &done[0]})
    EXPECT_EQ(as_activity(*row).activity.created_at, "2026-03-01T10:00:01.000Z");
  // The result removes the call from the mapper, so a late progress message for it finds no entry
  // and cannot set a finished row back to running.
  EXPECT_FALSE(mapper_.tool_uses.contains("u1"));
  EXPECT_TRUE(map(message(R"({"type":"tool_progress","tool_use_id":"u1","elapsed_time_seconds":5})")).commands.empty());
}

// With no content_block_start for the call, its first row is an update and there is no
// tool.started. The text block repeats what was already streamed, so the message is completed
// without a second delta. The call has no name, hence the generic "Tool call" and the "Tool:"
// prefix.
TEST_F(ClaudeMappingTest, AToolUseThatWasNotStreamedStartsWithAnUpdate) {
  open_turn(mapper_);
  stream(R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"Let me look."}})");
  auto out = map(message(R"({"type":"assistant","message":{"content":[{"type":"text","text":"Let me look."},
      {"type":"tool_use","id":"u2","input":{"file_path":"/a"}}]}})")).commands;
  EXPECT_EQ(describe(out), (std::vector<std::string>{"complete:assistant:" + turn(), "tool.updated"}));
  EXPECT_EQ(as_activity(out[1]).activity.summary, "Tool call");
  EXPECT_EQ(payload(out[1])["detail"], R"(Tool: {"file_path":"/a"})");
}

// Error output collected before the exit becomes the detail of the error row, one line each and
// without the spaces around " a ". The row comes first, then the open message is completed, then
// the session is set to error.
TEST_F(ClaudeMappingTest, TheExitEndsAnOpenTurnInErrorAndStopsAnIdleSession) {
  open_turn(mapper_);
  stream(R"({"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"hi"}})");
  map(claude::StderrLine{" a "});
  map(claude::StderrLine{"b"});
  auto out = map(claude::Exited{1}).commands;
  EXPECT_EQ(describe(out), (std::vector<std::string>{"runtime.error", "complete:assistant:" + value(out[1])["turnId"].get<std::string>(),
                                                     "session:error"}));
  EXPECT_EQ(as_activity(out[0]).activity.summary, "Claude Code exited unexpectedly with status 1");
  EXPECT_EQ(support::to_json_text(payload(out[0])),
            R"({"detail":"a\nb","exitCode":1,"message":"Claude Code exited unexpectedly with status 1"})");
  EXPECT_EQ(value(out[2])["session"]["lastError"], "Claude Code exited unexpectedly with status 1");
  EXPECT_EQ(value(out[2])["session"]["activeTurnId"], nullptr);
  EXPECT_FALSE(mapper_.open_turn);

  // The exit before this one closed the turn, so there is nothing left to fail: the session is
  // only stopped, with no last error.
  auto idle = map(claude::Exited{std::nullopt}).commands;
  EXPECT_EQ(describe(idle), std::vector<std::string>{"session:stopped"});
  EXPECT_EQ(value(idle[0])["session"]["lastError"], nullptr);

  // Mapping the exit reads the collected lines but does not empty them, so they are cleared here
  // to reach the null detail.
  mapper_.stderr_tail.clear();
  open_turn(mapper_);
  auto bare = map(claude::Exited{-9}).commands;
  EXPECT_EQ(support::to_json_text(payload(bare[0])),
            R"({"detail":null,"exitCode":-9,"message":"Claude Code exited unexpectedly with status -9"})");
  open_turn(mapper_);
  // With no known code the message ends without a status part.
  EXPECT_EQ(payload(map(claude::Exited{std::nullopt}).commands[0])["message"], "Claude Code exited unexpectedly");
}

// A request still waiting when the process goes away has to be resolved, or it would stay open in
// the thread. Questions are resolved with empty answers, approvals with the decision "cancel".
TEST_F(ClaudeMappingTest, TheExitClosesWhatWasPendingAndEndsATurnTheUserStoppedInterrupted) {
  open_turn(mapper_);
  const std::string turn_id = turn();
  claude::PermissionRequest question;
  question.tool_name = "AskUserQuestion";
  // Added as b before a on purpose, so that the expected order can only come from the ids and not
  // from insertion.
  mapper_.pending_requests["req-b"] = PendingRequest{"cli-2", testing::bash_request(), mapper_.open_turn->turn_id, false};
  mapper_.pending_requests["req-a"] = PendingRequest{"cli-1", question, mapper_.open_turn->turn_id, true};
  mapper_.stop_requested = true;
  // 143 would be an error for a turn nobody stopped; stop_requested decides here, and the session
  // gets no last error.
  auto out = map(claude::Exited{143}).commands;
  // In the order of their ids, in the turn they belong to; then the turn ends as the stop it is.
  EXPECT_EQ(describe(out), (std::vector<std::string>{"user-input.resolved", "approval.resolved", "session:interrupted"}));
  EXPECT_EQ(payload(out[0])["requestId"], "req-a");
  EXPECT_EQ(payload(out[0])["answers"], Json::object());
  EXPECT_EQ(payload(out[1])["requestId"], "req-b");
  EXPECT_EQ(payload(out[1])["decision"], "cancel");
  EXPECT_EQ(as_activity(out[1]).activity.turn_id->str(), turn_id);
  EXPECT_EQ(value(out[2])["session"]["lastError"], nullptr);
  EXPECT_TRUE(mapper_.pending_requests.empty());
  EXPECT_FALSE(mapper_.open_turn);

  // Without an open turn the requests are closed all the same.
  mapper_.pending_requests["req-c"] = PendingRequest{"cli-3", testing::bash_request(), std::nullopt, false};
  // This request belongs to no turn and is still resolved before the session is stopped, because
  // pending requests are dropped ahead of the check for an open turn.
  EXPECT_EQ(describe(map(claude::Exited{0}).commands), (std::vector<std::string>{"approval.resolved", "session:stopped"}));
}

// Nothing in this result's text speaks of an interruption, so only stop_requested can explain the
// outcome. The loop makes sure that no error row is left on the way to the interrupted session.
TEST_F(ClaudeMappingTest, AnErrorResultOfATurnTheUserStoppedIsAnInterruption) {
  open_turn(mapper_);
  mapper_.stop_requested = true;
  auto out = map(message(R"({"type":"result","subtype":"error_during_execution","is_error":true,"errors":["broken pipe"]})")).commands;
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(describe(out).back(), "session:interrupted");
  for (const std::string& row : describe(out)) EXPECT_NE(row, "runtime.error");
}

// One way a turn can end. streamed_text tells whether an answer was already on screen, which
// decides if the failure text is also shown as the assistant's message.
struct ResultCase {
  const char* name;
  const char* result;
  bool streamed_text;
  std::vector<std::string> kinds;  // with "complete" and "delta:<text>" for the assistant message
  std::string status;
  std::optional<std::string> error;
};

TEST_F(ClaudeMappingTest, TheResultEndsTheTurn) {
  // The rows show which fact wins. A success subtype ends ready even with errors listed, but
  // is_error without a subtype fails. Listed errors are joined with "; " and preferred to the
  // result text, so "one; two" beats "r". Without either, the HTTP status or the stop reason
  // supplies the message. In the failure without an answer the trimmed "Reached limit" is sent as
  // a delta too, so the turn does not end blank.
  const ResultCase cases[] = {
      {"success despite errors", R"({"type":"result","subtype":"success","errors":["was interrupted"]})", true,
       {"turn.stats", "complete", "session:ready"}, "ready", std::nullopt},
      {"interrupted by the user", R"({"type":"result","subtype":"error_during_execution","errors":["Request interrupted by user"]})",
       true, {"turn.stats", "complete", "session:interrupted"}, "interrupted", std::nullopt},
      // What the CLI sends for a turn stopped by the interrupt control request.
      {"aborted when asked to stop",
       R"({"type":"result","subtype":"error_during_execution","is_error":true,"errors":["[ede_diagnostic] result_type=user"],)"
       R"("terminal_reason":"aborted_streaming"})",
       true, {"turn.stats", "complete", "session:interrupted"}, "interrupted", std::nullopt},
      {"result text says interrupted", R"({"type":"result","subtype":"x","result":"It was Interrupted."})", true,
       {"turn.stats", "complete", "session:interrupted"}, "interrupted", std::nullopt},
      {"failure without answer", R"({"type":"result","subtype":"error_max_turns","is_error":true,"result":" Reached limit "})",
       false, {"turn.stats", "delta:Reached limit", "complete", "runtime.error", "session:error"}, "error", "Reached limit"},
      {"failure after an answer", R"({"type":"result","subtype":"error_max_turns","result":"Reached limit"})", true,
       {"turn.stats", "complete", "runtime.error", "session:error"}, "error", "Reached limit"},
      {"errors joined", R"({"type":"result","subtype":"x","errors":["one","two"],"result":"r"})", true,
       {"turn.stats", "complete", "runtime.error", "session:error"}, "error", "one; two"},
      {"http status", R"({"type":"result","subtype":"x","is_error":true,"api_error_status":500})", true,
       {"turn.stats", "complete", "runtime.error", "session:error"}, "error", "The API returned HTTP 500"},
      {"stop reason", R"({"type":"result","subtype":"x","stop_reason":"refusal"})", true,
       {"turn.stats", "complete", "runtime.error", "session:error"}, "error", "Turn failed (x), stop reason refusal"},
      {"overloaded", R"({"type":"result","subtype":"x","api_error_status":529,"permission_denials":[{},{}]})", true,
       {"turn.stats", "complete", "runtime.error", "session:error"}, "error",
       "The API was overloaded (HTTP 529); sending again usually works, 2 permission denial(s)"},
      {"success flagged as error", R"({"type":"result","is_error":true})", true,
       {"turn.stats", "complete", "runtime.error", "session:error"}, "error", "Turn failed ()"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    open_turn(mapper_);
    // Leaves an assistant message open, which the result then has to complete before the session
    // command.
    if (c.streamed_text) map_assistant_delta(mapper_, "answer");
    auto out = map(message(c.result)).commands;
    std::vector<std::string> kinds;
    for (const auto& command : out) {
      // The labels contain the turn's id, which differs for each case, so completions are cut to a
      // fixed word and deltas are shown by their text.
      std::string d = describe(command);
      if (d.starts_with("complete:")) d = "complete";
      if (d.starts_with("delta:")) d = "delta:" + value(command)["delta"].get<std::string>();
      kinds.push_back(d);
    }
    EXPECT_EQ(kinds, c.kinds);
    const Json session = value(out.back())["session"];
    EXPECT_EQ(session["status"], c.status);
    EXPECT_EQ(session["lastError"], c.error ? Json(*c.error) : Json(nullptr));
    if (c.error) {
      // The error row sits directly before the final session command, and both must give the same
      // text.
      EXPECT_EQ(payload(out[out.size() - 2])["message"], *c.error);
    }
    EXPECT_FALSE(mapper_.open_turn);
    EXPECT_FALSE(mapper_.phase);
  }
}

// Thinking that is still open is finished before the stats, so the stats come after the last
// activity they describe. On the first result the turn's cost and the session's cost are the same
// 0.1234.
TEST_F(ClaudeMappingTest, TheResultPublishesTheCostAndTheThinkingFirst) {
  open_turn(mapper_);
  const std::string finished = turn();
  mapper_.thinking_progress = ThinkingProgress{new_event_id(), {}, 40, 40};
  auto out = map(message(R"({"type":"result","subtype":"success","total_cost_usd":0.1234})")).commands;
  EXPECT_EQ(describe(out), (std::vector<std::string>{"reasoning.progress", "turn.stats", "session:ready"}));
  EXPECT_EQ(payload(out[1])["costUsd"], 0.1234);
  EXPECT_EQ(payload(out[1])["sessionCostUsd"], 0.1234);
  EXPECT_EQ(payload(out[1])["completed"], true);
  EXPECT_EQ(mapper_.last_finished_turn_id->str(), finished);

  // Suggestions after the result point at the finished turn; with no turn open a result has no stats.
  auto suggestion = map(message((R"({"type":"prompt_suggestion","suggestion":")" + std::string(700, 's') + "\"}").c_str())).commands;
  ASSERT_EQ(suggestion.size(), 1u);
  // The 700-character suggestion is cut twice: to 120 for the summary and to 600 for the payload.
  EXPECT_EQ(as_activity(suggestion[0]).activity.summary, std::string(120, 's'));
  EXPECT_EQ(payload(suggestion[0])["suggestion"], std::string(600, 's'));
  EXPECT_EQ(payload(suggestion[0])["turnId"], finished);
  // The turn is already over, so the activity itself belongs to no turn and only its payload names
  // the finished one.
  EXPECT_FALSE(as_activity(suggestion[0]).activity.turn_id);
  auto idle = map(message(R"({"type":"result","subtype":"success"})")).commands;
  EXPECT_EQ(describe(idle), std::vector<std::string>{"session:ready"});
  // A result with no turn open also clears the last finished turn, so later suggestions cannot
  // point at an older one.
  EXPECT_FALSE(mapper_.last_finished_turn_id);
  // The next result's total counts this turn too: the next turn costs only what it added.
  open_turn(mapper_);
  auto next = map(message(R"({"type":"result","subtype":"success","total_cost_usd":0.5})")).commands;
  ASSERT_EQ(describe(next), (std::vector<std::string>{"turn.stats", "session:ready"}));
  // The reported cost is a running total for the session. The turn's share is the new total less
  // the previous one: 0.5 - 0.1234 = 0.3766.
  EXPECT_DOUBLE_EQ(payload(next[0])["costUsd"].get<double>(), 0.5 - 0.1234);
  EXPECT_EQ(payload(next[0])["sessionCostUsd"], 0.5);
}

// Texts are trimmed first, so a summary of blanks gives no row. Missing ids become an empty array
// and a missing key becomes null, which keeps the payload's keys the same.
TEST_F(ClaudeMappingTest, ToolUseSummariesAndNotifications) {
  auto summary = map(message(R"({"type":"tool_use_summary","summary":" Read two files ","preceding_tool_use_ids":["u1"]})")).commands;
  EXPECT_EQ(support::to_json_text(payload(summary[0])), R"({"precedingToolUseIds":["u1"],"summary":"Read two files"})");
  EXPECT_TRUE(map(message(R"({"type":"tool_use_summary","summary":"  "})")).commands.empty());
  EXPECT_EQ(payload(map(message(R"({"type":"tool_use_summary","summary":"s"})")).commands[0])["precedingToolUseIds"],
            Json::array());

  // Priority is trimmed too: " low " counts as low and is dropped. The last call has no priority
  // at all and still gives a warning.
  EXPECT_TRUE(map_notification_warning(mapper_, Json::parse(R"({"text":"x","priority":" low "})")).empty());
  auto warning = map_notification_warning(mapper_, Json::parse(R"({"text":" Rate limited ","priority":"high","key":"rl"})"));
  ASSERT_EQ(warning.size(), 1u);
  EXPECT_EQ(support::to_json_text(payload(warning[0])), R"({"detail":"rl","message":"Rate limited"})");
  EXPECT_EQ(payload(map_notification_warning(mapper_, Json::parse(R"({"text":"t"})"))[0])["detail"], nullptr);
}

// With no turn open, silence is normal and gives nothing. Inside a turn, the 5 and 10 minute
// warnings share one activity id, so the second replaces the text of the first.
TEST_F(ClaudeMappingTest, TwelveSilentMinutesUpdateOneWarningRow) {
  EXPECT_TRUE(map_stall_warning(mapper_, 5).empty());
  open_turn(mapper_);
  auto five = map_stall_warning(mapper_, 5);
  auto ten = map_stall_warning(mapper_, 10);
  EXPECT_EQ(describe(five), (std::vector<std::string>{"runtime.warning", "turn.phase"}));
  EXPECT_EQ(describe(ten), (std::vector<std::string>{"runtime.warning", "turn.phase"}));
  EXPECT_EQ(as_activity(five[0]).activity.id, as_activity(ten[0]).activity.id);
  EXPECT_EQ(as_activity(ten[0]).activity.summary, "No output from Claude Code for 10 minutes");
  EXPECT_EQ(support::to_json_text(payload(ten[0])),
            R"({"detail":"The CLI process is still running. Stop the turn if it does not resume.",)"
            R"("message":"No output from Claude Code for 10 minutes"})");
  EXPECT_EQ(payload(ten[1])["detail"], "no output for 10m");
  EXPECT_EQ(payload(ten[1])["label"], "Waiting on Claude Code");
  const auto id = as_activity(five[0]).activity.id;
  open_turn(mapper_);
  // The row's id lasts for one turn. A new turn gets its own, or its warning would overwrite the
  // one shown in the earlier turn.
  EXPECT_NE(as_activity(map_stall_warning(mapper_, 5)[0]).activity.id, id);
}

// While a question is pending, the silence is the user's and not the CLI's, so both calls give
// nothing. The turn stays open throughout, which leaves the pending request as the only difference
// from the 15 minute call.
TEST_F(ClaudeMappingTest, NoStallWarningWhileTheUserOwesAnAnswer) {
  open_turn(mapper_);
  mapper_.pending_requests["q-1"] = PendingRequest{.cli_request_id = "cli-1", .is_question = true};
  EXPECT_TRUE(map_stall_warning(mapper_, 5).empty());
  EXPECT_TRUE(map_stall_warning(mapper_, 10).empty());
  mapper_.pending_requests.clear();
  // answered, and the CLI is silent again: that is its own silence
  EXPECT_EQ(describe(map_stall_warning(mapper_, 15)), (std::vector<std::string>{"runtime.warning", "turn.phase"}));
}

// The double records each call as a string. The task entry links the parent id "agent-call" to
// "task-1": starts and final blocks are recorded with the task id, deltas and stops with the
// parent id or block index alone.
TEST_F(ClaudeMappingTest, SideEventsReceiveSubagentOutputSystemMessagesAndRequests) {
  mapper_.tasks["task-1"] = TaskInfo{.tool_use_id = "agent-call"};
  open_turn(mapper_);
  map(message(R"({"type":"system","subtype":"task_started","task_id":"task-1"})"));
  map(message(R"({"type":"stream_event","parent_tool_use_id":"agent-call","event":{"type":"content_block_start","index":0,"content_block":{"type":"text"}}})"));
  map(message(R"({"type":"stream_event","parent_tool_use_id":"agent-call","event":{"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"x"}}})"));
  map(message(R"({"type":"stream_event","parent_tool_use_id":"agent-call","event":{"type":"content_block_stop","index":0}})"));
  // No task has this parent id, so the block is not handed to the side events; the same goes for
  // the assistant message with that parent below.
  map(message(R"({"type":"stream_event","parent_tool_use_id":"unknown","event":{"type":"content_block_start","index":0,"content_block":{"type":"text"}}})"));
  map(message(R"({"type":"assistant","parent_tool_use_id":"agent-call","message":{"content":[{"type":"text","text":"x"},{"type":"thinking","thinking":"y"}]}})"));
  map(message(R"({"type":"assistant","parent_tool_use_id":"unknown","message":{"content":[{"type":"text","text":"x"}]}})"));
  map(claude::PermissionRequested{"r1", testing::bash_request()});
  map(claude::CancelRequested{"r1"});
  EXPECT_EQ(side_.calls, (std::vector<std::string>{"system:task_started", "start:task-1:agent-call:0:text",
                                                   "delta:agent-call:0:text_delta", "stop:agent-call:0",
                                                   "final:task-1:text", "final:task-1:thinking", "permission:r1:Bash",
                                                   "cancel:r1"}));
  // Nothing of the subagent reached the assistant message.
  EXPECT_FALSE(mapper_.assistant_text_started);
}

// A tool call of the main agent would complete the open "hi" message and raise the turn's tool
// count. A subagent's call does neither: it only adds its row, which names the parent call and the
// task so that it can be placed under them.
TEST_F(ClaudeMappingTest, ASubagentsToolUseIsRecordedWithoutTouchingTheTurn) {
  mapper_.tasks["task-1"] = TaskInfo{.tool_use_id = "agent-call"};
  open_turn(mapper_);
  map_assistant_delta(mapper_, "hi");
  auto out = map(message(R"({"type":"stream_event","parent_tool_use_id":"agent-call","event":{"type":"content_block_start","index":3,"content_block":{"type":"tool_use","id":"inner","name":"Read"}}})")).commands;
  EXPECT_EQ(describe(out), std::vector<std::string>{"tool.started"});
  EXPECT_EQ(payload(out[0])["parentToolUseId"], "agent-call");
  EXPECT_EQ(payload(out[0])["agentId"], "task-1");
  EXPECT_EQ(mapper_.turn_stats->tool_calls, 0u);
  EXPECT_FALSE(mapper_.assistant_message_completed);
}

}  // namespace
}  // namespace kavri::provider::mapping
