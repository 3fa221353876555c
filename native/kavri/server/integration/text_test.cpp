#include "kavri/server/integration/text.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kavri::server::integration {
namespace {

std::string repeat(std::string_view unit, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += unit;
  return out;
}

std::vector<std::size_t> part_lengths(const std::vector<std::string>& parts) {
  std::vector<std::size_t> out;
  for (const auto& p : parts) out.push_back(count_scalar_values(p));
  return out;
}

TEST(TruncateMarkdown, TrailingEllipsisMarksAnIncompleteText) {
  EXPECT_EQ(truncate_markdown("Done..."), "Done \u2026");
  EXPECT_EQ(truncate_markdown("Done\u2026"), "Done \u2026");
  EXPECT_EQ(truncate_markdown(" \n\t "), "");
  EXPECT_EQ(truncate_markdown("\n\nFirst\n\n\n\nSecond  \n"), "First\n\nSecond");
}

TEST(TruncateMarkdown, WholeTextUpTo300Characters) {
  const std::string exact = repeat("word ", 59) + "done.";  // 300 characters
  ASSERT_EQ(count_scalar_values(exact), 300u);
  EXPECT_EQ(truncate_markdown(exact), exact);
  const std::string longer = exact + "x";
  EXPECT_NE(truncate_markdown(longer), longer);
}

TEST(TruncateMarkdown, LongReplyIsCutAndStaysBalanced) {
  std::string reply;
  while (count_scalar_values(reply) < 1000) reply += "Run **`make check`** in ~~old~~ [the tree](x) and see é ";
  const std::string preview = truncate_markdown(reply);
  EXPECT_LE(count_scalar_values(preview), 300u);
  EXPECT_TRUE(preview.ends_with(" \u2026"));
  EXPECT_TRUE(find_open_markdown_markers(preview).balanced()) << preview;
}

TEST(TruncateMarkdown, SentenceCutNeedsSeventyFiveCharacters) {
  const std::string first = repeat("a", 59) + ".";    // sentence end after character 60
  const std::string second = " " + repeat("b", 78) + ".";  // and after character 140
  const std::string text = first + second + " " + repeat("c ", 130);
  EXPECT_EQ(truncate_markdown(text), first + second + " \u2026");
}

TEST(TruncateMarkdown, WordCutWithoutSentenceEnds) {
  const std::string text = repeat("abcdefghi ", 40);
  const std::string preview = truncate_markdown(text);
  EXPECT_EQ(preview, repeat("abcdefghi ", 28) + "abcdefghi \u2026");
}

TEST(TruncateMarkdown, RepairsMarkupAndKeepsMasks) {
  EXPECT_EQ(truncate_markdown("Use the `flag."), "Use the flag. \u2026");
  EXPECT_EQ(truncate_markdown("Key *** and **bold**"), "Key *** and **bold**");
  EXPECT_EQ(truncate_markdown("token=ghp_16C7e42F292c6912E7710c838347Ae178B4a"), "token=ghp_***");
}

TEST(TruncateMarkdown, CutInsideAnUnterminatedFence) {
  const std::string prose = "Here is the new build script, written out in full so you can paste it as it stands";
  const std::string code = "```sh\n" + repeat("echo step\n", 40);
  EXPECT_EQ(truncate_markdown(prose + "\n" + code), prose + " \u2026");
  const std::string only_code = "```sh\n" + repeat("echo step\n", 3);
  EXPECT_EQ(truncate_markdown(only_code + "..."), "```sh\necho step\necho step\necho step\n``` \u2026");
}

TEST(SplitStreamText, OneLongWord) {
  // Pieces of the line limit (200 - 82); the last piece joins the one before it while both fit in 200.
  const std::string word(1000, 'x');
  EXPECT_EQ(part_lengths(split_stream_text(word, 200)), (std::vector<std::size_t>{118, 118, 118, 118, 118, 118, 118, 174}));
  EXPECT_EQ(split_stream_text(word, 10), split_stream_text(word, 200));
}

TEST(SplitStreamText, ShortAndBlankTexts) {
  EXPECT_TRUE(split_stream_text(" \n ", 200).empty());
  const std::string exact = "  " + std::string(197, 'a') + "\n";  // 200 characters
  EXPECT_EQ(split_stream_text(exact, 200), std::vector<std::string>{exact});
  for (const auto& part : split_stream_text(exact + "b", 200)) EXPECT_FALSE(trim_end_white_space(part).size() < part.size());
}

TEST(SplitStreamText, PrefersTheBlankLineBetweenParagraphs) {
  const std::string a = repeat("alpha ", 20) + "\nmore alpha";  // two lines
  const std::string b = repeat("beta ", 20);
  const auto parts = split_stream_text(a + "\n\n\n" + b, 200);
  EXPECT_EQ(parts, (std::vector<std::string>{repeat("alpha ", 20) + "\nmore alpha", repeat("beta ", 19) + "beta"}));
}

TEST(SplitStreamText, FencedBlockIsClosedAndReopened) {
  std::string code = "```python title=x.py\n";
  for (int i = 0; i < 12; ++i) code += "print('line number " + std::to_string(i) + " of the script')\n";
  code += "```";
  const auto parts = split_stream_text("Intro paragraph.\n" + code, 200);
  ASSERT_GE(parts.size(), 3u);
  EXPECT_EQ(parts[0], "Intro paragraph.");
  EXPECT_TRUE(parts[1].starts_with("```python title=x.py\nprint("));
  EXPECT_TRUE(parts[1].ends_with("\n```"));
  for (std::size_t i = 2; i < parts.size(); ++i) EXPECT_TRUE(parts[i].starts_with("```python title=x.py\n")) << i;
  EXPECT_TRUE(parts.back().ends_with("script')\n```"));
  for (const auto& part : parts) EXPECT_LE(count_scalar_values(part), 200u);
}

TEST(SplitStreamText, FenceRules) {
  // Four backticks are closed by four or more, not by three.
  const std::string body = repeat("x = 1\n", 40);
  const auto parts = split_stream_text("````\n" + body + "```\n" + body + "  `````\nafter", 200);
  EXPECT_TRUE(parts.back().ends_with("  `````\nafter")) << parts.back();
  for (std::size_t i = 1; i + 1 < parts.size(); ++i) EXPECT_TRUE(parts[i].starts_with("````\n")) << i;
}

TEST(SplitStreamText, CharactersOutsideTheBasicPlaneAreNotSplit) {
  const std::string text = repeat("\U0001F600", 500);
  const auto parts = split_stream_text(text, 200);
  std::string joined;
  for (const auto& p : parts) {
    EXPECT_EQ(p.size() % 4, 0u);
    joined += p;
  }
  EXPECT_EQ(joined, text);
}

TEST(ClipText, WordsJoinedAndCut) {
  EXPECT_EQ(clip_text("one\ntwo\nthree", 5), "one\u2026");
  EXPECT_EQ(clip_text("one\ntwo\nthree", 13), "one two three");
  EXPECT_EQ(clip_text(" \t\n ", 10), "");
  EXPECT_EQ(clip_summary_text(std::string(100, 'a')), std::string(79, 'a') + "\u2026");
  EXPECT_EQ(clip_summary_text(std::string(80, 'a')), std::string(80, 'a'));
  EXPECT_EQ(clip_summary_text(std::string(81, 'a')), std::string(79, 'a') + "\u2026");
  EXPECT_EQ(clip_summary_text(std::string(78, 'a') + " bcd"), std::string(78, 'a') + "\u2026");
  EXPECT_EQ(clip_summary_text("run  with\tpassword=Hk29fjs8x"), "run with password=***");
}

TEST(RelativizePath, RootsInOrder) {
  const std::vector<std::string> one{"/work/app/"};
  EXPECT_EQ(relativize_path("/work/app", one), ".");
  EXPECT_EQ(relativize_path("/work/app/src/x.txt", one), "src/x.txt");
  EXPECT_EQ(relativize_path("/work/application/x", one), "/work/application/x");
  EXPECT_EQ(relativize_path("/work/app/", one), "/work/app/");
  EXPECT_EQ(relativize_path("/work/app//x", one), "/x");
  const std::vector<std::string> two{"/work/app/.wt/feature", "/work/app"};
  EXPECT_EQ(relativize_path("/work/app/.wt/feature/a.c", two), "a.c");
  EXPECT_EQ(relativize_path("/work/app/b.c", two), "b.c");
}

TEST(StripShellWrapper, Wrappers) {
  EXPECT_EQ(strip_shell_wrapper("/bin/bash -lc 'npm test'"), "npm test");
  EXPECT_EQ(strip_shell_wrapper("sh -c \"ls -la\""), "ls -la");
  EXPECT_EQ(strip_shell_wrapper("bash -lc"), "bash -lc");
  EXPECT_EQ(strip_shell_wrapper("bash -lc '"), "'");
  EXPECT_EQ(strip_shell_wrapper("bash -lc 'a' b"), "'a' b");
  EXPECT_EQ(strip_shell_wrapper("  ls  "), "  ls  ");
}

TEST(CountLineChanges, Cases) {
  EXPECT_EQ(count_line_changes("a\nb\nc", "a\nb\nc"), (LineChanges{0, 0}));
  EXPECT_EQ(count_line_changes("a\nb\nc", "a\nx\nc"), (LineChanges{1, 1}));
  EXPECT_EQ(count_line_changes("a", "a\n"), (LineChanges{0, 0}));
  EXPECT_EQ(count_line_changes("", "a\r\nb\n"), (LineChanges{2, 0}));
  EXPECT_EQ(count_line_changes("x\na\nb\ny", "x\nb\na\ny"), (LineChanges{1, 1}));
}

TEST(CountLineChanges, LargeMiddlesAreNotCompared) {
  std::string old_text = "head\n";
  std::string new_text = "head\n";
  // The new middle shares every other line with the old one, which a line-by-line comparison would find.
  for (int i = 0; i < 3000; ++i) old_text += "old " + std::to_string(i) + "\n";
  for (int i = 0; i < 2000; ++i) new_text += (i % 2 == 0 ? "new " : "old ") + std::to_string(i) + "\n";
  old_text += "tail\n";
  new_text += "tail\n";
  EXPECT_EQ(count_line_changes(old_text, new_text), (LineChanges{2000, 3000}));
}

TEST(FindOpenMarkdownMarkers, Census) {
  const auto fenced = find_open_markdown_markers("**a\n```\n**\n```\n");
  EXPECT_EQ(fenced.bold_markers, 1u);
  EXPECT_FALSE(fenced.in_fence);
  EXPECT_TRUE(find_open_markdown_markers("text\n~~~\ncode").in_fence);
  const auto marks = find_open_markdown_markers("a *** b ~~~~ c [d] [e `f`");
  EXPECT_EQ(marks.bold_markers, 1u);
  EXPECT_EQ(marks.strike_markers, 2u);
  EXPECT_EQ(marks.open_brackets, 2u);
  EXPECT_EQ(marks.close_brackets, 1u);
  EXPECT_EQ(marks.backticks, 2u);
  EXPECT_FALSE(marks.balanced());
}

}  // namespace
}  // namespace kavri::server::integration
