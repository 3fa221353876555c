/*
 * Runs turn starts end to end against a fake Claude CLI and scripted Codex app-servers, then
 * compares what the agent was told with the thread's session record, its activities and the
 * session table. Both fixtures build on one reactor fixture and put their agent into
 * `ReactorParts` before the first start. A test sends a message, starts its turn and then pumps
 * the io loop with `run_until`, because some effects show only after the start has returned.
 * Claude tests finish a turn by resetting `open_turn` through a kept mapping pointer, while
 * several Codex tests script the notifications that end it. Two plain groups check the functions
 * that choose the agent and build the `turn/start` params.
 */
#include "kavri/provider/turn_start.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>

#include "kavri/contracts/orchestration/json_value_access.hpp"
#include "kavri/codex/testing/scripted_child.hpp"
#include "kavri/provider/mapping/claude_mapping.hpp"
#include "kavri/provider/mapping/claude_requests.hpp"
#include "kavri/provider/mapping/claude_side_events.hpp"
#include "kavri/provider/mapping/claude_results.hpp"
#include "kavri/provider/mapping/provider_mapper.hpp"
#include "kavri/provider/reactor_test_support.hpp"
#include "kavri/provider/session_control.hpp"
#include "kavri/server/mcp/registry.hpp"
#include "kavri/support/log.hpp"

namespace kavri::provider {
namespace {

namespace asio = boost::asio;
using contracts::OrchestrationSessionStatus;
using contracts::ProviderInteractionMode;
using contracts::RuntimeMode;
using support::Json;
using Args = std::vector<std::string>;

// A Claude output mapping that keeps the turn bookkeeping and maps no output but the CLI's exit.
class TurnKeepingMapping final : public ClaudeMapping {
 public:
  // Takes thread, instance, runtime mode and model from the seed; the conversation id, resume
  // point and cost are left unused, so no test can read them back from the mapping.
  explicit TurnKeepingMapping(const ClaudeMappingSeed& seed)
      : state(mapping::new_claude_mapper(seed.thread_id, seed.provider_instance_id, seed.runtime_mode, seed.model)) {}
  // An empty result for everything but an exit keeps a turn open until the test resets `open_turn`
  // or the CLI ends, so the test decides when the turn is over. An exit goes through the real
  // mapper, which is how the thread's status still turns to an error.
  Mapped map_claude_message(const claude::ClaudeProcessEvent& item) override {
    if (!std::holds_alternative<claude::Exited>(item)) return {};
    return mapping::map_claude_message(state, *mapping::no_claude_side_events(), item);
  }
  // Points into this object, so the pointer is good only as long as the mapping lives. The reactor
  // and the tests work on the same `state`, which is why a reset made by a test is seen by the
  // next start.
  mapping::ProviderMapper* provider_mapper() override { return &state; }
  mapping::ProviderMapper state;
};

// Gives the argument right behind the first occurrence of `flag`: for {"--model", "x"} and
// "--model" it is "x". A flag that is absent or stands last gives nothing, and the end is checked
// first so that `it + 1` is not formed past it.
std::optional<std::string> after(const Args& args, std::string_view flag) {
  auto it = std::find(args.begin(), args.end(), flag);
  if (it == args.end() || it + 1 == args.end()) return std::nullopt;
  return *(it + 1);
}

// Compares whole arguments, so it suits flags without a value and checks that a flag is absent.
bool has(const Args& args, std::string_view flag) { return std::find(args.begin(), args.end(), flag) != args.end(); }

// Keeps the captured order. Tests compare the full list, so an unexpected extra INFO line fails
// them just as a missing one does.
std::vector<std::string> infos(const support::log::Capture& capture) {
  std::vector<std::string> out;
  for (const auto& line : capture.lines())
    if (line.starts_with("INFO")) out.push_back(line);
  return out;
}

// Member order matters here: `claude_` takes its directory from `rx_`, so `rx_` has to be
// declared, and thereby built, first.
class ClaudeTurnStartTest : public ::testing::Test {
 protected:
  ClaudeTurnStartTest() {
    reactor()->claude_program = claude_.program();
    // Called when a session is made; each call adds one entry to `mappings_`, so its size tells
    // how many mappings, and thus sessions, were built.
    parts_->claude_mapping = [this](const ClaudeMappingSeed& seed) {
      auto made = std::make_unique<TurnKeepingMapping>(seed);
      // The raw pointer is taken before ownership leaves with `made`; the object does not move,
      // but the pointer dangles once the owning session is gone. After a restart only the last
      // entry may be used.
      mappings_.push_back(made.get());
      return made;
    };
    // Pinned, because an empty value would take the effective user of the test run and change how
    // a refused launch is reported.
    parts_->running_as_root = false;
    // The reactor shares this object instead of getting a snapshot, so a test can still change a
    // part later, as the root test does with `running_as_root`.
    reactor()->parts = parts_;
    rx_.create_thread("t1", "claudeAgent", "claude-sonnet-4-5");
  }
  // Runs before the members are destroyed, so the sessions end while the fake CLI, the parts and
  // the reactor they use still exist.
  ~ClaudeTurnStartTest() override { rx_.shut_down_all(); }

  std::shared_ptr<ProviderReactor>& reactor() { return rx_.reactor(); }
  std::optional<contracts::OrchestrationSession> session() { return rx_.fx().session("t1"); }

  // The thread's rows: "kind turn summary payload".
  std::vector<std::string> rows() {
    std::vector<std::string> out;
    // An activity outside any turn gets "-" in the turn's place, so a row reads for example
    // "runtime.error - Claude Code did not start {...}" and shows at once whether a turn was
    // involved.
    for (const auto& activity : rx_.fx().activities("t1"))
      out.push_back(activity.kind + " " + (activity.turn_id ? activity.turn_id->str() : "-") + " " + activity.summary +
                    " " + support::to_json_text(contracts::json_of(activity.payload)));
    return out;
  }

