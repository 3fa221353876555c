/*
 * Runs the storing of chat images against a temporary state directory and compares the answer, the
 * rewritten command and the files left on disk. Commands are put together as JSON text by small
 * helpers, parsed and given to prepare_turn_start; where only decoding matters, one attachment
 * goes straight to decode_data_url. The tests of the thread's and the server's share first place
 * files of known size in the attachments folder, because files already lying there count towards
 * both. The connection budget is tested without a directory, since it only counts what passes
 * through it.
 */
#include "kavri/server/methods/turn_start.hpp"
#include "kavri/server/methods/thread_attachments.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>
#include <iterator>

#include "kavri/server/runtime/runtime_test_support.hpp"
#include "kavri/support/testing/patterns.hpp"

namespace kavri::server::methods {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTurnPng5 = "data:image/png;base64,iVBORw0=";  // 5 bytes: 89 50 4e 47 0d

// Both arguments are JSON text spliced in unquoted, so a string must bring its own quotes: "5"
// makes the thread id a number, and an escape in the text is resolved by the JSON parser.
std::string turn_start(std::string_view thread_id_json, std::string_view attachments_json) {
  return R"({"type":"thread.turn.start","commandId":"c1","threadId":)" + std::string(thread_id_json) +
         R"(,"message":{"messageId":"m1","role":"user","text":"hi","attachments":)" + std::string(attachments_json) +
         "}}";
}

// The declared size of 99 differs from what any test URL decodes to, so a 5 in the result proves
// that the size was measured and not copied. `name` is raw JSON, while `data_url` lands between
// quotes and needs its backslashes escaped for JSON.
std::string image(std::string_view data_url, std::string_view name = R"("shot.png")") {
  return R"({"type":"image","name":)" + std::string(name) + R"(,"mimeType":"image/png","sizeBytes":99,"dataUrl":")" +
         std::string(data_url) + R"("})";
}

// A folder that does not exist gives an empty list, because the error code overload does not
// throw. The order of entries is unspecified, so callers compare a single file or just the count.
std::vector<fs::path> files_in(const fs::path& dir) {
  std::vector<fs::path> out;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) out.push_back(entry.path());
  return out;
}

std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// GoogleTest builds a new fixture for each test, so files stored by one test never count towards
// the limits of another.
class TurnStartTest : public ::testing::Test {
 protected:
  std::expected<PreparedTurnStart, RpcError> prepare(const std::string& params) {
    // The parse result is dereferenced unchecked: `params` has to be valid JSON, even in tests of
    // refused commands.
    return prepare_turn_start(dir_.path(), *support::parse_json(params));
  }
  // Only names the folder. It is not created here, so that tests can tell whether the code under
  // test created it.
  fs::path attachments() const { return dir_.path() / "attachments"; }
  server::testing::TempDir dir_;
};

TEST_F(TurnStartTest, StoresAnImageAndRewritesItsAttachment) {
  auto prepared = prepare(turn_start(R"("t1")", "[" + image(kTurnPng5) + "]"));
  ASSERT_TRUE(prepared) << prepared.error().message;
  const auto& element = prepared->params["message"]["attachments"][0];
  const std::string id = element["id"];
  // The thread id, then a version 4 UUID: the third group starts with 4 and the fourth with 8, 9,
  // a or b.
  EXPECT_TRUE(support::testing::full_match(id, "t1-[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}"))
      << id;
  EXPECT_EQ(element["mimeType"], "image/png");
  EXPECT_EQ(element["sizeBytes"], 5);
  EXPECT_EQ(element["name"], "shot.png");
  // The data URL stays in the command; only the id, type and size are set.
  EXPECT_EQ(element["dataUrl"], kTurnPng5);
  ASSERT_EQ(files_in(attachments()), std::vector<fs::path>{attachments() / (id + ".png")});
  // The length is given explicitly and the file is read in binary mode, so the carriage return at
  // the end is compared as a byte.
  EXPECT_EQ(read_bytes(attachments() / (id + ".png")), std::string_view("\x89PNG\r", 5));
  EXPECT_EQ(prepared->written, std::vector<fs::path>{attachments() / (id + ".png")});
}

