#include "kavri/desktop/presence/discord_ipc.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "kavri/desktop/presence/presence_standins_test.hpp"

namespace kavri::desktop::presence {
namespace {

using namespace testing;
using namespace std::chrono_literals;
using Script = DiscordStandIn::Script;

DiscordIpcOptions options_for(const SocketDir& dir, LogRecorder& log, std::chrono::milliseconds limit = 2000ms) {
  return {.paths = dir.paths(), .handshake_limit = limit, .log = log.sink()};
}

TEST(DiscordIpc, HandshakesOnTheFirstServingSocket) {
  SocketDir dir;
  LogRecorder log;
  DiscordStandIn discord(dir.path / "discord-ipc-3", {.reply = {ready_frame(" 42 ")}});
  auto session = connect_discord_ipc("123", options_for(dir, log));
  ASSERT_TRUE(session);
  EXPECT_EQ(session->user_id, "42");
  const auto frames = discord.await_frames(1);
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].opcode, kOpHandshake);
  EXPECT_EQ(frames[0].payload, Json::parse(R"({"v":1,"client_id":"123"})"));
  ASSERT_EQ(log.with("discord presence: handshake accepted").size(), 1u);
  EXPECT_EQ(log.with("discord presence: handshake accepted")[0].field("path"), (dir.path / "discord-ipc-3").string());
}

TEST(DiscordIpc, ARefusalMovesOnToTheNextSocket) {
  SocketDir dir;
  LogRecorder log;
  DiscordStandIn refusing(dir.path / "discord-ipc-0",
                          {.reply = {raw_frame(1, R"({"evt":"ERROR","data":{"code":4000}})")}});
  DiscordStandIn working(dir.path / "discord-ipc-1", {.reply = {ready_frame("7")}});
  auto session = connect_discord_ipc("123", options_for(dir, log));
  ASSERT_TRUE(session);
  EXPECT_EQ(session->connection.path(), dir.path / "discord-ipc-1");
  const auto refused = log.with("discord presence: handshake refused");
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].field("detail"), R"({"code":4000})");
}

TEST(DiscordIpc, ReadyInPiecesAfterOtherFramesIsAccepted) {
  SocketDir dir;
  LogRecorder log;
  const std::string ready = ready_frame("99");
  const std::string other = raw_frame(1, R"({"evt":"GUILD_STATUS"})") + raw_frame(1, "not json");
  // another event and a payload that is no JSON first, then READY split inside its header and its payload
  DiscordStandIn discord(dir.path / "discord-ipc-0", {.reply = {other + ready.substr(0, 6), ready.substr(6, 10), ready.substr(16)}});
  auto session = connect_discord_ipc("1", options_for(dir, log));
  ASSERT_TRUE(session);
  EXPECT_EQ(session->user_id, "99");
}

TEST(DiscordIpc, SilenceEndsAtTheDeadlineAndUnusableIdsAreIgnored) {
  SocketDir dir;
  LogRecorder log;
  DiscordStandIn silent(dir.path / "discord-ipc-0", {});
  DiscordStandIn numeric(dir.path / "discord-ipc-1", {.reply = {raw_frame(1, R"({"evt":"READY","data":{"user":{"id":42}}})")}});
  DiscordStandIn closing(dir.path / "discord-ipc-2", {.reply = {ready_frame("  ")}, .close_after_reply = true});
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(connect_discord_ipc("1", options_for(dir, log, 300ms)));
  const auto spent = std::chrono::steady_clock::now() - start;
  EXPECT_GE(spent, 600ms);  // the silent and the numeric socket each ran out their 300 ms
  EXPECT_EQ(closing.connections(), 1);
  EXPECT_TRUE(log.lines().empty());
}

TEST(DiscordIpc, SkipsPathsThatAreNotSockets) {
  SocketDir dir;
  LogRecorder log;
  std::ofstream(dir.path / "discord-ipc-0") << "planted";
  std::filesystem::create_directory(dir.path / "discord-ipc-1");
  DiscordStandIn discord(dir.path / "discord-ipc-2", {.reply = {ready_frame("5")}});
  auto session = connect_discord_ipc("1", options_for(dir, log));
  ASSERT_TRUE(session);
  EXPECT_EQ(session->connection.path(), dir.path / "discord-ipc-2");
}

TEST(DiscordIpc, SocketsLiveInTheFirstSetTemporaryDirectory) {
  const auto saved = [](const char* name) { const char* v = std::getenv(name); return v ? std::optional<std::string>(v) : std::nullopt; };
  const auto xdg = saved("XDG_RUNTIME_DIR"), tmpdir = saved("TMPDIR");
  ::setenv("XDG_RUNTIME_DIR", "", 1);
  ::setenv("TMPDIR", "/var/tmp/x", 1);
  auto paths = discord_ipc_paths();
  ASSERT_EQ(paths.size(), 10u);
  EXPECT_EQ(paths.front(), "/var/tmp/x/discord-ipc-0");
  EXPECT_EQ(paths.back(), "/var/tmp/x/discord-ipc-9");
  ::setenv("XDG_RUNTIME_DIR", "/run/user/1000", 1);
  EXPECT_EQ(discord_ipc_paths().front(), "/run/user/1000/discord-ipc-0");
  const auto restore = [](const char* name, const std::optional<std::string>& value) {
    if (value) ::setenv(name, value->c_str(), 1);
    else ::unsetenv(name);
  };
  restore("XDG_RUNTIME_DIR", xdg);
  restore("TMPDIR", tmpdir);
}

TEST(DiscordIpc, SetActivityFramesOneCommandWithAFreshNonceAndReportsAClosedPeer) {
  SocketDir dir;
  LogRecorder log;
  DiscordStandIn discord(dir.path / "discord-ipc-0", {.reply = {ready_frame("42")}});
  auto session = connect_discord_ipc("1", options_for(dir, log));
  ASSERT_TRUE(session);
  ASSERT_TRUE(send_set_activity(session->connection, Json{{"details", "kavri"}}));
  ASSERT_TRUE(send_set_activity(session->connection, nullptr));
  const auto frames = discord.await_frames(3);
  ASSERT_EQ(frames.size(), 3u);
  std::set<std::string> nonces;
  for (std::size_t index = 1; index < 3; ++index) {
    const Json& payload = frames[index].payload;
    EXPECT_EQ(frames[index].opcode, kOpFrame);
    EXPECT_EQ(payload["cmd"], "SET_ACTIVITY");
    EXPECT_EQ(payload["args"]["pid"], static_cast<std::uint64_t>(::getpid()));
    const std::string nonce = payload["nonce"];
    EXPECT_EQ(nonce.size(), 36u);
    EXPECT_EQ(nonce[14], '4');
    nonces.insert(nonce);
  }
  EXPECT_EQ(frames[1].payload["args"]["activity"], (Json{{"details", "kavri"}}));
  EXPECT_TRUE(frames[2].payload["args"]["activity"].is_null());
  EXPECT_EQ(nonces.size(), 2u);

  discord.drop();
  // The peer is gone: a write fails with the system's error and the process does not get SIGPIPE.
  const support::Result<void> sent = send_set_activity(session->connection, nullptr);
  ASSERT_FALSE(sent);
  EXPECT_EQ(sent.error().to_string(), "Broken pipe");
}

}  // namespace
}  // namespace kavri::desktop::presence
