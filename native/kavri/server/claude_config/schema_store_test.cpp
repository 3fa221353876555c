#include "kavri/server/claude_config/schema_store.hpp"

#include <gtest/gtest.h>

#include "kavri/core/time/time.hpp"
#include "kavri/server/catalog/testing/http_stand_in.hpp"
#include "kavri/server/claude_config/claude_config_test_support.hpp"
#include "kavri/support/clock.hpp"

namespace kavri::server::claude_config {
namespace {

namespace fs = std::filesystem;

using catalog::testing::HttpStandIn;
using support::Json;
using testing::read_text;
using testing::write_text;

HttpStandIn::Answer store_answer(std::string body, int status = 200) {
  HttpStandIn::Answer answer;
  answer.status = status;
  answer.body = std::move(body);
  return answer;
}

constexpr std::int64_t kSchemaClockNow = 1'780'000'000'000;  // 2026-05-28T...Z
constexpr std::int64_t kSchemaHour = 3'600'000;

class SchemaStoreTest : public ::testing::Test {
 protected:
  // The constants are in milliseconds, while the clock is given nanoseconds, hence the factor of a
  // million.
  SchemaStoreTest() : clock_(kSchemaClockNow * 1'000'000), scoped_(clock_) {
    store_.set("/claude-code-settings.json", store_answer(R"({"properties":{"model":{"type":"string"}},"title":"fetched"})"));
  }
  fs::path cache() const { return state_.path() / "claude-settings-schema.json"; }
  // The age is subtracted from the clock's time, so a negative age yields a cache written in the
  // future.
  void write_cache(std::int64_t age_ms) {
    write_text(cache(), R"({"fetchedAt":")" + core::format_ms(kSchemaClockNow - age_ms) +
                            R"(","schema":{"properties":{},"title":"cached"},"url":"u"})");
  }
  ClaudeSettingsSchema load(bool refresh = false) {
    return load_settings_schema(state_.path(), refresh, store_.url("/claude-code-settings.json"));
  }

  // Declared before scoped_, which is constructed from it and must be destroyed first.
  support::ManualClock clock_;
  support::ScopedClock scoped_;
  server::testing::TempDir state_;
  HttpStandIn store_;
};

TEST_F(SchemaStoreTest, ADayOldCacheIsFetchedAgainAndYoungerOneIsNot) {
  write_cache(23 * kSchemaHour);
  auto young = load();
  // The origin tells where the document first came from, not what this call did: it is "remote"
  // although no request was made.
  EXPECT_EQ(young.origin, "remote");
  EXPECT_EQ(young.fetched_at, core::format_ms(kSchemaClockNow - 23 * kSchemaHour));
  EXPECT_EQ(young.schema["title"], "cached");
  EXPECT_EQ(store_.request_count(), 0u);

  write_cache(24 * kSchemaHour);  // exactly a day is stale
  auto fetched = load();
  // The count runs on through the whole test: 0 after the young cache, 1 here, and still 1 at the
  // end.
  EXPECT_EQ(store_.request_count(), 1u);
  EXPECT_EQ(fetched.origin, "remote");
  EXPECT_EQ(fetched.fetched_at, core::format_ms(kSchemaClockNow));
  EXPECT_EQ(fetched.schema["title"], "fetched");
  // one compact line, members in key order, the schema unchanged
  EXPECT_EQ(read_text(cache()), R"({"fetchedAt":")" + core::format_ms(kSchemaClockNow) +
                                    R"(","schema":{"properties":{"model":{"type":"string"}},"title":"fetched"},"url":")" +
                                    store_.url("/claude-code-settings.json") + R"("})");

  write_cache(-kSchemaHour);  // a time ahead of the clock is fresh
  EXPECT_EQ(load().schema["title"], "cached");
  EXPECT_EQ(store_.request_count(), 1u);
}

TEST_F(SchemaStoreTest, AFailedFetchFallsBackToTheCacheThenTheBuiltInCopy) {
  const std::string closed = testing::unreachable_store();
  // No cache has been written yet, so with the store unreachable only the built-in copy is left.
  auto bundled = load_settings_schema(state_.path(), false, closed);
  EXPECT_EQ(bundled.origin, "bundled");
  EXPECT_EQ(bundled.fetched_at, std::nullopt);
  EXPECT_EQ(bundled.schema["title"], "Claude Code Settings");
  for (const char* key : {"permissionRule", "hookCommand", "hookMatcher"}) EXPECT_TRUE(bundled.schema["$defs"].contains(key));
  for (const char* key : {"$schema", "apiKeyHelper", "env", "hooks", "permissions", "statusLine", "theme"})
    EXPECT_TRUE(bundled.schema["properties"].contains(key)) << key;
  // The built-in copy must not be saved as a cache, or later loads would take it for a fetched
  // document.
  EXPECT_FALSE(fs::exists(cache()));

  write_cache(25 * kSchemaHour);
  const std::string before = read_text(cache());
  // A forced refresh that fails still returns the stale cache, with its old time, instead of an
  // error.
  for (bool refresh : {false, true}) {
    auto old = load_settings_schema(state_.path(), refresh, closed);
    EXPECT_EQ(old.origin, "remote");
    EXPECT_EQ(old.fetched_at, core::format_ms(kSchemaClockNow - 25 * kSchemaHour));
  }
  EXPECT_EQ(read_text(cache()), before);
}

