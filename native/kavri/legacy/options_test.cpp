// The older options object turned into selections one entry at a time.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "kavri/contracts/decode/json_values.hpp"
#include "kavri/legacy/options.hpp"

namespace kavri::legacy {
namespace {

// A parse failure is recorded as a non-fatal failure and gives an empty object, so the calling
// test runs on. The streamed error() is evaluated only when the expectation fails, so a good map
// is never asked for its error.
OptionsObject object_of(std::string_view text) {
  auto r = legacy_reader(text);
  auto map = contracts::decode_json_map_json(r);
  EXPECT_TRUE(map) << map.error().message();
  return map ? std::move(*map) : OptionsObject{};
}

// Works on the caller's object instead of a copy, so a test can check afterwards what was left in
// it.
std::vector<ProviderOptionSelection> drain(OptionsObject& object) {
  std::vector<ProviderOptionSelection> out;
  while (auto next = next_option_selection(object)) out.push_back(std::move(*next));
  return out;
}

TEST(NextOptionSelection, KeepsTrimmedBooleansAndTextsInKeyOrder) {
  struct Case {
    const char* name;
    const char* object;
    std::vector<ProviderOptionSelection> want;
  };
  // In the third case the raw key " a" (space, 0x20) sorts before "a" (0x61), so "2" comes out
  // ahead of "1" although both keys trim to "a".
  const Case cases[] = {
      {"blank keys and values, numbers dropped", R"({"b":" x ","a":true,"c":3," ":"y","d":""})",
       {{"a", true}, {"b", std::string("x")}}},
      {"trimmed key and value", R"({" effort ":" high ","fast":true,"x":3,"":"y","z":"  "})",
       {{"effort", std::string("high")}, {"fast", true}}},
      {"raw keys sort before trimming, ids are not merged", R"({"a":"1"," a":"2"})",
       {{"a", std::string("2")}, {"a", std::string("1")}}},
      {"null, arrays and objects dropped", R"({"a":null,"b":[true],"c":{"d":true},"e":false})", {{"e", false}}},
      {"unicode white space trimmed", "{\"\\u3000k\\u00a0\":\"\\u2003v\\u2003\"}", {{"k", std::string("v")}}},
      {"all dropped", R"({"a":1,"b":"  "})", {}},
      {"empty", R"({})", {}},
  };
  for (const auto& c : cases) {
    auto object = object_of(c.object);
    EXPECT_EQ(drain(object), c.want) << c.name;
    EXPECT_TRUE(object.empty()) << c.name << ": every entry is consumed";
    EXPECT_FALSE(next_option_selection(object)) << c.name;
  }
}

TEST(NextOptionSelection, StopsAtTheFirstQualifyingEntryAndLeavesTheRest) {
  auto object = object_of(R"({"a":1,"b":true,"c":"x"})");
  auto first = next_option_selection(object);
  // Fatal on purpose, since the next line dereferences the result.
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, (ProviderOptionSelection{"b", true}));
  // The call consumed "a" (a number, dropped) and "b" (returned), leaving one entry. This must
  // hold before begin() is dereferenced.
  ASSERT_EQ(object.size(), 1u);
  EXPECT_EQ(object.begin()->first, "c");
}

}  // namespace
}  // namespace kavri::legacy
