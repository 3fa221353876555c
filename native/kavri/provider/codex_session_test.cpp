/*
 * Runs start_codex_session against an in-process scripted app-server and checks the lines the
 * child was sent, the saved provider cursor, the session record in the read model and the error
 * texts. The spawner gives the session a client over ScriptedChild's streams, so each request
 * reaches the on_line handler, and the text pushed to the child's output is what the waiting start
 * reads as its answer. Answers must be set before the start, since the handler looks them up when
 * a request arrives. The session work is driven on the fixture's io_context from the test's own
 * thread.
 */
#include "kavri/provider/codex_session.hpp"

#include <boost/asio/awaitable.hpp>
#include <gtest/gtest.h>

#include "kavri/codex/testing/scripted_child.hpp"
#include "kavri/provider/codex_test_support.hpp"
#include "kavri/support/log.hpp"

namespace kavri::provider {
namespace {

namespace asio = boost::asio;
using codex::testing::ScriptedChild;
using contracts::OrchestrationSessionStatus;
using support::Json;

// A scripted app-server: answers each request with the text given for its method (the id filled in);
// a method without an entry is left unanswered.
class ScriptedAppServer {
 public:
  // The handler captures this, so the object must stay at its address while the child can deliver
  // lines. Notifications such as "initialized" carry no id and get no answer.
  explicit ScriptedAppServer(asio::any_io_executor executor) : child(executor) {
    child.input->on_line = [this](const std::string& line) {
      Json request = *support::parse_json(line);
      if (!request.contains("id")) return;
      auto it = answers.find(request["method"].get<std::string>());
      if (it == answers.end()) return;
      // The id is dumped back as it came. Request 2 for "thread/start" gives
      // {"id":2,"result":{"thread":{"id":" thr_new "}}}.
      child.out.push(R"({"id":)" + request["id"].dump() + "," + it->second + "}");
    };
  }
  // Ignores what the config asks for beyond recording it, so no process is launched. The returned
  // function captures this and must not outlive the server.
  CodexSpawner spawner() {
    return [this](asio::any_io_executor executor, const codex::CodexLaunchConfig& config) {
      launched = config;
      return codex::CodexResult<codex::CodexClient>(codex::start_codex_client(executor, child.streams()));
    };
  }
  ScriptedChild child;
  // Each value is the member that follows the id, without the outer braces, so an entry can hold a
  // "result" or an "error". The spaces around thr_new let the handshake test see that the id is
  // trimmed.
  std::map<std::string, std::string> answers = {{"initialize", R"("result":{"userAgent":"x"})"},
                                                {"thread/start", R"("result":{"thread":{"id":" thr_new "}})"}};
  // Empty until the spawner has been called.
  std::optional<codex::CodexLaunchConfig> launched;
};

class CodexSessionTest : public ::testing::Test {
 protected:
  // The start dispatches a session record for its thread, and the read model refuses that for an
  // unknown thread, so "t1" has to exist first.
  CodexSessionTest() { fx_.create_thread("t1"); }

  // Asks for Plan, which differs from the default, so a test can tell whether the session reports
  // the launch's mode or the app-server thread's.
  CodexStartOptions options(contracts::RuntimeMode mode, std::optional<std::string> model = std::nullopt) {
    CodexStartOptions o;
    o.launch.program = "/opt/codex";
    o.launch.working_directory = "/work/p";
    o.model = std::move(model);
    o.provider_instance_id = contracts::ProviderInstanceId::trusted("codex");
    o.runtime_mode = mode;
    o.interaction_mode = contracts::ProviderInteractionMode::Plan;
    return o;
  }

  // Replaces only the spawner; the message mapping stays the default one.
  std::expected<CodexSession, CodexSessionError> start(CodexStartOptions o, const std::string& thread = "t1") {
    CodexSessionParts parts;
    parts.spawn = server_.spawner();
    return fx_.run(start_codex_session(thread, std::move(o), fx_.runtime(), std::move(parts)));
  }