  testing::ReactorFixture rx_;
  testing::FakeClaude claude_{rx_.dir() / "cli"};
  std::shared_ptr<ReactorParts> parts_ = std::make_shared<ReactorParts>();
  // Not owned; the entries stand in the order in which the sessions were made.
  std::vector<TurnKeepingMapping*> mappings_;
};

// The first start names a thread that was not created, the second an existing thread without that
// message. Both have to give up before a session is made, hence the empty table and no launch.
TEST_F(ClaudeTurnStartTest, AMissingThreadOrMessageChangesNothing) {
  EXPECT_EQ(rx_.start("t9", "m1"), "thread not found");
  EXPECT_EQ(rx_.start("t1", "m1"), "message not found");
  EXPECT_EQ(rx_.table_size(), 0u);
  EXPECT_TRUE(claude_.launches().empty());
}

TEST_F(ClaudeTurnStartTest, ANewConversationLaunchesWithItsIdsTheMcpEndpointAndTheUserSettings) {
  // Has to be set before the start, since the address goes into the launch arguments: port 4100
  // comes back in the `url` of the `--mcp-config` value below.
  server::mcp::set_mcp_endpoint(*rx_.fx().runtime().mcp, server::mcp::BoundAddress{"127.0.0.1", 4100});
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // start reads it. "--debug api" has to arrive as two arguments, and the agent given without a
  // description gets its name "r" as one.
  std::ofstream(rx_.dir() / "settings.json")
      << R"({"providers":{"claudeAgent":{"launchArgs":"--debug api","customAgents":[{"name":"r","prompt":"p"}]}}})";
  rx_.send("t1", "m1", "hello");
  ASSERT_EQ(rx_.start("t1", "m1"), std::nullopt);

  ASSERT_EQ(claude_.launches().size(), 1u);
  const Args args = claude_.launches()[0];
  const std::string conversation = after(args, "--session-id").value_or("");
  EXPECT_EQ(conversation.size(), 36u);
  // A launch carries either `--session-id` or `--resume`; the cursor test below checks the
  // opposite pair.
  EXPECT_FALSE(has(args, "--resume"));
  EXPECT_EQ(after(args, "--permission-mode"), "bypassPermissions");
  EXPECT_TRUE(has(args, "--allow-dangerously-skip-permissions"));
  EXPECT_EQ(after(args, "--model"), "claude-sonnet-4-5");
  // The MCP configuration, then the launch arguments, then the custom agents, at the very end.
  const auto mcp = std::find(args.begin(), args.end(), "--mcp-config");
  ASSERT_NE(mcp, args.end());
  // `mcp + 2` skips the flag and its value, so the comparison covers everything up to the last
  // argument and an additional one would fail it. The assertion before it guarantees that the flag
  // was found.
  EXPECT_EQ(Args(mcp + 2, args.end()), (Args{"--debug", "api", "--agents", R"({"r":{"description":"r","prompt":"p"}})"}));
  // The header names an environment variable and leaves it to the CLI to fill it in, which keeps
  // the token itself out of the argument list. The text is compared whole, so the order of the
  // keys counts too.
  EXPECT_EQ(*(mcp + 1),
            R"({"mcpServers":{"kavricode-code":{"headers":{"Authorization":"Bearer ${KAVRICODE_MCP_BEARER_TOKEN}"},)"
            R"("timeout":90000,"type":"http","url":"http://127.0.0.1:4100/mcp"}}})");
  const auto env = claude_.env();
  ASSERT_EQ(env.size(), 3u);
  EXPECT_EQ(env[0], "KAVRICODE_SESSION=t1");
  // The header line carries the conversation id given by `--session-id`, not the thread id "t1" of
  // the line before it.
  EXPECT_TRUE(env[1].ends_with("X-Vorn-Session: " + conversation)) << env[1];
  // Checks only that something follows the prefix, not what it is.
  EXPECT_GT(env[2].size(), std::string("TOKEN=").size());  // the credential, never on the command line

  // initialize first, then the message as one stream-json line.
  ASSERT_TRUE(rx_.fx().run_until([&] { return claude_.input().size() >= 2; }));
  // The wait accepts two lines or more; reading again and demanding exactly two catches a line too
  // many.
  const auto input = claude_.input();
  ASSERT_EQ(input.size(), 2u);
  EXPECT_NE(input[0].find(R"("subtype":"initialize")"), std::string::npos);
  EXPECT_EQ(input[1], R"({"message":{"content":[{"text":"hello","type":"text"}],"role":"user"},"parent_tool_use_id":null,"type":"user"})");
  auto record = session();
  ASSERT_TRUE(record);
  // Still running, because the test's mapping turns no CLI output into events and so nothing has
  // ended the turn yet.
  EXPECT_EQ(record->status, OrchestrationSessionStatus::Running);
  EXPECT_EQ(record->provider_name, "claudeAgent");
  EXPECT_TRUE(record->active_turn_id.has_value());
  EXPECT_EQ(rx_.table_size(), 1u);
}

// Two launches for one thread, each with a cursor stored beforehand: the agent named in the cursor
// decides whether its conversation id reaches the command line.
TEST_F(ClaudeTurnStartTest, AStoredClaudeCursorResumesAndOneOfTheOtherAgentIsIgnored) {
  // "sess-9" is the conversation and goes to `--resume`; "msg-4" is the point within it and goes
  // to `--resume-session-at`.
  server::save_provider_cursor(rx_.fx().runtime(), "t1", "claudeAgent", "sess-9", std::string("msg-4"));
  rx_.send("t1", "m1", "again");
  ASSERT_EQ(rx_.start("t1", "m1"), std::nullopt);
  Args args = claude_.launches().at(0);
  EXPECT_EQ(after(args, "--resume"), "sess-9");
  EXPECT_EQ(after(args, "--resume-session-at"), "msg-4");
  EXPECT_FALSE(has(args, "--session-id"));
  EXPECT_TRUE(claude_.env().at(1).ends_with("X-Vorn-Session: sess-9"));
  // Ends the live session first. Otherwise the next start would find it in the table and could
  // send the message to it without launching, and the second cursor would not be consulted.
  rx_.shut_down_all();

  // A thread id of the app-server means nothing to the Claude CLI, so this cursor must lead to a
  // new conversation with an id of its own.
  server::save_provider_cursor(rx_.fx().runtime(), "t1", "codex", "thr-1", std::nullopt);
  rx_.send("t1", "m2", "fresh");
  ASSERT_EQ(rx_.start("t1", "m2"), std::nullopt);
  args = claude_.launches().at(1);
  EXPECT_FALSE(has(args, "--resume"));
  EXPECT_TRUE(has(args, "--session-id"));
}

TEST_F(ClaudeTurnStartTest, ACliThatExitsBeforeItAnswersTellsWhyInTheThreadAndTheLog) {
  support::log::Capture capture;
  claude_.set_mode("fail-init-loud");
  rx_.send("t1", "m1", "hello");
  // The failure is the reason, a colon and what the CLI printed before it exited. The key on the
  // last line is already masked, and the same masked text has to appear in the start's result, the
  // session record and the activity.
  const std::string expected =
      "process exited before answering initialize: starting up\n"
      "--dangerously-skip-permissions cannot be used with root/sudo privileges for security reasons\n"
      "ANTHROPIC_API_KEY=sk-***";
  EXPECT_EQ(rx_.start("t1", "m1"), expected);
  auto record = session();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->last_error, expected);
  // The thread keeps why, outside any turn (none ran); not run as root, the refusal is not put down to it.
  const std::string reason = support::to_json_text(Json(expected));
  EXPECT_EQ(rows(), std::vector<std::string>{"runtime.error - Claude Code did not start {\"detail\":" + reason +
                                              ",\"message\":" + reason + ",\"messageId\":\"m1\"}"});
  // A single warning has to meet all three conditions: the right opening, the CLI's own words
  // about root, and no trace of the unmasked key.
  bool logged = false;
  for (const auto& line : capture.lines())
    logged = logged || (line.starts_with("WARN kavri_provider::reactor: the claude CLI exited before it answered") &&
                        line.find("root/sudo") != std::string::npos && line.find("kavriTestSecret") == std::string::npos);
  EXPECT_TRUE(logged);
}

TEST_F(ClaudeTurnStartTest, AsRootAFullAccessStartTheCliRefusesSaysTheModeWasRefused) {
  // Works although the fixture is already built, since the reactor holds the same parts object.
  parts_->running_as_root = true;
  // The sessions say nothing of a sandbox, whatever the environment the tests run in holds.
  reactor()->claude_environment["IS_SANDBOX"] = "";
  claude_.set_mode("fail-init-loud");
  struct Case {
    RuntimeMode mode;
    bool refused;
  };
  // The CLI stand-in exits the same way in every mode: only a launch that asked it to skip its prompts is the
  // refusal of that mode.
  int n = 0;
  // Each mode gets a thread of its own, "root-1" and "root-2", so that exactly one activity per
  // thread can be demanded.
  for (const Case c : {Case{RuntimeMode::FullAccess, true}, Case{RuntimeMode::AutoAcceptEdits, false}}) {
    const std::string thread = "root-" + std::to_string(++n);
    rx_.create_thread(thread, "claudeAgent", "claude-sonnet-4-5", c.mode);
    rx_.send(thread, "m1", "hello");
    ASSERT_TRUE(rx_.start(thread, "m1").has_value());
    const auto activities = rx_.fx().activities(thread);
    ASSERT_EQ(activities.size(), 1u) << thread;
    const Json payload = contracts::json_of(activities[0].payload);
    // The key is absent, not empty, when the exit is not put down to the mode: present for
    // FullAccess, missing for AutoAcceptEdits.
    EXPECT_EQ(payload.contains("class"), c.refused) << thread;
    if (c.refused) {
      EXPECT_EQ(payload["class"], "permission_error");
    }
    EXPECT_EQ(payload["messageId"], "m1");
  }
}

TEST_F(ClaudeTurnStartTest, AFailedInitializeLeavesNoSessionAndTheNextStartLaunchesAgain) {
  // This mode exits without printing anything, so the failure text below has no colon and no
  // output after it, unlike the loud variant.
  claude_.set_mode("fail-init");
  rx_.send("t1", "m1", "hello");
  EXPECT_EQ(rx_.start("t1", "m1"), "process exited before answering initialize");
  EXPECT_EQ(rx_.table_size(), 0u);
  // The thread says why at once rather than reading as starting.
  auto record = session();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->status, OrchestrationSessionStatus::Error);
  EXPECT_EQ(record->last_error, "process exited before answering initialize");
  EXPECT_FALSE(record->active_turn_id.has_value());
  claude_.set_mode("");
  // The same message is started a second time: a failed start leaves it in the thread, and nothing
  // of the failed session stands in the way.
  EXPECT_EQ(rx_.start("t1", "m1"), std::nullopt);
  // The failed launch counts as well, so two means exactly one new attempt.
  EXPECT_EQ(claude_.launches().size(), 2u);
  EXPECT_EQ(rx_.table_size(), 1u);
}

// Covers a session whose process died after a turn was delivered: the entry is still there at the
// next start, which has to notice the exit, launch anew and resume.
TEST_F(ClaudeTurnStartTest, ACliThatExitedIsLaunchedAgainAndResumesTheConversation) {
  support::log::Capture capture;
  claude_.set_mode("exit-after-user");
  rx_.send("t1", "m1", "first");
  ASSERT_EQ(rx_.start("t1", "m1"), std::nullopt);
  const std::string conversation = after(claude_.launches().at(0), "--session-id").value_or("");
  ASSERT_FALSE(conversation.empty());
  // The exit has to reach the thread before the next message; a start made earlier could still
  // take the old process for a live one.
  ASSERT_TRUE(rx_.fx().run_until([&] { return session()->status == OrchestrationSessionStatus::Error; }));
  // Stored by hand and without a resume point, so that the second launch has a conversation to
  // resume.
  server::save_provider_cursor(rx_.fx().runtime(), "t1", "claudeAgent", conversation, std::nullopt);

  // The next message goes to a new CLI, which carries on the same conversation.
  claude_.set_mode("");
  rx_.send("t1", "m2", "second");
  ASSERT_EQ(rx_.start("t1", "m2"), std::nullopt);
  ASSERT_EQ(claude_.launches().size(), 2u);
  EXPECT_EQ(after(claude_.launches()[1], "--resume"), conversation);
  ASSERT_TRUE(rx_.fx().run_until([&] { return claude_.user_lines().size() == 2; }));
  EXPECT_NE(claude_.user_lines()[1].find(R"("text":"second")"), std::string::npos);
  auto record = session();
  EXPECT_EQ(record->status, OrchestrationSessionStatus::Running);
  EXPECT_FALSE(record->last_error);
  // Comparing the full list shows that the relaunch was announced once and that no restart for a
  // changed selection was logged with it.
  EXPECT_EQ(infos(capture), std::vector<std::string>{"INFO kavri_provider::reactor: the agent's process has ended; "
                                                     "starting a new one thread=t1"});
}

// Three messages under two selections: the second arrives while the first turn is open and joins
// it on the old model, the third finds no open turn and makes the restart happen.
TEST_F(ClaudeTurnStartTest, ASelectionChangeWaitsForTheOpenTurnThenRestartsTheSessionOnce) {
  support::log::Capture capture;
  rx_.send("t1", "m1", "one");
  ASSERT_EQ(rx_.start("t1", "m1"), std::nullopt);
  const auto first_turn = session()->active_turn_id;

  rx_.select_model("t1", "claudeAgent", "claude-opus-4-1");
  rx_.send("t1", "m2", "two");
  ASSERT_EQ(rx_.start("t1", "m2"), std::nullopt);
  EXPECT_EQ(claude_.launches().size(), 1u);  // the running turn keeps its session; the message joins it
  EXPECT_TRUE(rx_.fx().run_until([&] { return claude_.user_lines().size() == 2; }));
  // Joining means that the thread keeps its turn; a new id here would mean that the second message
  // had opened a turn of its own.
  EXPECT_EQ(session()->active_turn_id, first_turn);
  EXPECT_TRUE(infos(capture).empty());

  // With one mapping, entry 0 belongs to the live session. It must be used before the next start,
  // because the restart frees it.
  ASSERT_EQ(mappings_.size(), 1u);
  mappings_[0]->state.open_turn.reset();  // the turn has finished
  rx_.send("t1", "m3", "three");
  ASSERT_EQ(rx_.start("t1", "m3"), std::nullopt);
  ASSERT_EQ(claude_.launches().size(), 2u);
  EXPECT_EQ(after(claude_.launches()[1], "--model"), "claude-opus-4-1");
  // One line for one restart. The effort shows as "" because the selection names none.
  EXPECT_EQ(infos(capture),
            std::vector<std::string>{"INFO kavri_provider::reactor: restarting the provider session to apply the "
                                     "thread's selection thread=t1 model=claude-opus-4-1 effort=\"\""});
}

// Here the CLI starts properly and only the write of the message fails, so unlike a failed
// initialize there is an open turn to close, and the status becomes Interrupted instead of Error.
TEST_F(ClaudeTurnStartTest, AFailedDeliveryClosesTheTurnAndSettlesTheThreadWithTheFailure) {
  claude_.set_mode("close-input");
  rx_.send("t1", "m1", "hello");
  const std::optional<std::string> failure = rx_.start("t1", "m1");
  ASSERT_TRUE(failure.has_value());
  // Only the prefix is compared; the rest is the text of the failed write.
  EXPECT_TRUE(failure->starts_with("io: ")) << *failure;
  auto record = session();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->status, OrchestrationSessionStatus::Interrupted);
  EXPECT_EQ(record->last_error, failure);
  EXPECT_FALSE(record->active_turn_id);
  const auto activities = rx_.fx().activities("t1");
  ASSERT_FALSE(activities.empty());
  EXPECT_EQ(activities.back().kind, "runtime.error");
  EXPECT_EQ(activities.back().summary, "Claude Code did not start");
  EXPECT_EQ(contracts::json_of(activities.back().payload)["detail"], *failure);
  ASSERT_EQ(mappings_.size(), 1u);
  // The mapping has to forget the turn too. If it stayed open, the next message would be taken as
  // joining a turn that no agent is running.
  EXPECT_FALSE(mappings_[0]->state.open_turn);
  EXPECT_EQ(rx_.table_size(), 1u);  // the session stays; the next start decides what to do with it
}

