// Speed of the record codecs the server runs on every request and push: a client command decoded from its
// text and written back as a value, a whole thread written as a value tree and as snapshot text, thread
// events written as values, and the settings document read and written. Reports records per second.
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>
#include <vector>

#include "kavri/contracts/commands/command_decode.hpp"
#include "kavri/contracts/commands/command_value.hpp"
#include "kavri/contracts/encode/text.hpp"
#include "kavri/contracts/encode/values.hpp"
#include "kavri/contracts/orchestration/json_value_access.hpp"
#include "kavri/contracts/settings/decode.hpp"
#include "kavri/contracts/settings/encode.hpp"
#include "kavri/support/json.hpp"

namespace {

namespace c = kavri::contracts;
using kavri::support::Json;

// This and kThread must stay above kTurnStart and kMetaUpdate. Strings at namespace scope in one
// source file are built from top to bottom, and those two join these values into their text while
// they are being built.
const std::string kAt = "2026-03-14T09:26:53.412Z";
const std::string kThread = "0b6f3c1e-6a43-4f0e-9f54-1d2b8a7c9e10";

// A turn start as the composer sends it: a message with one small image, a model with options, a bootstrap
// that creates the thread in a new worktree.
const std::string kTurnStart = R"({"type":"thread.turn.start","commandId":"cmd-41b8","threadId":")" + kThread +
                               R"(","message":{"messageId":"msg-7f3a","role":"user","text":"Fix the failing test in )"
                               R"(packages/contracts and explain why it failed.","attachments":[{"type":"image",)"
                               R"("name":"failure.png","mimeType":"image/png","sizeBytes":2048,"dataUrl":"data:image/)"
                               R"(png;base64,)" + std::string(2048, 'A') +
                               R"("}]},"modelSelection":{"instanceId":"codex","model":"gpt-5.6-sol","options":[{"id":)"
                               R"("reasoningEffort","value":"high"},{"id":"fastMode","value":true}]},"titleSeed":"Fix )"
                               R"(the failing test","runtimeMode":"full-access","interactionMode":"default",)"
                               R"("bootstrap":{"createThread":{"projectId":"proj-1","title":"New thread",)"
                               R"("modelSelection":{"instanceId":"codex","model":"gpt-5.6-sol"},"runtimeMode":)"
                               R"("full-access","interactionMode":"default","branch":null,"worktreePath":null,)"
                               R"("createdAt":")" + kAt + R"("},"prepareWorktree":{"projectCwd":"/home/dev/app",)"
                               R"("baseBranch":"main","branch":"kavri/fix-test"},"runSetupScript":true},)"
                               R"("createdAt":")" + kAt + R"("})";

// The small counterpart to kTurnStart: three changed fields and no nested object. worktreePath is
// present with an explicit null, which is different input from a key that is left out.
const std::string kMetaUpdate = R"({"type":"thread.meta.update","commandId":"cmd-9d0c","threadId":")" + kThread +
                                R"(","title":"Renamed","branch":"feature/x","worktreePath":null})";

// Builds the JSON payload of one finished command. The index goes into durationMs, so payloads
// differ from row to row while their shape stays the same: tool_payload(3) has 48216.
c::JsonValue tool_payload(int i) {
  Json payload = {{"itemType", "command_execution"},
                  {"command", "npm test -- --run packages/contracts"},
                  {"exitCode", 0},
                  {"durationMs", 48213 + i},
                  {"output", {{"truncated", false}, {"lines", {"212 tests passed", "Duration 4.81s"}}}}};
  return c::make_json_value(std::move(payload));
}

// Shared by sample_thread and sample_events. The prefix keeps the id families apart: the thread's
// rows use "evt-", while the event list passes "act-" because its events already take "evt-" ids.
// The turn id is left unset here, and sample_thread fills it in afterwards.
c::OrchestrationThreadActivity tool_activity(std::string_view id_prefix, int i) {
  c::OrchestrationThreadActivity a;
  a.id = c::EventId::trusted(std::string(id_prefix) + std::to_string(i));
  a.tone = c::OrchestrationThreadActivityTone::Tool;
  a.kind = "tool.completed";
  a.summary = "Ran npm test";
  a.payload = tool_payload(i);
  a.sequence = static_cast<std::uint64_t>(i);
  a.created_at = kAt;
  return a;
}

