/*
 * Drives the auth store through its public calls against real files in a temporary directory. The
 * fixture writes the input files, load_auth_store reads them, and the tests then look at
 * snapshots, at return values and at what was left on disk. Most sessions are made the way a
 * client gets one: create_pairing_link, then exchange_pairing_credential with the link's
 * credential. Tests about exact expiry install a manual clock; the others run on real time. Where
 * it matters that a change was saved, the store is loaded a second time from the same directory.
 */
#include "kavri/server/auth/store.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "kavri/core/time/time.hpp"
#include "kavri/support/clock.hpp"
#include "kavri/support/files.hpp"

namespace kavri::server::auth {
namespace {

namespace fs = std::filesystem;

// Gives each test its own directory, removed again afterwards.
class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name together keep test processes that run side by side out of
    // each other's files.
    dir_ = fs::temp_directory_path() / ("kavri-auth-store-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an aborted run with the same process id may have left, since a stale auth.json
    // would change what the store loads.
    fs::remove_all(dir_);
    // The secrets folder has to exist beforehand, because an output stream does not create
    // directories.
    fs::create_directories(dir_ / "secrets");
  }
  void TearDown() override { fs::remove_all(dir_); }
  // The stream is a temporary, so it is flushed and closed at the end of the statement and the
  // store sees the complete text. Binary mode keeps the bytes as given.
  void write(const fs::path& name, std::string_view text) { std::ofstream(dir_ / name, std::ios::binary) << text; }
  // Dereferences the result unchecked, so the file must exist.
  std::string read(const fs::path& name) { return *support::read_file(dir_ / name); }
  fs::path dir_;
};

// A session with just the required members. Its text ends in the closing brace, which lets a test
// cut that off and append further members.
constexpr std::string_view kSessionJson =
    R"({"sessionId":"s1","token":"tok","subject":"paired-client","scopes":["orchestration:read"],"issuedAt":"2025-01-01T00:00:00.000Z","expiresAt":"2025-01-10T00:00:00.000Z"})";

// Each input breaks one rule: a repeated member, text after the end, a byte order mark, an object
// where a list belongs, a null token, and a string where a boolean belongs.
TEST_F(StoreTest, UnreadableFileIsKeptAsideAndTheStoreStartsEmpty) {
  const std::string session(kSessionJson);
  const std::string cases[] = {
      R"({"sessions":[],"sessions":[]})",
      "{} x",
      "\xEF\xBB\xBF{}",
      R"({"pairing_links":{}})",
      R"({"sessions":[)" + session.substr(0, session.find(R"("token")")) + R"("token":null}]})",
      R"({"sessions":[)" + session.substr(0, session.size() - 1) + R"(,"ownerDevice":"yes"}]})",
  };
  for (const auto& text : cases) {
    // Starts every case from an empty directory; otherwise files set aside by earlier cases would
    // be counted below.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    write("auth.json", text);
    auto store = load_auth_store(dir_);
    EXPECT_TRUE(store->snapshot().sessions.empty()) << text;
    EXPECT_FALSE(fs::exists(dir_ / "auth.json")) << text;
    std::vector<fs::path> aside;
    for (const auto& e : fs::directory_iterator(dir_))
      if (e.path().filename().string().starts_with("auth.json.unreadable-")) aside.push_back(e.path());
    // ASSERT rather than EXPECT, because the next line indexes the first element.
    ASSERT_EQ(aside.size(), 1u) << text;
    // The file is moved, not rewritten: its bytes are still the ones that could not be parsed.
    EXPECT_EQ(*support::read_file(aside[0]), text);
  }
}

// One load shows several effects at once: the unknown version member is ignored, the session's
// expiry is moved, its token is hashed, and the result is written back.
TEST_F(StoreTest, LoadRenewsFromLastConnectionHashesTokensAndWritesPrivately) {
  write("auth.json", R"({"version":3,"sessions":[)" + std::string(kSessionJson) +
                         R"(,{"sessionId":"cookie","token":"c","subject":"x","scopes":[],"issuedAt":"a","expiresAt":"b","method":"browser-session-cookie"}],"last_connected":{"s1":"2025-01-05T00:00:00.000Z"}})");
  auto store = load_auth_store(dir_);
  const auto body = store->snapshot();
  // Two sessions go in and one comes out: the one whose method is browser-session-cookie is
  // dropped.
  ASSERT_EQ(body.sessions.size(), 1u);
  // Thirty days from the last connection on 5 January, not from the issue date or the time of
  // loading. The file itself said 10 January.
  EXPECT_EQ(body.sessions[0].expires_at, "2025-02-04T00:00:00.000Z");
  EXPECT_EQ(body.sessions[0].token, token_digest("tok"));
  // Compares the whole text, which pins member order, indentation, the explicit null label and the
  // absence of optional members that have no value.
  EXPECT_EQ(read("auth.json"), R"({
  "pairing_links": [],
  "sessions": [
    {
      "sessionId": "s1",
      "token": ")" + token_digest("tok") + R"(",
      "subject": "paired-client",
      "scopes": [
        "orchestration:read"
      ],
      "label": null,
      "issuedAt": "2025-01-01T00:00:00.000Z",
      "expiresAt": "2025-02-04T00:00:00.000Z"
    }
  ],
  "revoked_legacy_sessions": [],
  "last_connected": {
    "s1": "2025-01-05T00:00:00.000Z"
  }
})");
  struct stat st{};
  ASSERT_EQ(::stat((dir_ / "auth.json").c_str(), &st), 0);
  // Only the owner may read or write the file; the mask strips the file type bits from the mode.
  EXPECT_EQ(st.st_mode & 0777, 0600);
  // Rewriting the file during loading does not count as a change.
  EXPECT_EQ(store->revision().current(), 0u);

