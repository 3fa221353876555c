#include "kavri/desktop/presence/presence_daemon.hpp"

#include <gtest/gtest.h>

#include <atomic>

#include "kavri/desktop/presence/presence_standins_test.hpp"

namespace kavri::desktop::presence {
namespace {

using namespace testing;
using namespace std::chrono_literals;

// The daemon on its own thread against the stand-ins; stopped and joined at the end of the test.
struct DaemonRun {
  SocketDir sockets;
  LogRecorder log;
  PresenceHost host;
  std::atomic<bool> stop{false};
  std::thread thread;

  PresenceDeps deps(const std::string& base, std::chrono::milliseconds second = 1ms) {
    PresenceDeps d;
    d.timings.second = second;
    d.default_base = base;
    d.fetch = [](const std::string& url) { return fetch_presence_json(url, 2000ms); };
    d.connect = [paths = sockets.paths(), sink = log.sink()](std::string_view id) {
      return connect_discord_ipc(id, {.paths = paths, .handshake_limit = 1000ms, .log = sink});
    };
    d.log = log.sink();
    d.stop = &stop;
    return d;
  }
  void start(PresenceDeps d) {
    thread = std::thread([this, d = std::move(d)]() mutable { presence_daemon(host, std::move(d)); });
  }
  // Waits (up to 5 s) until the status satisfies `ready`; the status then.
  Json await_status(const std::function<bool(const Json&)>& ready) {
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    Json status = presence_status(host);
    while (!ready(status) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(2ms);
      status = presence_status(host);
    }
    return status;
  }
  ~DaemonRun() {
    stop = true;
    host.wake.notify_all();
    if (thread.joinable()) thread.join();
  }
};

std::size_t count_of(const std::vector<std::string>& paths, std::string_view path) {
  return static_cast<std::size_t>(std::ranges::count(paths, path));
}

TEST(PresenceDaemon, PublishesTheCurrentActivityOnceAndFollowsItsChangesUntilSwitchedOff) {
  std::atomic<int> phase{0};
  PresenceServiceStandIn service([&](const std::string& path) -> std::pair<int, std::string> {
    if (path == "/presence/app-id") return {200, R"({"app_id":" 123 ","image":"logo"})"};
    switch (phase.load()) {
      case 0: return {200, R"({"ok":true,"active":true,"project":" kavri ","branch":"main","started_at":1712345678})"};
      case 1: return {200, R"({"ok":true,"active":true,"project":"kavri","branch":"dev","started_at":1712345678})"};
      case 2: return {200, R"({"ok":false})"};
      case 3: return {500, R"({"ok":true,"active":false})"};
      case 4: return {200, "not json"};
      default: return {200, R"({"ok":true,"active":false})"};
    }
  });
  DaemonRun run;
  DiscordStandIn discord(run.sockets.path / "discord-ipc-3", {.reply = {ready_frame(" 4-2 ")}});
  run.host.enabled = true;
  run.start(run.deps(service.base()));

  auto frames = discord.await_frames(2);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].payload, Json::parse(R"({"v":1,"client_id":"123"})"));
  EXPECT_EQ(frames[1].payload["args"]["activity"],
            Json::parse(R"({"details":"kavri","state":"main","timestamps":{"start":1712345678000},
                            "assets":{"large_image":"logo","large_text":"KavriCode"}})"));
  Json status = run.await_status([](const Json& s) { return !s["activity"].is_null(); });
  EXPECT_EQ(status, Json::parse(R"({"enabled":true,"connected":true,"discordUserId":"4-2",
      "activity":{"project":"kavri","branch":"main","startedAt":"2024-04-05T19:34:38Z"}})"));
  ASSERT_EQ(run.log.with("discord presence: connected").size(), 1u);
  EXPECT_EQ(run.log.with("discord presence: connected")[0].field("discord"), "4-2");

  // The id is queried with its letters and digits only; equal answers send nothing.
  const std::string current = "/presence/current?discord=42";
  const auto polls = [&] { return count_of(service.paths(), current); };
  for (const auto deadline = std::chrono::steady_clock::now() + 5s; polls() < 4 && std::chrono::steady_clock::now() < deadline;)
    std::this_thread::sleep_for(2ms);
  ASSERT_GE(polls(), 4u);
  EXPECT_EQ(discord.frames().size(), 2u);

  phase = 1;  // a new branch: one new command
  frames = discord.await_frames(3);
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[2].payload["args"]["activity"]["state"], "dev");

  for (int failing : {2, 3, 4}) {  // ok false, an HTTP error, a body that is no JSON: the activity stays
    const std::size_t before = run.log.with("discord presence: Vorn did not answer; keeping the last activity").size();
    phase = failing;
    ASSERT_TRUE(run.log.await("discord presence: Vorn did not answer; keeping the last activity", before + 2));
  }
  EXPECT_EQ(discord.frames().size(), 3u);
  EXPECT_EQ(presence_status(run.host)["activity"]["branch"], "dev");

  phase = 5;  // nothing active any more: one clearing command
  frames = discord.await_frames(4);
  ASSERT_EQ(frames.size(), 4u);
  EXPECT_TRUE(frames[3].payload["args"]["activity"].is_null());
  EXPECT_TRUE(run.log.await("discord presence: cleared, nothing active"));
  status = run.await_status([](const Json& s) { return s["activity"].is_null(); });
  EXPECT_TRUE(status["activity"].is_null());

  switch_presence(run.host, false);
  frames = discord.await_frames(5);
  ASSERT_EQ(frames.size(), 5u);
  EXPECT_TRUE(frames[4].payload["args"]["activity"].is_null());
  EXPECT_TRUE(run.log.await("discord presence: turned off; presence cleared"));
  status = run.await_status([](const Json& s) { return !s["connected"].get<bool>(); });
  EXPECT_EQ(status, Json::parse(R"({"enabled":false,"connected":false,"discordUserId":null,"activity":null})"));
}

