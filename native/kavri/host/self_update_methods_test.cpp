#include "kavri/host/self_update_methods.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <atomic>
#include <cstdlib>
#include <fstream>

#include "kavri/host/install.hpp"
#include "kavri/host/testing/release_kit.hpp"
#include "kavri/server/catalog/testing/http_stand_in.hpp"
#include "kavri/server/methods/methods_test_support.hpp"
#include "kavri/server/runtime/coroutine_test_support.hpp"

namespace kavri::host {
namespace {

namespace fs = std::filesystem;
using server::catalog::testing::HttpStandIn;
using server::streams::StreamItem;
using server::streams::StreamItemQueue;
using support::Json;

// An error item becomes one line such as "error invalid_params targetVersion is required", and a
// JSON item its compact dump, so a whole stream can be compared as a list of strings.
std::string item_text(const StreamItem& item) {
  if (const auto* error = std::get_if<server::RpcError>(&item))
    return "error " + std::string(server::rpc_error_code_text(error->code)) + " " + error->message;
  return std::get<Json>(item).dump();
}

class SelfUpdateMethods : public ::testing::Test {
 protected:
  void SetUp() override {
    // The setup names the stand-in's feed; the variable (a closed port in every test program) would win over it.
    ::unsetenv("KAVRICODE_RELEASE_FEED_URL");
    // The process id and the test's name keep test programs that run side by side out of each
    // other's folders.
    dir = fs::temp_directory_path() / ("kavri-host-methods-" + std::to_string(::getpid()) + "-" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // A folder left by an earlier run with the same process id would otherwise mix its files into
    // this one.
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::ofstream(dir / "kavri") << "old";
    fs::permissions(dir / "kavri", static_cast<fs::perms>(0755));
    // The archive comes first because the manifest carries the digest of its exact bytes, and the
    // manifest in turn gives the name the archive is served under.
    const std::string archive = testing::make_archive({{"kavri", "new"}});
    const ReleaseManifest m = signer.manifest(ReleaseFeed{feed.base_url()}, "2.0.0", sha256_hex(archive));
    feed.set("/kavri/linux/x64/latest.json", {.body = testing::manifest_json(m)});
    feed.set("/kavri/linux/x64/" + m.artifact, {.body = archive});
  }
  void TearDown() override { fs::remove_all(dir); }

  // Each call makes a new object that is still mutable, so a test can change one setting before
  // handing it on as const.
  std::shared_ptr<SelfUpdateSetup> setup() {
    auto made = std::make_shared<SelfUpdateSetup>();
    made->trust = signer.trust();
    // Older than the published 2.0.0, so an update goes ahead unless a test changes something.
    made->current_version = "1.0.0";
    made->feed_base_url = feed.base_url();
    made->program_path = dir / "kavri";
    // The callback holds the fixture's address, so a stop that is still pending must have run
    // before the fixture is destroyed. The time is written before the atomic counter goes up:
    // whoever reads a count of 1 also sees the time that belongs to it.
    made->end_process = [this] {
      ended_at = std::chrono::steady_clock::now();
      ++ended;
    };
    return made;
  }

  // The stream's items, in order, once it has ended.
  std::vector<std::string> stream(Json params, std::shared_ptr<const SelfUpdateSetup> with) {
    // Nothing reads the queue while the coroutine runs, so it has to hold the whole stream. The
    // longest one expected here has three items, well below 16.
    auto [sink, items] = StreamItemQueue::create(16);
    server::testing::run_coroutine(run_update_server_with_progress(std::move(params), std::move(with), std::move(sink)));
    std::vector<std::string> texts;
    while (auto item = items.try_recv()) texts.push_back(item_text(*item));
    return texts;
  }

  HttpStandIn feed;
  testing::ReleaseSigner signer;
  fs::path dir;
  // Atomic so that the callback may run on a thread other than the test's.
  std::atomic<int> ended{0};
  std::chrono::steady_clock::time_point ended_at;
};

TEST_F(SelfUpdateMethods, ProgressStreamInstallsThenEndsTheProcessHalfASecondLater) {
  // Taken before the call, so the time spent on the download can only lengthen the measured span
  // and the 500 ms lower bound holds on a fast machine too.
  const auto started = std::chrono::steady_clock::now();
  // The version asked for does not choose the release: 9.9.9 is requested, and the answer names
  // the feed's 2.0.0.
  EXPECT_EQ(stream(Json{{"targetVersion", "9.9.9"}}, setup()),
            (std::vector<std::string>{R"({"stage":"downloading","type":"progress"})",
                                      R"({"stage":"installing","type":"progress"})",
                                      R"({"result":{"method":"respawn","targetVersion":"2.0.0"},"type":"complete"})"}));
  EXPECT_EQ(ended.load(), 1);
  EXPECT_GE(ended_at - started, std::chrono::milliseconds(500));
  std::ifstream installed(dir / "kavri");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(installed), {}), "new");
}

// The desktop runs the server inside itself: it replaces its own file with the desktop program of the release.
TEST_F(SelfUpdateMethods, TheDesktopReplacesItsOwnFileWithTheReleasesDesktopProgram) {
  // This release replaces the one from SetUp under the same version. Its manifest has to be signed
  // anew because other archive bytes give another digest.
  const std::string archive = testing::make_archive({{"kavri", "server"}, {"bin/kavri-desktop", "new desktop"}});
  const ReleaseManifest m = signer.manifest(ReleaseFeed{feed.base_url()}, "2.0.0", sha256_hex(archive));
  feed.set("/kavri/linux/x64/latest.json", {.body = testing::manifest_json(m)});
  feed.set("/kavri/linux/x64/" + m.artifact, {.body = archive});
  std::ofstream(dir / "kavri-desktop") << "old desktop";
  auto desktop = setup();
  desktop->program_path = dir / "kavri-desktop";
  // With these names the installer must take bin/kavri-desktop and pass over the server program
  // that comes first in the archive.
  desktop->program_names = desktop_program_names();
  EXPECT_EQ(stream(Json{{"targetVersion", "2.0.0"}}, desktop).back(),
            R"({"result":{"method":"respawn","targetVersion":"2.0.0"},"type":"complete"})");
  std::ifstream installed(dir / "kavri-desktop");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(installed), {}), "new desktop");
  EXPECT_FALSE(fs::exists(dir / "kavri-desktop.update-tmp"));
  // The stop that follows the installation calls back into the fixture, so the pool's work is
  // waited for before the fixture goes away.
  ASSERT_TRUE(support::async::drain_blocking_pools(std::chrono::seconds(20)));
}