TEST_F(TurnStartTest, ChoosesTheExtensionAndMimeTypeFromTheHeader) {
  struct Case {
    std::string_view data_url;
    std::string_view mime_type;
    std::string_view extension;
  };
  // Matching is case-sensitive on both sides of the colon: "IMAGE/PNG" is kept as the type but
  // gets no known extension, and "DATA:" is not taken as the scheme, so the type falls back to
  // application/octet-stream. The type ends at the first semicolon, which drops the charset. With
  // the right scheme and nothing before the semicolon, the type is the empty string, not the
  // fallback.
  const Case cases[] = {
      {"data:image/heic;base64,AAAA", "image/heic", "bin"},
      {"data:image/jpeg;base64,AAAA", "image/jpeg", "jpg"},
      {"data:IMAGE/PNG;base64,AAAA", "IMAGE/PNG", "bin"},
      {"DATA:image/png;base64,AAAA", "application/octet-stream", "bin"},
      {";base64,AAAA", "application/octet-stream", "bin"},
      {"data:image/svg+xml;charset=utf-8;base64,AAAA", "image/svg+xml", "svg"},
      {"data:;base64,", "", "bin"},
  };
  for (const auto& c : cases) {
    auto stored = decode_data_url(attachments(), "t", *support::parse_json(image(c.data_url)));
    ASSERT_TRUE(stored) << c.data_url << ": " << stored.error();
    EXPECT_EQ(stored->record["mimeType"], c.mime_type);
    EXPECT_EQ(stored->file.extension().string(), "." + std::string(c.extension)) << c.data_url;
  }
  // the name is copied whatever its kind, "image" when missing
  auto numbered = decode_data_url(attachments(), "t", *support::parse_json(image(kTurnPng5, "7")));
  EXPECT_EQ(numbered->record["name"], 7);
  auto unnamed = decode_data_url(attachments(), "t", *support::parse_json(R"({"dataUrl":"data:;base64,"})"));
  EXPECT_EQ(unnamed->record["name"], "image");
  // An empty payload is valid base64 for zero bytes, so it is stored and not refused.
  EXPECT_EQ(unnamed->record["sizeBytes"], 0);
  EXPECT_EQ(unnamed->record["type"], "image");
}

TEST_F(TurnStartTest, RefusesBadDataUrlsWithTheirTexts) {
  struct Case {
    std::string element;
    std::string_view error;
  };
  // Symbols are reported by character code and offsets count from the start of the payload. The
  // header ends at the first comma, so a second one is a bad symbol: 44 at offset 4. "QR==" holds
  // one byte, which takes six bits of Q and two of R; the four bits left over in R are 0001 and
  // not zero, hence symbol 82 at offset 1. Five characters can never be valid, as one character
  // left after a group of four holds less than a byte.
  const Case cases[] = {
      {R"({"dataUrl":5})", "dataUrl is required"},
      {image("data:image/png,iVBORw0="), "data URL must be base64"},
      {image("data:image/png;base64"), "malformed data URL"},
      {image("data:image/png;base64,iVBORw0"), "Invalid padding"},
      {image("data:image/png;base64,iVBO\\nRw0="), "Invalid symbol 10, offset 4."},
      {image("data:image/png;base64,QUJDR"), "Invalid input length: 5"},
      {image("data:image/png;base64,QR=="), "Invalid last symbol 82, offset 1."},
      {image("data:image/png;base64,QUJD,QUJD"), "Invalid symbol 44, offset 4."},
  };
  for (const auto& c : cases) {
    auto prepared = prepare(turn_start(R"("t1")", "[" + c.element + "]"));
    ASSERT_FALSE(prepared) << c.element;
    EXPECT_EQ(prepared.error().message, c.error) << c.element;
    EXPECT_EQ(prepared.error().code, RpcErrorCode::invalid_params);
  }
  EXPECT_TRUE(files_in(attachments()).empty());
}

