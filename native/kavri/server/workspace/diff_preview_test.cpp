/*
 * Checks the diff helpers on fixed inputs, then runs diff_preview and diff_file_contents on real
 * repositories built in a GitSandbox. The DiffPreview fixture commits once to "repo" before each
 * test, and DiffFileContents inherits it, so a test only writes the files or commits it needs on
 * top. Most expectations are literal git output or JSON. The one-by-one test instead asks git
 * itself for the expected bytes, and the many-files test counts git runs.
 */
#include "kavri/server/workspace/diff_preview.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "kavri/server/workspace/git_run_counter_test_support.hpp"
#include "kavri/server/workspace/git_test_support.hpp"
#include "kavri/support/process/pipe.hpp"

namespace kavri::server::workspace {
namespace {

namespace fs = std::filesystem;
using support::Json;
using testing::GitSandbox;

TEST(DiffHash, FnvForwardThenBackward) {
  // No byte is hashed for empty text, so the digest is just the two start values:
  // cbf29ce484222325, then the same number with its halves swapped, 84222325cbf29ce4.
  EXPECT_EQ(diff_hash(""), "cbf29ce48422232584222325cbf29ce4");
  EXPECT_EQ(diff_hash("abc"), "e71fa2190541574b8d0bd4f74b1d724c");
  EXPECT_NE(diff_hash("ab"), diff_hash("ba"));
}

TEST(DiffSizeLimit, CutsBytesAtACharacterBoundary) {
  struct Case {
    std::string text;
    std::size_t limit;
    std::string kept;
    bool cut;
  };
  // In "a, euro sign, b" the euro sign takes bytes 1 to 3. A limit of 3 would keep two of its
  // three bytes, so the cut moves back to 1; a limit of 4 ends just after it. The four-byte
  // character under a limit of 1 leaves nothing, which still counts as cut. The literals are split
  // before "b" because b is a hexadecimal digit and would be read as part of the escape.
  const Case cases[] = {
      {"abcdef", 6, "abcdef", false},
      {"abcdef", 4, "abcd", true},
      {"a\xE2\x82\xAC" "b", 3, "a", true},                // the cut falls inside the euro sign
      {"a\xE2\x82\xAC" "b", 4, "a\xE2\x82\xAC", true},
      {"\xF0\x9F\x98\x80", 1, "", true},
  };
  for (const Case& c : cases) {
    std::string text = c.text;
    EXPECT_EQ(cut_at_char_boundary(text, c.limit), c.cut) << c.text;
    EXPECT_EQ(text, c.kept) << c.text;
  }
}

TEST(UntrackedDiffSize, ReadsAFileOnlyWhenItsTextWouldNotFit) {
  GitSandbox box;
  std::string binary(10000, 'b');
  // Byte 100 lies within the 8,000 bytes that are read, so this file counts as binary once it is
  // opened.
  binary[100] = '\0';
  std::string late_nul(10000, 'l');
  late_nul[9000] = '\0';  // past the 8,000 bytes git looks at: text to git
  box.write("binary.bin", binary);
  box.write("late.txt", late_nul);
  box.write("text.txt", std::string(10000, 't'));
  fs::create_symlink("binary.bin", box.path() / "link");
  // This comes to 180, so a 10,000-byte file counted as text is expected to give 10,180. That fits
  // a room of 1,000,000 but not one of 100, and the room alone decides whether the file is opened.
  const std::size_t header = 160 + 2 * 10;  // names of ten bytes
  struct Case {
    std::string name;
    std::size_t room;
    std::size_t expected;
  };
  const std::vector<Case> cases = {
      {"binary.bin", 1'000'000, header + 10000},  // fits as text: not opened, so counted by its size
      {"binary.bin", 100, header},
      {"late.txt", 100, header + 10000},
      {"text.txt", 100, header + 10000},
      {"link", 100, header},     // a link's diff is its target's name
      {"missing", 100, header},  // no size to count
  };
  // The name size passed is 10 for each case, whatever the real name's length, so one header value
  // serves the whole table.
  for (const auto& c : cases)
    EXPECT_EQ(estimated_untracked_diff_size(box.path() / c.name, 10, c.room), c.expected) << c.name << " " << c.room;
}

class DiffPreview : public ::testing::Test {
 protected:
  void SetUp() override { box_.repo_with_commit("repo"); }
  // The shown folder differs from the real path on purpose: a test can then tell which of the two
  // ended up in the answer.
  std::expected<Json, WorkspaceError> preview(std::optional<std::string> base = std::nullopt, bool ignore_ws = false) {
    const std::string cwd = box_.path("repo").string();
    return diff_preview(DiffPreviewRequest{cwd, "shown", std::move(base), ignore_ws});
  }
  GitSandbox box_;
};

TEST_F(DiffPreview, CleanRepositoryHasOneEmptyWorkingTreeSource) {
  auto answer = preview();
  ASSERT_TRUE(answer) << answer.error().display();
  EXPECT_EQ((*answer)["cwd"], "shown");
  EXPECT_EQ((*answer)["generatedAt"].get<std::string>().size(), 24u);
  ASSERT_EQ((*answer)["sources"].size(), 1u);
  // Comparing the serialized record also pins that absent refs are written as null rather than
  // left out. The hash is the one for empty text.
  EXPECT_EQ(support::to_json_text((*answer)["sources"][0]),
            R"({"baseRef":null,"diff":"","diffHash":"cbf29ce48422232584222325cbf29ce4","headRef":null,)"
            R"("id":"working-tree","kind":"working-tree","title":"Working tree","truncated":false})");
}

TEST_F(DiffPreview, UntrackedFilesFollowTrackedChangesAfterOneLineFeed) {
  box_.write("repo/a.txt", "one\ntwo\n");  // tracked change
  box_.write("repo/new.txt", "hi\n");
  box_.write("repo/\xC3\xA4pfel.txt", "x\n");  // a name git would quote without -z
  box_.write("repo/ignored.log", "no\n");
  // The ignore file is itself untracked, so it appears in the diff while it hides ignored.log.
  box_.write("repo/.gitignore", "*.log\n");
  auto answer = preview();
  ASSERT_TRUE(answer) << answer.error().display();
  const Json& source = (*answer)["sources"][0];
  const std::string diff = source["diff"];
  EXPECT_EQ(source["diffHash"], diff_hash(diff));
  EXPECT_FALSE(source["truncated"].get<bool>());
  // The dot sorts before letters, so .gitignore is the first untracked file and its header must
  // directly follow the last tracked line. A missing or doubled line feed at the join would break
  // this match.
  const std::string tracked_end = "+two\ndiff --git a/.gitignore b/.gitignore\nnew file mode 100644\n";
  EXPECT_NE(diff.find(tracked_end), std::string::npos) << diff;
  EXPECT_NE(diff.find("+++ b/new.txt\n@@ -0,0 +1 @@\n+hi\n"), std::string::npos) << diff;
  // The name reaches git as raw bytes, but git's diff header prints it quoted, with the two bytes
  // of the first letter in octal.
  EXPECT_NE(diff.find("+++ \"b/\\303\\244pfel.txt\"\n@@ -0,0 +1 @@\n+x\n"), std::string::npos) << diff;
  // The .gitignore diff does contain "*.log", so the search is for the full file name.
  EXPECT_EQ(diff.find("ignored.log"), std::string::npos);
}

TEST_F(DiffPreview, LoneUntrackedFileIsTheWholeDiff) {
  box_.write("repo/a2.txt", "hi\n");
  auto answer = preview();
  ASSERT_TRUE(answer);
  const std::string diff = (*answer)["sources"][0]["diff"];
  // With no tracked changes there is nothing to separate, so the text must start at the header
  // without a leading line feed.
  EXPECT_TRUE(diff.starts_with("diff --git a/a2.txt b/a2.txt\nnew file mode 100644\n")) << diff;
  EXPECT_TRUE(diff.ends_with("+hi\n")) << diff;
}

// What the preview shows of untracked files is, byte for byte, what git prints for each of them on its own
// against /dev/null, in `ls-files` order, from the folder the preview is asked for.
TEST_F(DiffPreview, UntrackedFilesReadAsGitDiffsThemOneByOne) {
  box_.write("repo/a.txt", "one\ntwo\n");  // a tracked change comes first
  box_.write("repo/plain.txt", "one\ntwo\n");
  box_.write("repo/no-newline.txt", "last");
  box_.write("repo/empty.txt", "");
  // The explicit length keeps the NUL and the byte after it; a plain literal would end at "x".
  box_.write("repo/bin.dat", std::string("x\0y", 3));
  box_.write("repo/run.sh", "#!/bin/sh\n");
  // Star and brackets are special in git path patterns, so this name only works if it is taken
  // literally. The next one needs quoting in the header.
  box_.write("repo/st*r [x].txt", "glob\n");
  box_.write("repo/q\"uote.txt", "q\n");
  box_.write("repo/sub dir/caf\xc3\xa9.md", "caf\xc3\xa9\n");
  box_.write("repo/pkg/inner.txt", "inner\n");
  box_.write("repo/pkg/deep/more.txt", "more\n");
  // The executable bit and the link give file modes other than 100644. How the nested repository
  // is shown is left to git, since the expectation comes from the same listing.
  box_.sh("repo", "chmod +x run.sh && ln -s plain.txt link && git init -q nested && echo n > nested/n.txt");
  // Runs one git diff per listed file, with NUL-separated names so that spaces and quotes survive.
  // git diff --no-index exits with 1 when the files differ, which makes xargs fail too, hence the
  // "|| true". The output goes one level above the folder: outside the repository for "repo", and
  // for "repo/pkg" into the repository but not below pkg, so the listing from pkg doesn't pick it
  // up.
  auto untracked_one_by_one = [this](const std::string& folder) {
    box_.sh(folder, "git ls-files -z --others --exclude-standard | xargs -0 -n1 sh -c "
                    "'git diff --no-color --no-ext-diff --no-index -- /dev/null \"$0\"' > ../one-by-one.txt || true");
    std::ifstream in(fs::path(box_.path(folder)).parent_path() / "one-by-one.txt", std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };

  // The sandbox returns the tracked diff without its final line feed, so one is added back before
  // the untracked part.
  const std::string expected = box_.out("repo", "git diff --no-color --no-ext-diff -M HEAD") + "\n" + untracked_one_by_one("repo");
  auto answer = preview();
  ASSERT_TRUE(answer) << answer.error().display();
  EXPECT_EQ((*answer)["sources"][0]["diff"], expected);

  // From a folder inside the work tree: the tracked changes of the whole tree, then the new files below it.
  const std::string pkg_expected =
      box_.out("repo/pkg", "git diff --no-color --no-ext-diff -M HEAD") + "\n" + untracked_one_by_one("repo/pkg");
  auto pkg = diff_preview(DiffPreviewRequest{box_.path("repo/pkg").string(), "pkg", std::nullopt, false});
  ASSERT_TRUE(pkg) << pkg.error().display();
  EXPECT_EQ((*pkg)["sources"][0]["diff"], pkg_expected);
}

TEST_F(DiffPreview, ManyUntrackedFilesCostAFewGitRuns) {
  for (int i = 0; i < 600; ++i) box_.write("repo/new/f" + std::to_string(i) + ".txt", "line\n" + std::to_string(i) + "\n");
  // Past the size limit, 400 files of 8 KiB: only what fits is asked for.
  const std::string page(8 * 1024, 'p');
  // These hold over 3.2 million bytes against a limit of 2,097,152, so the answer must be
  // truncated. "new/" sorts before "pages/", so the 600 small files are still shown in full.
  for (int i = 0; i < 400; ++i) box_.write("repo/pages/p" + std::to_string(i) + ".txt", page + "\n");
  // Created after the files are written and just before the call, so the count covers the preview.
  testing::GitRunCounter counter(box_.path());
  auto answer = preview();
  ASSERT_TRUE(answer) << answer.error().display();
  // One run per file would need a thousand; the bound holds only if files are diffed in chunks.
  EXPECT_LE(counter.take().size(), 9u);  // one of them reads the repository's filter drivers
  const std::string diff = (*answer)["sources"][0]["diff"];
  EXPECT_TRUE((*answer)["sources"][0]["truncated"].get<bool>());
  EXPECT_NE(diff.find("+++ b/new/f599.txt\n@@ -0,0 +1,2 @@\n+line\n+599\n"), std::string::npos);
}

TEST_F(DiffPreview, SizeLimitCoversUntrackedFilesToo) {
  std::string big;
  while (big.size() < kDiffSizeLimit + 100000) big += "0123456789abcdef\xE2\x82\xAC\n";
  // Each line is 20 bytes with a three-byte character near its end, so the limit may fall inside a
  // character.
  box_.write("repo/big.txt", big);
  box_.write("repo/zz-after.txt", "later\n");
  auto answer = preview();
  ASSERT_TRUE(answer);
  const Json& source = (*answer)["sources"][0];
  const std::string diff = source["diff"];
  EXPECT_TRUE(source["truncated"].get<bool>());
  EXPECT_LE(diff.size(), kDiffSizeLimit);
  // A UTF-8 character has at most four bytes, so stepping back to a boundary loses at most three.
  // A larger gap would mean that text which fits was dropped.
  EXPECT_GT(diff.size(), kDiffSizeLimit - 4);
  EXPECT_TRUE(support::process::is_valid_utf8(diff));
  EXPECT_EQ(diff.find("zz-after"), std::string::npos);
  // The hash covers the text as cut, so a client can check it against what it received.
  EXPECT_EQ(source["diffHash"], diff_hash(diff));
}

TEST_F(DiffPreview, BranchRangeSourceAndItsFailures) {
  box_.sh("repo", "git switch -q -c feature && echo b > b.txt && git add b.txt && git commit -q -m b");
  auto answer = preview("main");
  ASSERT_TRUE(answer) << answer.error().display();
  ASSERT_EQ((*answer)["sources"].size(), 2u);
  const Json& range = (*answer)["sources"][1];
  EXPECT_EQ(range["id"], "branch-range");
  EXPECT_EQ(range["title"], "Changes since main");
  EXPECT_EQ(range["baseRef"], "main");
  // The head is reported by its branch name, although the range itself is written with HEAD.
  EXPECT_EQ(range["headRef"], "feature");
  EXPECT_NE(range["diff"].get<std::string>().find("+++ b/b.txt\n@@ -0,0 +1 @@\n+b"), std::string::npos);

  // The working tree now has a change to show, yet the bad base ref below must fail the whole call
  // rather than return that one source.
  box_.write("repo/a.txt", "changed\n");
  auto missing = preview("no-such-ref");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, WorkspaceError::Kind::git);
  EXPECT_NE(missing.error().text.find("no-such-ref"), std::string::npos) << missing.error().text;

  // git diff would take this text as its option to write the output to a file, so it must be
  // refused as a ref.
  EXPECT_EQ(preview("--output=/tmp/x").error(),
            (WorkspaceError{WorkspaceError::Kind::git, "--output=/tmp/x is not a valid ref"}));
}

TEST_F(DiffPreview, RepositoryWithoutCommitsAndPlainFolder) {
  box_.sh("", "git init -q -b main fresh && echo x > fresh/x.txt");
  auto fresh = diff_preview(DiffPreviewRequest{box_.path("fresh").string(), "fresh", std::nullopt, false});
  ASSERT_TRUE(fresh);
  // There is no HEAD to compare with, so even the untracked x.txt gives no source; the call still
  // succeeds with an empty list.
  EXPECT_EQ((*fresh)["sources"], Json::array());

  fs::create_directories(box_.path("plain"));
  auto plain = diff_preview(DiffPreviewRequest{box_.path("plain").string(), "~/plain", std::nullopt, false});
  // The message names the folder as the client wrote it, not the sandbox path.
  EXPECT_EQ(plain.error(), (WorkspaceError{WorkspaceError::Kind::git, "~/plain is not a git repository"}));
}

TEST_F(DiffPreview, IgnoringWhiteSpace) {
  // Only the indentation differs from the committed line, so the change must vanish when white
  // space is ignored.
  box_.write("repo/a.txt", "  one\n");
  auto strict = preview();
  auto loose = preview(std::nullopt, true);
  ASSERT_TRUE(strict && loose);
  EXPECT_NE((*strict)["sources"][0]["diff"], "");
  EXPECT_EQ((*loose)["sources"][0]["diff"], "");
}

class DiffFileContents : public DiffPreview {
 protected:
  // Sets the folder for each request, so a test names only the fields that differ from the
  // defaults, a "change" in the "working-tree".
  std::expected<Json, WorkspaceError> contents(DiffFileRequest request) {
    request.cwd = box_.path("repo").string();
    return diff_file_contents(request);
  }
};

TEST_F(DiffFileContents, SidesByChangeTypeAndSource) {
  box_.write("repo/a.txt", "two\n");
  auto changed = contents({.old_path = "a.txt", .new_path = "a.txt"});
  ASSERT_TRUE(changed);
  // git's side loses its final line feed through the runner; the file keeps its bytes.
  EXPECT_EQ(support::to_json_text(*changed), R"({"newContents":"two\n","oldContents":"one"})");

  // HEAD does hold a.txt, so the empty old side comes from the change type and not from a failed
  // lookup.
  auto added = contents({.change_type = "new", .old_path = "a.txt", .new_path = "a.txt"});
  EXPECT_EQ((*added)["oldContents"], "");

  // Nothing is read from the working tree for a deleted file, not even a path that does not exist.
  auto deleted = contents({.change_type = "deleted", .old_path = "a.txt", .new_path = "gone.txt"});
  ASSERT_TRUE(deleted);
  EXPECT_EQ(support::to_json_text(*deleted), R"({"newContents":"","oldContents":"one"})");

  // The byte FF can't occur in UTF-8, so this side comes back empty instead of failing the call.
  box_.write("repo/bin.dat", std::string("\xFF\xFE\x00", 3));
  auto binary = contents({.change_type = "new", .old_path = "bin.dat", .new_path = "bin.dat"});
  EXPECT_EQ((*binary)["newContents"], "");

  box_.sh("repo", "git switch -q -c feature && echo three > a.txt && git commit -q -am three");
  // Both sides come from git here, so both lose their final line feed, unlike the working-tree
  // case above.
  auto range = contents({.source_kind = "branch-range", .base_ref = "main", .head_ref = "feature",
                         .old_path = "a.txt", .new_path = "a.txt"});
  EXPECT_EQ(support::to_json_text(*range), R"({"newContents":"three","oldContents":"one"})");
  // A path git can't show gives an empty side, whereas a missing working-tree file fails the call,
  // as the next test shows.
  auto unknown = contents({.source_kind = "branch-range", .old_path = "none.txt", .new_path = "none.txt"});
  EXPECT_EQ(support::to_json_text(*unknown), R"({"newContents":"","oldContents":""})");
}

TEST_F(DiffFileContents, WorkingTreePathsStayInsideTheRoot) {
  // Written beside "repo", so ../x really exists and the refusal is about where it lies.
  box_.write("x", "outside\n");
  EXPECT_EQ(contents({.old_path = "../x", .new_path = "../x"}).error(),
            (WorkspaceError{WorkspaceError::Kind::invalid, "../x is outside the workspace root"}));
  auto missing = contents({.old_path = "nope", .new_path = "nope"});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, WorkspaceError::Kind::invalid);
  EXPECT_TRUE(missing.error().text.starts_with("nope: ")) << missing.error().text;
  EXPECT_EQ(contents({.source_kind = "branch-range", .head_ref = "-p", .old_path = "a", .new_path = "a"}).error(),
            (WorkspaceError{WorkspaceError::Kind::git, "-p is not a valid ref"}));
}

}  // namespace
}  // namespace kavri::server::workspace