TEST_F(ClaudeTurnStartTest, ARuntimeModeChangeReachesTheCliAsItsPermissionMode) {
  rx_.send("t1", "m1", "hello");
  ASSERT_EQ(rx_.start("t1", "m1"), std::nullopt);
  // Nothing returned means that the change went through, so the request is the last line the CLI
  // has received by then.
  ASSERT_EQ(rx_.fx().run(apply_runtime_mode(reactor(), "t1", RuntimeMode::ApprovalRequired)), std::nullopt);
  const auto input = claude_.input();
  ASSERT_FALSE(input.empty());
  const Json request = Json::parse(input.back());
  EXPECT_EQ(request["type"], "control_request");
  // ApprovalRequired is called "default" on the CLI's side.
  EXPECT_EQ(request["request"], Json::parse(R"({"mode":"default","subtype":"set_permission_mode"})"));
  // The table's session must record the new mode along with the CLI, or the two would disagree at
  // the next start.
  EXPECT_EQ(std::get<ClaudeSession>(rx_.entry("t1")->session).runtime_mode, RuntimeMode::ApprovalRequired);
}

// How the agent may have changed the CLI's permission mode during the first turn.
enum class AgentPlan : std::uint8_t { None, PlanCaptured, EnteredPlanMode };

// One case runs three messages. `first` and `second` are the thread's interaction modes around the
// first turn, `agent` is what happened inside that turn, and the remaining fields say what the CLI
// must see because of it.
struct PermissionModeCase {
  const char* name;
  contracts::ProviderInteractionMode first;   // the thread's interaction mode at the launch
  contracts::ProviderInteractionMode second;  // and at the next message
  RuntimeMode runtime;
  AgentPlan agent;
  // What the CLI is told after the first message, before the second one (which is "user:go ahead").
  std::vector<std::string> before_next;
  const char* cli_mode = "";  // the fake CLI's behaviour
  // Counts the first launch too: 1 means that the session was kept, 2 that it was restarted once.
  std::size_t launches = 1;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in failures
// instead of the raw bytes of the struct.
void PrintTo(const PermissionModeCase& c, std::ostream* out) { *out << c.name; }

class KeptSessionPermissionModeTest : public ClaudeTurnStartTest,
                                      public ::testing::WithParamInterface<PermissionModeCase> {
 protected:
  // What the CLI was told after the first user message: the control requests and the user messages, in order.
  std::vector<std::string> after_first_message() {
    std::vector<std::string> seen;
    bool first_seen = false;
    // The input covers all launches, so the `initialize` of a restarted CLI turns up in the list
    // as well, while that of the first launch comes before the first user message and is left out.
    for (const auto& line : claude_.input()) {
      const Json parsed = Json::parse(line);
      if (parsed["type"] == "user") {
        // The first user message only raises the flag; later ones are listed as "user:" and their
        // text.
        if (first_seen) seen.push_back("user:" + parsed["message"]["content"][0]["text"].get<std::string>());
        first_seen = true;
      } else if (first_seen && parsed["type"] == "control_request") {
        const Json& request = parsed["request"];
        // Subtype and mode joined by a colon, such as "set_permission_mode:plan". A request
        // without a mode ends at the colon, which is why a restart reads "initialize:".
        seen.push_back(request.value("subtype", std::string()) + ":" + request.value("mode", std::string()));
      }
    }
    return seen;
  }
};

// The first turn may leave the CLI in a permission mode that is not the thread's. The second
// message has to be preceded by whatever puts this right, and the third by nothing.
TEST_P(KeptSessionPermissionModeTest, TheNextMessageRunsUnderTheThreadsOwnPermissionMode) {
  const PermissionModeCase& c = GetParam();
  claude_.set_mode(c.cli_mode);
  rx_.create_thread("t2", "claudeAgent", "claude-sonnet-4-5", c.runtime);
  // The fixture's own thread is not used here: t2 carries the case's runtime mode.
  auto run_in = [&](const std::string& message, const std::string& text) {
    rx_.send("t2", message, text);
    return rx_.start("t2", message);
  };
  // Set before the first message, because the launch takes its permission mode from the thread's
  // interaction mode at that moment.
  rx_.set_interaction("t2", c.first);
  ASSERT_EQ(run_in("m1", "plan it"), std::nullopt);
  ASSERT_TRUE(rx_.fx().run_until([&] { return claude_.user_lines().size() == 1; }));
  ASSERT_EQ(mappings_.size(), 1u);
  mapping::ProviderMapper& state = mappings_[0]->state;
  // The request is given to the mapper directly, as if the CLI had asked: the test's mapping drops
  // CLI output, so the fake CLI could not bring this about itself.
  if (c.agent == AgentPlan::PlanCaptured) {
    claude::PermissionRequest exit_plan;
    exit_plan.tool_name = "ExitPlanMode";
    exit_plan.input = Json::parse(R"({"plan":"# Plan"})");
    exit_plan.tool_use_id = "toolu_exit";
    const mapping::MappingOutput out = mapping::map_permission_request(state, "cli-exit", exit_plan);
    // The plan is captured and the agent told to stop, as before.
    ASSERT_TRUE(out.answer);
    EXPECT_TRUE(std::holds_alternative<claude::PermissionDeny>(out.answer->second));
  } else if (c.agent == AgentPlan::EnteredPlanMode) {
    // Here the agent only calls EnterPlanMode and no plan follows, so the mode has to be noticed
    // from the tool call in the assistant's message. The mapping's output is of no interest, only
    // the change in `state`.
    claude::AssistantMessage entered;
    entered.message = Json::parse(
        R"({"content":[{"id":"toolu_enter","input":{},"name":"EnterPlanMode","type":"tool_use"}],"role":"assistant"})");
    mapping::map_cli_message(state, *mapping::no_claude_side_events(), claude::ClaudeMessage{std::move(entered)});
  }
  // Has to come after the mapping calls and before the next message, which would otherwise join
  // the open turn instead of starting the next one.
  state.open_turn.reset();  // the turn has finished
  if (c.second != c.first) rx_.set_interaction("t2", c.second);

  ASSERT_EQ(run_in("m2", "go ahead"), std::nullopt);
  ASSERT_TRUE(rx_.fx().run_until([&] { return claude_.user_lines().size() == 2; }));
  // A restart ended the first session and freed its mapping: the turn to finish is the live session's.
  ASSERT_EQ(mappings_.size(), c.launches);
  mappings_.back()->state.open_turn.reset();
  ASSERT_EQ(run_in("m3", "more"), std::nullopt);
  ASSERT_TRUE(rx_.fx().run_until([&] { return claude_.user_lines().size() == 3; }));
  // Checked after the third message, so a needless relaunch for that message would be counted too.
  ASSERT_EQ(claude_.launches().size(), c.launches);
  // A CLI that refuses the mode is restarted with it.
  if (c.launches > 1) EXPECT_EQ(after(claude_.launches().back(), "--permission-mode"), "bypassPermissions");

  // The mode goes before the message it is for, and only once: the third message needs none.
  std::vector<std::string> expected = c.before_next;
  // For the refused case the full list is "set_permission_mode:bypassPermissions", "initialize:",
  // "user:go ahead", "user:more": the request is tried, the CLI is relaunched, and only then does
  // the message go out.
  expected.push_back("user:go ahead");
  expected.push_back("user:more");
  EXPECT_EQ(after_first_message(), expected);
}

// The table shows how a mode is chosen: a Plan thread gets "plan" whatever its runtime mode, and
// otherwise FullAccess gives "bypassPermissions", ApprovalRequired "default" and AutoAcceptEdits
// "acceptEdits". An empty list means that the CLI is already in the right mode. The lambda turns
// the case names into test names, so they have to be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(
    Cases, KeptSessionPermissionModeTest,
    ::testing::Values(
        PermissionModeCase{"PlanCapturedInADefaultThread", ProviderInteractionMode::Default,
                           ProviderInteractionMode::Default, RuntimeMode::FullAccess, AgentPlan::PlanCaptured,
                           {"set_permission_mode:bypassPermissions"}},
        PermissionModeCase{"PlanCapturedInAnApprovalThread", ProviderInteractionMode::Default,
                           ProviderInteractionMode::Default, RuntimeMode::ApprovalRequired, AgentPlan::PlanCaptured,
                           {"set_permission_mode:default"}},
        PermissionModeCase{"EnteredPlanModeWithoutAPlan", ProviderInteractionMode::Default,
                           ProviderInteractionMode::Default, RuntimeMode::AutoAcceptEdits, AgentPlan::EnteredPlanMode,
                           {"set_permission_mode:acceptEdits"}},
        PermissionModeCase{"PlanCapturedInAPlanThread", ProviderInteractionMode::Plan, ProviderInteractionMode::Plan,
                           RuntimeMode::FullAccess, AgentPlan::PlanCaptured, {}},
        PermissionModeCase{"NoPlan", ProviderInteractionMode::Default, ProviderInteractionMode::Default,
                           RuntimeMode::FullAccess, AgentPlan::None, {}},
        PermissionModeCase{"PlanThreadSwitchedToDefault", ProviderInteractionMode::Plan,
                           ProviderInteractionMode::Default, RuntimeMode::AutoAcceptEdits, AgentPlan::PlanCaptured,
                           {"set_permission_mode:acceptEdits"}},
        PermissionModeCase{"DefaultThreadSwitchedToPlan", ProviderInteractionMode::Default,
                           ProviderInteractionMode::Plan, RuntimeMode::FullAccess, AgentPlan::None,
                           {"set_permission_mode:plan"}},
        // A CLI launched in plan mode may not bypass permissions: a new launch (resuming the conversation) does.
        PermissionModeCase{"RefusedModeRestartsTheSession", ProviderInteractionMode::Plan,
                           ProviderInteractionMode::Default, RuntimeMode::FullAccess, AgentPlan::PlanCaptured,
                           {"set_permission_mode:bypassPermissions", "initialize:"}, "refuse-bypass", 2}),
    [](const ::testing::TestParamInfo<PermissionModeCase>& info) { return std::string(info.param.name); });

TEST_F(ClaudeTurnStartTest, ImagesFollowTheTextAndMissingFilesAreSkipped) {
  const auto attachments = rx_.dir() / "attachments";
  std::filesystem::create_directories(attachments);
  // Files exist for a1 and a3 only. Their single letters make the expected base64 easy to check:
  // "a" becomes "YQ==" and "c" becomes "Yw==".
  std::ofstream(attachments / "a1.png") << "a";
  std::ofstream(attachments / "a3.gif") << "c";
  // The runtime and the reactor's port each hold the directory, so both are set to the same one.
  rx_.fx().runtime().attachments_dir = attachments;
  reactor()->port.attachments_dir = attachments;
  // "a2" has no file; the message still goes out, and the two remaining images keep their order.
  rx_.send("t1", "m1", "look", {"a1", "a2", "a3"});
  ASSERT_EQ(rx_.start("t1", "m1"), std::nullopt);
  ASSERT_TRUE(rx_.fx().run_until([&] { return !claude_.user_lines().empty(); }));
  const Json line = Json::parse(claude_.user_lines().at(0));
  EXPECT_EQ(line["message"]["content"],
            Json::parse(R"([{"text":"look","type":"text"},
              {"source":{"data":"YQ==","media_type":"image/png","type":"base64"},"type":"image"},
              {"source":{"data":"Yw==","media_type":"image/gif","type":"base64"},"type":"image"}])"));
}

// The configured driver outranks the instance's name: "work" with driver "codex" is Codex, and
// "codex" with driver "claudeAgent" is Claude. The name counts only when no driver is configured,
// and an unknown driver such as "mystery" falls to Claude.
TEST(SessionKindTest, TheConfiguredDriverDecidesAndCodexKeepsItsOwnInstance) {
  using O = std::optional<std::string>;
  EXPECT_EQ(session_kind_for("codex", std::nullopt), SessionKind::Codex);
  EXPECT_EQ(session_kind_for("work", O("codex")), SessionKind::Codex);
  EXPECT_EQ(session_kind_for("codex", O("claudeAgent")), SessionKind::Claude);
  EXPECT_EQ(session_kind_for("work", std::nullopt), SessionKind::Claude);
  EXPECT_EQ(session_kind_for("", O("mystery")), SessionKind::Claude);
  // The two cursors differ only in the agent's name, so that is what decides; the missing resume
  // point does not matter.
  EXPECT_TRUE(resume_point_counts({"codex", "x", std::nullopt}, SessionKind::Codex));
  EXPECT_FALSE(resume_point_counts({"claudeAgent", "x", std::nullopt}, SessionKind::Codex));
}

TEST(CodexTurnParamsTest, PolicyInputEffortAndPlanMode) {
  using contracts::ProviderInteractionMode;
  // Wanted mode and app-server mode are both the default, so nothing has to change and no
  // `collaborationMode` is sent.
  const CodexCollaboration by_default{};
  // The text comes first, then the images in the order given with their data URLs unchanged.
  // Without an effort there is no `effort` key at all.
  const Json auto_turn = codex_turn_start_params("thr", "hi", {"data:image/png;base64,AA==", "data:image/gif;base64,AQ=="},
                                                 RuntimeMode::Auto, std::string("gpt-5"), std::nullopt, by_default);
  // Comparing the serialized text checks the order of the keys and also that no others are
  // present.
  EXPECT_EQ(support::to_json_text(auto_turn),
            R"({"approvalPolicy":"on-request","approvalsReviewer":"auto_review",)"
            R"("input":[{"text":"hi","type":"text"},{"type":"image","url":"data:image/png;base64,AA=="},)"
            R"({"type":"image","url":"data:image/gif;base64,AQ=="}],"model":"gpt-5",)"
            R"("sandboxPolicy":{"type":"workspaceWrite"},"threadId":"thr"})");
  // Without a model of its own the session names the app-server thread's: the app-server refuses a null one.
  const Json plan = codex_turn_start_params("thr", "hi", {}, RuntimeMode::FullAccess, std::nullopt, std::nullopt,
                                            {.wanted = ProviderInteractionMode::Plan, .app_thread_model = "gpt-5.5"});
  // The app-server thread's model appears only inside the collaboration settings; the top level
  // has no `model`, since the session chose none.
  EXPECT_EQ(support::to_json_text(plan),
            R"({"approvalPolicy":"never","approvalsReviewer":"user",)"
            R"("collaborationMode":{"mode":"plan","settings":{"developer_instructions":null,"model":"gpt-5.5","reasoning_effort":null}},)"
            R"("input":[{"text":"hi","type":"text"}],"sandboxPolicy":{"type":"dangerFullAccess"},"threadId":"thr"})");
  // With no model from either side the plan request is dropped whole, because its settings would
  // need a null model.
  EXPECT_FALSE(codex_turn_start_params("thr", "hi", {}, RuntimeMode::FullAccess, std::nullopt, std::nullopt,
                                       {.wanted = ProviderInteractionMode::Plan})
                   .contains("collaborationMode"));
  // Model and effort given for the session are used inside the collaboration settings too, and the
  // effort is sent at the top level as well.
  const Json strict = codex_turn_start_params("thr", "hi", {}, RuntimeMode::ApprovalRequired, std::string("m"),
                                              std::string("high"), {.wanted = ProviderInteractionMode::Plan});
  EXPECT_EQ(strict["approvalPolicy"], "untrusted");
  EXPECT_EQ(strict["sandboxPolicy"]["type"], "readOnly");
  EXPECT_EQ(strict["effort"], "high");
  EXPECT_EQ(strict["collaborationMode"]["settings"]["model"], "m");
  EXPECT_EQ(strict["collaborationMode"]["settings"]["reasoning_effort"], "high");
  // An app-server thread left in plan mode stays there until the default mode is asked for.
  const Json leaving = codex_turn_start_params("thr", "go", {}, RuntimeMode::FullAccess, std::string("m"), std::nullopt,
                                               {.app_thread = ProviderInteractionMode::Plan});
  // Default is wanted while the app-server thread is in Plan: the mismatch makes the default mode
  // explicit, where the first case above could leave it out.
  EXPECT_EQ(leaving["collaborationMode"]["mode"], "default");
  // Auto is the mode above that sends "auto_review"; AutoAcceptEdits keeps the user as the
  // reviewer.
  EXPECT_EQ(codex_turn_start_params("t", "x", {}, RuntimeMode::AutoAcceptEdits, std::nullopt, std::nullopt,
                                    by_default)["approvalsReviewer"],
            "user");
}

// Scripted app-servers, one per launch: each answers a request with the text given for its method (the id
// filled in).
class TurnAppServer {
 public:
  explicit TurnAppServer(asio::any_io_executor executor) : executor_(std::move(executor)) {}
  // The returned function captures `this`, so the server has to outlive every session launched
  // through it. Each call makes one scripted child and a client on its streams; no process is
  // started.
  CodexSpawner spawner() {
    return [this](asio::any_io_executor executor, const codex::CodexLaunchConfig&) {
      ++launches;
      // The reference stays good when `children` grows, because the vector holds pointers and the
      // child itself does not move.
      auto& launched = *children.emplace_back(std::make_unique<codex::testing::ScriptedChild>(executor_));
      launched.input->on_line = [this, &launched](const std::string& line) {
        Json request = *support::parse_json(line);
        // A line without an id is a notification: it is neither answered nor recorded, so
        // `requests` holds requests only.
        if (!request.contains("id")) return;
        const std::string method = request["method"].get<std::string>();
        requests.push_back(request);
        auto it = answers.find(method);
        // A method without an entry gets no answer, though it is recorded; the caller is left
        // waiting.
        if (it == answers.end()) return;
        // The id is put back as the JSON it came as, and the entry supplies the rest, so id 3
        // gives {"id":3,"result":...}. An entry may hold an "error" member instead of a "result"
        // to refuse the request.
        std::string answer = R"({"id":)" + request["id"].dump() + "," + it->second + "}";
        if (method == "turn/start") {
          for (const std::string& note : turn_notes) launched.out.push(note);
          if (hold_turn_answer) {
            // The finished answer is copied into the function and sent on release; by then the
            // notes have already gone out, so the client meets them first.
            held = [&launched, answer] { launched.out.push(answer); };
            return;
          }
        }
        launched.out.push(std::move(answer));
      };
      return codex::CodexResult<codex::CodexClient>(codex::start_codex_client(executor, launched.streams()));
    };
  }
  // Params only, in the order received, over all launches.
  std::vector<Json> of_method(std::string_view method) const {
    std::vector<Json> out;
    for (const auto& r : requests)
      if (r["method"] == method) out.push_back(r["params"]);
    return out;
  }
  std::vector<Json> turn_starts() const { return of_method("turn/start"); }
  // The latest app-server ends as a crashed one does: its output closes and it exits with `code`.
  void crash(std::int32_t code) {
    codex::testing::ScriptedChild& last = *children.back();
    last.out.end();
    last.err.end();
    last.process.exit(code);
  }
  // Sent before the answer to "turn/start", which with `hold_turn_answer` waits for `release_turn_answer`.
  std::vector<std::string> turn_notes;
  bool hold_turn_answer = false;
  // `held` is emptied before the call, so an answer is sent once and the next case starts with
  // nothing held. Calling this with nothing held throws.
  void release_turn_answer() { std::exchange(held, {})(); }
  // Doubles as a signal: once it is set, "turn/start" has arrived and its notes have been pushed.
  std::function<void()> held;
  // Children are kept after a crash or restart, since the line handlers refer to them.
  std::vector<std::unique_ptr<codex::testing::ScriptedChild>> children;
  // Start and resume give the same thread id, so a resumed thread carries on as "thr_1". The turn
  // id is padded with blanks on purpose: the mapping must hold "turn_9".
  std::map<std::string, std::string> answers = {{"initialize", R"("result":{"userAgent":"x"})"},
                                                {"thread/start", R"("result":{"thread":{"id":"thr_1"}})"},
                                                {"thread/resume", R"("result":{"thread":{"id":"thr_1"}})"},
                                                {"turn/start", R"("result":{"turn":{"id":" turn_9 "}})"}};
  std::vector<Json> requests;
  int launches = 0;

