/*
 * Checks the asset provider against the real build output and against small tables made by hand.
 * The build's directory is the reference for contents and completeness, and hashes are computed
 * afresh from the decompressed bytes. Other tests look at memory: that compressed pages are given
 * back, that bytes on the heap are left alone, and that kept files share one buffer.
 */
#include "kavri/desktop/context/ui_assets.hpp"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "kavri/support/testing/resident_pages.hpp"

namespace kavri::desktop {
namespace {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The digest's 32 bytes become 44 base64 characters, which fit `text` with the terminating zero
// that EVP_EncodeBlock adds.
std::string hash_source(const std::string& bytes) {
  unsigned char digest[32];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  unsigned char text[64];
  int n = EVP_EncodeBlock(text, digest, 32);
  return "'sha256-" + std::string(reinterpret_cast<char*>(text), static_cast<std::size_t>(n)) + "'";
}

TEST(UiAssets, EveryFileOfTheBuildIsStoredAndComesBackWhole) {
  const std::filesystem::path dist = KAVRI_DESKTOP_UI_DIST;
  UiAssets assets(embedded_ui_assets());
  std::size_t on_disk = 0;
  std::size_t copies = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dist)) {
    if (!entry.is_regular_file()) continue;
    // generic_string joins with forward slashes, and the added "/" makes the path absolute, as in
    // the table.
    std::string path = "/" + std::filesystem::relative(entry.path(), dist).generic_string();
    // The build's gzip copy of a file beside it is for the preview server: the program stores the file alone.
    if (entry.path().extension() == ".gz" && std::filesystem::exists(std::filesystem::path(entry.path()).replace_extension())) {
      ++copies;
      EXPECT_FALSE(assets.get(path)) << path;
      continue;
    }
    ++on_disk;
    auto asset = assets.get(path);
    ASSERT_TRUE(asset) << path;
    EXPECT_EQ(*asset->bytes, read_file(entry.path())) << path;
  }
  // Each file on disk was found above, so equal counts mean the table holds no entry beyond them.
  EXPECT_EQ(assets.iterate().size(), on_disk);
  // Without a single gzip copy in the build, the branch that expects them to be absent would have
  // checked nothing.
  EXPECT_GT(copies, 0u);
  auto page = assets.get("/index.html");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->mime, "text/html");
  EXPECT_FALSE(assets.get("/missing.js"));
  // Lookup is by exact bytes: no slash is added, case is not folded and "/" does not stand for the
  // entry page.
  EXPECT_FALSE(assets.get("index.html"));
  EXPECT_FALSE(assets.get("/INDEX.HTML"));
  EXPECT_FALSE(assets.get("/"));
}

TEST(UiAssets, ReadingTheFilesLeavesNoneOfTheirCompressedPagesInMemory) {
  UiAssets assets(embedded_ui_assets());
  const auto& files = assets.table().files;
  ASSERT_FALSE(files.empty());
  const std::uint8_t* first = files.front().stored.data();
  const std::uint8_t* last = first;
  // The table is ordered by path, not by address, so both ends are searched for over all files.
  for (const auto& file : files) {
    first = std::min(first, file.stored.data());
    last = std::max(last, file.stored.data() + file.stored.size());
  }
  const std::span<const std::uint8_t> stored(first, static_cast<std::size_t>(last - first));
  // the start's reads: the entry page and each script module
  for (const auto& file : files)
    if (file.script_module || file.path == "/index.html") ASSERT_TRUE(assets.get(file.path)) << file.path;
  // Covers the whole span, including files that were not read but may share a page with one that
  // was.
  EXPECT_EQ(support::testing::resident_pages(stored), 0u);
  // and a file read again, from the system's cache, comes back whole
  EXPECT_EQ(*assets.get(files.front().path)->bytes, *decompress_ui_asset(files.front()));
}