// Builds the same thread on each call, from the index and constants alone, so runs can be
// compared. It holds 100 messages, 200 activities, 5 plans and 10 checkpoints. Changing a count or
// a text length changes what one record means in BM_ThreadToValue and BM_ThreadSnapshotText, and
// makes their earlier figures incomparable.
c::OrchestrationThread sample_thread() {
  c::OrchestrationThread t;
  t.id = c::ThreadId::trusted(kThread);
  t.project_id = c::ProjectId::trusted("proj-1");
  t.title = "Fix the failing test";
  t.model_selection.instance_id = c::ProviderInstanceId::trusted("codex");
  t.model_selection.model = "gpt-5.6-sol";
  t.model_selection.options = std::vector<c::ProviderOptionSelection>{{"reasoningEffort", std::string("high")}};
  t.branch = "kavri/fix-test";
  t.created_at = kAt;
  t.updated_at = kAt;
  t.latest_turn = c::OrchestrationLatestTurn{.turn_id = c::TurnId::trusted("turn-9"),
                                             .state = c::OrchestrationLatestTurnState::Completed,
                                             .requested_at = kAt,
                                             .started_at = kAt,
                                             .completed_at = kAt,
                                             .assistant_message_id = c::MessageId::trusted("msg-99"),
                                             .source_proposed_plan = std::nullopt};
  t.qlix_account = c::QlixThreadAccount{.account_id = "acct-1", .label = "Work"};
  t.pinned_at = kAt;
  // The session copies t.id, so the id has to be assigned before this point.
  t.session = c::OrchestrationSession{.thread_id = t.id,
                                      .status = c::OrchestrationSessionStatus::Ready,
                                      .provider_name = "codex",
                                      .provider_instance_id = c::ProviderInstanceId::trusted("codex"),
                                      .runtime_mode = c::RuntimeMode::FullAccess,
                                      .active_turn_id = std::nullopt,
                                      .last_error = std::nullopt,
                                      .updated_at = kAt};
  // Two messages share a turn: 0 (user) and 1 (assistant) get turn-0, and 98 and 99 get turn-49.
  for (int i = 0; i < 100; ++i) {
    c::OrchestrationMessage m;
    m.id = c::MessageId::trusted("msg-" + std::to_string(i));
    m.role = i % 2 ? c::OrchestrationMessageRole::Assistant : c::OrchestrationMessageRole::User;
    // The two quotes and the newline make the text writer escape inside an otherwise plain string
    // of 429 characters. With the run of 'w' alone, the escaping path would not be exercised by
    // the messages.
    m.text = std::string(400, 'w') + " with \"quotes\"\n and more text";
    // Ten messages get an attachment: 0, 10 and so on up to 90. These indexes are all even, so the
    // attachments sit on user messages.
    if (i % 10 == 0) m.attachments = std::vector<c::ChatAttachment>{{"img-1", "screen.png", "image/png", 20480}};
    m.turn_id = c::TurnId::trusted("turn-" + std::to_string(i / 2));
    m.created_at = kAt;
    m.updated_at = kAt;
    t.messages.push_back(std::move(m));
  }
  // Twenty activities to a turn: 0 to 19 get turn-0 and 180 to 199 get turn-9, the same ten turn
  // ids that the checkpoints below use.
  for (int i = 0; i < 200; ++i) {
    c::OrchestrationThreadActivity a = tool_activity("evt-", i);
    // tool_activity does not set the turn, so it is added before the activity is moved into the
    // thread.
    a.turn_id = c::TurnId::trusted("turn-" + std::to_string(i / 20));
    t.activities.push_back(std::move(a));
  }
  for (int i = 0; i < 5; ++i) {
    t.proposed_plans.push_back({.id = c::ProposedPlanId::trusted("plan-" + std::to_string(i)),
                                .turn_id = c::TurnId::trusted("turn-1"),
                                .plan_markdown = "# Plan\n\n1. Read the test\n2. Fix it\n",
                                .implemented_at = std::nullopt,
                                .implementation_thread_id = std::nullopt,
                                .created_at = kAt,
                                .updated_at = kAt});
  }
  // The turn id counts from 0 and the checkpoint count from 1: turn-0 has count 1, and turn-9 has
  // count 10.
  for (int i = 0; i < 10; ++i) {
    t.checkpoints.push_back({.turn_id = c::TurnId::trusted("turn-" + std::to_string(i)),
                             .checkpoint_turn_count = static_cast<std::uint64_t>(i + 1),
                             .checkpoint_ref = c::CheckpointRef::trusted("refs/kavri/" + std::to_string(i)),
                             .status = c::OrchestrationCheckpointStatus::Ready,
                             .files = {{"src/a.ts", "modified", 12, 4}, {"src/b.ts", "added", 40, 0}},
                             .assistant_message_id = c::MessageId::trusted("msg-3"),
                             .completed_at = kAt});
  }
  return t;
}

