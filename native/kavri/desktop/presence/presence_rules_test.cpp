/*
 * Pins down the presence rules and the Discord frame handling in memory, with no socket, service
 * or daemon thread. The first tests take JSON values through parsing to the shown text, the
 * fingerprint and the Discord object. The status test plays the daemon's part by writing the
 * shared state itself under the host's mutex. The last two feed hand-cut bytes to the frame
 * assembler and payloads to the handshake reader.
 */
#include <gtest/gtest.h>

#include "kavri/desktop/presence/discord_ipc.hpp"
#include "kavri/desktop/presence/presence_host.hpp"

namespace kavri::desktop::presence {
namespace {

using support::Json;

// Each case goes through both functions in the order read_current_activity uses, the parsed
// instant being handed to the text function. Numbers are rewritten as UTC, while strings keep
// their own wording: 21:34:38.5+02:00 is the instant 19:34:38.5 UTC but is still shown with its
// offset.
TEST(PresenceStartedAt, ReadsSecondsMillisecondsIntegerTextsAndDates) {
  struct Case {
    const char* json;
    std::optional<std::int64_t> ms;
    const char* text;
  };
  const Case cases[] = {
      {"1712345678", 1712345678000, "2024-04-05T19:34:38Z"},
      {"1712345678120", 1712345678120, "2024-04-05T19:34:38.12Z"},
      {"1712345678.9", 1712345678900, "2024-04-05T19:34:38.9Z"},
      {R"(" 1712345678 ")", 1712345678000, "1712345678"},
      {R"("+1712345678")", 1712345678000, "+1712345678"},
      {R"("2024-04-05T21:34:38.5+02:00")", 1712345678500, "2024-04-05T21:34:38.5+02:00"},
      {"0", std::nullopt, ""},
      {"-5", std::nullopt, ""},
      {R"("-5")", std::nullopt, "-5"},
      {R"("abc")", std::nullopt, "abc"},
      {R"("")", std::nullopt, ""},
      {"true", std::nullopt, ""},
      {"null", std::nullopt, ""},
      // beyond the largest 64-bit start: saturated, and outside the years a text can show
      {"1e300", std::numeric_limits<std::int64_t>::max(), ""},
      {R"("99999999999999999999")", std::nullopt, "99999999999999999999"},
  };
  for (const Case& c : cases) {
    const Json value = Json::parse(c.json);
    const auto ms = parse_started_at_ms(value);
    // The JSON source is added to the message, since a failure inside the loop would not otherwise
    // say which case it was.
    EXPECT_EQ(ms, c.ms) << c.json;
    EXPECT_EQ(started_at_text(value, ms), c.text) << c.json;
  }
}

TEST(PresenceActivityRules, ReadsTheServiceAnswerAndBuildsTheDiscordActivity) {
  // The blanks around the project check that trimming happens before the name reaches the
  // fingerprint and Discord.
  const auto activity = read_current_activity(
      Json::parse(R"({"ok":true,"active":true,"project":" kavri ","branch":"main","started_at":1712345678})"));
  ASSERT_TRUE(activity);
  EXPECT_EQ(activity->project, "kavri");
  EXPECT_EQ(activity_fingerprint(activity), "kavri|main|2024-04-05T19:34:38Z");
  EXPECT_EQ(discord_activity(*activity, "logo"),
            Json::parse(R"({"details":"kavri","state":"main","timestamps":{"start":1712345678000},
                            "assets":{"large_image":"logo","large_text":"KavriCode"}})"));

  // no branch: "working"; no image: no assets; no start: no timestamps
  const auto bare = read_current_activity(Json::parse(R"({"ok":true,"active":true,"project":"p","branch":"  "})"));
  ASSERT_TRUE(bare);
  EXPECT_EQ(discord_activity(*bare, ""), Json::parse(R"({"details":"p","state":"working"})"));
  // The two bars remain although branch and start are missing.
  EXPECT_EQ(activity_fingerprint(bare), "p||");

  // In turn: inactive, `active` as a text instead of a boolean, a blank project, and no project at
  // all.
  for (const char* none : {R"({"ok":true,"active":false,"project":"p"})", R"({"ok":true,"active":"true","project":"p"})",
                           R"({"ok":true,"active":true,"project":"   "})", R"({"ok":true,"active":true})"})
    EXPECT_FALSE(read_current_activity(Json::parse(none))) << none;
  EXPECT_EQ(activity_fingerprint(std::nullopt), "");
}

TEST(PresenceStatus, StartsEmptyAndShowsThePublishedActivity) {
  PresenceHost host;
  EXPECT_EQ(presence_status(host), Json::parse(R"({"activity":null,"connected":false,"discordUserId":null,"enabled":false})"));
  switch_presence(host, true);
  {
    // The scope must close before the next presence_status call, which locks the same
    // non-recursive mutex and would otherwise deadlock.
    std::lock_guard lock(host.mutex);
    host.inner.connected = true;
    host.inner.discord_user_id = "42";
    host.inner.activity = PresenceActivity{.project = "kavri", .branch = std::nullopt, .started_at = "", .started_at_ms = {}};
  }
  EXPECT_EQ(presence_status(host), Json::parse(R"({"activity":{"branch":null,"project":"kavri","startedAt":""},
                                                  "connected":true,"discordUserId":"42","enabled":true})"));
  // One switch raised it once; reading the status leaves it alone.
  EXPECT_EQ(host.inner.generation, 1u);
  EXPECT_EQ(presence_file_text(true), "{\n  \"enabled\": true\n}");
}

TEST(DiscordIpcFrames, EncodesAndReassemblesSplitJoinedAndOversizedFrames) {
  // The keys come out sorted, so "client_id" precedes "v" although it was added second.
  const std::string frame = encode_ipc_frame(kOpHandshake, Json{{"v", 1}, {"client_id", "123"}});
  // The explicit length 8 is needed because the literal contains zero bytes, at which a plain C
  // string would end.
  EXPECT_EQ(frame.substr(0, 8), std::string("\0\0\0\0\x19\0\0\0", 8));  // opcode 0, 25 bytes, little-endian
  EXPECT_EQ(frame.substr(8), R"({"client_id":"123","v":1})");

  IpcFrameAssembler assembler;
  const std::string one = encode_ipc_frame(1, Json{{"evt", "A"}});
  const std::string two = encode_ipc_frame(7, Json{{"evt", "B"}});
  // Five bytes hold the opcode and only the first byte of the length.
  assembler.append(one.substr(0, 5));  // a header in two reads
  EXPECT_FALSE(assembler.next_frame());
  assembler.append(one.substr(5) + two);  // the rest and a second frame in one read
  auto first = assembler.next_frame();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->payload, R"({"evt":"A"})");
  auto second = assembler.next_frame();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->opcode, 7u);
  EXPECT_FALSE(assembler.next_frame());
  // Nothing may linger once both frames are taken, or the size checks below would start from
  // leftover bytes.
  EXPECT_EQ(assembler.buffered(), 0u);

