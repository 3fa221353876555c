// A short fixed-seed mutation run over the parser of CLI output lines: the lines of the recorded real turn
// and a few hand-written ones, mutated byte-wise; the parser must never crash, and a line that parses keeps
// the value it read as `raw`.
#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "kavri/claude/message.hpp"
#include "kavri/support/process/pipe.hpp"

namespace kavri::claude {
namespace {

std::vector<std::string> seeds() {
  std::vector<std::string> out = {
      "", "5", "[]", "{}", "null", R"({"type":"control_response","response":{"subtype":"error"}})",
      R"({"type":"control_request","request_id":"Q","request":{"subtype":"can_use_tool","tool_name":"Bash","input":{},"tool_use_id":"t","permission_suggestions":[1]}})",
      R"({"type":"result","errors":["a",1],"is_error":true,"session_id":"s"})",
      std::string(127, '[') + std::string(127, ']'), std::string(128, '[') + std::string(128, ']')};
  std::ifstream fixture(std::string(KAVRI_FIXTURES_DIR) + "/claude/real-turn-stdout.jsonl");
  for (std::string line; std::getline(fixture, line);) out.push_back(line);
  return out;
}

TEST(ClaudeMessageFuzzSmoke, MutatedLinesNeverBreakTheParser) {
  const auto corpus = seeds();
  ASSERT_GT(corpus.size(), 20u) << "the recorded turn fixture is missing";
  std::mt19937_64 random(20261214);
  const char interesting[] = {'{', '}', '[', ']', '"', '\\', ':', ',', '0', 'e', '-', '\n', '\xff', '\xc3', ' '};
  std::size_t parsed = 0;
  for (int round = 0; round < 20000; ++round) {
    std::string line = corpus[random() % corpus.size()];
    const int edits = 1 + static_cast<int>(random() % 4);
    for (int e = 0; e < edits; ++e) {
      const std::size_t at = line.empty() ? 0 : random() % (line.size() + 1);
      switch (random() % 3) {
        case 0: line.insert(line.begin() + static_cast<std::ptrdiff_t>(at), interesting[random() % sizeof interesting]); break;
        case 1: if (at < line.size()) line.erase(at, 1 + random() % 8); break;
        default: if (at < line.size()) line[at] = static_cast<char>(random() % 256); break;
      }
    }
    // The reader hands the parser valid UTF-8 only.
    auto message = parse_claude_line(support::process::to_valid_utf8(line));
    if (!message) continue;
    ++parsed;
    (void)message_session_id(*message);
    EXPECT_FALSE(support::to_json_text(message_raw(*message)).empty());
  }
  EXPECT_GT(parsed, 0u);
  // Nesting beyond 127 levels is refused.
  EXPECT_TRUE(parse_claude_line(std::string(127, '[') + std::string(127, ']')));
  EXPECT_FALSE(parse_claude_line(std::string(128, '[') + std::string(128, ']')));
}

}  // namespace
}  // namespace kavri::claude