TEST_F(SchemaStoreTest, DocumentsWithoutPropertiesAndBadCachesAreNotTaken) {
  write_cache(25 * kSchemaHour);
  const std::string before = read_text(cache());
  // Each answer fails in one way: no properties, properties that are no object, no JSON, text
  // after the JSON, a good body with status 500, and a body whose padding alone fills the cap.
  const HttpStandIn::Answer bad_answers[] = {
      store_answer("{}"),
      store_answer(R"({"properties":[]})"),
      store_answer("<html>not json</html>"),
      store_answer(R"({"properties":{}} trailing)"),
      store_answer(R"({"properties":{}})", 500),
      store_answer(R"({"properties":{},"pad":")" + std::string(kSchemaBodyCap, 'x') + R"("})"),
  };
  for (const auto& answer : bad_answers) {
    store_.set("/claude-code-settings.json", answer);
    EXPECT_EQ(load(true).schema["title"], "cached");
    EXPECT_EQ(read_text(cache()), before);
  }

  store_.set("/claude-code-settings.json", store_answer(R"({"properties":{},"title":"fetched"})"));
  // The caches are unusable in turn through a numeric time, a schema that is an array, cut-off
  // JSON and a top-level array. The file is written anew each round because a successful fetch
  // replaces it.
  for (const char* broken : {R"({"fetchedAt":1,"schema":{}})", R"({"fetchedAt":"x","schema":[]})", "{", "[]"}) {
    write_text(cache(), broken);
    EXPECT_EQ(load().schema["title"], "fetched");
  }
  // a time that does not parse is never fresh, yet still the fallback
  write_text(cache(), R"({"fetchedAt":"yesterday","schema":{"title":"cached"}})");
  EXPECT_EQ(load_settings_schema(state_.path(), false, testing::unreachable_store()).fetched_at, "yesterday");
}

TEST_F(SchemaStoreTest, ADocumentOfTenMebibytesIsTakenAndOneByteMoreIsNot) {
  write_cache(25 * kSchemaHour);
  // a document padded to `size` bytes in all
  const auto padded = [](std::size_t size) {
    const std::string head = R"({"properties":{},"title":"big","pad":")";
    const std::string tail = R"("})";
    // The head has 38 bytes and the tail 2, so 10,485,760 bytes need 10,485,720 fillers. A size
    // below 40 would wrap around.
    return head + std::string(size - head.size() - tail.size(), 'x') + tail;
  };
  // The oversized document goes first, while the cache still holds the title "cached" that proves
  // the refusal.
  store_.set("/claude-code-settings.json", store_answer(padded(10'485'761)));
  EXPECT_EQ(load(true).schema["title"], "cached");
  store_.set("/claude-code-settings.json", store_answer(padded(10'485'760)));
  EXPECT_EQ(load(true).schema["title"], "big");
}

TEST(SchemaStoreProtocols, HttpsOnlyButForTheLoopbackInterface) {
  EXPECT_EQ(schema_fetch_protocols("https://json.schemastore.org/claude-code-settings.json"), "https");
  EXPECT_EQ(schema_fetch_protocols("http://json.schemastore.org/claude-code-settings.json"), "https");
  // The host only begins like the loopback address, so comparing prefixes would be wrong.
  EXPECT_EQ(schema_fetch_protocols("http://127.0.0.1.example.com/x"), "https");
  EXPECT_EQ(schema_fetch_protocols("http://127.0.0.1:8080/x"), "http,https");
  EXPECT_EQ(schema_fetch_protocols("HTTP://localhost/x"), "http,https");
  // a plain http store elsewhere is refused before any byte is sent
  server::testing::TempDir state;
  EXPECT_EQ(load_settings_schema(state.path(), false, "http://json.schemastore.invalid/x").origin, "bundled");
}

}  // namespace
}  // namespace kavri::server::claude_config
