// Encoded events, stream items and HTTP snapshots against the shared fixtures in fixtures/wire/encoded/,
// byte for byte. Each fixture case names a record built below; the fixture holds the exact text the
// server writes and the same value as JSON, which the interface's tests decode.
//
// Records are built with designated initializers that name only the members a case is about.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>

#include <gtest/gtest.h>

#include "kavri/contracts/encode/text.hpp"
#include "kavri/contracts/encode/values.hpp"
#include "kavri/contracts/orchestration/json_value_access.hpp"
#include "kavri/contracts/testing/fixtures.hpp"

namespace kavri::contracts {
namespace {

using support::Json;
using support::Tristate;

// Id appears only in the return type and can't be deduced, so a call has to name it, as in
// id<ThreadId>("thread-1").
template <class Id>
Id id(std::string_view text) {
  return Id::trusted(std::string(text));
}
// The argument is JSON text, not a plain string: "null" gives a JSON null and "2" gives a number.
// A text value would need its own quotes inside the literal.
JsonValue json(std::string_view text) { return make_json_value(Json::parse(text)); }

// Two fixed times, five minutes apart, stand in for the clock so that the encoded text is the same
// on each run. Records use kT1 for creation and kT2 for whatever happens later. Both appear
// literally in the expected fixture text, so changing one means changing the fixtures too.
const std::string kT1 = "2026-03-01T10:00:00.000Z";
const std::string kT2 = "2026-03-01T10:05:00.000Z";

// Leaves the options unset. project_shell builds the selection that has them, so both forms are
// met across the fixtures.
ModelSelection selection() {
  return ModelSelection{.instance_id = id<ProviderInstanceId>("codex"), .model = "gpt-5"};
}

// Wraps a payload in an envelope with fixed values. It leaves causation_event_id and metadata at
// their defaults, and the description of the envelope writes an unset causation id as null. The
// aggregate id and kind come from the caller and are not compared with the ids inside the body, so
// a caller has to pass a pair that fits its payload.
OrchestrationEvent envelope(EventBody body, std::string aggregate, OrchestrationAggregateKind kind) {
  OrchestrationEvent e;
  e.sequence = 42;
  e.event_id = id<EventId>("0b7e6f1e-9a43-4d55-8f2e-6a1c2b3d4e5f");
  e.aggregate_kind = kind;
  e.aggregate_id = std::move(aggregate);
  e.stream_version = 3;
  e.occurred_at = kT1;
  e.command_id = id<CommandId>("cmd-1");
  e.correlation_id = id<CommandId>("cmd-1");
  e.actor_kind = OrchestrationActorKind::Client;
  e.body = std::move(body);
  return e;
}
// The aggregate id is fixed to "thread-1", so payloads passed here use that same thread id.
// Project payloads go through envelope directly with their own id and kind.
OrchestrationEvent thread_event(EventBody body) {
  return envelope(std::move(body), "thread-1", OrchestrationAggregateKind::Thread);
}

// Names no branch, worktree or origin. The case with an origin takes its own copy and fills in the
// branch and origin there, so the plain case stays free of them.
ThreadCreated thread_created() {
  return ThreadCreated{.thread_id = id<ThreadId>("thread-1"),
                       .project_id = id<ProjectId>("project-1"),
                       .title = "Fix the build",
                       .model_selection = selection(),
                       .runtime_mode = RuntimeMode::FullAccess,
                       .interaction_mode = ProviderInteractionMode::Default,
                       .created_at = kT1,
                       .updated_at = kT1};
}

// repository_identity is left alone on purpose of the cases below, which use this record as it is,
// with a null identity and with a real one.
ProjectCreated project_created() {
  return ProjectCreated{.project_id = id<ProjectId>("project-1"),
                        .title = "Kavri",
                        .workspace_root = "/home/u/kavri",
                        .scripts = {ProjectScript{.id = "test", .name = "Test", .command = "npm test",
                                                  .icon = ProjectScriptIcon::Test}},
                        .created_at = kT1,
                        .updated_at = kT1};
}

RepositoryIdentity repository() {
  return RepositoryIdentity{.canonical_key = "github.com/kavri/kavri",
                            .locator = {.remote_name = "origin", .remote_url = "git@github.com:kavri/kavri.git"},
                            .owner = "kavri"};
}

// The summary holds double quotes, a tab and a non-ASCII letter, so each fixture with an activity
// also checks string escaping. The payload is parsed as JSON text. The sequence is an optional
// because 0 and "no sequence" are different values, and callers pass both.
OrchestrationThreadActivity activity(std::string_view activity_id, std::string_view kind, std::string_view payload,
                                     std::optional<std::uint64_t> sequence) {
  return OrchestrationThreadActivity{.id = id<EventId>(activity_id),
                                     .tone = OrchestrationThreadActivityTone::Tool,
                                     .kind = std::string(kind),
                                     .summary = "Ran \"ls\"\tin é",
                                     .payload = json(payload),
                                     .turn_id = id<TurnId>("turn-1"),
                                     .sequence = sequence,
                                     .created_at = kT1};
}

// Shared by the session event, busy_shell and full_thread, and through them it reaches all five
// fixture files. A change to one value here changes expected text in each of them.
OrchestrationSession session() {
  return OrchestrationSession{.thread_id = id<ThreadId>("thread-1"),
                              .status = OrchestrationSessionStatus::Running,
                              .provider_name = "codex",
                              .runtime_mode = RuntimeMode::FullAccess,
                              .active_turn_id = id<TurnId>("turn-1"),
                              .updated_at = kT2};
}

// The part that shell rows and whole threads have in common. Members not assigned here, such as
// the runtime mode and the pin fields, keep the defaults of the record, so a changed default shows
// up as a fixture mismatch.
OrchestrationThreadBase thread_base() {
  OrchestrationThreadBase t;
  t.id = id<ThreadId>("thread-1");
  t.project_id = id<ProjectId>("project-1");
  t.title = "Fix the build";
  t.model_selection = selection();
  t.created_at = kT1;
  t.updated_at = kT2;
  // An explicit null is a state of its own, different from a three-state member that was never
  // touched. These two keys are therefore expected as null, while pinned_at and pin_order_key stay
  // untouched.
  t.snoozed_until = Tristate<IsoDateTime>::null();
  t.snoozed_at = Tristate<IsoDateTime>::null();
  return t;
}

OrchestrationThreadShell plain_shell() {
  OrchestrationThreadShell s;
  // Designated initializers can't name members of a base class, so the base part is assigned
  // through a reference to it. Only that part is overwritten; the shell's own members keep their
  // defaults.
  static_cast<OrchestrationThreadBase&>(s) = thread_base();
  return s;
}

// The counterpart of plain_shell: it starts from the same row and fills in the optional parts, so
// the two together show most keys both with and without a value. has_pending_user_input and
// has_actionable_proposed_plan are not touched and keep their defaults.
OrchestrationThreadShell busy_shell() {
  OrchestrationThreadShell s = plain_shell();
  s.latest_turn = OrchestrationLatestTurn{.turn_id = id<TurnId>("turn-1"),
                                          .state = OrchestrationLatestTurnState::Running,
                                          .requested_at = kT1,
                                          .started_at = kT1,
                                          .source_proposed_plan = SourceProposedPlanReference{
                                              .thread_id = id<ThreadId>("thread-0"), .plan_id = id<ProposedPlanId>("plan-1")}};
  s.session = session();
  s.pinned_at = kT1;
  s.pin_order_key = std::string("a0");
  s.qlix_account = QlixThreadAccount{.account_id = "acc-1"};
  s.origin = ThreadOrigin{.kind = "tamberlyn", .label = "Tamberlyn"};
  s.title_regeneration = ThreadTitleRegeneration{.request_id = id<CommandId>("cmd-9"), .started_at = kT2};
  s.latest_user_message_at = kT1;
  s.has_pending_approvals = true;
  s.background_liveness = BackgroundLiveness::Working;
  // Set to null rather than left alone, so this row differs from plain_shell, where the member is
  // untouched.
  s.plan_progress = Tristate<OrchestrationPlanProgress>::null();
  s.working_phase = OrchestrationWorkingPhase{.phase = "tool", .label = "Running ls", .since = kT2};
  // The two agents complement each other. The first has a role and usage but no parent, end time
  // or effort; the second has a parent, an end time and an effort but no role or usage. So role,
  // parentAgentId and endedAt are each met once as null and once as text, and effort and usage
  // each once left out and once written. Neither agent has a model, which is written as null.
  s.agents = std::vector<OrchestrationThreadShellAgent>{
      {.task_id = id<RuntimeTaskId>("task-1"),
       .title = "Explorer",
       .role = "explorer",
       .kind = OrchestrationThreadShellAgentKind::Subagent,
       .status = "running",
       .started_at = kT1,
       .usage = OrchestrationThreadShellAgentUsage{.tool_uses = 4}},
      {.task_id = id<RuntimeTaskId>("task-0"),
       .title = "Agent",
       .kind = OrchestrationThreadShellAgentKind::WorkflowAgent,
       .status = "cancelled",
       .parent_agent_id = "wf-1",
       .started_at = kT1,
       .ended_at = kT2,
       .effort = "high"}};
  return s;
}

// The identity is passed through in whichever of its three states the caller picks: {} leaves it
// at the default, null() makes it null and repository() sets it. The selection has one text option
// and one boolean option, so both kinds of option value are encoded.
OrchestrationProjectShell project_shell(Tristate<RepositoryIdentity> identity) {
  return OrchestrationProjectShell{.id = id<ProjectId>("project-1"),
                                   .title = "Kavri",
                                   .workspace_root = "/home/u/kavri",
                                   .repository_identity = std::move(identity),
                                   .default_model_selection = ModelSelection{
                                       .instance_id = id<ProviderInstanceId>("claude"),
                                       .model = "opus",
                                       .options = std::vector<ProviderOptionSelection>{{"effort", std::string("high")},
                                                                                       {"thinking", true}}},
                                   .created_at = kT1,
                                   .updated_at = kT1};
}

// The thread behind both the whole-thread stream item and the thread snapshot text, so one record
// is checked through the value tree and through the direct text writer. It differs from busy_shell
// in having a completed turn, with an end time and an assistant message.
OrchestrationThread full_thread() {
  OrchestrationThread t;
  static_cast<OrchestrationThreadBase&>(t) = thread_base();
  t.latest_turn = OrchestrationLatestTurn{.turn_id = id<TurnId>("turn-1"),
                                          .state = OrchestrationLatestTurnState::Completed,
                                          .requested_at = kT1,
                                          .started_at = kT1,
                                          .completed_at = kT2,
                                          .assistant_message_id = id<MessageId>("msg-2")};
  t.settled_override = SettledOverride::Settled;
  t.settled_at = kT2;
  // The first message has an attachment, a turn and a newline to escape; the second has neither
  // attachment nor turn. Its description leaves "attachments" out and writes "turnId" as null, so
  // the two kinds of missing value stand side by side. Only the second names streaming, and the
  // first relies on the default.
  t.messages = {
      OrchestrationMessage{.id = id<MessageId>("msg-1"), .role = OrchestrationMessageRole::User, .text = "Look\n",
                           .attachments = std::vector<ChatAttachment>{{.id = "img-1", .name = "a.png",
                                                                       .mime_type = "image/png", .size_bytes = 2048}},
                           .turn_id = id<TurnId>("turn-1"), .created_at = kT1, .updated_at = kT1},
      OrchestrationMessage{.id = id<MessageId>("msg-2"), .role = OrchestrationMessageRole::Assistant, .text = "Done",
                           .streaming = false, .created_at = kT1, .updated_at = kT2},
  };
  t.proposed_plans = {OrchestrationProposedPlan{.id = id<ProposedPlanId>("plan-1"), .plan_markdown = "1. Build",
                                                .created_at = kT1, .updated_at = kT1}};
  // The payload names "b" before "a", so the fixture also settles the order in which carried keys
  // come out. The first activity has sequence 0 and the second has none.
  t.activities = {activity("act-1", "tool.completed", R"({"b":1.5,"a":null})", 0),
                  activity("act-2", "turn.phase", "null", std::nullopt)};
  // No assistant message is named for this checkpoint, though latest_turn names msg-2 for the same
  // turn. The two are independent members, and here the checkpoint's key is written as null.
  t.checkpoints = {OrchestrationCheckpointSummary{
      .turn_id = id<TurnId>("turn-1"),
      .checkpoint_turn_count = 1,
      .checkpoint_ref = id<CheckpointRef>("refs/kavri/checkpoints/1"),
      .status = OrchestrationCheckpointStatus::Ready,
      .files = {{.path = "src/a.cpp", .kind = "modified", .additions = 3, .deletions = 1}},
      .completed_at = kT2}};
  t.session = session();
  return t;
}

using Builders = std::map<std::string, std::function<std::string()>, std::less<>>;

// Event and stream item cases take this route: record to value tree, then tree to text. The two
// snapshot builders further down skip the tree and have the writer fill a string.
std::string value_text(const Json& value) { return support::to_json_text(value); }
std::string event_text(OrchestrationEvent e) { return value_text(encode_event_value(e)); }

// Each key has to equal the name of a case in the event fixture, character for character. A case
// with no builder stops the test, and a builder with no case makes the final count fail. The
// lambdas build their own records when called, so one case can't affect another.
Builders event_cases() {
  Builders b;
  b["thread created without origin"] = [] { return event_text(thread_event(thread_created())); };
  b["thread created with origin"] = [] {
    auto p = thread_created();
    p.branch = "main";
    // This origin has a client message id and no label, while the one in busy_shell has a label
    // and no client message id.
    p.origin = ThreadOrigin{.kind = "tamberlyn", .client_message_id = "client-7"};
    return event_text(thread_event(p));
  };
  b["no command, causation or correlation id, metadata with an unknown key"] = [] {
    // The double braces fill the payload by position: the inner pair is one nested part that takes
    // the thread id and the time.
    auto e = thread_event(ThreadUnpinnedPayload{{id<ThreadId>("thread-1"), kT2}});
    // envelope sets both ids, so they have to be cleared here. The causation id was never set, and
    // with these two gone all three keys are written as null instead of being left out.
    e.command_id.reset();
    e.correlation_id.reset();
    e.actor_kind = OrchestrationActorKind::Provider;
    e.metadata.provider_turn_id = "pt-1";
    e.metadata.request_id = id<ApprovalRequestId>("req-1");
    // Keys that EventMetadata has no member for go into extra. They are added against alphabetical
    // order, "zTrace" before "attempt", and the fixture settles where they end up next to the
    // known ones.
    e.metadata.extra.emplace("zTrace", json(R"({"span":[1,2]})"));
    e.metadata.extra.emplace("attempt", json("2"));
    return event_text(e);
  };
  b["message sent without an attachment list"] = [] {
    return event_text(thread_event(ThreadMessageSent{.thread_id = id<ThreadId>("thread-1"),
                                                     .message_id = id<MessageId>("msg-2"),
                                                     .role = OrchestrationMessageRole::Assistant,
                                                     .text = "Hel",
                                                     .streaming = true,
                                                     .created_at = kT1,
                                                     .updated_at = kT1}));
  };
  // The optional is set but holds an empty list, which is not the same value as the unset optional
  // in the case before. A writer that tested for "no items" instead of "no list" would make the
  // two look alike.
  b["message sent with an empty attachment list"] = [] {
    return event_text(thread_event(ThreadMessageSent{.thread_id = id<ThreadId>("thread-1"),
                                                     .message_id = id<MessageId>("msg-1"),
                                                     .role = OrchestrationMessageRole::User,
                                                     .text = "Go",
                                                     .attachments = std::vector<ChatAttachment>{},
                                                     .turn_id = id<TurnId>("turn-1"),
                                                     .created_at = kT1,
                                                     .updated_at = kT1}));
  };
  // An update names just what changed. The members left out of this initializer, the three-state
  // ones included, must not turn into nulls that a reader could take for cleared values.
  b["a rename only"] = [] {
    return event_text(
        thread_event(ThreadMetaUpdated{.thread_id = id<ThreadId>("thread-1"), .title = "Renamed", .updated_at = kT2}));
  };
  b["meta update with three-state keys"] = [] {
    ThreadMetaUpdated p{.thread_id = id<ThreadId>("thread-1"), .regenerate_title = true, .previous_title = "Old",
                        .updated_at = kT2};
    p.title_regeneration = ThreadTitleRegeneration{.request_id = id<CommandId>("cmd-1"), .started_at = kT2};
    // The branch is null while the worktree path and title regeneration have values. The rename
    // case leaves these three untouched, so between them the two cases cover the three states.
    p.branch = Tristate<std::string>::null();
    p.worktree_path = std::string("/w/t");
    return event_text(thread_event(p));
  };
  b["project created without a repository identity"] = [] {
    return event_text(envelope(project_created(), "project-1", OrchestrationAggregateKind::Project));
  };
  // Middle of three cases that differ in the identity: untouched, null, then set. This one also
  // names a default model selection, which the other two leave out.
  b["project created with a null repository identity"] = [] {
    auto p = project_created();
    p.repository_identity = Tristate<RepositoryIdentity>::null();
    p.default_model_selection = selection();
    return event_text(envelope(p, "project-1", OrchestrationAggregateKind::Project));
  };
  b["project created with a repository identity"] = [] {
    auto p = project_created();
    p.repository_identity = repository();
    return event_text(envelope(p, "project-1", OrchestrationAggregateKind::Project));
  };
  // Zero is a real sequence number. The optional is set, so a writer that tested the number
  // instead of the optional would drop the key and fail here.
  b["activity with sequence 0"] = [] {
    return event_text(thread_event(ThreadActivityAppended{
        .thread_id = id<ThreadId>("thread-1"), .activity = activity("act-1", "tool.started", R"({"x":"y"})", 0)}));
  };
  // Two different absences in one record: the sequence is an unset optional, while the payload is
  // present and holds a JSON null.
  b["activity without sequence and a null payload"] = [] {
    return event_text(thread_event(ThreadActivityAppended{
        .thread_id = id<ThreadId>("thread-1"), .activity = activity("act-2", "turn.phase", "null", std::nullopt)}));
  };
  // Release is expressed by naming no account: the same payload type that sets an account is sent
  // with that member unset.
  b["account released"] = [] {
    return event_text(thread_event(ThreadQlixAccountSet{.thread_id = id<ThreadId>("thread-1"), .updated_at = kT2}));
  };
  // The answers are free-form JSON keyed by question, here one list and one boolean, with "scope"
  // ahead of "confirm" in the input.
  b["user input answered"] = [] {
    return event_text(thread_event(ThreadUserInputResponseRequested{
        .thread_id = id<ThreadId>("thread-1"),
        .request_id = id<ApprovalRequestId>("req-1"),
        .answers = make_json_object_map(Json::parse(R"({"scope":["a","b"],"confirm":true})")),
        .created_at = kT2}));
  };
  // Names neither files nor an assistant message, so both stay at their defaults, and it uses the
  // Missing status where full_thread has a Ready checkpoint.
  b["turn diff completed without an assistant message"] = [] {
    return event_text(thread_event(ThreadTurnDiffCompleted{
        .thread_id = id<ThreadId>("thread-1"),
        .turn_id = id<TurnId>("turn-1"),
        .checkpoint_turn_count = 1,
        .checkpoint_ref = id<CheckpointRef>("refs/kavri/checkpoints/1"),
        .status = OrchestrationCheckpointStatus::Missing,
        .completed_at = kT2}));
  };
  // The plan comes from thread-0 while the event belongs to thread-1, so swapping the two thread
  // ids would show. The modes also differ from the ones thread_created uses.
  b["turn start requested with a source plan"] = [] {
    return event_text(thread_event(ThreadTurnStartRequested{
        .thread_id = id<ThreadId>("thread-1"),
        .message_id = id<MessageId>("msg-1"),
        .runtime_mode = RuntimeMode::ApprovalRequired,
        .interaction_mode = ProviderInteractionMode::Plan,
        .source_proposed_plan = SourceProposedPlanReference{.thread_id = id<ThreadId>("thread-0"),
                                                            .plan_id = id<ProposedPlanId>("plan-1")},
        .created_at = kT1}));
  };
  b["session set"] = [] {
    return event_text(thread_event(ThreadSessionSet{.thread_id = id<ThreadId>("thread-1"), .session = session()}));
  };
  return b;
}

// Cases for items of the shell stream. Keys follow the same rule as in event_cases: they have to
// match the names in this stream's own fixture.
Builders shell_item_cases() {
  Builders b;
  // Takes the variant, so each record below converts to its alternative at the call. The cases
  // capture this lambda by copy because they run after this function has returned; a reference to
  // it would dangle.
  auto item = [](OrchestrationShellStreamItem i) { return value_text(encode_shell_stream_item_value(i)); };
  b["completion marker"] = [=] { return item(StreamSynchronized{}); };
  b["thread removed"] = [=] { return item(ShellThreadRemoved{.sequence = 9, .thread_id = id<ThreadId>("thread-1")}); };
  b["project removed"] = [=] { return item(ShellProjectRemoved{.sequence = 8, .project_id = id<ProjectId>("project-1")}); };
  b["project upserted with a null repository identity"] = [=] {
    return item(ShellProjectUpserted{.sequence = 7, .project = project_shell(Tristate<RepositoryIdentity>::null())});
  };
  b["thread upserted: a thread that never ran"] = [=] {
    return item(ShellThreadUpserted{.sequence = 10, .thread = plain_shell()});
  };
  b["thread upserted: running with roster and phase"] = [=] {
    return item(ShellThreadUpserted{.sequence = 11, .thread = busy_shell()});
  };
  // Uses the default identity, where the upsert case above uses a null one, so the project shell
  // is encoded in both states.
  b["snapshot"] = [=] {
    return item(ShellStreamSnapshot{.snapshot = {.snapshot_sequence = 12,
                                                 .projects = {project_shell({})},
                                                 .threads = {plain_shell()},
                                                 .updated_at = kT2}});
  };
  return b;
}

// Cases for items of the thread stream. The completion marker is the same record type as in the
// shell stream, encoded here through the thread variant.
Builders thread_item_cases() {
  Builders b;
  auto item = [](OrchestrationThreadStreamItem i) { return value_text(encode_thread_stream_item_value(i)); };
  b["completion marker"] = [=] { return item(StreamSynchronized{}); };
  b["snapshot of a whole thread"] = [=] {
    return item(ThreadStreamSnapshot{.snapshot = {.snapshot_sequence = 12, .thread = full_thread()}});
  };
  // Only the base part of the thread is filled, so its lists are empty. The page names neither a
  // cursor nor a thread sequence: by its description the first is written as null and the second
  // is left out.
  b["snapshot with a page"] = [=] {
    OrchestrationThread t;
    static_cast<OrchestrationThreadBase&>(t) = thread_base();
    return item(ThreadStreamSnapshot{
        .snapshot = {.snapshot_sequence = 12,
                     .thread = t,
                     .page = OrchestrationThreadDetailPage{.has_more = true, .snapshot_sequence = 12}}});
  };
  // The complete envelope from thread_event is nested in the item, so sequence 42 is found inside
  // "event" and not beside "kind". The turn count of 0 is a value, not a missing one.
  b["event"] = [=] {
    return item(ThreadStreamEvent{.event = thread_event(ThreadReverted{.thread_id = id<ThreadId>("thread-1"),
                                                                       .turn_count = 0})});
  };
  return b;
}

// These cases get their text from the snapshot writer itself, with no value tree in between, so
// the order of keys and list items comes straight from that writer. Each case passes a new, empty
// string.
Builders shell_snapshot_text_cases() {
  Builders b;
  b["empty"] = [] {
    std::string out;
    write_shell_snapshot_json(out, OrchestrationShellSnapshot{.snapshot_sequence = 0, .updated_at = kT1});
    return out;
  };
  // The lists pair a full entry with a sparse one: a project with an identity and one without,
  // then a busy and a plain thread.
  b["projects and threads in declared key order"] = [] {
    std::string out;
    write_shell_snapshot_json(out, OrchestrationShellSnapshot{.snapshot_sequence = 12,
                                                              .projects = {project_shell(repository()),
                                                                           project_shell({})},
                                                              .threads = {busy_shell(), plain_shell()},
                                                              .updated_at = kT2});
    return out;
  };
  return b;
}

Builders thread_snapshot_text_cases() {
  Builders b;
  b["a whole thread"] = [] {
    std::string out;
    write_thread_detail_snapshot_json(out, OrchestrationThreadDetailSnapshot{.snapshot_sequence = 12,
                                                                             .thread = full_thread()});
    return out;
  };
  return b;
}

// Pairs a fixture path with the function that builds its records. A plain function pointer keeps
// the parameter small and puts off building records until the test body calls it.
struct FixtureFile {
  const char* path;
  Builders (*builders)();
};

class EncodedFixtures : public ::testing::TestWithParam<FixtureFile> {};

// Runs once per fixture file. The loop goes from fixture cases to builders, and the count at the
// end covers the other direction, so neither side can hold a name the other lacks. ASSERT checks
// end the run for that file, while EXPECT checks record the failure and go on to the next case.
TEST_P(EncodedFixtures, MatchTheServerTextByteForByte) {
  const FixtureFile& file = GetParam();
  auto fixture = testing::load_wire_fixture(file.path);
  ASSERT_TRUE(fixture) << fixture.error().message();
  Builders builders = file.builders();
  // Only the presence of the variable counts: setting it to 0 or to nothing also turns the dump
  // on.
  const bool dump = std::getenv("KAVRI_DUMP_ENCODED") != nullptr;
  std::size_t checked = 0;
  for (const auto& c : fixture->cases) {
    // Adds the case name to each failure reported in this iteration, since the messages below
    // don't name it.
    SCOPED_TRACE(c.name);
    auto builder = builders.find(c.name);
    ASSERT_NE(builder, builders.end()) << "no record built for this case";
    // The text is dereferenced below, so a case without it has to stop here.
    ASSERT_TRUE(c.server_encoded) << "the case has no server.encoded text";
    const std::string text = builder->second();
    // Printed before the comparison, so the text that was built is shown for a failing case as
    // well. Path, case name and text are separated by tabs.
    if (dump) std::printf("%s\t%s\t%s\n", file.path, c.name.c_str(), text.c_str());
    EXPECT_EQ(text, *c.server_encoded);
    // Checks the fixture against itself: its text, once parsed, has to equal its JSON value. The
    // last argument turns off parse exceptions, so malformed text yields a discarded value and a
    // failed comparison instead of a throw.
    if (c.json) {
      EXPECT_EQ(Json::parse(*c.server_encoded, nullptr, false), *c.json) << "the case's json and text disagree";
    } else {
      ADD_FAILURE() << "the case has no json value";
    }
    ++checked;
  }
  // Catches builders that no fixture case asked for. For example, thread_item_cases has 4
  // builders; if its fixture held only 3 of those cases, checked would end at 3 and this would
  // fail.
  EXPECT_EQ(checked, builders.size()) << "every built record has a fixture case";
}

// One test run per fixture file. A new builder function takes effect only once it is listed here
// with its path.
INSTANTIATE_TEST_SUITE_P(
    Orchestration, EncodedFixtures,
    ::testing::Values(FixtureFile{"wire/encoded/OrchestrationEvent.json", event_cases},
                      FixtureFile{"wire/encoded/OrchestrationShellStreamItem.json", shell_item_cases},
                      FixtureFile{"wire/encoded/OrchestrationThreadStreamItem.json", thread_item_cases},
                      FixtureFile{"wire/encoded/OrchestrationShellSnapshot.json", shell_snapshot_text_cases},
                      FixtureFile{"wire/encoded/OrchestrationThreadDetailSnapshot.json", thread_snapshot_text_cases}));

}  // namespace
}  // namespace kavri::contracts