  // Stops the pump, then shuts the client down under its mutex; the lock is kept in the coroutine
  // frame until the shutdown has finished. The session is passed as a parameter because a
  // coroutine frame keeps its parameters but not a lambda's captures.
  void stop(CodexSession& session) {
    session.pump.stop();
    fx_.run([](CodexSession& s) -> asio::awaitable<void> {
      auto locking = s.client->mutex.lock();
      auto held = co_await std::move(locking);
      auto shutting = codex::shutdown_codex_client(s.client->value);
      co_await std::move(shutting);
    }(session));
  }

  // Declared before server_, whose initializer takes this fixture's executor. Destruction runs the
  // other way, so the scripted child goes before the io_context it uses.
  testing::RuntimeFixture fx_;
  ScriptedAppServer server_{fx_.io().get_executor()};
};

TEST_F(CodexSessionTest, HandshakeThenAFreshThreadWithThePolicyOfTheRuntimeMode) {
  auto session = start(options(contracts::RuntimeMode::Auto));
  ASSERT_TRUE(session.has_value()) << codex_session_error_display(session.error());
  auto lines = server_.child.input->snapshot();
  // Stops the test here on a short list, so the indexing below stays in range.
  ASSERT_EQ(lines.size(), 3u);
  // The comparison is on the exact text, so a change of the program's version in clientInfo has to
  // be made here too.
  EXPECT_EQ(lines[0],
            R"({"id":1,"jsonrpc":"2.0","method":"initialize","params":{"capabilities":{"experimentalApi":true},"clientInfo":{"name":"kavricode_desktop","title":"KavriCode Desktop","version":"0.1.103"}}})");
  EXPECT_EQ(lines[1], R"({"jsonrpc":"2.0","method":"initialized"})");
  // Without a model in the options the "model" key is left out altogether, not sent as null.
  EXPECT_EQ(lines[2],
            R"({"id":2,"jsonrpc":"2.0","method":"thread/start","params":{"approvalPolicy":"on-request","approvalsReviewer":"auto_review","cwd":"/work/p","sandbox":"workspace-write"}})");
  EXPECT_EQ(server_.launched->program, "/opt/codex");
  EXPECT_EQ(server_.launched->cwd, "/work/p");

  // The read model heard of the start; the cursor holds the app-server's thread, trimmed.
  auto record = fx_.session("t1");
  ASSERT_TRUE(record);
  // Answering "thread/start" does not move the record on: it still says Starting when the start
  // returns.
  EXPECT_EQ(record->status, OrchestrationSessionStatus::Starting);
  EXPECT_EQ(record->provider_name, "codex");
  EXPECT_EQ(record->runtime_mode, contracts::RuntimeMode::Auto);
  EXPECT_EQ(server::read_provider_cursor(fx_.runtime(), "t1"),
            (server::ProviderCursor{"codex", "thr_new", std::nullopt}));
  EXPECT_EQ(session->mapper->value.codex_thread_id, "thr_new");
  EXPECT_EQ(session->mapper->value.provider_session_id, "thr_new");
  EXPECT_EQ(session->thread_id, "t1");
  EXPECT_EQ(session->cwd, "/work/p");
  // A fresh app-server thread starts in the default collaboration mode, whatever the launch's: the turns ask
  // for plan mode.
  EXPECT_EQ(session->interaction_mode, contracts::ProviderInteractionMode::Default);
  // The child's output is still open, so the pump has not ended by itself and the test has to stop
  // it.
  EXPECT_FALSE(session->pump.finished());
  stop(*session);
}

// Calls codex_thread_params directly, with no child or session involved. The row for Auto is seen
// in the handshake test instead.
TEST_F(CodexSessionTest, PolicyRowsAndTheModelKey) {
  struct Case {
    contracts::RuntimeMode mode;
    std::optional<std::string> model;
    std::string params;
  };
  // The keys are expected in alphabetical order, which puts "model" between "cwd" and "sandbox" in
  // the one row that has it.
  const std::vector<Case> cases = {
      {contracts::RuntimeMode::ApprovalRequired, std::nullopt,
       R"({"approvalPolicy":"untrusted","approvalsReviewer":"user","cwd":"/w","sandbox":"read-only"})"},
      {contracts::RuntimeMode::AutoAcceptEdits, std::nullopt,
       R"({"approvalPolicy":"on-request","approvalsReviewer":"user","cwd":"/w","sandbox":"workspace-write"})"},
      {contracts::RuntimeMode::FullAccess, "gpt-5",
       R"({"approvalPolicy":"never","approvalsReviewer":"user","cwd":"/w","model":"gpt-5","sandbox":"danger-full-access"})"},
  };
  for (const Case& c : cases) EXPECT_EQ(support::to_json_text(codex_thread_params("/w", c.mode, c.model)), c.params);
}

// A refused resume costs one request and is not an error of the start: "thread/start" follows with
// the next id, 3, and the same policy and model, only without threadId.
TEST_F(CodexSessionTest, AFailedResumeStartsFresh) {
  // Has to exist before the start, or the warning would be logged uncaught.
  support::log::Capture capture;
  server_.answers["thread/resume"] = R"("error":{"message":"no rollout found"})";
  auto o = options(contracts::RuntimeMode::FullAccess, "gpt-5");
  o.resume_thread_id = "thr_old";
  auto session = start(std::move(o));
  ASSERT_TRUE(session.has_value()) << codex_session_error_display(session.error());
  auto lines = server_.child.input->snapshot();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[2],
            R"({"id":2,"jsonrpc":"2.0","method":"thread/resume","params":{"approvalPolicy":"never","approvalsReviewer":"user","cwd":"/work/p","model":"gpt-5","sandbox":"danger-full-access","threadId":"thr_old"}})");
  EXPECT_EQ(lines[3],
            R"({"id":3,"jsonrpc":"2.0","method":"thread/start","params":{"approvalPolicy":"never","approvalsReviewer":"user","cwd":"/work/p","model":"gpt-5","sandbox":"danger-full-access"}})");
  std::vector<std::string> warnings;
  for (const auto& line : capture.lines())
    if (line.starts_with("WARN")) warnings.push_back(line);
  // Compares the whole list, so a second warning from the start would fail the test as well.
  EXPECT_EQ(warnings, std::vector<std::string>{
                          "WARN kavri_provider::codex: codex thread resume failed; starting fresh "
                          "error=\"codex request thread/resume failed: no rollout found\""});
  stop(*session);
}

TEST_F(CodexSessionTest, AResumedThreadIsUsedAsItIs) {
  server_.answers["thread/resume"] = R"("result":{"thread":{"id":"thr_old"}})";
  auto o = options(contracts::RuntimeMode::FullAccess);
  o.resume_thread_id = "thr_old";
  auto session = start(std::move(o));
  ASSERT_TRUE(session.has_value());
  // The three lines are "initialize", "initialized" and "thread/resume"; a fourth would mean that
  // a fresh thread was started after a good resume.
  EXPECT_EQ(server_.child.input->snapshot().size(), 3u);
  EXPECT_EQ(session->mapper->value.codex_thread_id, "thr_old");
  stop(*session);
}

// The three answers are an id that trims to nothing, a "thread" that is a string instead of an
// object, and a result that is a number. Each still gives a running session, but neither the
// cursor nor the mapper gets an id.
TEST_F(CodexSessionTest, AnAnswerWithoutAThreadIdSavesNoCursor) {
  for (std::string answer : {R"("result":{"thread":{"id":"   "}})", R"("result":{"thread":"thr"})", R"("result":7)"}) {
    // Each answer gets its own runtime, so "t1" can be created again and no cursor can carry over
    // from the previous round.
    testing::RuntimeFixture fx;
    fx.create_thread("t1");
    ScriptedAppServer server(fx.io().get_executor());
    server.answers["thread/start"] = answer;
    CodexSessionParts parts;
    parts.spawn = server.spawner();
    auto session = fx.run(start_codex_session("t1", options(contracts::RuntimeMode::Auto), fx.runtime(), parts));
    ASSERT_TRUE(session.has_value()) << answer;
    EXPECT_FALSE(server::read_provider_cursor(fx.runtime(), "t1")) << answer;
    EXPECT_FALSE(session->mapper->value.codex_thread_id) << answer;
    session->pump.stop();
  }
}

TEST_F(CodexSessionTest, FailuresOfTheStart) {
  {
    // The read model refuses the starting record: nothing goes to the app-server.
    auto failed = start(options(contracts::RuntimeMode::Auto), "no-such-thread");
    ASSERT_FALSE(failed.has_value());
    EXPECT_TRUE(std::holds_alternative<SessionDispatchError>(failed.error()));
    EXPECT_TRUE(codex_session_error_display(failed.error()).starts_with("dispatch failed: ")) << codex_session_error_display(failed.error());
    // Together with the closed input below, this fixes the order of the steps: the child is
    // spawned first, then the starting record is dispatched, and only then is "initialize"
    // written.
    EXPECT_TRUE(server_.child.input->snapshot().empty());
    EXPECT_TRUE(server_.child.input->closed);  // the discarded client closed the child's input
  }
  {
    // Initialize answered with an error.
    testing::RuntimeFixture fx;
    fx.create_thread("t1");
    ScriptedAppServer server(fx.io().get_executor());
    // The error has a code but no message, which is why the text shown ends in "unknown error".
    server.answers["initialize"] = R"("error":{"code":-32600})";
    CodexSessionParts parts;
    parts.spawn = server.spawner();
    auto failed = fx.run(start_codex_session("t1", options(contracts::RuntimeMode::Auto), fx.runtime(), parts));
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(codex_session_error_display(failed.error()), "codex request initialize failed: unknown error");
  }
}

TEST_F(CodexSessionTest, AnAppServerThatExitsAtOnceSaysWhyInTheError) {
  struct Case {
    std::vector<std::string> stderr_lines;
    std::string shown;
  };
  // The rows show which stderr line is picked: the error line, passing over an earlier warning and
  // later usage or backtrace text; without one, the last line that isn't blank ("giving up now");
  // with no stderr, no suffix at all. Trailing spaces are trimmed.
  const std::vector<Case> cases = {
      {{"WARNING: proceeding, even though we could not create PATH aliases", "error: unexpected argument '--bogus' found",
        "", "Usage: codex app-server [OPTIONS] [COMMAND]"},
       "codex exited before answering initialize: error: unexpected argument '--bogus' found"},
      {{"Error: Model provider `nope` not found  ", "", "Stack backtrace:", "   0: <unknown>"},
       "codex exited before answering initialize: Error: Model provider `nope` not found"},
      {{"starting up", "giving up now", ""}, "codex exited before answering initialize: giving up now"},
      {{}, "codex exited before answering initialize"},
  };
  for (const Case& c : cases) {
    testing::RuntimeFixture fx;
    fx.create_thread("t1");
    ScriptedAppServer server(fx.io().get_executor());
    // The child writes its complaint and ends both outputs as the first request arrives.
    server.child.input->on_line = [&server, &c](const std::string&) {
      for (const std::string& line : c.stderr_lines) server.child.err.push(line);
      // This handler replaces the answering one, so "initialize" gets no reply. The complaint is
      // pushed and stderr ended before stdout ends, so the reason is already there when the output
      // closes.
      server.child.err.end();
      server.child.out.end();
    };
    CodexSessionParts parts;
    parts.spawn = server.spawner();
    auto failed = fx.run(start_codex_session("t1", options(contracts::RuntimeMode::Auto), fx.runtime(), parts));
    ASSERT_FALSE(failed.has_value());
    EXPECT_EQ(codex_session_error_display(failed.error()), c.shown);
    EXPECT_TRUE(server.child.input->closed);  // the client was discarded, which ends the child
  }
}

TEST_F(CodexSessionTest, AMissingProgramDispatchesNothing) {
  // The fixture has already stored events for the project and the thread, so the test compares
  // counts instead of expecting an empty log.
  const auto before = fx_.events().size();
  auto o = options(contracts::RuntimeMode::Auto);
  o.launch.program = "/nonexistent/codex";
  // A directory that exists, so the "No such file or directory" below can only be about the
  // program.
  o.launch.working_directory = std::filesystem::temp_directory_path();
  // Leaves out the parts, so the default spawner really tries to launch the program.
  auto failed = fx_.run(start_codex_session("t1", std::move(o), fx_.runtime()));
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(codex_session_error_display(failed.error()), "failed to start codex: No such file or directory");
  EXPECT_EQ(fx_.events().size(), before);
}

}  // namespace
}  // namespace kavri::provider