TEST_F(SelfUpdateMethods, RefusalsComeAfterDownloadingAndBeforeAnyRequest) {
  auto keyless = setup();
  keyless->trust = {};
  auto tampered = setup();
  // Only the archive's bytes change. The manifest keeps its valid signature and the digest of the
  // real archive, so the run gets as far as the digest comparison and fails there.
  feed.set("/kavri/linux/x64/kavri-2.0.0-linux-x64.tar.gz", {.body = "not the archive"});
  struct Case {
    const char* what;
    Json params;
    std::shared_ptr<SelfUpdateSetup> with;
    std::string error;
  };
  const Case cases[] = {
      {"blank version", Json{{"targetVersion", "  "}}, setup(), "error invalid_params targetVersion is required"},
      {"not a string", Json{{"targetVersion", 2}}, setup(), "error invalid_params targetVersion is required"},
      {"no release key", Json{{"targetVersion", "2"}}, keyless,
       "error rejected this build has no release key; self-update is off"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(stream(c.params, c.with),
              (std::vector<std::string>{R"({"stage":"downloading","type":"progress"})", c.error}))
        << c.what;
  }
  // Has to stand before the next stream, which does send requests.
  EXPECT_EQ(feed.request_count(), 0u);
  const auto failed = stream(Json{{"targetVersion", "2"}}, tampered);
  // An assertion rather than an expectation, because the next line indexes the second item.
  ASSERT_EQ(failed.size(), 2u);
  EXPECT_TRUE(failed[1].starts_with("error rejected artifact digest mismatch: expected ")) << failed[1];
  EXPECT_EQ(ended.load(), 0);
}

// Both coroutines share one io_context and one thread. The first claims the update and waits for
// the blocking pool, which lets the second start and be refused at once. That is why the refusal
// is the first answer although its call came second.
TEST_F(SelfUpdateMethods, ASecondUpdateWhileOneRunsIsRejected) {
  boost::asio::io_context io;
  std::vector<std::string> answers;
  const auto shared = setup();
  for (int i = 0; i < 2; ++i) {
    boost::asio::co_spawn(io, update_server(Json{{"targetVersion", "1"}}, shared),
                          [&](std::exception_ptr, server::methods::MethodResult result) {
                            answers.push_back(result ? result->dump() : result.error().message);
                          });
  }
  io.run();
  ASSERT_TRUE(support::async::drain_blocking_pools(std::chrono::seconds(20)));
  EXPECT_EQ(answers, (std::vector<std::string>{"a server update is already running",
                                               R"({"method":"respawn","targetVersion":"2.0.0"})"}));
  // Only the update that installed something may end the process.
  EXPECT_EQ(ended.load(), 1);
}

}  // namespace
}  // namespace kavri::host

namespace kavri::host {
namespace {

TEST(SelfUpdateInstall, ServesTheServerMethodsAndLeavesTheOthersToTheirHooks) {
  server::methods::testing::MethodsTestState methods;
  server::methods::MethodHooks hooks;
  // Echoes the method's name, so an answer shows whether this earlier hook served the call.
  hooks.update_method = [](std::shared_ptr<server::AppState>, std::string method,
                           Json) -> boost::asio::awaitable<server::methods::MethodResult> {
    co_return Json{{"servedBefore", method}};
  };
  // Must come before install_self_update, which keeps the hook it finds for the methods it does
  // not serve itself.
  methods.use_hooks(std::move(hooks));
  SelfUpdateSetup setup;  // no release key
  install_self_update(*methods.state(), std::move(setup));

  const auto provider = methods.call("server.updateProvider", R"({"provider":"codex"})");
  ASSERT_TRUE(provider);
  EXPECT_EQ(provider->dump(), R"({"servedBefore":"server.updateProvider"})");
  const auto update = methods.call("server.updateServer", R"({"targetVersion":"2"})");
  ASSERT_FALSE(update);
  // This text can only come from the self-update; the earlier hook would have echoed the method's
  // name.
  EXPECT_EQ(update.error().message, "this build has no release key; self-update is off");

  const auto streams = server::streams::stream_hooks_of(*methods.state());
  EXPECT_TRUE(streams->server_update_stream);
  EXPECT_TRUE(streams->git_action_stream);  // the built-in ones stay
}

}  // namespace
}  // namespace kavri::host