  // The clear token of the old file still authenticates while the clock is before its expiry.
  support::ManualClock clock;
  support::ScopedClock scoped(clock);
  // 20 January lies after the expiry in the old file and before the renewed one, so this passes
  // only if the renewal took effect.
  clock.set_unix_millis(*core::parse_timestamp_ms("2025-01-20T00:00:00.000Z"));
  EXPECT_TRUE(store->verify_session_token("tok"));
}

// Runs wholly on the manual clock, which is installed before the store is loaded so that every
// time below is exact.
TEST_F(StoreTest, SessionsRenewWhileUsedAndStopAtTheirExpiry) {
  support::ManualClock clock;
  support::ScopedClock scoped(clock);
  const std::int64_t day = 86'400'000;
  const std::int64_t start = *core::parse_timestamp_ms("2025-01-01T00:00:00.000Z");
  clock.set_unix_millis(start);
  auto store = load_auth_store(dir_);
  // Loading a directory without a store file does not create one.
  EXPECT_FALSE(fs::exists(dir_ / "auth.json"));
  const auto link = store->create_pairing_link(std::nullopt, std::nullopt, kPairingLinkLifetimeSeconds);
  // That is 36,500 days after the start: a hundred calendar years would end on 1 January 2125, and
  // the 24 leap days in between pull the date back to 8 December 2124.
  EXPECT_EQ(link.expires_at, "2124-12-08T00:00:00.000Z");
  // std::get throws if the exchange was refused, which fails the test at this point.
  const auto session = std::get<AuthSessionRecord>(store->exchange_pairing_credential(link.credential, {}, std::nullopt));

  clock.set_unix_millis(start + 1 * day);  // 29 days left: not renewed
  EXPECT_EQ(store->verify_session_token(session.token)->expires_at, session.expires_at);
  clock.set_unix_millis(start + 2 * day);  // 28 days left: renewed to 30
  EXPECT_EQ(store->verify_session_token(session.token)->expires_at, core::format_ms(start + 32 * day));

  // The renewal happened on day 2 and gives 30 days, hence day 32.
  const std::int64_t end = start + 32 * day;
  // The end is exclusive: one millisecond before it the session still has an end time, and at the
  // exact millisecond it is over.
  clock.set_unix_millis(end - 1);
  EXPECT_EQ(store->session_end_ms(session.session_id), end);
  clock.set_unix_millis(end);
  EXPECT_FALSE(store->session_end_ms(session.session_id));
  EXPECT_FALSE(store->verify_session_token(session.token));
}

