/*
 * Exercises signing and serving of asset URLs end to end against a test server state, with stored
 * attachments as the main subject. The fixture stores one attachment and creates the thread it
 * belongs to. Tests then sign it through the method table or create_asset_url_at and hand the
 * token to the GET handler or serve_asset_token. Tests that call the `_at` and serve functions
 * pass a fixed time, so expiry can be checked to the millisecond, while the method table and the
 * GET handler read the wall clock. The other tests cover refusals, content types, the key file,
 * thread deletion and session revocation.
 */
#include "kavri/server/methods/asset_urls.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "kavri/server/auth/store.hpp"
#include "kavri/server/methods/methods_test_support.hpp"
#include "kavri/server/runtime/runtime_test_support.hpp"

namespace kavri::server::methods {
namespace {

namespace fs = std::filesystem;
using testing::MethodsTestState;

// The leading "thread-1" matches the thread that SetUp creates: an attachment is signed and served
// only while its thread is live. There is no "." in the id, so the stem of "<id>.png" is the whole
// id, which is what the file search compares.
constexpr std::string_view kAttachment = "thread-1-6f9619ff-8b86-4d01-b42d-00c04fc964ff";
// Unix milliseconds, passed explicitly wherever a test needs an exact expiry. Signed at this time,
// an attachment URL expires at 1'750'000'000'000 + 3'600'000 = 1'750'003'600'000.
constexpr std::int64_t kNow = 1'750'000'000'000;

// GoogleTest builds a new fixture for each test, so a test may swap the key, delete the thread or
// revoke a session in its own env_.
class AssetUrlsTest : public ::testing::Test {
 protected:
  // Both halves are needed before an attachment can be signed: a regular file whose stem is the
  // id, and a live thread in the read model. The project is created before the thread that refers
  // to it.
  void SetUp() override {
    fs::create_directories(attachments());
    write(attachments() / (std::string(kAttachment) + ".png"), "\x89PNG fake image bytes");
    // Lies one level above the attachments folder, so an id such as "../secret" would reach it if
    // ids were ever joined to a path.
    write(env_.state_dir() / "secret.png", "not an attachment");
    // The thread the attachment was sent in.
    for (const auto& command : {server::testing::project_create("c-p", "p"), server::testing::thread_create("c-t", "thread-1", "p")})
      ASSERT_TRUE(dispatch_command(env_.state()->runtime, command, contracts::OrchestrationActorKind::Client));
  }
  fs::path attachments() const { return env_.state_dir() / "attachments"; }
  static void write(const fs::path& path, std::string_view bytes) {
    // The temporary stream closes at the end of the statement, so the bytes are on disk before the
    // next line runs. Binary mode keeps them unchanged.
    std::ofstream(path, std::ios::binary) << bytes;
  }
  // Read from the state at each call, so a token built by hand is signed with the same key the
  // server holds at that moment.
  std::string key() const { return env_.state()->asset_url_key; }
  static support::Json attachment(std::string_view id) {
    return support::Json{{"_tag", "attachment"}, {"attachmentId", std::string(id)}};
  }
  // Goes through the real GET handler, which judges expiry by the wall clock: a URL signed at kNow
  // belongs with serve_asset_token instead. `relative_url` must begin with the asset prefix, since
  // its length is cut off without a look at the text.
  routes::HttpResponse get(std::string_view relative_url, std::string name = {}) {
    routes::HttpRequest request;
    request.method = "GET";
    std::string_view token = relative_url;
    token.remove_prefix(std::string_view("/api/assets/").size());
    request.path_params["token"] = std::string(token);
    if (!name.empty()) request.path_params["name"] = std::move(name);
    return handle_get_asset(*env_.state(), request);
  }

