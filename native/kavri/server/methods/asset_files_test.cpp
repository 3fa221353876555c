/*
 * Checks the attribute reader on plain strings, and the favicon search and the file readers on a
 * real directory tree. The fixture's project is a subdirectory of its temporary directory, so
 * "../" paths can name files that exist but lie outside the root. The search tests change one tree
 * step by step, so an expectation depends on the files written before it.
 */
#include "kavri/server/methods/asset_files.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "kavri/server/runtime/digest.hpp"
#include "kavri/server/runtime/runtime_test_support.hpp"

namespace kavri::server::methods {
namespace {

namespace fs = std::filesystem;

// Values come back without their quotes, and nullopt in the table marks markup in which the name
// must not be found.
TEST(MarkupAttributeTest, ReadsQuotedAttributesAndObjectMembersByWholeName) {
  const struct {
    std::string_view markup;
    std::string_view name;
    std::optional<std::string> value;
  } cases[] = {
      {R"(link rel="icon" href="/a.png")", "href", "/a.png"},
      {R"(link REL = 'Shortcut Icon')", "rel", "Shortcut Icon"},  // the value keeps its case
      {R"({ rel: "icon", href: "/b.svg" )", "href", "/b.svg"},    // a script object literal
      {R"(link data-rel="x" rel="icon")", "rel", "icon"},         // "-rel" is another attribute
      {R"(link my_rel="x")", "rel", std::nullopt},
      {R"(link rel=icon)", "rel", std::nullopt},  // unquoted
      {R"(link rel="icon)", "rel", std::nullopt},  // never closed
      {R"(link relation rel="icon")", "rel", "icon"},  // an occurrence that does not count is passed over
  };
  for (const auto& c : cases) EXPECT_EQ(extract_markup_attribute(c.markup, c.name), c.value) << c.markup;
}

class FaviconSearchTest : public ::testing::Test {
 protected:
  // The default content is no real image, which suffices because the search checks an icon's file
  // type on disk and not its bytes.
  void write(const fs::path& relative, std::string_view bytes = "icon") {
    fs::create_directories((project() / relative).parent_path());
    std::ofstream(project() / relative, std::ios::binary) << bytes;
  }
  fs::path project() const { return dir_.path() / "project"; }
  std::optional<std::string> search() const { return find_project_favicon(project().string()); }

  server::testing::TempDir dir_;
};

TEST_F(FaviconSearchTest, TheProjectFileWinsWhenItsIconIsInsideTheProject) {
  write("assets/logo.png");
  write("brand/mark.svg");
  write("../outside.png");
  EXPECT_EQ(search(), "assets/logo.png");
  // The file exists, so only its place outside the root can rule it out. The search then falls
  // back to the candidates rather than giving up.
  write("kavricode.json", R"({"iconPath":"../outside.png"})");
  EXPECT_EQ(search(), "assets/logo.png");
  write("kavricode.json", R"({"iconPath":"brand/missing.svg"})");
  EXPECT_EQ(search(), "assets/logo.png");
  write("kavricode.json", R"({"iconPath":"brand/mark.svg"})");
  EXPECT_EQ(search(), "brand/mark.svg");
  // Candidates go in their order: a root favicon comes before one under public/.
  write("kavricode.json", "{}");
  // Written before the root icon, so the result shows that the table's order decides and not the
  // age of the files.
  write("public/favicon.svg");
  write("favicon.png");
  EXPECT_EQ(search(), "favicon.png");
}

TEST_F(FaviconSearchTest, MarkupIconLinksAreReadWhenNoCandidateExists) {
  // Nothing has been written yet, so this also covers a project directory that does not exist.
  EXPECT_EQ(search(), std::nullopt);
  write("static/fav.png");
  write("public/static/fav.png");
  // Exists only outside public/, so finding it shows the second lookup, with the bare path.
  write("static/other.png");
  const struct {
    std::string_view markup;
    std::optional<std::string> found;
  } cases[] = {
      {R"(<link rel="ICON" href="/static/fav.png?v=3">)", "public/static/fav.png"},  // public/ is tried first
      {R"(<link rel="apple-touch-icon" href="static/other.png">)", std::nullopt},
      {R"(<link rel="icon shortcut" href="static/other.png">)", std::nullopt},
      {R"(<link rel="icon" href="?v=1"><link rel="shortcut icon" href="static/other.png">)", "static/other.png"},
      // Only a source's first icon link is tried.
      {R"(<link rel="icon" href="/nowhere.png"><link rel="icon" href="static/other.png">)", std::nullopt},
      {R"(export const links = () => [{ rel: "icon", href: "/static/other.png" }])", "static/other.png"},
  };
  for (const auto& c : cases) {
    // Each case replaces index.html whole, so no link of an earlier case remains.
    write("index.html", c.markup);
    EXPECT_EQ(search(), c.found) << c.markup;
  }
  // The next source is read when the first one's link leads nowhere.
  write("index.html", R"(<link rel="icon" href="/nowhere.png">)");
  write("src/root.tsx", R"(<link rel="icon" href="static/other.png" />)");
  EXPECT_EQ(search(), "static/other.png");
}

TEST_F(FaviconSearchTest, WholeReadsStayInsideTheRootAndTakeOnlyRegularFiles) {
  write("a.txt", "hello");
  write("../secret.txt", "secret");
  fs::create_symlink(dir_.path() / "secret.txt", project() / "link.txt");
  fs::create_directories(project() / "dir");
  // The limit is inclusive: five bytes pass with a limit of 5, and the same file is refused below
  // with 4.
  EXPECT_EQ(read_workspace_bytes(project().string(), "a.txt", 5), "hello");
  const auto out = read_workspace_bytes(project().string(), "link.txt", 64);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().text, "link.txt is outside the workspace root");
  EXPECT_FALSE(read_workspace_bytes(project().string(), "../secret.txt", 64));
  EXPECT_FALSE(read_workspace_bytes(project().string(), "dir", 64));
  EXPECT_FALSE(read_workspace_bytes(project().string(), "missing", 64));
  const auto large = read_workspace_bytes(project().string(), "a.txt", 4);
  ASSERT_FALSE(large);
  EXPECT_EQ(large.error().text, "a.txt is larger than 4 bytes");
  // The digest reads the file a piece at a time; its text is the one sha256_hex gives for the whole.
  const std::string icon(200'000, 'i');
  // 200,000 bytes exceed three pieces of 65,536 (196,608), so the digest takes at least four
  // reads.
  write("icon.png", icon);
  EXPECT_EQ(workspace_file_sha256_hex(project().string(), "icon.png"), sha256_hex(icon));
  EXPECT_FALSE(workspace_file_sha256_hex(project().string(), "link.txt"));
  EXPECT_EQ(existing_workspace_file(project().string(), "a.txt"), "a.txt");
  EXPECT_EQ(existing_workspace_file(project().string(), "dir"), std::nullopt);
  EXPECT_EQ(existing_workspace_file(project().string(), "link.txt"), std::nullopt);
}

}  // namespace
}  // namespace kavri::server::methods
