/*
 * Checks the MIME lookup and the encoder on plain values, then the loaders against real files in a
 * temporary directory. The fixture writes small files whose base64 is short enough to spell out,
 * so the expected URLs and blocks are literal.
 */
#include "kavri/provider/attachments.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "kavri/server/runtime/runtime_test_support.hpp"

namespace kavri::provider {
namespace {

namespace fs = std::filesystem;

class AttachmentsTest : public ::testing::Test {
 protected:
  // The temporary stream is destroyed at the end of the statement, which flushes and closes the
  // file before a loader reads it. Missing parent directories aren't created.
  void put(const std::string& name, std::string_view bytes) { std::ofstream(dir_.path() / name, std::ios::binary) << bytes; }
  server::testing::TempDir dir_;
};

TEST(AttachmentMimeTest, ImageTypesByTheLastExtension) {
  const struct {
    std::string path;
    std::optional<std::string> mime;
  } cases[] = {
      {"a.PNG", "image/png"},   {"a.jpg", "image/jpeg"}, {"a.Jpeg", "image/jpeg"}, {"a.webp", "image/webp"},
      {"a.gif", "image/gif"},   {"a.bmp", std::nullopt}, {"noext", std::nullopt},  {".png", std::nullopt},
      {"x.tar.png", "image/png"}, {"dir.png/..", std::nullopt}, {"a.", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(image_mime_type_for_path(c.path), c.mime) << c.path;
}

TEST(AttachmentBase64Test, PadsToWholeQuads) {
  EXPECT_EQ(encode_base64(""), "");
  EXPECT_EQ(encode_base64("a"), "YQ==");
  EXPECT_EQ(encode_base64("ab"), "YWI=");
  EXPECT_EQ(encode_base64("abc"), "YWJj");
  // The explicit length keeps the trailing zero byte, which a plain literal would lose. Bytes
  // above 0x7f check the unsigned widening: the first three give "//79", the lone zero gives
  // "AA==".
  EXPECT_EQ(encode_base64(std::string_view("\xff\xfe\xfd\x00", 4)), "//79AA==");
}

TEST_F(AttachmentsTest, FindsAnIdByTheStemBeforeTheLastDot) {
  put("report.tar.png", "abc");
  put("shot.jpeg", "ab");
  put("empty.png", "");
  put("notes.bmp", "x");
  EXPECT_EQ(load_attachment_image(dir_.path(), "report.tar"), "data:image/png;base64,YWJj");
  EXPECT_EQ(load_attachment_image(dir_.path(), "report"), std::nullopt);
  // An empty image is a successful load with an empty payload, unlike the nullopt for an
  // unsupported extension below.
  EXPECT_EQ(load_attachment_image(dir_.path(), "empty"), "data:image/png;base64,");
  EXPECT_EQ(load_attachment_image(dir_.path(), "notes"), std::nullopt);
  EXPECT_EQ(load_attachment_image_block(dir_.path(), "shot"),
            support::Json::parse(R"({"source":{"data":"YWI=","media_type":"image/jpeg","type":"base64"},"type":"image"})"));
  EXPECT_EQ(load_attachment_image_block(dir_.path(), "empty")->at("source").at("data"), "");
  EXPECT_EQ(load_attachment_image(dir_.path() / "missing", "shot"), std::nullopt);
}

TEST_F(AttachmentsTest, IdsThatCouldNameAnotherPlaceAreRefusedBeforeTheDisk) {
  // Needed first, because put can't open a file in a directory that doesn't exist.
  fs::create_directories(dir_.path() / "inner");
  put("inner/pic.png", "x");
  put("..png", "x");  // stem "." would still never match "..": the check comes first
  for (const std::string id : {"inner/pic", "../pic", "..", "a..b"}) {
    EXPECT_EQ(load_attachment_image(dir_.path(), id), std::nullopt) << id;
    EXPECT_EQ(load_attachment_image_block(dir_.path(), id), std::nullopt) << id;
  }
}

TEST_F(AttachmentsTest, CodexImagesKeepTheOrderOfTheIdsThatExist) {
  put("b.gif", "b");
  put("c.webp", "c");
  EXPECT_EQ(load_attachment_images(std::nullopt, {"b"}), std::nullopt);
  // "a" has no file and is skipped; "c" stays ahead of "b" because the ids set the order, not the
  // file names.
  EXPECT_EQ(load_attachment_images(dir_.path(), {"a", "c", "b"}),
            (std::vector<std::string>{"data:image/webp;base64,Yw==", "data:image/gif;base64,Yg=="}));
  // An empty id list gives an engaged, empty vector, distinct from the nullopt for no directory.
  EXPECT_EQ(load_attachment_images(dir_.path(), {}), std::vector<std::string>{});
}

}  // namespace
}  // namespace kavri::provider