  MethodsTestState env_;
};

// Covers the whole round trip, then rebuilds the same kind of token by hand to pin the payload's
// exact members.
TEST_F(AssetUrlsTest, AStoredAttachmentGetsAUrlThatServesItsBytes) {
  // Through the method table, as the interface asks for it.
  auto answer = env_.call("assets.createUrl", R"({"resource":{"_tag":"attachment","attachmentId":")" +
                                                  std::string(kAttachment) + R"("}})");
  ASSERT_TRUE(answer) << answer.error().message;
  const std::string url = answer->at("relativeUrl").get<std::string>();
  EXPECT_TRUE(url.starts_with("/api/assets/")) << url;
  const auto expires = answer->at("expiresAt").get<std::int64_t>();
  // Only a lower bound, because this URL was signed at the wall clock's time and its exact expiry
  // is not known here.
  EXPECT_GT(expires, kNow);

  // The trailing name is decoration: the handler looks up only "token", so both requests must give
  // the same answer.
  for (std::string name : {std::string(), std::string("picture.png")}) {
    const auto served = get(url, name);
    ASSERT_EQ(served.status, 200) << name;
    EXPECT_EQ(served.content_type, "image/png");
    EXPECT_EQ(served.body, "\x89PNG fake image bytes");
    // Holds as long as cache-control is the first header the serving code adds.
    EXPECT_EQ(served.headers.front(), (std::pair<std::string, std::string>{"cache-control", "private, max-age=300"}));
  }

  // The payload is deterministic and the key is kept: a restarted server serves the same URL.
  auto at_now = create_asset_url_at(*env_.state(), attachment(kAttachment), kNow);
  ASSERT_TRUE(at_now);
  EXPECT_EQ(at_now->at("expiresAt").get<std::int64_t>(), kNow + kAssetUrlLifetimeMs);
  // No "sid" member is expected, since no session id was passed and absent members are left out of
  // the payload. The comparison also fails if a member is added, renamed or reordered.
  EXPECT_EQ(at_now->at("relativeUrl"),
            "/api/assets/" + make_asset_token(key(), support::Json{{"exp", kNow + kAssetUrlLifetimeMs},
                                                                  {"id", std::string(kAttachment)},
                                                                  {"k", "attachment"}}));
}

// Each resource stops at a different check: the tag's presence and type, its exact spelling (case
// counts), the required member, and then the file search. The search compares whole stems, so
// "thread-1" does not match the longer stored name.
TEST_F(AssetUrlsTest, RefusesResourcesItCannotSign) {
  const struct {
    support::Json resource;
    std::string message;
  } cases[] = {
      {support::Json(), "resource _tag is required"},
      {support::Json{{"_tag", 3}}, "resource _tag is required"},
      {support::Json{{"_tag", "Attachment"}, {"attachmentId", std::string(kAttachment)}},
       "unsupported asset resource Attachment"},
      {support::Json{{"_tag", "attachment"}}, "attachmentId is required"},
      {attachment("thread-1-unknown"), "Attachment was not found."},
      {attachment("thread-1"), "Attachment was not found."},  // a prefix of a stored stem
      {attachment("../secret"), "Attachment was not found."},
      {attachment(".."), "Attachment was not found."},
      {attachment("../attachments/" + std::string(kAttachment)), "Attachment was not found."},
      {attachment("..\\secret"), "Attachment was not found."},
      {attachment(""), "Attachment was not found."},
  };
  // The resource is printed with each failure, as the cases share the same assertions.
  for (const auto& c : cases) {
    auto answer = create_asset_url_at(*env_.state(), c.resource, kNow);
    ASSERT_FALSE(answer) << c.resource.dump();
    EXPECT_EQ(answer.error().message, c.message) << c.resource.dump();
  }
  // The dispatcher reports the refusal as invalid parameters.
  auto call = env_.call("assets.createUrl", R"({"resource":{"_tag":"attachment","attachmentId":"../secret"}})");
  ASSERT_FALSE(call);
  EXPECT_EQ(call.error().code, RpcErrorCode::invalid_params);
}

