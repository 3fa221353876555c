/*
 * Runs provider updates end to end, with shell scripts as the agent programs and a subscriber that
 * collects what is published. The fixture points PATH and HOME below the test state's root and
 * installs the update hook with catalogs of its own. Most tests install a script, call `update`
 * and hand the answer to `final_state`, which drains the events, checks their sequence and gives
 * the last update state. Draining empties the receiver, so the events of one update must be taken
 * before the next one starts.
 */
#include "kavri/server/methods/provider_update_method.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <thread>

#include "kavri/server/catalog/catalog_services.hpp"
#include "kavri/server/catalog/catalog_test_support.hpp"
#include "kavri/server/methods/methods_test_support.hpp"
#include "kavri/server/workspace/git_test_support.hpp"
#include "kavri/support/async/task_async.hpp"
#include "kavri/support/process/default_timers.hpp"

namespace kavri::server::methods {
namespace {

namespace fs = std::filesystem;
using support::Json;

// Ended: gone, or a zombie that nobody has collected yet.
bool process_ended(pid_t pid) {
  // Signal 0 is not delivered; it only asks whether the process exists.
  if (::kill(pid, 0) != 0) return true;
  const std::string stat = catalog::testing::read_text("/proc/" + std::to_string(pid) + "/stat");
  // The state letter follows the program name in parentheses, and that name may itself hold a ")",
  // hence the search from the end. In "12 (sleep) Z 1" the last ")" is at 9 and the letter at 11.
  const auto close = stat.rfind(')');
  return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'Z';
}

bool wait_until_ended(pid_t pid) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!process_ended(pid) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Asked once more, so a process that ends just at the deadline still counts.
  return process_ended(pid);
}

// A search path with scripted agent programs, catalogs of the test's own (counting live Codex listings) and
// a receiver of the server-config stream.
class ProviderUpdateTest : public ::testing::Test {
 protected:
  // PATH holds nothing but `bin()`, so a real agent program on the machine is never found. The
  // scripts therefore call tools by full path, such as /bin/sleep.
  ProviderUpdateTest()
      : path_("PATH", bin().string()),
        home_("HOME", (state_.root() / "home").string()),
        events_(state_.state()->server_config_events->subscribe()) {
    fs::create_directories(bin());
    // The listing fails on purpose: the tests need only the number of times it was asked for.
    services_.codex_lister.set([this](catalog::CodexListingRequest) -> boost::asio::awaitable<catalog::CodexListing> {
      ++listings_;
      co_return std::unexpected(std::string("no models here"));
    });
    MethodHooks hooks;
    hooks.update_method = provider_update_method({.limit = std::chrono::seconds(600), .services = &services_});
    state_.use_hooks(std::move(hooks));
  }

  fs::path bin() const { return state_.root() / "bin"; }
  // A program that answers `--version` and runs `update_body` for `update`.
  void install(const std::string& name, const std::string& update_body) {
    // The script answers `--version` before it reaches the body, so a version check does not set
    // off the update. It has to be executable to be started by path.
    catalog::testing::write_text(bin() / name, "#!/bin/sh\nif [ \"$1\" = --version ]; then echo '2.0.1'; exit 0; fi\n" +
                                          update_body + "\n");
    ::chmod((bin() / name).c_str(), 0755);
  }
  MethodResult update(std::string_view params) { return state_.call("server.updateProvider", params); }
  std::vector<Json> published() { return catalog::testing::drain_events(events_); }
  // The update state of the entries of `driver` in one published providers list (all must agree).
  static Json update_state_of(const Json& providers, std::string_view driver) {
    Json found;
    for (const Json& entry : providers) {
      // An entry of another driver must carry no update state at all.
      if (entry["driver"] != driver) {
        EXPECT_FALSE(entry.contains("updateState")) << entry["driver"];
        continue;
      }
      // `at` after `contains`, because `[]` on a const object requires the key to exist.
      const Json state = entry.contains("updateState") ? entry.at("updateState") : Json();
      EXPECT_TRUE(found.is_null() || found == state);
      found = state;
    }
    return found;
  }
  // The final state, after checking the published events against it; the answer repeats the last one.
  Json final_state(const MethodResult& answer, std::string_view driver) {
    EXPECT_TRUE(answer.has_value());
    if (!answer) return Json();
    // "running" first, the final state last; a success may republish the re-read lists in between.
    const auto events = published();
    EXPECT_GE(events.size(), 2u);
    if (events.size() < 2) return Json();
    // Leaves out the first and the last event: with two events nothing is checked here, with three
    // only the middle one. A list republished in between carries no update state.
    for (std::size_t i = 1; i + 1 < events.size(); ++i)
      EXPECT_TRUE(update_state_of(events[i]["payload"]["providers"], driver).is_null());
    const Json running = update_state_of(events[0]["payload"]["providers"], driver);
    EXPECT_EQ(running["status"], "running");
    EXPECT_TRUE(running["startedAt"].is_string());
    for (const char* key : {"finishedAt", "message", "output"}) EXPECT_EQ(running[key], Json(nullptr)) << key;
    EXPECT_EQ(events.back()["payload"]["providers"], (*answer)["providers"]);
    const Json done = update_state_of((*answer)["providers"], driver);
    EXPECT_TRUE(done["finishedAt"].is_string());
    return done;
  }