TEST_F(TurnStartTest, RefusesThreadIdsThatAreNotPlainFileNamesBeforeWriting) {
  // Separators of either kind, a colon, a double dot even inside a name, and a NUL character are
  // each refused, since the id becomes the start of a file name.
  for (const char* thread_id : {R"("a/b")", R"("a\\b")", R"("c:x")", R"("..")", R"("a..b")", R"("a\u0000b")"}) {
    auto prepared = prepare(turn_start(thread_id, "[" + image(kTurnPng5) + "]"));
    ASSERT_FALSE(prepared) << thread_id;
    EXPECT_EQ(prepared.error().code, RpcErrorCode::invalid_params);
  }
  // The folder itself is missing, so the id was refused before anything was created.
  EXPECT_FALSE(fs::exists(attachments()));
  // a thread id that is not a string names the files "thread-..."
  auto prepared = prepare(turn_start("5", "[" + image(kTurnPng5) + "]"));
  ASSERT_TRUE(prepared);
  EXPECT_TRUE(std::string(prepared->params["message"]["attachments"][0]["id"]).starts_with("thread-"));
}

TEST_F(TurnStartTest, PassesOtherCommandsAndPlainAttachmentsThrough) {
  // Each case stops short of an image at another point: another command type (whose thread id is
  // then not judged either), no message, attachments that are no array, elements without a data
  // URL or that are no object, and params that are no object.
  const std::string cases[] = {
      R"({"type":"thread.create","threadId":"a/b"})",
      R"({"type":"thread.turn.start","threadId":"t1"})",
      R"({"type":"thread.turn.start","threadId":"t1","message":{"attachments":{}}})",
      turn_start(R"("t1")", R"([{"type":"image","id":"x-1","name":"a"},7])"),
      "[1,2]",
  };
  for (const auto& params : cases) {
    auto prepared = prepare(params);
    ASSERT_TRUE(prepared) << params;
    EXPECT_EQ(prepared->params, *support::parse_json(params));
    EXPECT_TRUE(prepared->written.empty());
  }
  EXPECT_FALSE(fs::exists(attachments()));
}

TEST_F(TurnStartTest, RemovesWhatItStoredWhenALaterImageFails) {
  // The bad image comes last, so that two good ones precede it; "!" is character 33, at offset 0
  // of its own payload.
  auto prepared = prepare(turn_start(R"("t1")", "[" + image(kTurnPng5) + "," + image(kTurnPng5) + "," +
                                                    image("data:image/png;base64,!!!!") + "]"));
  ASSERT_FALSE(prepared);
  EXPECT_EQ(prepared.error().message, "Invalid symbol 33, offset 0.");
  EXPECT_TRUE(files_in(attachments()).empty());
}

TEST_F(TurnStartTest, CapsUploadsBeforeWriting) {
  const std::string header = "data:image/png;base64,";
  // decodes to three bytes more than 10 MiB
  std::string over(((kMaxAttachmentBytes + 2) / 3) * 4 + 4, 'A');
  // 10 MiB is 10,485,760 bytes, which takes 3,495,254 groups of four characters. One group more,
  // with two padding characters, decodes to 3,495,255 * 3 - 2 = 10,485,763 bytes. With its 22
  // character header the URL has 13,981,042 characters, still under kMaxDataUrlChars, so it is the
  // decoded size that refuses it.
  over.replace(over.size() - 2, 2, "==");
  // exactly 10 MiB
  std::string at(((kMaxAttachmentBytes + 2) / 3) * 4, 'A');
  // 3,495,254 * 3 - 2 = 10,485,760 bytes: the limit itself is still allowed.
  at.replace(at.size() - 2, 2, "==");
  // longer than the data URL limit even though its header is junk
  std::string long_url = header + std::string(kMaxDataUrlChars, 'A');

  support::Json element = support::Json::object();
  element["dataUrl"] = header + over;
  auto refused = decode_data_url(attachments(), "t", element);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "attachment is too large");
  element["dataUrl"] = long_url;
  EXPECT_EQ(decode_data_url(attachments(), "t", element).error(), "attachment is too large");
  // Has to come before the accepted image below, which does leave a file.
  EXPECT_TRUE(files_in(attachments()).empty());
  element["dataUrl"] = header + at;
  auto stored = decode_data_url(attachments(), "t", element);
  ASSERT_TRUE(stored) << stored.error();
  EXPECT_EQ(stored->record["sizeBytes"], kMaxAttachmentBytes);
}