TEST_F(StoreTest, RevocationWakesTheSessionWaitAndBumpsTheRevision) {
  auto store = load_auth_store(dir_);
  const auto link = store->create_pairing_link(std::nullopt, std::nullopt, kPairingLinkLifetimeSeconds);
  const auto a = std::get<AuthSessionRecord>(store->exchange_pairing_credential(link.credential, {}, std::nullopt));
  // -1 means the waiter has not finished, 1 that the wait reported the end of the session, 0 that
  // it returned false. It is atomic because another thread writes it.
  std::atomic<int> ended = -1;
  // The jthread passes in its own stop token and requests a stop when destroyed, so a failed
  // expectation need not leave the wait hanging. Whether the thread starts waiting before or after
  // the revocation, the result should be the same.
  std::jthread waiter([&](std::stop_token stop) { ended = store->wait_session_ended(a.session_id, stop) ? 1 : 0; });
  const auto before = store->revision().current();
  // Revoking an unknown id reports false and leaves the revision alone, so watchers are not woken
  // for nothing.
  EXPECT_FALSE(store->revoke_client_session("unknown"));
  EXPECT_EQ(store->revision().current(), before);
  EXPECT_TRUE(store->revoke_client_session(a.session_id));
  EXPECT_EQ(store->revision().current(), before + 1);
  // The result may be read only after the join; before it the waiter might not have stored
  // anything.
  waiter.join();
  EXPECT_EQ(ended, 1);
}

TEST_F(StoreTest, SessionWaitEndsAtExpiryWithoutAnyChange) {
  const std::int64_t now = core::now_ms();
  // The session ends 150 ms from now, and with no last connection on record loading leaves that
  // expiry in place.
  write("auth.json", R"({"sessions":[{"sessionId":"s","token":"t","subject":"x","scopes":[],"issuedAt":"a","expiresAt":")" +
                         core::format_ms(now + 150) + R"("}]})");
  auto store = load_auth_store(dir_);
  // No stop is ever requested, so a true result can come only from the session running out.
  std::stop_source stop;
  EXPECT_TRUE(store->wait_session_ended("s", stop.get_token()));
  EXPECT_GE(core::now_ms(), now + 150);
}

TEST_F(StoreTest, ConnectionCountsAndLastConnected) {
  auto store = load_auth_store(dir_);
  const auto link = store->create_pairing_link(std::nullopt, std::nullopt, 3600);
  const std::string s =
      std::get<AuthSessionRecord>(store->exchange_pairing_credential(link.credential, {}, std::nullopt)).session_id;
  const std::uint64_t before = store->revision().current();
  // A disconnect with no connection open must not take the count below zero. Had it gone to -1,
  // the two connects and one disconnect that follow would give 0, and the check for connected
  // would fail.
  store->record_session_disconnected(s);
  EXPECT_EQ(store->revision().current(), before + 1);
  store->record_session_connected(s);
  store->record_session_connected(s);
  store->record_session_disconnected(s);
  EXPECT_TRUE(store->session_presence(s).connected);
  EXPECT_TRUE(store->session_presence(s).last_connected);
  // The second socket closes, taking the count from 1 to 0.
  store->record_session_disconnected(s);
  EXPECT_FALSE(store->session_presence(s).connected);
  // A session the store does not hold (revoked, or never issued) is neither counted nor written down.
  EXPECT_TRUE(store->record_session_connected("unknown"));
  EXPECT_FALSE(store->session_presence("unknown").connected);
  EXPECT_FALSE(store->snapshot().last_connected.contains("unknown"));

  // A session's share of sockets: one more is refused and not counted, one let go makes room again.
  for (std::uint64_t i = 0; i < kMaxSessionConnections; ++i) EXPECT_TRUE(store->record_session_connected(s));
  const std::uint64_t full = store->revision().current();
  // The refusal leaves the revision where it was, as nothing has changed.
  EXPECT_FALSE(store->record_session_connected(s));
  EXPECT_EQ(store->revision().current(), full);
  store->record_session_disconnected(s);
  EXPECT_TRUE(store->record_session_connected(s));
  // One socket was let go and one taken again, so the count is back at the limit and takes exactly
  // that many disconnects to reach zero.
  for (std::uint64_t i = 0; i < kMaxSessionConnections; ++i) store->record_session_disconnected(s);
  EXPECT_FALSE(store->session_presence(s).connected);
}

