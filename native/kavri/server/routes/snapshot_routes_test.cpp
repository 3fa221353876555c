#include <gtest/gtest.h>

#include <boost/beast/zlib/inflate_stream.hpp>
#include <boost/crc.hpp>

#include "kavri/server/routes/auth_routes.hpp"
#include "kavri/server/routes/snapshots.hpp"
#include "kavri/server/runtime/runtime_test_support.hpp"
#include "kavri/support/json.hpp"

namespace kavri::server::routes {
namespace {

using contracts::OrchestrationActorKind;
constexpr std::string_view kSnapshotOwnerToken = "owner-token-0123456789";

support::Json snapshot_body(const HttpResponse& r) {
  auto parsed = support::parse_json(r.body);
  EXPECT_TRUE(parsed) << r.body.substr(0, 200);
  return parsed ? *parsed : support::Json();
}

// Inflates one gzip member and checks its trailer; nothing when it is not one.
std::optional<std::string> gunzip(std::string_view member) {
  namespace zlib = boost::beast::zlib;
  if (member.size() < 18 || member.substr(0, 4) != std::string_view("\x1f\x8b\x08\x00", 4)) return std::nullopt;
  if (member.substr(4, 4) != std::string_view("\0\0\0\0", 4)) return std::nullopt;  // no modification time
  zlib::inflate_stream inflate;
  inflate.reset(15);
  zlib::z_params zs;
  const std::string_view deflated = member.substr(10, member.size() - 18);
  zs.next_in = deflated.data();
  zs.avail_in = deflated.size();
  std::string out;
  std::array<char, 4096> chunk{};
  for (;;) {
    zs.next_out = chunk.data();
    zs.avail_out = chunk.size();
    boost::system::error_code ec;
    inflate.write(zs, zlib::Flush::sync, ec);
    out.append(chunk.data(), chunk.size() - zs.avail_out);
    if (ec == zlib::error::end_of_stream) break;
    if (ec && ec != zlib::error::need_buffers) return std::nullopt;
    if (zs.avail_in == 0 && zs.avail_out != 0) break;
  }
  boost::crc_32_type crc;
  crc.process_bytes(out.data(), out.size());
  auto le32 = [&](std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(member[at + static_cast<std::size_t>(i)]);
    return v;
  };
  if (le32(member.size() - 8) != crc.checksum() || le32(member.size() - 4) != out.size()) return std::nullopt;
  return out;
}

class SnapshotRoutesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto runtime = open_server_runtime(dir_.path());
    ASSERT_TRUE(runtime) << runtime.error().message();
    ServerIdentity identity;
    identity.state_dir = dir_.path();
    identity.server_token = std::string(kSnapshotOwnerToken);
    state_ = build_server_state(std::move(*runtime), identity);
  }
  void dispatch(const contracts::OrchestrationCommand& command) {
    auto result = dispatch_command(state_->runtime, command, OrchestrationActorKind::Client);
    ASSERT_TRUE(result) << "dispatch failed";
  }
  static HttpRequest get(std::string thread_id = {}, auth::Headers headers = {{"authorization", "Bearer owner-token-0123456789"}}) {
    HttpRequest r;
    r.method = "GET";
    r.headers = std::move(headers);
    if (!thread_id.empty()) r.path_params["thread_id"] = std::move(thread_id);
    return r;
  }
  // p1 with three threads: t1 live with a few messages, t2 archived, t3 deleted.
  void seed() {
    using namespace testing;
    dispatch(project_create("c1", "p1"));
    dispatch(thread_create("c2", "t1", "p1"));
    dispatch(turn_start("c3", "t1"));
    dispatch(assistant_delta("c4", "t1", "hello there"));
    dispatch(thread_create("c5", "t2", "p1"));
    dispatch(contracts::ThreadArchiveCommand{contracts::CommandId::trusted("c6"), contracts::ThreadId::trusted("t2")});
    dispatch(thread_create("c7", "t3", "p1"));
    dispatch(contracts::ThreadDeleteCommand{contracts::CommandId::trusted("c8"), contracts::ThreadId::trusted("t3")});
  }