  // Builds only the eight header bytes, opcode 0 and a little-endian length, so a huge frame can
  // be announced without its payload.
  const auto header = [](std::uint32_t length) {
    std::string out(4, '\0');
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((length >> shift) & 0xFF));
    return out;
  };
  // One byte above 1,048,576: the announced length alone makes the assembler discard the header
  // and the "xyz" after it.
  assembler.append(header(1'048'577) + "xyz");
  EXPECT_FALSE(assembler.next_frame());
  EXPECT_EQ(assembler.buffered(), 0u);  // emptied
  // Exactly at the limit the frame is still accepted, so 8 header bytes and 3 payload bytes stay
  // buffered until the rest arrives.
  assembler.append(header(1'048'576) + "xyz");
  EXPECT_FALSE(assembler.next_frame());
  EXPECT_EQ(assembler.buffered(), 11u);  // awaited
}

TEST(DiscordIpcFrames, ClassifiesHandshakeReplies) {
  struct Case {
    const char* payload;
    HandshakeReply::Kind kind;
    const char* id_or_detail;
  };
  using K = HandshakeReply::Kind;
  // The id must be a text that is not blank after trimming; the number 42 does not count. An ERROR
  // without data is still a refusal, its detail being JSON null. Malformed or non-object payloads
  // are classified as `other`.
  const Case cases[] = {
      {R"({"evt":"READY","data":{"user":{"id":" 42 "}}})", K::ready, "42"},
      {R"({"evt":"READY","data":{"user":{"id":"  "}}})", K::other, ""},
      {R"({"evt":"READY","data":{"user":{"id":42}}})", K::other, ""},
      {R"({"evt":"READY"})", K::other, ""},
      {R"({"evt":"ERROR","data":{"code":4000,"message":"Invalid Client ID"}})", K::refused, R"({"code":4000,"message":"Invalid Client ID"})"},
      {R"({"evt":"ERROR"})", K::refused, "null"},
      {R"({"evt":"GUILD_STATUS"})", K::other, ""},
      {R"(["READY"])", K::other, ""},
      {R"("READY")", K::other, ""},
      {"{not json", K::other, ""},
      {"{\"evt\":\"READY\",\"data\":{\"user\":{\"id\":\"7\"}}}  \n", K::ready, "7"},
  };
  for (const Case& c : cases) {
    const HandshakeReply reply = read_handshake_reply(c.payload);
    EXPECT_EQ(reply.kind, c.kind) << c.payload;
    // For `other` only the kind is compared, so the empty texts in those rows are mere fillers.
    if (c.kind == K::ready) {
      EXPECT_EQ(reply.user_id, c.id_or_detail) << c.payload;
    } else if (c.kind == K::refused) {
      EXPECT_EQ(reply.detail.dump(), c.id_or_detail) << c.payload;
    }
  }
}

}  // namespace
}  // namespace kavri::desktop::presence