 private:
  asio::any_io_executor executor_;
};

class CodexTurnStartTest : public ::testing::Test {
 protected:
  CodexTurnStartTest() {
    auto parts = std::make_shared<ReactorParts>();
    parts->codex.spawn = server_.spawner();
    rx_.reactor()->parts = parts;
    // Nothing is run from this path, as the spawner takes over, but without a program the start
    // would stop at "codex CLI not found".
    rx_.reactor()->codex_program = "/opt/codex";
  }
  // Ends the sessions while `server_` still exists: it is declared after `rx_` and so destroyed
  // before it, and the sessions' streams belong to its children.
  ~CodexTurnStartTest() override { rx_.shut_down_all(); }

  static std::vector<contracts::ProviderOptionSelection> effort(std::string level) {
    return {contracts::ProviderOptionSelection{.id = "reasoningEffort", .value = std::move(level)}};
  }
  // Throws if the thread's session is a Claude one, so a wrongly chosen agent shows up as a failed
  // test.
  CodexSession& live() { return std::get<CodexSession>(rx_.entry("t1")->session); }

  testing::ReactorFixture rx_;
  TurnAppServer server_{rx_.fx().io().get_executor()};
};

TEST_F(CodexTurnStartTest, TurnsGoToOneAppServerAndAnEffortChangeKeepsIt) {
  rx_.create_thread("t1", "codex", "gpt-5", RuntimeMode::Auto);
  rx_.select_model("t1", "codex", "gpt-5", effort("high"));
  rx_.send("t1", "m1", "first");
  ASSERT_EQ(rx_.start("t1", "m1"), std::nullopt);
  rx_.select_model("t1", "codex", "gpt-5", effort("low"));
  rx_.send("t1", "m2", "second");
  ASSERT_EQ(rx_.start("t1", "m2"), std::nullopt);

  // One launch for both turns: the effort travels in each turn's params, so changing it is no
  // reason to restart.
  EXPECT_EQ(server_.launches, 1);
  const auto turns = server_.turn_starts();
  ASSERT_EQ(turns.size(), 2u);
  EXPECT_EQ(turns[0]["effort"], "high");
  EXPECT_EQ(turns[1]["effort"], "low");
  EXPECT_EQ(turns[1]["threadId"], "thr_1");
  EXPECT_EQ(turns[1]["input"], Json::parse(R"([{"text":"second","type":"text"}])"));
  // The answer said " turn_9 "; the blanks are gone from the stored id, which has to equal the one
  // in the notifications.
  EXPECT_EQ(live().mapper->value.codex_turn_id, "turn_9");
  auto record = rx_.fx().session("t1");
  EXPECT_EQ(record->status, OrchestrationSessionStatus::Running);
  EXPECT_EQ(record->provider_name, "codex");
}

TEST_F(CodexTurnStartTest, TheChosenSpeedGoesWithItsOwnTurnOnly) {
  rx_.create_thread("t1", "codex", "gpt-5.6-sol", RuntimeMode::FullAccess);
  // (the option as chosen, what the turn asks the app-server for); Standard is no option at all.
  const std::vector<std::pair<std::optional<std::string>, std::optional<std::string>>> turns_asked = {
      {"priority", "priority"}, {std::nullopt, std::nullopt}, {" Flex ", "flex"}, {"  ", std::nullopt}};
  int sent = 0;
  // " Flex " has to go out as "flex", trimmed and in lower case, and a blank choice counts as
  // none. The plain turn after "priority" shows that a tier does not carry over.
  for (const auto& [chosen, asked] : turns_asked) {
    // The effort is the same every time, so the tier is all that differs between the turns.
    auto options = effort("high");
    if (chosen) options.push_back({.id = "serviceTier", .value = *chosen});
    rx_.select_model("t1", "codex", "gpt-5.6-sol", options);
    const std::string message = "m" + std::to_string(++sent);
    rx_.send("t1", message, "turn " + message);
    ASSERT_EQ(rx_.start("t1", message), std::nullopt);
  }
  // A speed change needs no new app-server: the tier is asked for turn by turn.
  EXPECT_EQ(server_.launches, 1);
  const auto turns = server_.turn_starts();
  // An assertion, not an expectation, because the loop uses the same index for both lists.
  ASSERT_EQ(turns.size(), turns_asked.size());
  for (std::size_t i = 0; i < turns.size(); ++i) {
    SCOPED_TRACE(i);
    const std::optional<std::string>& asked = turns_asked[i].second;
    ASSERT_EQ(turns[i].contains("serviceTierForTurn"), asked.has_value());
    if (asked) {
      EXPECT_EQ(turns[i].at("serviceTierForTurn"), *asked);
    }
    // Never the thread-wide tier, which would outlast the turn it was chosen for.
    EXPECT_FALSE(turns[i].contains("serviceTier"));
    EXPECT_EQ(turns[i]["effort"], "high");
  }
}

TEST_F(CodexTurnStartTest, ARuntimeModeChangeSendsNothingAndTheNextTurnCarriesItsPolicy) {
  rx_.create_thread("t1", "codex", "gpt-5", RuntimeMode::ApprovalRequired);
  rx_.send("t1", "m1", "first");
  ASSERT_EQ(rx_.start("t1", "m1"), std::nullopt);
  // The count before the change is compared with the count after it: any request sent for the mode
  // change would raise it.
  const std::size_t requests = server_.requests.size();
  ASSERT_EQ(rx_.fx().run(apply_runtime_mode(rx_.reactor(), "t1", RuntimeMode::FullAccess)), std::nullopt);
  EXPECT_EQ(server_.requests.size(), requests);
  // The thread's own mode follows the same change, so the session is kept for the next turn.
  contracts::ThreadRuntimeModeSetCommand command;
  command.command_id = contracts::CommandId::trusted("runtime-1");
  command.thread_id = contracts::ThreadId::trusted("t1");
  command.runtime_mode = RuntimeMode::FullAccess;
  command.created_at = "2026-02-01T00:00:02.000Z";
  // This start of the command is the thread's half of the change; `apply_runtime_mode` above dealt
  // with the live session.
  rx_.fx().dispatch(command);
  rx_.send("t1", "m2", "second");
  ASSERT_EQ(rx_.start("t1", "m2"), std::nullopt);
  EXPECT_EQ(server_.launches, 1);
  const auto turns = server_.turn_starts();
  ASSERT_EQ(turns.size(), 2u);
  // Each turn carries its full policy: "untrusted" with "readOnly" for ApprovalRequired, then
  // "never" with "dangerFullAccess" for FullAccess, on the same app-server.
  EXPECT_EQ(turns[0]["approvalPolicy"], "untrusted");
  EXPECT_EQ(turns[0]["sandboxPolicy"]["type"], "readOnly");
  EXPECT_EQ(turns[1]["approvalPolicy"], "never");
  EXPECT_EQ(turns[1]["approvalsReviewer"], "user");
  EXPECT_EQ(turns[1]["sandboxPolicy"]["type"], "dangerFullAccess");
}

// The app-server may send a turn's notifications, its end included, before it answers "turn/start" (a turn that
// fails or finishes at once). The turn ends as it said, with its rows in it, and nothing of it stays current:
// whether the session's mapping took those notifications before the answer or after it.
TEST_F(CodexTurnStartTest, ATurnThatEndsBeforeItsStartIsAnsweredStaysEnded) {
  // All the notes name "turn_9", the id that the answer gives too, so both have to be matched to
  // one and the same turn.
  const std::string started = R"({"method":"turn/started","params":{"threadId":"thr_1","turn":{"id":"turn_9","status":"inProgress"}}})";
  const std::string command =
      R"({"method":"item/completed","params":{"item":{"type":"commandExecution","id":"c1","command":"ls","status":"completed"},"threadId":"thr_1","turnId":"turn_9"}})";
  const std::string error = R"({"method":"error","params":{"error":{"message":"model refused"},"willRetry":false,"threadId":"thr_1","turnId":"turn_9"}})";
  const std::string failed =
      R"({"method":"turn/completed","params":{"threadId":"thr_1","turn":{"id":"turn_9","status":"failed","error":{"message":"model refused"}}}})";
  const std::string completed = R"({"method":"turn/completed","params":{"threadId":"thr_1","turn":{"id":"turn_9","status":"completed"}}})";
  struct Case {
    const char* name;
    std::vector<std::string> notes;
    bool answer_after_the_end;  // the answer comes once the turn's end is in the thread
    OrchestrationSessionStatus status;
    std::optional<std::string> last_error;
    std::vector<std::string> rows;
  };
  // The first two cases differ only in when the answer comes, and their expected results are
  // equal. The third omits `turn/started`, so the completion alone has to be tied to the turn the
  // message opened.
  const std::vector<Case> cases = {
      {"failed, answered after its end", {started, command, error, failed}, true, OrchestrationSessionStatus::Error,
       "model refused", {"runtime.error", "tool.completed"}},
      {"failed, answered at once", {started, command, error, failed}, false, OrchestrationSessionStatus::Error,
       "model refused", {"runtime.error", "tool.completed"}},
      {"completed without turn/started, answered after its end", {command, completed}, true,
       OrchestrationSessionStatus::Ready, std::nullopt, {"tool.completed"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string thread = "t" + std::to_string(++n);
    server_.turn_notes = c.notes;
    server_.hold_turn_answer = c.answer_after_the_end;
    rx_.create_thread(thread, "codex", "gpt-5");
    rx_.send(thread, "m1", "first");
    // Spawned instead of run to its end: with the answer held, the start cannot finish until the
    // test releases it.
    auto starting = asio::co_spawn(rx_.fx().io(), start_turn(rx_.reactor(), thread, "m1"), asio::use_future);
    if (c.answer_after_the_end) {
      // Waiting for the final status as well as for `held` makes sure that the notes are mapped
      // before the answer is let go.
      ASSERT_TRUE(rx_.fx().run_until([&] { return server_.held && rx_.fx().session(thread)->status == c.status; }))
          << c.name;
      server_.release_turn_answer();
    }
    ASSERT_TRUE(rx_.fx().run_until([&] { return starting.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }))
        << c.name;
    // Even the failed turns report no failure here: the message was delivered, and the turn's own
    // end says what went wrong.
    EXPECT_EQ(starting.get(), std::nullopt) << c.name;

    auto record = rx_.fx().session(thread);
    EXPECT_EQ(record->status, c.status) << c.name;
    EXPECT_EQ(record->last_error, c.last_error) << c.name;
    EXPECT_FALSE(record->active_turn_id) << c.name;
    std::vector<std::string> rows;
    for (const auto& activity : rx_.fx().activities(thread)) {
      // Other kinds of activity are skipped; those left must each belong to a turn.
      if (!activity.kind.starts_with("tool.") && activity.kind != "runtime.error") continue;
      rows.push_back(activity.kind);
      EXPECT_TRUE(activity.turn_id) << c.name << ": " << activity.kind;
    }
    std::ranges::sort(rows);  // rows made in one millisecond read in no set order
    EXPECT_EQ(rows, c.rows) << c.name;
    // Every row is in the turn the message started.
    const auto turns = server::run_read_model_query(rx_.fx().runtime(), [&](const contracts::OrchestrationReadModel& model) {
      // Collects the turn ids of all activities and of the thread's latest turn. Exactly one id
      // means that the early notifications did not open a second turn beside the one the message
      // started.
      std::set<std::string> ids;
      if (const auto* found = core::find_thread(model, thread)) {
        for (const auto& activity : found->activities)
          if (activity.turn_id) ids.insert(activity.turn_id->str());
        if (found->latest_turn) ids.insert(found->latest_turn->turn_id.str());
      }
      return ids;
    });
    EXPECT_EQ(turns.size(), 1u) << c.name;
    // The late answer must not bring back what the turn's end cleared, so both the open turn and
    // the app-server's turn id are looked at after the start has finished.
    const ProviderMapper& mapping = std::get<CodexSession>(rx_.entry(thread)->session).mapper->value;
    EXPECT_FALSE(mapping.open_turn) << c.name;
    EXPECT_FALSE(mapping.codex_turn_id) << c.name;  // a stop now has no app-server turn to ask about
  }
}

TEST_F(CodexTurnStartTest, ARefusedTurnStartClosesTheTurnAndSettlesTheThread) {
  // The entry holds an "error" member in place of a "result", which makes the answer a refusal.
  server_.answers["turn/start"] = R"("error":{"code":-32600,"message":"model is busy"})";
  rx_.create_thread("t1", "codex", "gpt-5");
  rx_.send("t1", "m1", "first");
  const std::optional<std::string> failure = rx_.start("t1", "m1");
  ASSERT_TRUE(failure.has_value());
  EXPECT_NE(failure->find("model is busy"), std::string::npos) << *failure;
  auto record = rx_.fx().session("t1");
  EXPECT_EQ(record->status, OrchestrationSessionStatus::Interrupted);
  EXPECT_EQ(record->last_error, failure);
  // Neither the record nor, as checked next, the mapping may keep the turn, since no agent took
  // the message.
  EXPECT_FALSE(record->active_turn_id);
  EXPECT_FALSE(live().mapper->value.open_turn);
}

// An error answer to "turn/start" is a failed delivery only while the turn it opened is still open: a turn whose
// end the app-server already reported ran, and its end stands; the late refusal is only logged.
TEST_F(CodexTurnStartTest, ARefusalAnsweredAfterTheTurnEndedLeavesItsEndStanding) {
  const std::string started = R"({"method":"turn/started","params":{"threadId":"thr_1","turn":{"id":"turn_9","status":"inProgress"}}})";
  const std::string completed = R"({"method":"turn/completed","params":{"threadId":"thr_1","turn":{"id":"turn_9","status":"completed"}}})";
  const std::string failed =
      R"({"method":"turn/completed","params":{"threadId":"thr_1","turn":{"id":"turn_9","status":"failed","error":{"message":"model refused"}}}})";
  server_.answers["turn/start"] = R"("error":{"code":-32600,"message":"model is busy"})";
  struct Case {
    const char* name;
    std::vector<std::string> notes;
    bool delivered;  // the start reports no failure
    OrchestrationSessionStatus status;
    std::optional<std::string> last_error;  // "refusal" is the refusal's own text
  };
  const std::vector<Case> cases = {
      {"refused before any notification", {}, false, OrchestrationSessionStatus::Interrupted, "refusal"},
      {"refused after turn/started only", {started}, false, OrchestrationSessionStatus::Interrupted, "refusal"},
      {"refused after the turn completed", {started, completed}, true, OrchestrationSessionStatus::Ready, std::nullopt},
      {"refused after the turn failed", {started, failed}, true, OrchestrationSessionStatus::Error, "model refused"},
      {"refused after a completion without turn/started", {completed}, true, OrchestrationSessionStatus::Ready,
       std::nullopt},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Made anew for each case, so the warnings counted below belong to this case alone.
    support::log::Capture capture;
    const std::string thread = "t" + std::to_string(++n);
    server_.turn_notes = c.notes;
    // Held in every case, so that the refusal is the last thing the start sees.
    server_.hold_turn_answer = true;
    rx_.create_thread(thread, "codex", "gpt-5");
    rx_.send(thread, "m1", "first");
    auto starting = asio::co_spawn(rx_.fx().io(), start_turn(rx_.reactor(), thread, "m1"), asio::use_future);
    // The answer comes once what the app-server sent before it is in the thread.
    ASSERT_TRUE(rx_.fx().run_until([&] {
      // `held` is checked first for a reason: "turn/start" arrives only once the session is in the
      // table, so the entry can be read after that.
      if (!server_.held) return false;
      if (c.notes.empty()) return true;
      const ProviderMapper& mapping = std::get<CodexSession>(rx_.entry(thread)->session).mapper->value;
      // After `turn/started` alone the thread has no end status to wait for; the stored turn id
      // shows that the note was mapped.
      if (c.notes.size() == 1 && c.notes[0] == started) return mapping.codex_turn_id == "turn_9";
      return rx_.fx().session(thread)->status == c.status;
    }));
    server_.release_turn_answer();
    ASSERT_TRUE(rx_.fx().run_until([&] { return starting.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    const std::optional<std::string> failure = starting.get();
    EXPECT_EQ(!failure.has_value(), c.delivered) << failure.value_or("");
    if (failure) {
      EXPECT_NE(failure->find("model is busy"), std::string::npos) << *failure;
    }

    auto record = rx_.fx().session(thread);
    EXPECT_EQ(record->status, c.status);
    // "refusal" stands for the text the start returned, which is not known when the table is
    // written; other values are compared as they are.
    EXPECT_EQ(record->last_error, c.last_error == "refusal" ? failure : c.last_error);
    EXPECT_FALSE(record->active_turn_id);
    int did_not_start = 0;
    for (const auto& activity : rx_.fx().activities(thread))
      if (activity.summary.ends_with("did not start")) ++did_not_start;
    EXPECT_EQ(did_not_start, c.delivered ? 0 : 1);
    const ProviderMapper& mapping = std::get<CodexSession>(rx_.entry(thread)->session).mapper->value;
    EXPECT_FALSE(mapping.open_turn);
    EXPECT_FALSE(mapping.codex_turn_id);
    // A refusal the thread does not show is in the log.
    int logged = 0;
    for (const auto& line : capture.lines())
      if (line.starts_with("WARN kavri_provider::reactor") && line.find("model is busy") != std::string::npos) ++logged;
    // Together with the count above, each refusal shows in exactly one place: an undelivered turn
    // has one activity and no warning, a delivered one has no activity and one warning.
    EXPECT_EQ(logged, c.delivered ? 1 : 0);
  }
}

TEST_F(CodexTurnStartTest, AnAppServerThatExitedIsLaunchedAgainAndResumesTheThread) {
  rx_.create_thread("t1", "codex", "gpt-5");
  rx_.send("t1", "m1", "first");
  ASSERT_EQ(rx_.start("t1", "m1"), std::nullopt);
  server_.crash(1);
  // The start must find the app-server already known as ended; sent earlier, the message could go
  // to the dead one.
  ASSERT_TRUE(rx_.fx().run_until([&] { return rx_.fx().session("t1")->status == OrchestrationSessionStatus::Error; }));

  // The next message goes to a new app-server, which carries on the same conversation.
  rx_.send("t1", "m2", "second");
  ASSERT_EQ(rx_.start("t1", "m2"), std::nullopt);
  EXPECT_EQ(server_.launches, 2);
  const auto resumed = server_.of_method("thread/resume");
  // One resume, and for the id that the first app-server gave. No cursor is stored by hand here,
  // unlike in the Claude test, so the first start has to have kept it.
  ASSERT_EQ(resumed.size(), 1u);
  EXPECT_EQ(resumed[0]["threadId"], "thr_1");
  const auto turns = server_.turn_starts();
  ASSERT_EQ(turns.size(), 2u);
  EXPECT_EQ(turns[1]["input"], Json::parse(R"([{"text":"second","type":"text"}])"));
  auto record = rx_.fx().session("t1");
  EXPECT_EQ(record->status, OrchestrationSessionStatus::Running);
  EXPECT_FALSE(record->last_error);
}

TEST_F(CodexTurnStartTest, AThreadTakenOutOfPlanModeTakesItsAppServerThreadOutOfIt) {
  // The answer names a model because the thread is created with an empty one: the plan request has
  // to fall back on "gpt-5.5".
  server_.answers["thread/start"] = R"("result":{"thread":{"id":"thr_1"},"model":"gpt-5.5"})";
  rx_.create_thread("t1", "codex", "", RuntimeMode::FullAccess);
  rx_.set_interaction("t1", contracts::ProviderInteractionMode::Plan);
  rx_.send("t1", "m1", "plan it");
  ASSERT_EQ(rx_.start("t1", "m1"), std::nullopt);
  rx_.set_interaction("t1", contracts::ProviderInteractionMode::Default);
  rx_.send("t1", "m2", "go ahead");
  ASSERT_EQ(rx_.start("t1", "m2"), std::nullopt);
  rx_.send("t1", "m3", "and more");
  ASSERT_EQ(rx_.start("t1", "m3"), std::nullopt);

  EXPECT_EQ(server_.launches, 1);
  const auto turns = server_.turn_starts();
  ASSERT_EQ(turns.size(), 3u);
  // The three turns ask for "plan", then "default", then nothing: once the app-server thread is
  // back in the default mode, repeating it is not needed.
  EXPECT_EQ(turns[0]["collaborationMode"]["mode"], "plan");
  EXPECT_EQ(turns[0]["collaborationMode"]["settings"]["model"], "gpt-5.5");
  EXPECT_EQ(turns[1]["collaborationMode"]["mode"], "default");
  EXPECT_FALSE(turns[2].contains("collaborationMode"));
}

TEST_F(CodexTurnStartTest, AResumedAppServerThreadLeftInPlanModeIsTakenOutOfItForADefaultTurn) {
  rx_.create_thread("t1", "codex", "gpt-5");
  rx_.send("t1", "m1", "first");
  ASSERT_EQ(rx_.start("t1", "m1"), std::nullopt);
  server_.crash(1);
  ASSERT_TRUE(rx_.fx().run_until([&] { return rx_.fx().session("t1")->status == OrchestrationSessionStatus::Error; }));
  // The resumed thread reports plan mode although this thread was in the default mode throughout,
  // so the mode has to be taken from the answer and not from what was last asked for.
  server_.answers["thread/resume"] =
      R"("result":{"thread":{"id":"thr_1"},"model":"gpt-5","collaborationMode":{"mode":"plan","settings":{"model":"gpt-5"}}})";
  rx_.send("t1", "m2", "second");
  ASSERT_EQ(rx_.start("t1", "m2"), std::nullopt);
  const auto turns = server_.turn_starts();
  ASSERT_EQ(turns.size(), 2u);
  // The first app-server thread was started in the default mode, so only the turn after the resume
  // has something to correct.
  EXPECT_FALSE(turns[0].contains("collaborationMode"));
  EXPECT_EQ(turns[1]["collaborationMode"]["mode"], "default");
}

TEST_F(CodexTurnStartTest, AnInstanceConfiguredWithTheCodexDriverRunsCodex) {
  // Without a set program the start has to look for one, and the error text then tells which agent
  // was chosen.
  rx_.reactor()->codex_program.reset();
  // Makes "work" a Codex instance by its driver; "codex" below is one by its name, and "mystery"
  // has no entry and falls to Claude.
  std::ofstream(rx_.dir() / "settings.json") << R"({"providerInstances":{"work":{"driver":"codex"}}})";
  rx_.create_thread("t1", "work", "gpt-5");
  rx_.send("t1", "m1", "hi");
  EXPECT_EQ(rx_.start("t1", "m1"), "codex CLI not found; install codex or set its path in settings");
  rx_.create_thread("t2", "codex", "gpt-5");
  rx_.send("t2", "m2", "hi");
  EXPECT_EQ(rx_.start("t2", "m2"), "codex CLI not found; install codex or set its path in settings");
  rx_.create_thread("t3", "mystery", "some-model");
  rx_.send("t3", "m3", "hi");
  std::optional<std::string> claude = rx_.start("t3", "m3");
  ASSERT_TRUE(claude.has_value());
  EXPECT_TRUE(claude->starts_with("spawn ")) << *claude;  // the Claude CLI was tried
  // All three starts fail before a session is ready, so none may leave an entry behind.
  EXPECT_EQ(rx_.table_size(), 0u);
}

}  // namespace
}  // namespace kavri::provider