// Builds 100 events with sequences 1000 to 1099 and stream versions 0 to 99. Both numbers rise
// with the index, as in a slice taken from the middle of a longer log.
std::vector<c::OrchestrationEvent> sample_events() {
  std::vector<c::OrchestrationEvent> events;
  const auto thread = c::ThreadId::trusted(kThread);
  for (int i = 0; i < 100; ++i) {
    c::OrchestrationEvent e;
    e.sequence = static_cast<std::uint64_t>(1000 + i);
    e.event_id = c::EventId::trusted("evt-" + std::to_string(i));
    e.aggregate_id = kThread;
    e.stream_version = static_cast<std::uint64_t>(i);
    e.occurred_at = kAt;
    e.command_id = c::CommandId::trusted("cmd-" + std::to_string(i));
    e.actor_kind = c::OrchestrationActorKind::Provider;
    e.metadata.provider_turn_id = "turn-7";
    // Indexes 0, 4, 8 and so on become activities, which gives 25 activities with a nested payload
    // and 75 short streamed messages. The events-per-second figure is an average over this mix, so
    // a change to the ratio moves it even when the encoder stays the same.
    if (i % 4 == 0) {
      e.body = c::ThreadActivityAppended{.thread_id = thread, .activity = tool_activity("act-", i)};
    } else {
      e.body = c::ThreadMessageSent{.thread_id = thread,
                                    .message_id = c::MessageId::trusted("msg-" + std::to_string(i)),
                                    .role = c::OrchestrationMessageRole::Assistant,
                                    .text = "the next few words of the answer",
                                    .attachments = std::nullopt,
                                    .turn_id = c::TurnId::trusted("turn-7"),
                                    .streaming = true,
                                    .created_at = kAt,
                                    .updated_at = kAt};
    }
    events.push_back(std::move(e));
  }
  return events;
}

// Covers several shapes in one document: nested overrides, a path with spaces on both sides, a
// list of custom agents, and a provider instance under a free key. The model options are an object
// here, whereas kTurnStart gives them as a list of id and value pairs.
const std::string kSettings = R"({"enableAssistantStreaming":true,"backgroundActivity":{"schemaVersion":1,)"
                              R"("profile":"custom","baseProfile":"balanced","overrides":{"idleClientTtl":60000,)"
                              R"("pauseWhenOnBattery":true}},"automaticGitFetchInterval":45000,)"
                              R"("defaultThreadEnvMode":"worktree","addProjectBaseDirectory":"  ~/src  ",)"
                              R"("textGenerationModelSelection":{"instanceId":"codex","model":"gpt-5.6-luna",)"
                              R"("options":{"reasoningEffort":"low"}},"sourceControlWritingStyle":{"mode":"custom",)"
                              R"("customInstructions":"Short subject lines."},"providers":{"codex":{"binaryPath":)"
                              R"("/usr/local/bin/codex","customModels":["gpt-x","gpt-y"]},"claudeAgent":{)"
                              R"("customAgents":[{"name":"reviewer","description":"Reviews diffs","prompt":"Review.",)"
                              R"("tools":["Read","Grep"],"model":"opus"}]}},"providerInstances":{"codex_work":{)"
                              R"("driver":"codex","displayName":"Work","environment":[{"name":"OPENAI_BASE_URL",)"
                              R"("value":"http://127.0.0.1:9"}],"config":{"homePath":"~/.codex-work"}}},)"
                              R"("observability":{"otlpTracesUrl":"http://127.0.0.1:4318/v1/traces"}})";