TEST(UiAssets, ATableOfBytesHeldElsewhereKeepsThemWhole) {
  // a copy of the largest file's stream on the heap: its pages hold the only copy
  const UiAssetFile* largest = nullptr;
  // The table is a temporary, but its span refers to static data, so the pointer stays valid after
  // the loop.
  for (const auto& f : embedded_ui_assets().files)
    if (!largest || f.stored.size() > largest->stored.size()) largest = &f;
  // More than 65536 bytes, so the heap copy is sure to cover whole pages that a wrong release
  // could drop.
  ASSERT_GT(largest->stored.size(), 16u * 4096u);
  const std::vector<std::uint8_t> copy(largest->stored.begin(), largest->stored.end());
  // Not a script module, so nothing is kept and both reads decode from the heap bytes.
  const UiAssetFile files[] = {{"/copy.js", copy, largest->size, "text/javascript", false}};
  UiAssets assets(UiAssetTable{files, {}, {}});
  const auto expected = decompress_ui_asset(*largest);
  ASSERT_TRUE(expected);
  // The second read is the telling one: it would fail if the first had given the pages away.
  for (int read = 0; read < 2; ++read) {
    auto asset = assets.get("/copy.js");
    ASSERT_TRUE(asset) << "read " << read;
    EXPECT_EQ(*asset->bytes, *expected);
  }
}

TEST(UiAssets, ScriptHashesCorrespondToTheModulesOneToOne) {
  UiAssets assets(embedded_ui_assets());
  const auto& table = assets.table();
  std::vector<std::string> expected;
  std::string previous;
  for (const auto& file : table.files) {
    EXPECT_TRUE(file.path.starts_with("/"));
    // `previous` starts empty, which sorts before any path, so the first file passes.
    EXPECT_LT(previous, std::string(file.path));  // sorted, no duplicates
    previous = std::string(file.path);
    EXPECT_EQ(file.script_module, file.path.ends_with(".js")) << file.path;
    if (!file.script_module) continue;
    EXPECT_EQ(file.mime, "text/javascript");
    expected.push_back(hash_source(*assets.get(file.path)->bytes));
  }
  ASSERT_FALSE(expected.empty());
  ASSERT_EQ(table.script_hashes.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // 8 characters of "'sha256-", 44 of base64 and the closing quote make 53.
    EXPECT_EQ(table.script_hashes[i].size(), 53u);
    EXPECT_EQ(table.script_hashes[i], expected[i]);
  }
  // The generated table has no page hashes, so known, unknown and empty page names get the same
  // list.
  for (const char* page : {"/index.html", "/other.html", ""})
    EXPECT_EQ(assets.csp_hashes(page), std::vector<std::string_view>(table.script_hashes.begin(), table.script_hashes.end()));
}

TEST(UiAssets, StartUpFilesAreDecompressedOnce) {
  UiAssets assets(embedded_ui_assets());
  auto first = assets.get("/index.html");
  auto second = assets.get("/index.html");
  ASSERT_TRUE(first && second);
  // Compares the shared pointers, not the text: both calls must return the same buffer.
  EXPECT_EQ(first->bytes, second->bytes);
  const UiAssetFile* largest = nullptr;
  for (const auto& f : assets.table().files)
    if (f.script_module && (!largest || f.size > largest->size)) largest = &f;
  ASSERT_NE(largest, nullptr);
  EXPECT_EQ(assets.get(largest->path)->bytes, assets.get(largest->path)->bytes);
}

TEST(UiAssets, CorruptOrMissizedStreamsGiveNothing) {
  static const std::uint8_t garbage[] = {0x1b, 0xff, 0x00, 0x13};
  // Marked as a script module, so the failure passes through a kept slot rather than a plain
  // decompression.
  static const UiAssetFile files[] = {{"/bad.js", garbage, 10, "text/javascript", true}};
  UiAssets assets(UiAssetTable{files, {}, {}});
  EXPECT_FALSE(assets.get("/bad.js"));
  const auto& real = embedded_ui_assets().files[0];
  UiAssetFile wrong_size = real;
  // Decodes without an error but ends one byte short of the buffer, so only the size comparison
  // refuses it.
  wrong_size.size = real.size + 1;
  EXPECT_FALSE(decompress_ui_asset(wrong_size));
  // One byte too little room: the decoder itself reports that it needs more output.
  wrong_size.size = real.size - 1;
  EXPECT_FALSE(decompress_ui_asset(wrong_size));
}

}  // namespace
}  // namespace kavri::desktop