  std::uint64_t sequence() {
    return state_->runtime.engine->with([](const CommandEngine& e) { return e.read_model.snapshot_sequence; });
  }

  testing::TempDir dir_;
  std::shared_ptr<AppState> state_;
};

TEST_F(SnapshotRoutesTest, EmptyShellIsSentPlainAndUncached) {
  HttpRequest request = get();
  request.headers.emplace_back("Accept-Encoding", "gzip");
  const auto answer = handle_shell_snapshot(*state_, request);
  ASSERT_EQ(answer.status, 200);
  EXPECT_EQ(answer.content_type, "application/json");
  using H = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(answer.headers, (H{{"cache-control", "no-store"}, {"vary", "Accept-Encoding"}}));
  EXPECT_TRUE(answer.body.starts_with(R"({"snapshotSequence":0,"projects":[],"threads":[],"updatedAt":")")) << answer.body;
}

TEST_F(SnapshotRoutesTest, ShellListsLiveAndArchivedThreadsWithTheirLiveness) {
  seed();
  const auto body = snapshot_body(handle_shell_snapshot(*state_, get()));
  EXPECT_EQ(body["snapshotSequence"], sequence());
  ASSERT_EQ(body["projects"].size(), 1u);
  ASSERT_EQ(body["threads"].size(), 2u);
  EXPECT_EQ(body["threads"][0]["id"], "t1");
  EXPECT_EQ(body["threads"][1]["id"], "t2");
  EXPECT_TRUE(body["threads"][1]["archivedAt"].is_string());
  for (const auto& thread : body["threads"]) {
    ASSERT_TRUE(thread.contains("backgroundLiveness"));
    EXPECT_TRUE(thread["backgroundLiveness"].is_null());
  }
}

TEST_F(SnapshotRoutesTest, ThreadSnapshotAnswersEveryThreadByItsExactId) {
  seed();
  HttpRequest windowed = get("t1");
  windowed.query = "turnLimit=1&beforeCursor=abc";  // not read: the whole thread comes back
  const auto answer = handle_thread_snapshot(*state_, windowed);
  ASSERT_EQ(answer.status, 200) << answer.body;
  const auto body = snapshot_body(answer);
  EXPECT_EQ(body["snapshotSequence"], sequence());
  EXPECT_FALSE(body.contains("page"));
  EXPECT_EQ(body["thread"]["id"], "t1");
  EXPECT_EQ(body["thread"]["messages"].size(), 2u);
  EXPECT_TRUE(answer.body.starts_with(R"({"snapshotSequence":)" + std::to_string(sequence()) + R"(,"thread":{"id":"t1",)"))
      << answer.body.substr(0, 80);

  EXPECT_TRUE(snapshot_body(handle_thread_snapshot(*state_, get("t3")))["thread"]["deletedAt"].is_string());
  EXPECT_EQ(handle_thread_snapshot(*state_, get("t2")).status, 200);

  for (std::string id : {"t1 ", " t1", "T1", "nope", "  "}) {
    const auto missing = handle_thread_snapshot(*state_, get(id));
    EXPECT_EQ(missing.status, 404) << id;
    EXPECT_TRUE(missing.headers.empty());
    const auto b = snapshot_body(missing);
    EXPECT_EQ(b["_tag"], "EnvironmentResourceNotFoundError");
    EXPECT_EQ(b["code"], "not_found");
    EXPECT_EQ(b["reason"], "thread_not_found");
  }
  EXPECT_NE(snapshot_body(handle_thread_snapshot(*state_, get("nope")))["traceId"],
            snapshot_body(handle_thread_snapshot(*state_, get("nope")))["traceId"]);
}

TEST_F(SnapshotRoutesTest, CredentialComesBeforeTheLookup) {
  seed();
  const auto blank = handle_thread_snapshot(*state_, get("  ", {}));
  EXPECT_EQ(blank.status, 401);
  EXPECT_EQ(snapshot_body(blank)["reason"], "missing_credential");
  EXPECT_EQ(snapshot_body(handle_shell_snapshot(*state_, get({}, {{"Authorization", "Bearer wrong"}})))["reason"],
            "invalid_credential");

  const auto link = state_->auth->create_pairing_link(std::nullopt, std::vector<std::string>{"access:read"}, 3600);
  const auto session = std::get<auth::AuthSessionRecord>(state_->auth->exchange_pairing_credential(link.credential, {}, std::nullopt));
  const auto scoped = handle_thread_snapshot(*state_, get("t1", {{"Authorization", "Bearer " + session.token}}));
  EXPECT_EQ(scoped.status, 403);
  EXPECT_EQ(snapshot_body(scoped)["requiredScope"], "orchestration:read");
}

TEST_F(SnapshotRoutesTest, LargeThreadIsCompressedForAGzipClient) {
  seed();
  dispatch(testing::assistant_delta("c9", "t1", std::string(4000, 'x')));
  HttpRequest request = get("t1");
  request.headers.emplace_back("accept-encoding", "br, gzip;q=0.5");
  const auto answer = handle_thread_snapshot(*state_, request);
  ASSERT_EQ(answer.status, 200);
  ASSERT_FALSE(answer.headers.empty());
  EXPECT_EQ(answer.headers.back(), (std::pair<std::string, std::string>{"content-encoding", "gzip"}));
  const auto plain = gunzip(answer.body);
  ASSERT_TRUE(plain);
  EXPECT_LT(answer.body.size(), plain->size() / 4);
  EXPECT_EQ(*plain, handle_thread_snapshot(*state_, get("t1")).body);
}

TEST(SnapshotResponse, CompressesFrom1024Bytes) {
  const auth::Headers gzip = {{"Accept-Encoding", "gzip"}};
  const auto small = snapshot_json_response(gzip, std::string(1023, 'a'));
  EXPECT_EQ(small.body.size(), 1023u);
  EXPECT_EQ(small.headers.size(), 2u);
  const auto large = snapshot_json_response(gzip, std::string(1024, 'a'));
  EXPECT_EQ(large.headers.size(), 3u);
  EXPECT_EQ(gunzip(large.body), std::string(1024, 'a'));
  EXPECT_EQ(snapshot_json_response({}, std::string(5000, 'a')).body.size(), 5000u);
}

TEST(SnapshotResponse, GzipAcceptance) {
  struct Case {
    auth::Headers headers;
    bool accepted;
  };
  const Case cases[] = {
      {{{"accept-encoding", "gzip"}}, true},
      {{{"Accept-Encoding", "br, gzip;q=0.5"}}, true},
      {{{"accept-encoding", "gzip;q=0"}}, true},  // the quality is not read
      {{{"accept-encoding", "deflate,\tgzip"}}, true},
      {{{"accept-encoding", "GZIP"}}, false},
      {{{"accept-encoding", "x-gzip"}}, false},
      {{{"accept-encoding", "deflate"}}, false},
      {{{"accept-encoding", "*"}}, false},
      {{{"accept-encoding", "gzi"}}, false},
      {{}, false},
      {{{"accept-encoding", "br"}, {"accept-encoding", "gzip"}}, true},
      {{{"accept-encoding", "gzip, \xc3\xa9"}}, false},
      {{{"accept-encoding", "gzip\x01"}, {"accept-encoding", "deflate, gzip"}}, true},
  };
  for (const auto& c : cases) {
    const std::string shown = c.headers.empty() ? "(none)" : c.headers.back().second;
    EXPECT_EQ(accepts_gzip(c.headers), c.accepted) << shown;
  }
}

}  // namespace
}  // namespace kavri::server::routes