  // Has to stay first: `path_`, `home_` and `events_` are built from it, and members are built in
  // the order of their declaration.
  methods::testing::MethodsTestState state_;
  workspace::testing::ScopedEnv path_;
  workspace::testing::ScopedEnv home_;
  catalog::CatalogServices services_;
  ServerConfigEvents::Receiver events_;
  int listings_ = 0;
};

// `bin()` is still empty here, so the search finds nothing. The extra `instanceId` shows that
// unknown members are ignored.
TEST_F(ProviderUpdateTest, AMissingProgramFailsWithoutRunningAnything) {
  const Json done = final_state(update(R"({"provider":"codex","instanceId":"ignored"})"), "codex");
  EXPECT_EQ(done["status"], "failed");
  EXPECT_EQ(done["message"], "Codex is not installed on this machine.");
  EXPECT_EQ(done["output"], Json(nullptr));
  EXPECT_EQ(listings_, 0);
}

TEST_F(ProviderUpdateTest, ParametersAreCheckedBeforeAnythingIsPublished) {
  struct Case {
    const char* params;
    const char* message;
  };
  const Case cases[] = {
      {R"({"provider":5})", "provider is required"},
      {R"({})", "provider is required"},
      {R"([])", "provider is required"},
      {R"({"provider":""})", " has no updater"},
      {R"({"provider":"claude"})", "claude has no updater"},
      {R"({"provider":" codex"})", " codex has no updater"},
  };
  for (const auto& c : cases) {
    const auto answer = update(c.params);
    ASSERT_FALSE(answer.has_value()) << c.params;
    EXPECT_EQ(answer.error().code, RpcErrorCode::invalid_params);
    EXPECT_EQ(answer.error().message, c.message);
  }
  // One look after the loop covers all the cases, since events stay queued until drained.
  EXPECT_TRUE(published().empty());
}

TEST_F(ProviderUpdateTest, TheUpdatersOutcome) {
  // printf pads the 0 to 12,000 digits, of which the reported output keeps 10,000.
  const std::string twelve_thousand = "printf '%012000d' 0";
  struct Case {
    const char* name;
    std::string body;
    const char* status;
    Json message;
    Json output;
  };
  // The expected output is standard output followed by standard error with the outer white space
  // gone: "updated\n" and "note\n" give "updated\nnote", and blanks alone give "". `$$` is the
  // shell's own process id, so `kill -9 $$` ends the updater by a signal.
  const Case cases[] = {
      {"success", "echo updated; echo note >&2", "succeeded", nullptr, "updated\nnote"},
      {"exit 1", "echo 'no network' >&2; exit 1", "failed", "`claude update` exited with 1.", "no network"},
      {"output on standard error only", "echo 'only here' >&2", "succeeded", nullptr, "only here"},
      {"only blanks", "printf '  \\n\\t\\n'", "succeeded", nullptr, ""},
      {"twelve thousand characters", twelve_thousand, "succeeded", nullptr, std::string(10'000, '0')},
      {"ended by a signal", "kill -9 $$", "failed", "`claude update` exited with a signal.", ""},
      {"slow", "/bin/sleep 0.3; echo done", "succeeded", nullptr, "done"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Replaces the script of the case before.
    install("claude", c.body);
    const Json done = final_state(update(R"({"provider":"claudeAgent"})"), "claudeAgent");
    EXPECT_EQ(done["status"], c.status);
    EXPECT_EQ(done["message"], c.message);
    EXPECT_EQ(done["output"], c.output);
  }
}

TEST_F(ProviderUpdateTest, ModelListsAreReadAgainAfterASuccessOnly) {
  install("codex", "exit 2");
  final_state(update(R"({"provider":"codex"})"), "codex");
  EXPECT_EQ(listings_, 0);
  install("codex", "exit 0");
  const Json done = final_state(update(R"({"provider":"codex"})"), "codex");
  EXPECT_EQ(done["status"], "succeeded");
  // The count is never reset, so 1 means that the failed run added nothing and the successful one
  // added a single listing.
  EXPECT_EQ(listings_, 1);
}

TEST_F(ProviderUpdateTest, AnUpdaterThatNeverEndsIsStoppedAtTheLimit) {
  support::process::FastTimers fast(600);  // the ten minutes pass in one second
  // Must be in place before the call, because `run_updater` asks for the default timers when it
  // starts to collect.
  support::process::ScopedTimers scope(fast);
  // `exec` puts sleep in the shell's place under the same process id, so the id in the file is
  // that of the process that must end. The line "started" is printed but not reported, as the run
  // never completes.
  install("codex", "echo $$ > \"$0.pid\"; echo started; exec /bin/sleep 600");
  const Json done = final_state(update(R"({"provider":"codex"})"), "codex");
  EXPECT_EQ(done["status"], "failed");
  EXPECT_EQ(done["message"], "The updater did not finish within 10 minutes; run `codex update` yourself.");
  EXPECT_EQ(done["output"], Json(nullptr));
  EXPECT_TRUE(wait_until_ended(std::stoi(catalog::testing::read_text(bin() / "codex.pid")))) << "the updater still runs";
}

TEST_F(ProviderUpdateTest, ADroppedCallEndsTheUpdaterAndPublishesNoFinalState) {
  // Written aside and renamed, so the test never reads a file the shell has made but not yet filled.
  install("claude", "echo $$ > \"$0.pid.tmp\" && /bin/mv \"$0.pid.tmp\" \"$0.pid\"; exec /bin/sleep 600");
  // A context of the test's own lets it advance the call step by step and drop it midway.
  boost::asio::io_context io;
  auto task = support::async::TaskHandle::spawn(io.get_executor(), [this]() -> boost::asio::awaitable<void> {
    auto calling = update_provider_cli(Json{{"provider", "claudeAgent"}}, state_.state(), {.limit = std::chrono::seconds(600), .services = &services_});
    co_await std::move(calling);
  });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // The file appears only once the script runs, so the call is dropped while the updater is alive
  // and not before it has started.
  while (!fs::exists(bin() / "claude.pid") && std::chrono::steady_clock::now() < deadline) {
    // A context that ran out of work counts as stopped and would return at once without this.
    io.restart();
    io.run_one_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(fs::exists(bin() / "claude.pid"));
  task.stop();
  // The context has to be run further for the stop to reach the coroutine. Both loops share the
  // one deadline of 20 seconds.
  while (!task.finished() && std::chrono::steady_clock::now() < deadline) {
    io.restart();
    io.run_one_for(std::chrono::milliseconds(5));
  }
  ASSERT_TRUE(task.finished());
  EXPECT_EQ(published().size(), 1u);  // "running" only
  EXPECT_TRUE(wait_until_ended(std::stoi(catalog::testing::read_text(bin() / "claude.pid")))) << "the updater still runs";
}

// The update hook is installed but serves a single method; another name comes back as unavailable
// rather than as bad parameters.
TEST_F(ProviderUpdateTest, TheServerUpdateIsNotServedYet) {
  const auto answer = state_.call("server.updateServer", "{}");
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error().code, RpcErrorCode::unavailable);
  EXPECT_EQ(answer.error().message, "server.updateServer is not available on this server yet");
}

}  // namespace
}  // namespace kavri::server::methods