// Alternates the large and the small command, so the reported rate is an average of the two and
// not the speed of either. Most of the text belongs to kTurnStart, whose image data alone is 2048
// characters.
void BM_DecodeClientCommand(benchmark::State& state) {
  const std::vector<std::string> commands = {kTurnStart, kMetaUpdate};
  for (auto _ : state) {
    for (const auto& text : commands) {
      auto command = c::decode_client_command_text(text);
      // A refused command marks the benchmark as failed, so that a fixture the decoder no longer
      // accepts does not show up as a fast result.
      if (!command) state.SkipWithError(command.error().message().c_str());
      benchmark::DoNotOptimize(command);
    }
  }
  // One iteration decodes the whole list, so the item count is the iterations times two.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(commands.size()));
}
BENCHMARK(BM_DecodeClientCommand);

// Decoding and the conversion to an orchestration command happen once before the loop, so the
// timed part is the writing of the value tree alone.
void BM_CommandToValue(benchmark::State& state) {
  const auto command = c::to_orchestration_command(*c::decode_client_command_text(kTurnStart));
  for (auto _ : state) benchmark::DoNotOptimize(c::command_to_json_value(command));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CommandToValue);

// One item is a complete sample thread with all its messages and activities, not a single row. The
// thread is built before the loop and encoded from the same object each time.
void BM_ThreadToValue(benchmark::State& state) {
  const auto thread = sample_thread();
  for (auto _ : state) benchmark::DoNotOptimize(c::encode_thread_value(thread));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ThreadToValue)->Unit(benchmark::kMicrosecond);

// Writes the same sample thread as BM_ThreadToValue, but as text appended to a string. The two
// times can be set side by side to compare the tree with the text.
void BM_ThreadSnapshotText(benchmark::State& state) {
  c::OrchestrationThreadDetailSnapshot snapshot{.snapshot_sequence = 42, .thread = sample_thread(), .page = {}};
  std::size_t bytes = 0;
  for (auto _ : state) {
    // A new string in each iteration keeps the growth of the buffer inside the measurement. Moving
    // it out of the loop would also make the output pile up, because the writer is handed the
    // string to write into.
    std::string out;
    c::write_thread_detail_snapshot_json(out, snapshot);
    bytes += out.size();
    benchmark::DoNotOptimize(out);
  }
  state.SetItemsProcessed(state.iterations());
  // The loop has already summed the size of each output, so this total is not multiplied by the
  // iterations as it is in benchmarks that know their size beforehand.
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_ThreadSnapshotText)->Unit(benchmark::kMicrosecond);

void BM_EventsToValues(benchmark::State& state) {
  const auto events = sample_events();
  for (auto _ : state) {
    for (const auto& e : events) benchmark::DoNotOptimize(c::encode_event_value(e));
  }
  // An iteration encodes the whole list, so 100 events are counted for each one.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(events.size()));
}
BENCHMARK(BM_EventsToValues);

// One item is a full round trip, decode and then encode, so the figure cannot be split into its
// two halves.
void BM_SettingsDecodeEncode(benchmark::State& state) {
  for (auto _ : state) {
    // The reader advances through its text as it decodes, so each iteration needs a new one that
    // starts at the beginning.
    kavri::contracts::JsonReader r(kSettings);
    auto settings = c::settings::decode_settings<c::settings::ServerSettings>(r);
    if (!settings) state.SkipWithError(settings.error().message().c_str());
    benchmark::DoNotOptimize(c::settings::encode_settings(*settings));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SettingsDecodeEncode);

}  // namespace
