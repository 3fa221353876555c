/*
 * Tests how a text query becomes a git search pattern, how matches become byte ranges, and what a
 * whole search over a real folder answers. The first two tests call the pure helpers directly; the
 * rest go through a fixture that builds a fresh git repository per test, writes more files where
 * needed, and reads the JSON answer. They share the chain the search relies on: the pattern
 * decides which lines match, while the ranges are found afterwards from the pattern's literal
 * text, so the two can disagree. Files added to the repository are staged before they are
 * searched.
 */
#include "kavri/server/workspace/content_search.hpp"

#include <gtest/gtest.h>

#include "kavri/server/workspace/git_test_support.hpp"
#include "kavri/server/workspace/private_paths.hpp"

namespace kavri::server::workspace {
namespace {

namespace fs = std::filesystem;
using support::Json;
using testing::GitSandbox;

TEST(ContentSearchPattern, EscapesAndLiterals) {
  struct Case {
    std::string query;
    bool regex;
    bool word;
    std::string pattern;
    // Empty when the pattern stands for more than one fixed text; the ranges then fall back to the
    // whole line.
    std::optional<std::string> literal;
  };
  const Case cases[] = {
      {"a.b", false, false, "a\\.b", "a.b"},
      {"foo(", false, false, "foo\\(", "foo("},
      {"cat", false, true, "\\bcat\\b", "cat"},
      {"\\d+[x]{2}|^$?*", false, false, "\\\\d\\+\\[x\\]\\{2\\}\\|\\^\\$\\?\\*", "\\d+[x]{2}|^$?*"},
      {"fo+bar", true, false, "fo+bar", std::nullopt},
      {"foobar", true, false, "foobar", "foobar"},
      {"a\\.b", true, false, "a\\.b", "a.b"},
      {"\\w", true, false, "\\w", std::nullopt},
      {"x\\", true, false, "x\\", std::nullopt},
      {"\xC3\xA9t\xC3\xA9", false, true, "\\b\xC3\xA9t\xC3\xA9\\b", "\xC3\xA9t\xC3\xA9"},
  };
  for (const Case& c : cases) {
    const std::string pattern = content_search_pattern(c.query, c.regex, c.word);
    EXPECT_EQ(pattern, c.pattern) << c.query;
    // The literal is read back from the finished pattern, not from the query, so it has to undo
    // both the escaping and the \b pair: "a.b" becomes a\.b and comes back as "a.b".
    EXPECT_EQ(pattern_literal(pattern), c.literal) << c.query;
  }
}

TEST(ContentSearchRanges, NonOverlappingByteRanges) {
  using Ranges = std::vector<std::pair<std::size_t, std::size_t>>;
  // Ranges are half-open byte offsets. Word boundaries play no part here: the "cat" inside
  // "concatenate" counts, at 7 to 10.
  EXPECT_EQ(match_ranges("cat concatenate", "cat", true), (Ranges{{0, 3}, {7, 10}}));
  // The scan resumes at the end of a hit, so the overlapping "aa" at 1 is not reported.
  EXPECT_EQ(match_ranges("aaaa", "aa", true), (Ranges{{0, 2}, {2, 4}}));
  EXPECT_EQ(match_ranges("Main MAIN main", "main", false), (Ranges{{0, 4}, {5, 9}, {10, 14}}));
  EXPECT_EQ(match_ranges("Main", "main", true), Ranges{});
  // Case folding reaches beyond ASCII, and offsets stay in bytes: three characters, two of them 2
  // bytes long, end at 5.
  EXPECT_EQ(match_ranges("\xC3\x89T\xC3\x89 x", "\xC3\xA9t\xC3\xA9", false), (Ranges{{0, 5}}));
  EXPECT_EQ(match_ranges("whole", std::nullopt, false), (Ranges{{0, 5}}));
  // An empty literal gives one empty range at the start of each character: none at 2, inside the
  // 2-byte character, and none at the end of the text.
  EXPECT_EQ(match_ranges("a\xC3\xA9", "", true), (Ranges{{0, 0}, {1, 1}}));
}

class ContentSearchGit : public ::testing::Test {
 protected:
  void SetUp() override {
    box_.repo_with_commit("repo");
    box_.write("repo/src/code.txt", "call foo(1)\nnot a match\naxb and a.b\ncat concatenate\nkey: value: more\nMain MAIN\n");
    // The length is explicit because the NUL would otherwise end the string after "foo(". The file
    // holds that query, yet the exact answer expected for it below lists only code.txt.
    box_.write("repo/bin.dat", std::string("foo(\0\1\2", 7));
    box_.sh("repo", "git add -A && git commit -q -m files");
  }
  std::expected<Json, WorkspaceError> search(std::string query, std::uint64_t limit = 200, bool regex = false,
                                             bool word = false, bool case_sensitive = false,
                                             std::string folder = "repo") {
    // Filled by position: the struct takes case, word, regex, the reverse of this helper's
    // parameter order. All are bools, so a mix-up would compile silently.
    return search_workspace_contents(ContentSearch{box_.path(folder).string(), std::move(query), limit,
                                                   case_sensitive, word, regex});
  }
  GitSandbox box_;
};

TEST_F(ContentSearchGit, LiteralQueriesAndTheirRanges) {
  auto paren = search("foo(");
  ASSERT_TRUE(paren) << paren.error().display();
  EXPECT_EQ(support::to_json_text(*paren),
            R"j({"matches":[{"lineContent":"call foo(1)","lineNumber":1,"matchRanges":[{"end":9,"start":5}],)j"
            R"j("path":"src/code.txt"}],"truncated":false})j");

  auto dot = search("a.b");
  ASSERT_EQ((*dot)["matches"].size(), 1u);
  // "axb" on the same line would add a range at 0 if the dot were read as a wildcard.
  EXPECT_EQ((*dot)["matches"][0]["matchRanges"], Json::parse(R"([{"end":11,"start":8}])"));

  auto word = search("cat", 200, false, true);
  ASSERT_EQ((*word)["matches"].size(), 1u);
  // The line qualifies through the standalone "cat", but its ranges also include the one inside
  // "concatenate".
  EXPECT_EQ((*word)["matches"][0]["matchRanges"], Json::parse(R"([{"end":3,"start":0},{"end":10,"start":7}])"));

  auto colons = search("value");
  // Colons in the text must survive the parsing of git's output, and so must the line number.
  EXPECT_EQ((*colons)["matches"][0]["lineContent"], "key: value: more");
  EXPECT_EQ((*colons)["matches"][0]["lineNumber"], 5);

  EXPECT_EQ((*search("main"))["matches"][0]["matchRanges"].size(), 2u);
  EXPECT_EQ((*search("main", 200, false, false, true))["matches"], Json::array());
  EXPECT_EQ((*search("nothing-like-this"))["matches"], Json::array());
}

TEST_F(ContentSearchGit, RegularExpressionsAndGitsComplaints) {
  auto bad = search("foo(", 200, true);
  // A pattern git rejects is still a successful answer: no matches, with git's own message in
  // regexFallbackError.
  ASSERT_TRUE(bad);
  EXPECT_EQ((*bad)["matches"], Json::array());
  EXPECT_FALSE((*bad)["truncated"].get<bool>());
  EXPECT_FALSE((*bad)["regexFallbackError"].get<std::string>().empty());
  EXPECT_NE((*bad)["regexFallbackError"].get<std::string>().find("fatal"), std::string::npos);

  auto whole_line = search("fo+\\(1", 200, true);
  // "fo+" has no single literal, so the range covers all 11 bytes of "call foo(1)".
  EXPECT_EQ((*whole_line)["matches"][0]["matchRanges"], Json::parse(R"([{"end":11,"start":0}])"));
}

TEST_F(ContentSearchGit, LimitsAreClampedAndTruncationSeen) {
  std::string many;
  for (int i = 0; i < 600; ++i) many += "hit " + std::to_string(i) + "\n";
  box_.write("repo/many.txt", many);
  box_.sh("repo", "git add many.txt");
  struct Case {
    std::uint64_t limit;
    std::size_t count;
    bool truncated;
  };
  // Limits are clamped to 1 through 500; with 600 matching lines even the highest one truncates.
  for (const Case& c : {Case{0, 1, true}, Case{10000, 500, true}, Case{600, 500, true}}) {
    auto found = search("hit", c.limit);
    ASSERT_TRUE(found);
    EXPECT_EQ((*found)["matches"].size(), c.count) << c.limit;
    EXPECT_EQ((*found)["truncated"].get<bool>(), c.truncated) << c.limit;
  }
  // Not staged again, yet the results follow the new text: contents come from the work tree. Two
  // hits at limit 2 are complete, so reaching the limit exactly is not truncation.
  box_.write("repo/many.txt", "hit\nhit\n");
  EXPECT_FALSE((*search("hit", 2))["truncated"].get<bool>());
  EXPECT_TRUE((*search("hit", 1))["truncated"].get<bool>());
}

TEST_F(ContentSearchGit, LongLinesAndLargeAnswersStayBounded) {
  // A minified bundle: one 4 MiB line holding the query every six bytes.
  std::string bundle;
  while (bundle.size() < 4 * 1024 * 1024) bundle += "token;";
  box_.write("repo/bundle.min.js", bundle + "\n");
  // 500 lines of 2,000 characters, each holding the query 200 times in its first 1,000.
  std::string hits;
  while (hits.size() < 1000) hits += "hit; ";
  std::string wide;
  for (int i = 0; i < 500; ++i) wide += hits + std::string(1000, 'x') + "\n";
  box_.write("repo/wide.txt", wide);
  box_.sh("repo", "git add -A");

  auto one = search("token");
  ASSERT_TRUE(one) << one.error().display();
  ASSERT_EQ((*one)["matches"].size(), 1u);
  const std::string content = (*one)["matches"][0]["lineContent"];
  EXPECT_EQ(content, bundle.substr(0, kMatchLineChars) + std::string(kMatchLineCutMark));
  EXPECT_EQ((*one)["matches"][0]["matchRanges"].size(), kRangesPerLine);
  // The query repeats every 6 bytes, so the hundredth hit starts at 99 * 6 = 594.
  EXPECT_EQ((*one)["matches"][0]["matchRanges"][99], Json::parse(R"({"end":599,"start":594})"));

  // Exactly 500 lines match, so the count limit alone would not truncate; the cap on the answer's
  // bytes has to stop it earlier.
  auto many = search("hit;", 500);
  ASSERT_TRUE(many);
  EXPECT_TRUE((*many)["truncated"].get<bool>());
  EXPECT_GT((*many)["matches"].size(), 100u);
  EXPECT_LT((*many)["matches"].size(), 500u);
  EXPECT_LE(support::to_json_text(*many).size(), kContentAnswerBytes);
  // A cut keeps whole characters: a line of 2-byte characters is cut after its 1,000th.
  box_.write("repo/accents.txt", "hit " + [] {
    std::string s;
    for (int i = 0; i < 1500; ++i) s += "\xC3\xA9";
    return s;
  }() + "\n");
  box_.sh("repo", "git add accents.txt");
  // With limit 1 this relies on accents.txt being reported ahead of wide.txt, which also contains
  // "hit".
  auto accents = search("hit", 1, false, false, false);
  ASSERT_TRUE(accents);
  const std::string cut = (*accents)["matches"][0]["lineContent"];
  EXPECT_TRUE(cut.ends_with(std::string("\xC3\xA9") + std::string(kMatchLineCutMark))) << cut.size();
}

TEST_F(ContentSearchGit, ALimitHitIsRefusedInPlainWords) {
  // The line has no "c", so the first pattern below cannot match it, but its nested repeat and
  // backreference leave very many ways to split the run of "a" before giving up.
  box_.write("repo/long.txt", std::string(3000, 'a') + "b\n");
  box_.sh("repo", "git add long.txt");
  struct Case {
    std::string pattern;
    ChildRunLimits limits;
    std::string_view refusal;
  };
  // Each case tightens one limit: 300 ms for the first, while the second gets a generous 60 s so
  // that its 256 MiB of address space runs out first.
  const Case cases[] = {
      {"(a*)*\\1c", {.time = std::chrono::milliseconds(300), .address_space = {}, .cpu_seconds = {}}, kSearchTooLong},
      {"x{0,32767}", {.time = std::chrono::seconds(60), .address_space = 256ull * 1024 * 1024, .cpu_seconds = {}}, kSearchTooLarge},
  };
  for (const Case& c : cases) {
    auto refused = search_workspace_contents(
        ContentSearch{.cwd = box_.path("repo").string(), .query = c.pattern, .use_regex = true, .limits = c.limits});
    ASSERT_FALSE(refused) << c.pattern;
    // Unlike a malformed pattern, a limit hit is an error, with fixed wording in place of git's
    // output.
    EXPECT_EQ(refused.error(), (WorkspaceError{WorkspaceError::Kind::git, std::string(c.refusal)})) << c.pattern;
  }
}

TEST_F(ContentSearchGit, TheServersOwnFolderIsNeverSearched) {
  for (const char* folder : {"repo", "plain"}) {
    box_.write(std::string(folder) + "/state/server-token", "secret-token\n");
    box_.write(std::string(folder) + "/visible.txt", "secret-token\n");
  }
  box_.sh("repo", "git add -A");  // tracked, even
  // Both objects are locals that live until the test ends, so they are in place during both
  // searches.
  PrivateDirectory repo_state(box_.path("repo/state"));
  PrivateDirectory plain_state(box_.path("plain/state"));
  for (const char* folder : {"repo", "plain"}) {
    auto found = search("secret-token", 200, false, false, false, folder);
    ASSERT_TRUE(found) << folder << ": " << found.error().display();
    // Both files hold the same text, so a single match shows that the one under state was left
    // out.
    ASSERT_EQ((*found)["matches"].size(), 1u) << folder;
    EXPECT_EQ((*found)["matches"][0]["path"], "visible.txt") << folder;
  }
}

TEST_F(ContentSearchGit, PlainFoldersAreSearchedWithoutAnIndex) {
  box_.write("plain/notes/a.md", "one foo(\n");
  box_.write("plain/node.txt", "foo(\n");
  auto found = search("foo(", 200, false, false, false, "plain");
  ASSERT_TRUE(found) << found.error().display();
  std::vector<std::string> paths;
  for (const auto& match : (*found)["matches"]) paths.push_back(match["path"]);
  // Sorted first, so the test does not depend on the order in which files are reported.
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (std::vector<std::string>{"node.txt", "notes/a.md"}));

  auto missing = search_workspace_contents(ContentSearch{box_.path().string() + "/missing", "x"});
  ASSERT_FALSE(missing);
  // A folder that does not exist is reported as io, not as a git failure.
  EXPECT_EQ(missing.error().kind, WorkspaceError::Kind::io);
}

}  // namespace
}  // namespace kavri::server::workspace