// The cases follow the order of checks in serve_asset_token: separator (404), signature (403),
// decoding and JSON shape (400), expiry (410), then kind and members. Reordering those checks
// changes which status a token with two defects gets.
TEST_F(AssetUrlsTest, ServesOnlyValidUnexpiredTokensForFilesInTheAttachmentsFolder) {
  // Expires exactly at kNow. The last valid millisecond is the expiry itself, so the token serves
  // at kNow and answers 410 at kNow + 1.
  const std::string good = make_asset_token(
      key(), support::Json{{"exp", kNow}, {"id", std::string(kAttachment)}, {"k", "attachment"}});
  const auto payload = good.substr(0, good.rfind('.'));
  const auto signature = good.substr(good.rfind('.') + 1);
  // The signature is compared byte for byte, so the same hex digits in upper case are refused.
  std::string upper = signature;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // Signs any body with the server's real key, so a case gets past the signature check and its
  // status comes from the payload. An "exp" of -1 is not an unsigned number, so it counts as 0 and
  // gives 410.
  const auto signed_as = [&](const support::Json& body) { return make_asset_token(key(), body); };
  // A link named like an attachment that leads out of the folder is not served.
  fs::create_symlink(env_.state_dir() / "server-token", attachments() / "thread-1-link.png");

  const struct {
    std::string token;
    std::int64_t now;
    int status;
  } cases[] = {
      {good, kNow, 200},
      {good, kNow + 1, 410},
      {"", kNow, 404},
      {"project-favicon-missing", kNow, 404},
      {payload + "." + upper, kNow, 403},
      {payload + "." + signature + signature, kNow, 403},
      {"A" + payload + "." + signature, kNow, 403},
      {make_asset_token("another-server-token", support::Json{{"exp", kNow}, {"id", std::string(kAttachment)}, {"k", "attachment"}}), kNow, 403},
      // Signed with the owner's token, which never keys an asset URL.
      {make_asset_token(env_.state()->config.server_token, support::Json{{"exp", kNow}, {"id", std::string(kAttachment)}, {"k", "attachment"}}), kNow, 403},
      {"e30=." + sign_asset_payload(key(), "e30="), kNow, 400},  // padded base64
      {"bm90IGpzb24." + sign_asset_payload(key(), "bm90IGpzb24"), kNow, 400},
      {signed_as(support::Json{{"id", std::string(kAttachment)}, {"k", "attachment"}}), kNow, 410},
      {signed_as(support::Json{{"exp", kNow}, {"id", std::string(kAttachment)}, {"k", 1}}), kNow, 400},
      // A malformed expiry counts as long past; wrong member types are malformed, except a favicon's,
      // which only make the icon unknown.
      {signed_as(support::Json{{"exp", "later"}, {"id", std::string(kAttachment)}, {"k", "attachment"}}), kNow, 410},
      {signed_as(support::Json{{"exp", -1}, {"id", std::string(kAttachment)}, {"k", "attachment"}}), kNow, 410},
      {signed_as(support::Json{{"exp", kNow}, {"id", 7}, {"k", "attachment"}}), kNow, 400},
      {signed_as(support::Json{{"exp", kNow}, {"path", 7}, {"thread", "t1"}, {"k", "workspace-file"}}), kNow, 400},
      {signed_as(support::Json{{"cwd", 7}, {"exp", kNow}, {"path", "favicon.ico"}, {"k", "project-favicon"}}), kNow, 404},
      {signed_as(support::Json::array({kNow, std::string(kAttachment), "attachment"})), kNow, 400},
      {signed_as(support::Json{{"exp", kNow}, {"k", "attachment"}}), kNow, 400},
      {signed_as(support::Json{{"exp", kNow}, {"id", "../secret"}, {"k", "attachment"}}), kNow, 404},
      {signed_as(support::Json{{"exp", kNow}, {"id", "../server-token"}, {"k", "attachment"}}), kNow, 404},
      {signed_as(support::Json{{"exp", kNow}, {"id", "thread-1-link"}, {"k", "attachment"}}), kNow, 404},
      {signed_as(support::Json{{"exp", kNow}, {"id", "thread-1-gone"}, {"k", "attachment"}}), kNow, 404},
  };
  for (const auto& c : cases) {
    const auto answer = serve_asset_token(*env_.state(), c.token, c.now);
    EXPECT_EQ(answer.status, c.status) << c.token;
    // A refusal is a bare status: neither a body nor the headers of a served file may come with
    // it.
    if (c.status != 200) {
      EXPECT_TRUE(answer.body.empty() && answer.headers.empty()) << c.token;
    }
  }
}

// Only the last path component counts, so "dir.png/file" has no extension. Neither has ".png",
// whose only dot is the leading one, nor "png", which has none.
TEST_F(AssetUrlsTest, ContentTypesFollowTheLowerCasedExtension) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"a.png", "image/png"},          {"a.PNG", "image/png"},     {"a.jpg", "image/jpeg"},
      {"a.jpeg", "image/jpeg"},        {"a.gif", "image/gif"},     {"a.webp", "image/webp"},
      {"a.svg", "image/svg+xml"},      {"a.ico", "image/x-icon"},  {"notes.MD", "text/plain; charset=utf-8"},
      {"a.bin", "application/octet-stream"}, {".png", "application/octet-stream"}, {"png", "application/octet-stream"},
      {"dir.png/file", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(content_type_for_path(path), type) << path;
}

// A link handed out with a given asset key (computed independently, with `openssl dgst -sha256 -hmac`):
// links outlive upgrades, so the token's bytes must not change.
constexpr std::string_view kFixedKey = "fixed-asset-key-0123456789abcdef";
// Bound to kFixedKey, kAttachment and the expiry that follows from kNow; changing any of them
// makes this text stale.
constexpr std::string_view kIssuedToken =
    "eyJleHAiOjE3NTAwMDM2MDAwMDAsImlkIjoidGhyZWFkLTEtNmY5NjE5ZmYtOGI4Ni00ZDAxLWI0MmQtMDBjMDRmYzk2NGZmIiwiayI6ImF0dGFjaG1l"
    "bnQifQ.1243dfe0cca5f392ea412a9e95c49ef7";