TEST(TurnImageBudget, ATurnCarriesEightImagesAndAConnectionItsTotal) {
  // A turn start whose `images` images each decode to `bytes` (a multiple of three) bytes.
  const auto turn = [](std::size_t images, std::size_t bytes) {
    support::Json command = *support::parse_json(turn_start(R"("t1")", "[]"));
    support::Json picture = support::Json::object();
    picture["dataUrl"] = "data:image/png;base64," + std::string(bytes / 3 * 4, 'A');
    for (std::size_t i = 0; i < images; ++i) command["message"]["attachments"].push_back(picture);
    return command;
  };
  constexpr std::size_t kMiB = 1024 * 1024;
  // Rounded down to a multiple of three, 1,048,575 bytes, so that the base64 text needs no
  // padding.
  constexpr std::size_t kImage = kMiB / 3 * 3;  // just under a MiB
  TurnImageBudget budget(3 * kMiB);
  // Nine images of three bytes are far below the total, so it is their number that is refused, and
  // a refused turn counts for nothing.
  EXPECT_EQ(budget.admit("orchestration.dispatchCommand", turn(9, 3)),
            (RpcError{RpcErrorCode::invalid_params, "a turn carries at most 8 images", std::nullopt}));
  EXPECT_EQ(budget.stored(), 0u);
  EXPECT_EQ(budget.admit("orchestration.dispatchCommand", turn(2, kImage)), std::nullopt);
  EXPECT_EQ(budget.admit("orchestration.dispatchCommand", turn(1, kImage)), std::nullopt);
  // Three images make 3,145,725 of 3,145,728 bytes; a fourth would pass the total. The refusal
  // leaves the count as it was, as the last check of `budget` shows.
  EXPECT_EQ(budget.admit("orchestration.dispatchCommand", turn(1, kImage)),
            (RpcError{RpcErrorCode::rejected, "this connection has stored as many images as it may (3 MiB)",
                      std::nullopt}));
  // What carries no image, and other methods, always pass.
  EXPECT_EQ(budget.admit("orchestration.dispatchCommand", turn(0, 0)), std::nullopt);
  EXPECT_EQ(budget.admit("projects.writeFile", turn(9, kImage)), std::nullopt);
  EXPECT_EQ(budget.stored(), 3 * kImage);
  // A connection's own total takes a full turn many times over.
  EXPECT_EQ(TurnImageBudget().admit("orchestration.dispatchCommand", turn(8, kImage)), std::nullopt);
}

