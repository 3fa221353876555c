// A short, seeded run of the payload fuzz target's checks: the shared event fixtures and a few texts,
// mutated by a fixed-seed generator, so every run tries the same inputs. A fault aborts the test binary.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "kavri/store/payload/fuzz_check.hpp"
#include "kavri/support/json.hpp"

namespace kavri::store {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> seeds() {
  std::vector<std::string> out = {
      "", "null", "[]", "{}", "5", R"({"type":"thread.reverted","payload":{"threadId":"t","turnCount":1}})",
      R"({"payload":["t","u"],"type":"thread.unpinned"})", std::string(140, '[') + std::string(140, ']'),
  };
  const char* env = std::getenv("KAVRI_FIXTURES_DIR");
  for (const auto& entry : fs::directory_iterator(fs::path(env ? env : KAVRI_FIXTURES_DIR) / "wire" / "events")) {
    std::ifstream in(entry.path());
    std::stringstream text;
    text << in.rdbuf();
    auto fixture = support::parse_json(text.str());
    if (!fixture) continue;
    for (const auto& c : (*fixture)["cases"])
      out.push_back(c.contains("text") ? c["text"].get<std::string>() : support::to_json_text(c["json"]));
  }
  return out;
}

// Small edits that keep most of the text's shape: flipped bytes, dropped runs, JSON tokens, spliced runs.
std::string mutate(std::string s, const std::vector<std::string>& corpus, std::mt19937_64& rng) {
  static const char* const kTokens[] = {"{", "}", "[", "]", ",", ":", "\"", "null", "true", "-1", "2.0", " ",
                                        "\"threadId\"", "\"\\u0000\"", "18446744073709551616", "\xff"};
  for (int step = 0, steps = 1 + static_cast<int>(rng() % 3); step < steps; ++step) {
    const std::size_t pos = s.empty() ? 0 : rng() % (s.size() + 1);
    switch (rng() % 4) {
      case 0:
        if (!s.empty()) s[rng() % s.size()] ^= static_cast<char>(1u << (rng() % 8));
        break;
      case 1:
        if (!s.empty()) s.erase(rng() % s.size(), 1 + rng() % 6);
        break;
      case 2:
        s.insert(pos, kTokens[rng() % std::size(kTokens)]);
        break;
      default: {
        const auto& other = corpus[rng() % corpus.size()];
        if (!other.empty()) s.insert(pos, other.substr(rng() % other.size(), 1 + rng() % 24));
        break;
      }
    }
  }
  return s;
}

TEST(EventPayloadFuzz, SeededInputsKeepTheDecodingProperties) {
  auto corpus = seeds();
  ASSERT_GT(corpus.size(), 33u);
  for (const auto& s : corpus) fuzz::check_event_payload_input(s);
  std::mt19937_64 rng(0x65766e74u);
  for (int i = 0; i < 10000; ++i) fuzz::check_event_payload_input(mutate(corpus[rng() % corpus.size()], corpus, rng));
}

}  // namespace
}  // namespace kavri::store
