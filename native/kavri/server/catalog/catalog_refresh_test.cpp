#include "kavri/server/catalog/catalog_refresh.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>

#include "kavri/server/catalog/catalog_services.hpp"
#include "kavri/server/catalog/catalog_test_support.hpp"
#include "kavri/server/catalog/testing/http_stand_in.hpp"
#include "kavri/server/methods/methods_test_support.hpp"
#include "kavri/server/workspace/git_test_support.hpp"
#include "kavri/support/async/task_async.hpp"
#include "kavri/support/log.hpp"
#include "kavri/support/process/default_timers.hpp"

namespace kavri::server::catalog {
namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
using support::Json;

// Dereferences the parse result unchecked, so pass only valid JSON.
Json refresh_json(std::string_view text) { return *support::parse_json(text); }

TEST(ProviderModelsFingerprint, OnlyTheModelListsTakePart) {
  const Json base = refresh_json(R"([{"instanceId":"codex","status":"ready","version":"1","auth":{},"versionAdvisory":{},
    "models":[{"slug":"a","name":"A","capabilities":{"optionDescriptors":[
      {"id":"effort","label":"Reasoning","currentValue":"high","options":[{"id":"low","label":"Low"},{"id":"high"}]}]}}]}])");
  // The descriptor has two options and "high" as its current value, hence "effort=high/2"; the
  // status, version and labels leave no trace.
  EXPECT_EQ(provider_models_fingerprint(base), "codex{a|A|effort=high/2;}");
  // `pointer` names the place that gets `value`. A place that does not exist yet is created, as
  // with isLegacy, or with options/2, which appends a third option and turns the count from 2 into
  // 3.
  struct Case {
    const char* name;
    const char* pointer;
    Json value;
    bool changes;
  };
  const Case cases[] = {
      {"status", "/0/status", "missing", false},
      {"auth", "/0/auth", Json{{"status", "ok"}}, false},
      {"version", "/0/version", "2", false},
      {"version advisory", "/0/versionAdvisory", Json{{"status", "current"}}, false},
      {"option label", "/0/models/0/capabilities/optionDescriptors/0/options/0/label", "Lower", false},
      {"descriptor label", "/0/models/0/capabilities/optionDescriptors/0/label", "Effort", false},
      {"model name", "/0/models/0/name", "A2", true},
      {"legacy", "/0/models/0/isLegacy", true, true},
      {"current value", "/0/models/0/capabilities/optionDescriptors/0/currentValue", "low", true},
      {"number of options", "/0/models/0/capabilities/optionDescriptors/0/options/2", Json{{"id", "max"}}, true},
  };
  for (const auto& c : cases) {
    Json changed = base;
    changed[Json::json_pointer(c.pointer)] = c.value;
    EXPECT_EQ(provider_models_fingerprint(changed) != provider_models_fingerprint(base), c.changes) << c.name;
  }
  EXPECT_EQ(provider_models_fingerprint(Json::object()), "");
  // Models that are not an array give "{}". In the second provider the numeric id is skipped and
  // the model has neither slug nor name, so only its separators remain; "yes" is not a boolean and
  // adds no legacy mark.
  EXPECT_EQ(provider_models_fingerprint(refresh_json(R"([{"models":5},{"instanceId":1,"models":[{"isLegacy":"yes"}]}])")),
            "{}{|;}");
}

TEST(NextModelSlug, TextSlugsOnly) {
  const Json models = refresh_json(R"([{"slug":"a"},3,{},{"slug":5},{"slug":"b"}])");
  ModelSlugWalk walk{&models, 0};
  EXPECT_EQ(next_model_slug(walk), "a");
  EXPECT_EQ(next_model_slug(walk), "b");
  EXPECT_EQ(next_model_slug(walk), std::nullopt);
  // A default walk has no array at all and ends at once.
  ModelSlugWalk none;
  EXPECT_EQ(next_model_slug(none), std::nullopt);
}

TEST(CliFingerprint, PathSizeAndTime) {
  server::testing::TempDir dir;
  const fs::path program = dir.path() / "codex";
  testing::write_text(program, "12345");
  // Both versions of the file get the same modification time, so only the size, 5 and then 6
  // bytes, can tell the fingerprints apart.
  const fs::file_time_type when = fs::file_time_type::clock::now();
  fs::last_write_time(program, when);
  const std::string first = cli_fingerprint(program);
  // The expected path is made canonical too, since the temporary directory may itself lie behind a
  // symbolic link.
  EXPECT_TRUE(first.starts_with(fs::canonical(program).string() + ":5:")) << first;
  testing::write_text(program, "123456");
  fs::last_write_time(program, when);
  EXPECT_NE(cli_fingerprint(program), first);
  EXPECT_EQ(cli_fingerprint(std::nullopt), "");
  EXPECT_EQ(cli_fingerprint(dir.path() / "gone"), (dir.path() / "gone").string() + ":0:0");
}

