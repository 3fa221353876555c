// A libFuzzer-free driver for the fuzz target, run by the tests: a fixed-seed mutation loop over a seed
// corpus (the stored record fixtures and a few hand-written texts) for a bounded time.
// Usage: smoke_driver [--seconds N] [--fixtures FAMILY] [file...]   (files are run once each, as a crash
// reproducer; FAMILY is the folder under fixtures/wire whose cases seed the corpus, "stored" by default)
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "kavri/contracts/testing/fixtures.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

void run(const std::string& input) {
  LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(input.data()), input.size());
}

std::vector<std::string> seed_corpus(const std::string& family) {
  std::vector<std::string> seeds = {
      "", "null", "[]", "{}", "0", "-0", "1e308", "1e309", "18446744073709551616", "\"\\ud83d\\ude00\"",
      std::string(130, '[') + std::string(130, ']'),
      R"({"threadId":"t1","status":{"ready":null},"updatedAt":"x","extra":[1,{"a":[true,false,null]}]})",
      R"([{"type":"image","id":"a","name":"n","mimeType":"m","sizeBytes":1}])",
      R"({"provider":"codex","model":"m","options":{"effort":" high ","k":[1]}})",
  };
  namespace fs = std::filesystem;
  const fs::path dir = fs::path(kavri::contracts::testing::fixtures_dir()) / "wire" / family;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    auto fixture = kavri::contracts::testing::load_wire_fixture("wire/" + family + "/" + entry.path().filename().string());
    if (!fixture) continue;
    for (const auto& c : fixture->cases) seeds.push_back(c.input);
  }
  return seeds;
}

const char* const kTokens[] = {"{", "}", "[", "]", ",", ":", "\"", "\\", "\\u", "\\ud800", "null", "true",
                               "false", "-", "0", "1e", ".5", "18446744073709551615", " ", "\n", "\"type\"",
                               "\"image\"", "\xff", "\xe3\x80\x80"};

std::string mutate(std::string s, const std::vector<std::string>& corpus, std::mt19937_64& rng) {
  const int steps = 1 + static_cast<int>(rng() % 4);
  for (int i = 0; i < steps; ++i) {
    const std::size_t pos = s.empty() ? 0 : rng() % (s.size() + 1);
    switch (rng() % 6) {
      case 0:  // flip a byte
        if (!s.empty()) s[rng() % s.size()] ^= static_cast<char>(1u << (rng() % 8));
        break;
      case 1:  // delete a run
        if (!s.empty()) s.erase(rng() % s.size(), 1 + rng() % 8);
        break;
      case 2:  // insert a token
        s.insert(pos, kTokens[rng() % std::size(kTokens)]);
        break;
      case 3:  // duplicate a run
        if (!s.empty()) {
          const std::size_t from = rng() % s.size();
          s.insert(pos, s.substr(from, 1 + rng() % 16));
        }
        break;
      case 4: {  // splice with another seed
        const auto& other = corpus[rng() % corpus.size()];
        if (!other.empty()) s.insert(pos, other.substr(rng() % other.size(), 1 + rng() % 32));
        break;
      }
      default:  // a random byte
        s.insert(pos, 1, static_cast<char>(rng() & 0xFF));
        break;
    }
    if (s.size() > 4096) s.resize(4096);
  }
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  double seconds = 3;
  std::string family = "stored";
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--seconds" && i + 1 < argc) seconds = std::atof(argv[++i]);
    else if (arg == "--fixtures" && i + 1 < argc) family = argv[++i];
    else files.push_back(arg);
  }
  if (!files.empty()) {
    for (const auto& f : files) {
      std::ifstream in(f, std::ios::binary);
      std::stringstream buf;
      buf << in.rdbuf();
      run(buf.str());
    }
    return 0;
  }
  auto corpus = seed_corpus(family);
  for (const auto& s : corpus) run(s);
  std::mt19937_64 rng(0x6b617672u);  // fixed seed: the same inputs on every run
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  std::size_t runs = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    std::string input = mutate(corpus[rng() % corpus.size()], corpus, rng);
    run(input);
    if (rng() % 8 == 0 && corpus.size() < 4096) corpus.push_back(std::move(input));
    ++runs;
  }
  std::printf("%zu inputs from %zu seeds, no fault\n", runs, corpus.size());
  return 0;
}