TEST(PresenceDaemon, OffMakesNoRequestAndSwitchingOnActsAtOnce) {
  PresenceServiceStandIn service([](const std::string&) -> std::pair<int, std::string> { return {404, "{}"}; });
  DaemonRun run;
  run.start(run.deps(service.base(), 1000ms));  // a real second: the off wait is 30 s
  std::this_thread::sleep_for(100ms);
  EXPECT_TRUE(service.paths().empty());
  EXPECT_EQ(presence_status(run.host)["enabled"], false);

  const auto switched = std::chrono::steady_clock::now();
  switch_presence(run.host, true);
  ASSERT_TRUE(run.log.await("discord presence: no presence app configured yet"));
  EXPECT_LT(std::chrono::steady_clock::now() - switched, 5s);
  EXPECT_EQ(service.paths(), std::vector<std::string>{"/presence/app-id"});
  switch_presence(run.host, false);  // ends the 60 s wait for the test's end
}

TEST(PresenceDaemon, BacksOffWhileDiscordIsAwayAndStartsAgainAfterALostConnection) {
  std::atomic<int> started{1712345678};
  PresenceServiceStandIn service([&](const std::string& path) -> std::pair<int, std::string> {
    if (path == "/presence/app-id") return {200, R"({"app_id":"9"})"};
    // a new start on every poll, so every poll sends and a dead socket is noticed
    return {200, R"({"ok":true,"active":true,"project":"p","started_at":)" + std::to_string(started++) + "}"};
  });
  DaemonRun run;
  run.host.enabled = true;
  run.start(run.deps(service.base()));
  const std::string away = "discord presence: Discord is not reachable; retrying";
  ASSERT_TRUE(run.log.await(away, 7));
  std::vector<std::string> seconds;
  for (const auto& line : run.log.with(away)) seconds.push_back(line.field("seconds"));
  seconds.resize(7);
  EXPECT_EQ(seconds, (std::vector<std::string>{"5", "10", "20", "40", "60", "60", "60"}));

  auto discord = std::make_unique<DiscordStandIn>(run.sockets.path / "discord-ipc-0", DiscordStandIn::Script{.reply = {ready_frame("1")}});
  // Handshake and two activities at least: every poll sends, so a late waker may see more.
  ASSERT_GE(discord->await_frames(3).size(), 3u);
  const std::size_t before = run.log.with(away).size();
  discord.reset();  // Discord quits
  ASSERT_TRUE(run.log.await("discord presence: the socket went away"));
  ASSERT_TRUE(run.log.await(away, before + 2));
  const auto lines = run.log.with(away);
  EXPECT_EQ(lines[before].field("seconds"), "5");
  EXPECT_EQ(lines[before + 1].field("seconds"), "10");
  const Json status = run.await_status([](const Json& s) { return !s["connected"].get<bool>(); });
  EXPECT_TRUE(status["activity"].is_null());
}

TEST(PresenceDaemon, TheLinkedServerReplacesTheBuiltInAddressWithoutTrailingSlashes) {
  PresenceServiceStandIn service([](const std::string&) -> std::pair<int, std::string> { return {200, R"({"app_id":"  "})"}; });
  for (const auto& [link, expected] : std::vector<std::pair<std::optional<std::string>, std::string>>{
           {service.base() + "///", service.base()}, {"   ", "http://127.0.0.1:9"}, {std::nullopt, "http://127.0.0.1:9"}}) {
    DaemonRun run;
    PresenceDeps deps = run.deps("http://127.0.0.1:9//");
    deps.link_server = [link] { return link; };
    run.host.enabled = true;
    run.start(std::move(deps));
    ASSERT_TRUE(run.log.await("discord presence: no presence app configured yet"));
    EXPECT_EQ(run.log.with("discord presence: no presence app configured yet")[0].field("server"), expected);
  }
}

TEST(PresenceServiceRequests, ALateAnErrorOrANonJsonAnswerIsNoAnswer) {
  PresenceServiceStandIn service([](const std::string& path) -> std::pair<int, std::string> {
    if (path == "/late") std::this_thread::sleep_for(400ms);
    if (path == "/missing") return {404, R"({"ok":true})"};
    if (path == "/text") return {200, "<html>"};
    return {200, R"({"ok":true})"};
  });
  EXPECT_EQ(fetch_presence_json(service.base() + "/fine", 2000ms), Json::parse(R"({"ok":true})"));
  EXPECT_FALSE(fetch_presence_json(service.base() + "/late", 100ms));
  EXPECT_FALSE(fetch_presence_json(service.base() + "/missing", 2000ms));
  EXPECT_FALSE(fetch_presence_json(service.base() + "/text", 2000ms));
  EXPECT_FALSE(fetch_presence_json("http://127.0.0.1:9/closed", 2000ms));
}

TEST(PresenceDaemon, StartingLogsTheSwitch) {
  // The thread is detached, as in the program: what it reads lives as long as the process.
  static PresenceHost host;
  static LogRecorder log;
  static std::atomic<bool> stop{true};  // the thread ends at once
  PresenceDeps deps;
  deps.log = log.sink();
  deps.stop = &stop;
  start_presence_daemon(host, true, std::move(deps));
  const auto lines = log.with("discord presence: daemon starting");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].level, support::log::Level::info);
  EXPECT_EQ(lines[0].field("enabled"), "true");
  EXPECT_TRUE(host.enabled);
}

}  // namespace
}  // namespace kavri::desktop::presence