// A server state whose search path holds scripted `claude` and `codex` programs, catalogs of its own with a
// scripted Codex lister, and a receiver of the server-config stream.
class CatalogRefreshTest : public ::testing::Test {
 protected:
  // Subscribing here, before a test publishes anything, lets `events_` receive the first event as
  // well.
  CatalogRefreshTest()
      : path_("PATH", bin().string()),
        home_("HOME", (state_.root() / "home").string()),
        events_(state_.state()->server_config_events->subscribe()) {
    fs::create_directories(bin());
    fs::create_directories(state_.root() / "home");
    write_program("claude", "echo '2.1.0 (Claude Code)'");
    write_program("codex", "echo 'codex-cli 0.172.0'");
    services_.update_checks = updates::UpdateChecks({.registry = npm_.base_url()});
    // The scripted lister reads `live_name_` when it is called, so a test can change the name
    // between two listings.
    services_.codex_lister.set([this](CodexListingRequest) -> asio::awaitable<CodexListing> {
      ++listings_;
      co_return std::vector<Json>{Json{{"id", "gpt-live"}, {"displayName", live_name_}}};
    });
  }

  fs::path bin() const { return state_.root() / "bin"; }
  // The file gets a shebang line and mode 0755, so that it can be run as a program.
  void write_program(const std::string& name, const std::string& body) {
    testing::write_text(bin() / name, "#!/bin/sh\n" + body + "\n");
    ::chmod((bin() / name).c_str(), 0755);
  }
  std::vector<Json> published() { return testing::drain_events(events_); }
  bool republish() { return methods::testing::run_call(republish_providers(state_.state(), services_)); }

  // Declared first because `path_`, `home_` and `events_` are initialised from it; members are
  // built in declaration order, whatever the initialiser list says.
  methods::testing::MethodsTestState state_;
  workspace::testing::ScopedEnv path_;
  workspace::testing::ScopedEnv home_;
  testing::HttpStandIn npm_;
  CatalogServices services_;
  ServerConfigEvents::Receiver events_;
  int listings_ = 0;
  std::string live_name_ = "Live";
};

TEST_F(CatalogRefreshTest, TheFirstRepublishPublishesAndAnUnchangedOneDoesNot) {
  EXPECT_TRUE(republish());
  auto events = published();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["version"], 1);
  EXPECT_EQ(events[0]["type"], "providerStatuses");
  ASSERT_EQ(events[0]["payload"].size(), 1u);
  ASSERT_TRUE(events[0]["payload"]["providers"].is_array());
  EXPECT_EQ(events[0]["payload"]["providers"].size(), 2u);

  // Nothing changed between the two builds, so the fingerprints match and no event is sent.
  EXPECT_FALSE(republish());
  EXPECT_TRUE(published().empty());

  // Stored straight into the catalog, without the lister, so the next build sees one more Codex
  // model.
  services_.codex.store({{"gpt-extra", "Extra", "", "", {"low"}, false, false, false}});
  EXPECT_TRUE(republish());
  events = published();
  ASSERT_EQ(events.size(), 1u);
  const Json& codex = events[0]["payload"]["providers"][1];
  EXPECT_EQ(codex["models"].back()["slug"], "gpt-extra");
  EXPECT_EQ(codex["models"].back()["fromCatalog"], true);

  // The slug stays the same; the new name alone changes the fingerprint.
  services_.codex.store({{"gpt-extra", "Extra renamed", "", "", {"low"}, false, false, false}});
  EXPECT_TRUE(republish());
  EXPECT_EQ(published().size(), 1u);
}

TEST_F(CatalogRefreshTest, AnEmptyProvidersListStillPublishesFirst) {
  PublishedProviders published;
  // An empty array has the fingerprint "", which still counts as new against an empty optional.
  // The second call compares "" with a stored "" and gives false.
  EXPECT_TRUE(published.replace_if_changed(provider_models_fingerprint(Json::array())));
  EXPECT_FALSE(published.replace_if_changed(""));
}

// The refresh task on a private loop with manual monotonic time.
class CatalogRefreshLoopTest : public CatalogRefreshTest {
 protected:
  CatalogRefreshLoopTest() : timers_scope_(timers_) {}
  // The task uses `state_` and `services_` by reference, so it must be finished before the
  // fixture's members go away. Stopping only requests the end; pumping lets the coroutine reach
  // it.
  ~CatalogRefreshLoopTest() override {
    task_.stop();
    pump_until([this] { return task_.finished(); });
  }
  void start() {
    task_ = support::async::TaskHandle::spawn(io_.get_executor(),
                                     [this] { return catalog_refresh_loop(state_.state(), services_); });
  }
  // Runs the loop in slices of up to 5 ms until `done` holds. The restart is needed because an
  // io_context that ran out of work stays stopped, while blocking jobs may still post results to
  // it. After 20 real seconds it gives false, so a stuck task fails the test instead of hanging
  // it.
  bool pump_until(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      io_.restart();
      io_.run_one_for(std::chrono::milliseconds(5));
    }
    return true;
  }
  // Lets the task finish its pass and go to sleep, then moves time on by `seconds`.
  void pass(int seconds) {
    // Waiting for no sleepers after the advance shows that the task woke up; without that step,
    // the last wait could be met by the old sleep before the pass had run.
    ASSERT_TRUE(pump_until([this] { return timers_.sleepers() == 1; }));
    timers_.advance(std::chrono::seconds(seconds));
    ASSERT_TRUE(pump_until([this] { return timers_.sleepers() == 0; }));
    ASSERT_TRUE(pump_until([this] { return timers_.sleepers() == 1; }));
  }

  asio::io_context io_;
  support::process::ManualTimers timers_;
  support::process::ScopedTimers timers_scope_;
  support::async::TaskHandle task_;
};