TEST_F(AssetUrlsTest, TokensKeepTheirBytesAcrossReleases) {
  // Must come before signing, because the key is taken from the state when the URL is made and
  // again when it is served.
  env_.state()->asset_url_key = std::string(kFixedKey);
  auto made = create_asset_url_at(*env_.state(), attachment(kAttachment), kNow);
  ASSERT_TRUE(made);
  EXPECT_EQ(made->at("relativeUrl"), "/api/assets/" + std::string(kIssuedToken));
  // Serves at 1'750'003'600'000, the expiry itself, and is refused one millisecond later.
  EXPECT_EQ(serve_asset_token(*env_.state(), kIssuedToken, kNow + kAssetUrlLifetimeMs).status, 200);
  EXPECT_EQ(serve_asset_token(*env_.state(), kIssuedToken, kNow + kAssetUrlLifetimeMs + 1).status, 410);
}

TEST_F(AssetUrlsTest, TheKeyIsTheServersOwnAndKeptPrivately) {
  const std::string first = load_asset_url_key(env_.state_dir());
  EXPECT_EQ(first, key());
  EXPECT_GE(first.size(), 32u);
  EXPECT_EQ(first.find(env_.state()->config.server_token), std::string::npos);
  EXPECT_EQ(load_asset_url_key(env_.state_dir()), first);  // read back, not made again
  const auto mode = fs::status(env_.state_dir() / "secrets" / "asset-url-key").permissions();
  // Compared under the full permission mask, so any group or other bit on the key file fails the
  // test.
  EXPECT_EQ(mode & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  // Another state directory, another key.
  server::testing::TempDir other;
  EXPECT_NE(load_asset_url_key(other.path()), first);
}

TEST_F(AssetUrlsTest, URLsOfADeletedThreadStopWorking) {
  auto made = create_asset_url_at(*env_.state(), attachment(kAttachment), kNow);
  ASSERT_TRUE(made);
  const std::string token = made->at("relativeUrl").get<std::string>().substr(std::string_view("/api/assets/").size());
  // Establishes that the token works first. The later call uses the same token and time, so expiry
  // cannot explain its 404.
  EXPECT_EQ(serve_asset_token(*env_.state(), token, kNow).status, 200);
  ASSERT_TRUE(dispatch_command(env_.state()->runtime,
                               contracts::ThreadDeleteCommand{.command_id = contracts::CommandId::trusted("c-d"),
                                                              .thread_id = contracts::ThreadId::trusted("thread-1")},
                               contracts::OrchestrationActorKind::Client));
  EXPECT_EQ(serve_asset_token(*env_.state(), token, kNow).status, 404);
  // Signing is refused too, with the same text as for an id that names no file.
  EXPECT_EQ(create_asset_url_at(*env_.state(), attachment(kAttachment), kNow).error().message, "Attachment was not found.");
}

TEST_F(AssetUrlsTest, APairedClientsURLsStopWorkingOnceItsSessionIsRevoked) {
  auth::AuthStore& store = *env_.state()->auth;
  const auto link = store.create_pairing_link(std::nullopt, std::nullopt, 600);
  // std::get throws if the exchange gave anything other than a session record, which fails the
  // test at this point.
  const auto session = std::get<auth::AuthSessionRecord>(store.exchange_pairing_credential(link.credential, {}, std::nullopt));
  const auto kept = store.create_pairing_link(std::nullopt, std::nullopt, 600);
  const auto other = std::get<auth::AuthSessionRecord>(store.exchange_pairing_credential(kept.credential, {}, std::nullopt));
  const auto token_of = [&](std::optional<std::string> session_id) {
    auto made = create_asset_url_at(*env_.state(), attachment(kAttachment), kNow, std::move(session_id));
    // EXPECT rather than ASSERT: GoogleTest's ASSERT macros return without a value, which a lambda
    // returning a string does not allow.
    EXPECT_TRUE(made);
    return made->at("relativeUrl").get<std::string>().substr(std::string_view("/api/assets/").size());
  };
  const std::string revoked = token_of(session.session_id);
  const std::string others = token_of(other.session_id);
  const std::string owners = token_of(std::nullopt);
  // All three serve before the revocation, so the 410 that follows is due to it. Only the revoked
  // session's URL stops; the owner's token carries no session id, so the session check is skipped
  // for it.
  for (const auto& token : {revoked, others, owners}) EXPECT_EQ(serve_asset_token(*env_.state(), token, kNow).status, 200);
  ASSERT_TRUE(store.revoke_client_session(session.session_id));
  EXPECT_EQ(serve_asset_token(*env_.state(), revoked, kNow).status, 410);
  EXPECT_EQ(serve_asset_token(*env_.state(), others, kNow).status, 200);
  EXPECT_EQ(serve_asset_token(*env_.state(), owners, kNow).status, 200);
}

}  // namespace
}  // namespace kavri::server::methods