TEST_F(TurnStartTest, AThreadKeepsAtMostItsShareOfStoredImagesWhateverConnectionSendsThem) {
  // Each stream below is a temporary that closes at the end of its statement, so the sizes are on
  // disk before they are measured.
  fs::create_directories(attachments());
  // What the thread stored before, by earlier turns and from any connection: 30 bytes of its 40.
  std::ofstream(attachments() / "t1-6f9619ff-8b86-4d01-b42d-00c04fc964ff.png", std::ios::binary) << std::string(25, 'x');
  std::ofstream(attachments() / "t1-0f9619ff-8b86-4d01-b42d-00c04fc964ff.jpg", std::ios::binary) << std::string(5, 'x');
  // Another thread's images count for that thread alone.
  std::ofstream(attachments() / "t2-6f9619ff-8b86-4d01-b42d-00c04fc964ff.png", std::ios::binary) << std::string(100, 'x');
  const auto two_more = turn_start(R"("t1")", "[" + image(kTurnPng5) + "," + image(kTurnPng5) + "]");
  // 30 + 2 * 5 = 40 bytes, exactly the limit, is accepted; the same turn again would make 50 and
  // is refused. The server limit keeps its default and plays no part.
  EXPECT_TRUE(prepare_turn_start(dir_.path(), *support::parse_json(two_more), {.thread = 40}).has_value());
  const auto over = prepare_turn_start(dir_.path(), *support::parse_json(two_more), {.thread = 40});
  ASSERT_FALSE(over.has_value());
  // The text gives whole MiB, so a limit of 40 bytes reads as 0.
  EXPECT_EQ(over.error(), (RpcError{RpcErrorCode::rejected, "this thread has stored as many images as it may (0 MiB)", std::nullopt}));
  // The three files placed above and the two of the accepted turn.
  EXPECT_EQ(files_in(attachments()).size(), 5u) << "nothing of the refused turn was stored";
  EXPECT_EQ(stored_thread_attachment_bytes(attachments(), "t1"), 40u);
  // Without images the thread's share is not asked.
  EXPECT_TRUE(prepare_turn_start(dir_.path(), *support::parse_json(turn_start(R"("t1")", "[]")), {.thread = 40}).has_value());
}

TEST_F(TurnStartTest, TheServerKeepsAtMostItsShareOfStoredImagesAndPairedClientsHalfOfIt) {
  EXPECT_EQ(stored_image_limits(true).server, kServerImageBytes);
  EXPECT_EQ(stored_image_limits(false).server, kPairedClientsImageBytes);
  EXPECT_EQ(stored_image_limits(false).thread, kThreadImageBytes);
  fs::create_directories(attachments());
  // What other threads stored, and a file of no thread: all of it takes room.
  std::ofstream(attachments() / "t2-6f9619ff-8b86-4d01-b42d-00c04fc964ff.png", std::ios::binary) << std::string(80, 'x');
  std::ofstream(attachments() / "stray.bin", std::ios::binary) << std::string(10, 'x');
  const auto two = turn_start(R"("t1")", "[" + image(kTurnPng5) + "," + image(kTurnPng5) + "]");
  // 80 + 10 bytes are there already, so the first turn fills the server's 100 exactly and the
  // second would reach 110. The thread limit is set high enough never to be the reason.
  const StoredImageLimits limits{.thread = 1000, .server = 100};
  EXPECT_TRUE(prepare_turn_start(dir_.path(), *support::parse_json(two), limits).has_value());
  const auto over = prepare_turn_start(dir_.path(), *support::parse_json(two), limits);
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error(), (RpcError{RpcErrorCode::rejected,
                                    "this server has stored as many images as it takes (0 MiB); deleting threads makes room",
                                    std::nullopt}));
  EXPECT_EQ(stored_attachment_bytes(attachments()), 100u);
}

// Each of eight turns at once fits alone; together they would pass the server's share.
TEST_F(TurnStartTest, TurnsStoringAtOnceNeverPassALimitTogether) {
  // Five bytes a turn against a server limit of 20 leaves room for exactly four of the eight,
  // whichever come first.
  const auto one = turn_start(R"("t1")", "[" + image(kTurnPng5) + "]");
  std::vector<std::thread> turns;
  std::atomic<int> stored{0};
  for (int i = 0; i < 8; ++i)
    turns.emplace_back([&] {
      // Runs on several threads, so the count is atomic, and each thread parses its own copy of
      // the command.
      if (prepare_turn_start(dir_.path(), *support::parse_json(one), {.thread = 1000, .server = 20})) ++stored;
    });
  // The threads use locals and the fixture by reference, so all must have ended before the results
  // are read and the test returns.
  for (auto& turn : turns) turn.join();
  // More than four would mean that two turns measured the same free room; fewer, that a turn was
  // refused although it fitted.
  EXPECT_EQ(stored.load(), 4);
  EXPECT_EQ(stored_attachment_bytes(attachments()), 20u);
}

}  // namespace
}  // namespace kavri::server::methods