TEST_F(CatalogRefreshLoopTest, AChangedCodexFileBringsOneListingAndOneRepublish) {
  support::log::Capture capture;
  services_.codex_demand.ask();  // a client has asked for the providers already
  start();
  // Start-up republish, then the first full refresh with its live listing.
  ASSERT_TRUE(pump_until([this] { return listings_ == 1 && timers_.sleepers() == 1; }));
  auto events = published();
  ASSERT_EQ(events.size(), 2u);  // the start-up list, then the one with the live model
  EXPECT_EQ(events[1]["payload"]["providers"][1]["models"].back()["slug"], "gpt-live");

  pass(60);
  EXPECT_EQ(listings_, 1);
  EXPECT_TRUE(published().empty());

  // The new script is longer than the old one, so the size differs even if both were written
  // within the same second.
  write_program("codex", "echo 'codex-cli 0.173.0' # a newer build");
  // Fingerprints leave the program's version out, so the new model name is what makes this
  // republish send an event.
  live_name_ = "Live 2";
  pass(60);
  EXPECT_EQ(listings_, 2);
  EXPECT_EQ(published().size(), 1u);
  std::size_t changed_lines = 0;
  for (const auto& line : capture.lines())
    changed_lines += line == "INFO kavri_server::catalog_refresh: a provider CLI changed on disk; re-reading its model list";
  EXPECT_EQ(changed_lines, 1u);

  // A new `claude` alone republishes without a listing.
  write_program("claude", "echo '2.1.1 (Claude Code)' # a newer build");
  pass(60);
  EXPECT_EQ(listings_, 2);
}

TEST_F(CatalogRefreshLoopTest, TheFullRefreshFollowsMonotonicTimeNotTheWallClock) {
  testing::PinnedClock wall;
  services_.codex_demand.ask();
  start();
  ASSERT_TRUE(pump_until([this] { return listings_ == 1 && timers_.sleepers() == 1; }));
  // 29 passes of 60 seconds make 1740, still short of the 1800 of a full period; the pass after
  // the loop reaches it.
  for (int minute = 1; minute < 30; ++minute) {
    // The wall clock jumps back a day each pass; nothing follows it.
    wall.clock().advance_millis(-86'400'000);
    pass(60);
  }
  EXPECT_EQ(listings_, 1);  // 29 minutes: no full refresh yet
  pass(60);                 // 30 minutes since the last full refresh finished: due, and run at once
  EXPECT_EQ(listings_, 2);
  // The second full refresh set its own end time, so one more minute is far from due.
  pass(60);
  EXPECT_EQ(listings_, 2);
}

TEST_F(CatalogRefreshLoopTest, CodexIsListedOnlyOnceItsModelsAreAskedFor) {
  start();
  // Start-up and the first full refresh: the Codex list from disk, no app-server started.
  ASSERT_TRUE(pump_until([this] { return timers_.sleepers() == 1; }));
  EXPECT_EQ(listings_, 0);
  // The first full refresh rebuilds the same lists as the start-up did, so its republish sends
  // nothing.
  EXPECT_EQ(published().size(), 1u);
  write_program("codex", "echo 'codex-cli 0.173.0' # a newer build");
  pass(60);
  EXPECT_EQ(listings_, 0);
  // Drops whatever that pass sent, so the count below covers only the listing that was asked for.
  published();

  // A client's configuration reads the Codex list: the listing follows at once, not at the next pass.
  const config::ProviderCatalogs catalogs = provider_catalogs(services_);
  (void)catalogs.codex_extra_models({});
  // Manual time is not moved here: the ask alone must end the task's wait.
  ASSERT_TRUE(pump_until([this] { return listings_ == 1 && timers_.sleepers() == 1; }));
  auto events = published();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0]["payload"]["providers"][1]["models"].back()["slug"], "gpt-live");
  pass(60);
  EXPECT_EQ(listings_, 1);

  // The refresh task's own builds ask for nothing.
  CatalogServices fresh;
  (void)provider_catalogs(fresh, false).codex_extra_models({});
  EXPECT_FALSE(fresh.codex_demand.asked());
}

}  // namespace
}  // namespace kavri::server::catalog