// Encodes as unpadded base64url. The single byte of "k", 01101011, gives 011010 = 26 = 'a', then
// the two bits left over become 110000 = 48 = 'w', so the result is "aw".
std::string b64url(std::string_view bytes) {
  static constexpr char a[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  std::uint32_t acc = 0;
  int bits = 0;
  for (unsigned char c : bytes) {
    // Old bits are pushed out of the top of the unsigned accumulator, which is harmless because
    // only the lowest bits still waiting are used.
    acc = (acc << 8) | c;
    bits += 8;
    while (bits >= 6) out += a[(acc >> (bits -= 6)) & 63];
  }
  // Two or four bits can remain; they are moved to the top of a six-bit group and filled with
  // zeros.
  if (bits > 0) out += a[(acc << (6 - bits)) & 63];
  return out;
}

// Builds a token of encoded claims, a dot and the encoded HMAC-SHA256. The MAC covers the encoded
// text, not the JSON. mac_len allows a shortened signature and must not exceed the 32 bytes of the
// buffer.
std::string sign(std::string_view key, std::string_view claims_json, std::size_t mac_len = 32) {
  const std::string claims = b64url(claims_json);
  unsigned char mac[32];
  unsigned int n = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), reinterpret_cast<const unsigned char*>(claims.data()),
       claims.size(), mac, &n);
  return claims + "." + b64url(std::string_view(reinterpret_cast<char*>(mac), mac_len));
}

TEST_F(StoreTest, LegacyTokensVerifyByTheirSignature) {
  // One hour ahead in milliseconds, so the token does not run out while the test is running.
  const std::int64_t exp = core::now_ms() + 3'600'000;
  write("secrets/server-signing-key.bin", "key");
  write("legacy-auth-sessions.json",
        R"([{"sessionId":"old","subject":"owner","issuedAt":"2020-01-01T00:00:00.000Z","expiresAt":"9999-01-01T00:00:00.000Z"},
           {"sessionId":"gone","subject":"owner","issuedAt":"a","expiresAt":"9999-01-01T00:00:00.000Z"}])");
  // The id "gone" is also in the legacy list, which shows that revocation wins over a record that
  // is still listed there.
  write("auth.json", R"({"revoked_legacy_sessions":["gone"]})");
  auto store = load_auth_store(dir_);
  const std::string claims = R"({"kind":"session","sid":"old","exp":)" + std::to_string(exp) + "}";
  const std::string good = sign("key", claims);
  const auto record = store->verify_session_token(good);
  ASSERT_TRUE(record);
  // For a legacy session the record carries the token as presented, not a digest.
  EXPECT_EQ(record->token, good);
  EXPECT_FALSE(record->device_type);
  // The claims may also be an array of kind, session id and expiry.
  EXPECT_TRUE(store->verify_session_token(sign("key", R"(["session","old",)" + std::to_string(exp) + "]")));

  // Each entry differs from a good token in one respect: padding, the kind, an expiry long past,
  // an expiry beyond the 64-bit integer range, a revoked id, a signature one byte short, another
  // key, or no separator.
  const std::string refused[] = {
      good + "=",
      sign("key", R"({"kind":"other","sid":"old","exp":)" + std::to_string(exp) + "}"),
      sign("key", R"({"kind":"session","sid":"old","exp":1})"),
      sign("key", R"({"kind":"session","sid":"old","exp":1e20})"),
      sign("key", R"({"kind":"session","sid":"gone","exp":)" + std::to_string(exp) + "}"),
      sign("key", claims, 31),
      sign("other", claims),
      "no-dot",
  };
  for (const auto& token : refused) EXPECT_FALSE(store->verify_session_token(token)) << token;

  EXPECT_TRUE(store->revoke_client_session("old"));
  EXPECT_FALSE(store->verify_session_token(good));
  // The new id is appended after the one that was loaded.
  EXPECT_EQ(store->snapshot().revoked_legacy_sessions, (std::vector<std::string>{"gone", "old"}));
  // A second store loaded from the same directory refuses the token too, so the revocation reached
  // the file.
  EXPECT_FALSE(load_auth_store(dir_)->verify_session_token(good));
}

