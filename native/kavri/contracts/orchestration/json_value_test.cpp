#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "kavri/contracts/decode/json_values.hpp"
#include "kavri/contracts/orchestration/json_text_pool.hpp"
#include "kavri/contracts/orchestration/json_value_access.hpp"

namespace kavri::contracts {
namespace {

JsonValue read(std::string_view text) {
  JsonReader reader(text);
  auto value = decode_json_value_json(reader);
  EXPECT_TRUE(value) << text;
  return value ? std::move(*value) : JsonValue();
}

// Values read from JSON are kept as text; what they say must not depend on that.
TEST(JsonValueText, ReadsLikeTheTreeItStandsFor) {
  const JsonValue text = read(R"({"b":[1,-2,2.5],"a":"x\ny","a":"last"})");
  const JsonValue tree = make_json_value(support::parse_json(R"({"a":"last","b":[1,-2,2.5]})").value());
  EXPECT_EQ(text, tree);
  EXPECT_EQ(json_of(text), json_of(tree));
  EXPECT_TRUE(read("null").is_null());
  EXPECT_EQ(read("null").impl(), nullptr);
  EXPECT_FALSE(read("0").is_null());
  JsonValue copy = text;  // copies stay equal, also after the original built its tree
  EXPECT_EQ(copy, text);
  EXPECT_EQ(json_of(copy)["a"], "last");
}

TEST(JsonValueText, TopLevelStringMembersWithoutTheTree) {
  struct Case {
    const char* json;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {R"({"agentId":"a1","x":{"agentId":"inner"}})", "a1"},
      {R"({"x":{"agentId":"inner"}})", std::nullopt},
      {R"({"agentId":"a","agentId":7})", std::nullopt},  // a repeated key keeps its last value
      {R"({"agentId":7,"agentId":"b\u00e9"})", "b\xc3\xa9"},
      {R"(["agentId"])", std::nullopt},
      {R"("agentId")", std::nullopt},
  };
  for (const auto& k : cases) {
    const JsonValue text = read(k.json);
    EXPECT_EQ(top_level_string_member(text, "agentId"), k.want) << k.json;
    (void)json_of(text);  // the same answer from the built tree
    EXPECT_EQ(top_level_string_member(text, "agentId"), k.want) << k.json;
  }
}

TEST(JsonValueText, BadTextIsRefusedWhenRead) {
  for (const char* bad : {R"({"a":)", R"({"a":"\ud800"})", "[1,]", "{\"a\":\"\x01\"}"}) {
    JsonReader reader(bad);
    EXPECT_FALSE(decode_json_value_json(reader)) << bad;
  }
}

// With a pool open, texts go into shared blocks; what the values say, compare and copy to does not change,
// and they outlive the pool, the block staying as long as a value points into it.
TEST(JsonValueText, PooledTextsReadAsTextsOfTheirOwn) {
  const std::string large = "\"" + std::string(JsonTextPool::kLargestShared, 'x') + "\"";
  const std::string texts[] = {R"({"a":"last","b":[1,-2,2.5]})", R"("caf\u00e9")", "0", large};
  std::vector<JsonValue> pooled;
  std::weak_ptr<const char[]> block;
  {
    JsonTextPool pool;
    JsonTextPool::Open open(pool);
    for (const auto& text : texts) pooled.push_back(read(text));
    const auto [kept, kept_block] = pool.keep("probe");
    block = kept_block;
    EXPECT_EQ(kept, "probe");
    EXPECT_FALSE(pool.keep(std::string(JsonTextPool::kLargestShared + 1, 'y')).second);
  }
  EXPECT_EQ(JsonTextPool::current(), nullptr);
  for (std::size_t i = 0; i < pooled.size(); ++i) {
    const JsonValue own = read(texts[i]);
    EXPECT_EQ(pooled[i], own) << i;
    EXPECT_EQ(json_of(pooled[i]), json_of(own)) << i;
    const JsonValue copy = pooled[i];
    EXPECT_EQ(copy, own) << i;
  }
  // The first three share the probe's block; the one too large for it has a buffer of its own.
  {
    const auto shared = block.lock();
    ASSERT_TRUE(shared);
    auto in_block = [&](const JsonValue& v) {
      const char* at = v.impl()->raw.data();
      return at >= shared.get() && at < shared.get() + JsonTextPool::kBlockSize;
    };
    EXPECT_TRUE(in_block(pooled[0]) && in_block(pooled[1]) && in_block(pooled[2]));
    EXPECT_FALSE(in_block(pooled[3]));
  }
  {
    const JsonValue survivor = pooled[1];
    pooled.clear();
    EXPECT_FALSE(block.expired());  // the copy still points into it
    EXPECT_EQ(json_of(survivor), "caf\xc3\xa9");
  }
  EXPECT_TRUE(block.expired());
}

// Pools nest per thread: one closes back to the one it was opened in.
TEST(JsonValueText, PoolsNestAndStayOnTheirThread) {
  JsonTextPool outer, inner;
  EXPECT_EQ(JsonTextPool::current(), nullptr);  // made, not open
  JsonTextPool::Open open_outer(outer);
  {
    JsonTextPool::Open open_inner(inner);
    EXPECT_EQ(JsonTextPool::current(), &inner);
    std::thread([] { EXPECT_EQ(JsonTextPool::current(), nullptr); }).join();
  }
  EXPECT_EQ(JsonTextPool::current(), &outer);
}

// A pool opened again, here on another thread, goes on filling the block it filled before: the caller of
// a replay decodes a page now and then, each time in the same pool.
TEST(JsonValueText, PoolOpenedAgainFillsItsBlock) {
  JsonTextPool pool;
  std::vector<JsonValue> values;
  {
    JsonTextPool::Open open(pool);
    values.push_back(read(R"({"a":1})"));
  }
  EXPECT_EQ(JsonTextPool::current(), nullptr);
  values.push_back(read(R"({"b":2})"));  // closed: a buffer of its own
  std::thread([&] {
    JsonTextPool::Open open(pool);
    values.push_back(read(R"({"c":3})"));
  }).join();
  const char* first = values[0].impl()->raw.data();
  EXPECT_EQ(values[2].impl()->raw.data(), first + values[0].impl()->raw.size());
  EXPECT_NE(values[1].impl()->raw.data(), first + values[0].impl()->raw.size());
  EXPECT_EQ(json_of(values[2]), support::parse_json(R"({"c":3})").value());
}

// Readers on several threads may build the tree of one shared value at once.
TEST(JsonValueText, TreeIsBuiltOnceForConcurrentReaders) {
  const JsonValue shared = read(R"({"k":[1,2,3],"s":"text"})");
  std::vector<const support::Json*> seen(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&, i] { seen[i] = &json_of(shared); });
  for (auto& t : threads) t.join();
  for (const auto* tree : seen) EXPECT_EQ(tree, seen.front());
  EXPECT_EQ((*seen.front())["s"], "text");
}

}  // namespace
}  // namespace kavri::contracts