TEST_F(StoreTest, UsedAndDeadPairingLinksDoNotPileUp) {
  // Shared tail of both links, which expired in 2020. They differ in ownerDevice, and that decides
  // which of them survives.
  const std::string expired = R"("scopes":["orchestration:read"],"subject":"paired-client","createdAt":"2020-01-01T00:00:00.000Z","expiresAt":"2020-01-01T00:10:00.000Z")";
  write("auth.json", R"({"pairing_links":[{"id":"desktop","credential":"AAAAAAAAAAAA",)" + expired +
                         R"(,"ownerDevice":true},{"id":"old","credential":"BBBBBBBBBBBB",)" + expired + "}]}");
  auto store = load_auth_store(dir_);
  // Loading removes nothing; the next write does.
  EXPECT_EQ(store->snapshot().pairing_links.size(), 2u);

  std::vector<std::string> unused;
  for (int i = 0; i < 3; ++i)
    unused.push_back(store->create_pairing_link("Phone", std::nullopt, kPairingLinkLifetimeSeconds).id);
  std::vector<std::string> used;
  // Half of the links carry the owner-device flag, so the limit on used links is tested for both
  // sorts together.
  for (int i = 0; i < 100; ++i) {
    const auto link = store->create_pairing_link(std::nullopt, std::nullopt, kPairingLinkLifetimeSeconds, i % 2 == 0);
    ASSERT_TRUE(std::holds_alternative<AuthSessionRecord>(store->exchange_pairing_credential(link.credential, {}, std::nullopt)));
    used.push_back(link.id);
  }

  // Every link not yet used stays listed, expired ones too; the dead owner-device link is gone.
  std::vector<std::string> listed;
  for (const auto& link : store->list_pairing_links()) listed.push_back(link.id);
  EXPECT_EQ(listed, (std::vector<std::string>{"old", unused[0], unused[1], unused[2]}));
  std::vector<std::string> kept_used;
  // Reads the file through a fresh store, because list_pairing_links leaves out used links.
  for (const auto& link : load_auth_store(dir_)->snapshot().pairing_links) {
    EXPECT_NE(link.id, "desktop");
    if (link.consumed_at) kept_used.push_back(link.id);
  }
  // Of the used ones, the most recently used are kept.
  EXPECT_EQ(kept_used, std::vector<std::string>(used.end() - kConsumedPairingLinksKept, used.end()));
  // The newest used link is still held and can be revoked; the oldest has already been dropped, so
  // revoking it finds nothing.
  EXPECT_TRUE(store->revoke_pairing_link(used.back()));
  EXPECT_FALSE(store->revoke_pairing_link(used.front()));
}

TEST_F(StoreTest, RevokeOthersKeepsOnlyTheNamedSession) {
  auto store = load_auth_store(dir_);
  std::vector<AuthSessionRecord> sessions;
  for (int i = 0; i < 3; ++i) {
    const auto link = store->create_pairing_link(std::nullopt, std::nullopt, kPairingLinkLifetimeSeconds);
    sessions.push_back(std::get<AuthSessionRecord>(store->exchange_pairing_credential(link.credential, {}, std::nullopt)));
    // Connecting gives each session a last_connected entry, needed for the check that revocation
    // removes those as well.
    store->record_session_connected(sessions.back().session_id);
  }
  EXPECT_EQ(store->revoke_other_sessions(sessions[1].session_id), 2u);
  const auto body = store->snapshot();
  ASSERT_EQ(body.sessions.size(), 1u);
  EXPECT_EQ(body.sessions[0].session_id, sessions[1].session_id);
  // Only the kept session's entry remains; the other two went with their sessions.
  EXPECT_EQ(body.last_connected.size(), 1u);
  // With no session named there is nothing to spare, so the last one is revoked as well.
  EXPECT_EQ(store->revoke_other_sessions(std::nullopt), 1u);
}

}  // namespace
}  // namespace kavri::server::auth
