#include "kavri/server/catalog/claude_catalog.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <optional>

#include "kavri/server/catalog/catalog_test_support.hpp"
#include "kavri/server/catalog/testing/http_stand_in.hpp"
#include "kavri/server/runtime/runtime_test_support.hpp"
#include "kavri/support/log.hpp"

namespace kavri::server::catalog {
namespace {

namespace fs = std::filesystem;
using support::Json;
using testing::claude_catalog_with;
using testing::HttpStandIn;
using testing::PinnedClock;

// A model with an id and nothing else, enough where a test only needs to tell one document from
// another.
Json catalog_model(std::string id) { return Json{{"id", std::move(id)}}; }

// GoogleTest builds a new fixture for each test, so each starts with an empty directory, a request
// count of zero and a catalog without a document.
class ClaudeCatalogLoadTest : public ::testing::Test {
 protected:
  fs::path cache_file() const { return dir_.path() / kClaudeCatalogCacheFile; }
  // Twenty seconds is far more than a local exchange takes; the test of the time limit lowers it
  // on its own copy.
  ClaudeCatalogSource source() const { return {stand_in_.url(kClaudeCatalogPath), std::chrono::seconds(20)}; }

  // Writes the record by hand instead of through a load, which lets a test choose any age, a
  // missing tag or a time that cannot be read.
  void write_cache(const Json& document, std::optional<std::string> etag, std::string fetched_at) {
    Json record = Json::object();
    record["catalog"] = document;
    record["etag"] = etag ? Json(*etag) : Json(nullptr);
    record["fetchedAt"] = std::move(fetched_at);
    record["url"] = "https://example.invalid/model-catalog/v1/catalog.json";
    testing::write_text(cache_file(), support::to_json_text(record));
  }
  // Dereferences the parse result unchecked, so call it only after a load that should have written
  // a valid file.
  Json cache() const { return *support::parse_json(testing::read_text(cache_file())); }
  void answer(HttpStandIn::Answer a) { stand_in_.set(std::string(kClaudeCatalogPath), std::move(a)); }

  // Loads into the fixture's own catalog_, so a second call in the same test sees the document
  // that the first one put in use.
  ClaudeCatalogLoad load(bool force, std::optional<ClaudeCatalogSource> from = std::nullopt) {
    return load_claude_catalog(catalog_, dir_.path(), force, from ? *from : source());
  }

  PinnedClock clock_;
  server::testing::TempDir dir_;
  HttpStandIn stand_in_;
  ClaudeCatalog catalog_;
  // The two documents differ only in the model id, so comparing a result with them shows which
  // copy the load took.
  const Json cached_ = claude_catalog_with(Json::array({catalog_model("claude-cached")}));
  const Json served_ = claude_catalog_with(Json::array({catalog_model("claude-served")}));
};

// Covers the variable being unset, blank and set to another base.
TEST(ClaudeCatalogSource, ThePublishedAddressUnlessTheVariableNamesAnotherBase) {
  // The value is copied into a string at once, because the pointer from getenv may no longer be
  // valid after setenv or unsetenv.
  const char* before = std::getenv(kClaudeCatalogUrlVariable.data());
  const std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;
  const auto url_with = [](const char* value) {
    if (value) ::setenv(kClaudeCatalogUrlVariable.data(), value, 1);
    else ::unsetenv(kClaudeCatalogUrlVariable.data());
    return claude_catalog_source_from_env().url;
  };
  EXPECT_EQ(url_with(nullptr), "https://downloads.claude.ai/model-catalog/v1/catalog.json");
  EXPECT_EQ(url_with("  "), "https://downloads.claude.ai/model-catalog/v1/catalog.json");
  // Surrounding blanks and both trailing slashes go before the path is appended; otherwise the
  // address would hold a space or a run of slashes.
  EXPECT_EQ(url_with(" http://127.0.0.1:9// "), "http://127.0.0.1:9/model-catalog/v1/catalog.json");
  // An unset variable is restored by unsetting it, not by setting it to empty text. The checks
  // above are EXPECT, not ASSERT, so a failed one still reaches this step.
  if (saved) ::setenv(kClaudeCatalogUrlVariable.data(), saved->c_str(), 1);
  else ::unsetenv(kClaudeCatalogUrlVariable.data());
}

// At 23 hours the record is one hour short of the limit. The request count proves that no question
// was sent, and the document must still be installed in the catalog.
TEST_F(ClaudeCatalogLoadTest, ACacheYoungerThanADayIsUsedWithoutAsking) {
  write_cache(cached_, "\"t1\"", PinnedClock::iso_hours_ago(23));
  const auto result = load(false);
  EXPECT_EQ(result.source, "cache");
  EXPECT_EQ(result.catalog, cached_);
  EXPECT_EQ(result.fetched_at, PinnedClock::iso_hours_ago(23));
  EXPECT_FALSE(result.error);
  EXPECT_EQ(stand_in_.request_count(), 0u);
  ASSERT_TRUE(catalog_.document());
  EXPECT_EQ(*catalog_.document(), cached_);
}

// At 25 hours the record is one hour past the limit, so an unforced load asks, sending the stored
// tag "t1" along.
TEST_F(ClaudeCatalogLoadTest, AStaleCacheAsksOnceWithItsTagAndTakesTheNewDocument) {
  write_cache(cached_, "\"t1\"", PinnedClock::iso_hours_ago(25));
  answer({.status = 200, .headers = {{"ETag", "\"t2\""}}, .body = support::to_json_text(served_)});
  const auto result = load(false);
  ASSERT_EQ(stand_in_.request_count(), 1u);
  const auto request = stand_in_.requests()[0];
  EXPECT_EQ(request.method, "GET");
  EXPECT_EQ(request.header("if-none-match"), "\"t1\"");
  // The request must carry no credentials.
  EXPECT_FALSE(request.header("authorization"));
  EXPECT_FALSE(request.header("cookie"));
  EXPECT_EQ(result.source, "remote");
  EXPECT_EQ(result.catalog, served_);
  // The time is that of this load, not the 25-hour-old one of the record.
  EXPECT_EQ(result.fetched_at, core::format_ms(PinnedClock::kNowMs));
  const Json record = cache();
  EXPECT_EQ(record["catalog"], served_);
  EXPECT_EQ(record["etag"], "\"t2\"");
  EXPECT_EQ(record["fetchedAt"], core::format_ms(PinnedClock::kNowMs));
  // The record is replaced as a whole: the address written by write_cache gives way to the one
  // that was asked.
  EXPECT_EQ(record["url"], source().url);
}

// A record one hour old would be used without asking; only force makes this load send a request.
TEST_F(ClaudeCatalogLoadTest, AForcedLoadConfirmedBy304RewritesOnlyTheTime) {
  write_cache(cached_, "\"t1\"", PinnedClock::iso_hours_ago(1));
  answer({.status = 304, .headers = {}, .body = ""});
  const auto result = load(true);
  ASSERT_EQ(stand_in_.request_count(), 1u);
  EXPECT_EQ(stand_in_.requests()[0].header("if-none-match"), "\"t1\"");
  // The source is "remote" although the document comes from the cache, because the server has just
  // confirmed it.
  EXPECT_EQ(result.source, "remote");
  EXPECT_EQ(result.catalog, cached_);
  EXPECT_EQ(result.fetched_at, core::format_ms(PinnedClock::kNowMs));
  EXPECT_FALSE(result.error);
  const Json record = cache();
  // A 304 brings neither body nor tag here, so both must be carried over from the old record.
  // Losing the tag would make the next request unconditional.
  EXPECT_EQ(record["catalog"], cached_);
  EXPECT_EQ(record["etag"], "\"t1\"");
  EXPECT_EQ(record["fetchedAt"], core::format_ms(PinnedClock::kNowMs));
}

// The record is 30 hours old, so the load asks, but with no stored tag there is nothing to put in
// If-None-Match.
TEST_F(ClaudeCatalogLoadTest, ACacheWithoutTagAsksUnconditionally) {
  write_cache(cached_, std::nullopt, PinnedClock::iso_hours_ago(30));
  answer({.status = 200, .headers = {}, .body = support::to_json_text(served_)});
  const auto result = load(false);
  ASSERT_EQ(stand_in_.request_count(), 1u);
  EXPECT_FALSE(stand_in_.requests()[0].header("if-none-match"));
  EXPECT_EQ(result.catalog, served_);
  EXPECT_EQ(cache()["etag"], Json(nullptr));
}

// Each case is a different way for the answer to be unusable: a status other than 200 or 304, a
// body without surfaces, or a body that does not parse. All must end the same way, with the cached
// document, its old time and an error text.
TEST_F(ClaudeCatalogLoadTest, AFailedAnswerFallsBackToTheCacheAndLeavesItsFileAlone) {
  struct Case {
    const char* name;
    HttpStandIn::Answer answer;
    std::string error;  // empty: any text
  };
  // The 302 shows that a redirect is reported and not followed. In the last case a complete
  // document comes first, and the text after it still spoils the answer.
  const Case cases[] = {
      {"a server error", {.status = 500, .headers = {}, .body = "oops"}, "the catalog answered 500"},
      {"a not-found answer", {.status = 404, .headers = {}, .body = ""}, "the catalog answered 404"},
      {"a redirect", {.status = 302, .headers = {{"Location", "/elsewhere"}}, .body = ""}, "the catalog answered 302"},
      {"an array", {.status = 200, .headers = {}, .body = "[]"}, "the catalog has no surfaces"},
      {"an object without surfaces", {.status = 200, .headers = {}, .body = R"({"version":3})"},
       "the catalog has no surfaces"},
      {"text that is not JSON", {.status = 200, .headers = {}, .body = "{\"surfaces\":"}, ""},
      {"JSON followed by more", {.status = 200, .headers = {}, .body = R"({"surfaces":{}} x)"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // At 30 hours the record is stale, so the unforced load has to ask and meets the failing
    // answer.
    write_cache(cached_, "\"t1\"", PinnedClock::iso_hours_ago(30));
    const std::string before = testing::read_text(cache_file());
    answer(c.answer);
    // The capture must exist before the load to see its lines, and the filter must let debug
    // through, the level at which the failure is logged.
    support::log::Capture capture(*support::log::Filter::parse("debug"));
    const auto result = load(false);
    EXPECT_EQ(result.source, "cache");
    EXPECT_EQ(result.catalog, cached_);
    EXPECT_EQ(result.fetched_at, PinnedClock::iso_hours_ago(30));
    ASSERT_TRUE(result.error);
    // For bodies that do not parse, only the presence of a text is checked, so the parser's
    // wording may change.
    if (c.error.empty()) {
      EXPECT_FALSE(result.error->empty());
    } else {
      EXPECT_EQ(*result.error, c.error);
    }
    // Compared as text, so even a rewrite with the same content but a new time would fail. With
    // the old time kept, the record stays stale and a later load asks again.
    EXPECT_EQ(testing::read_text(cache_file()), before);
    bool logged = false;
    for (const auto& line : capture.lines())
      logged |= line.starts_with("DEBUG kavri_server::claude_catalog: could not fetch the Claude model catalog");
    EXPECT_TRUE(logged);
  }
}

// The bytes c3 a9 are a UTF-8 "é". Only the tag is dropped; the document is still accepted and
// cached.
TEST_F(ClaudeCatalogLoadTest, AnEntityTagWithANonAsciiByteIsNotKept) {
  answer({.status = 200, .headers = {{"ETag", "\"caf\xc3\xa9\""}}, .body = support::to_json_text(served_)});
  const auto result = load(false);
  EXPECT_EQ(result.source, "remote");
  EXPECT_EQ(cache()["catalog"], served_);
  EXPECT_EQ(cache()["etag"], Json(nullptr));
}

// The failure here is the connection itself, not an answer. With no record to fall back on,
// document and time stay empty, and no cache file may appear.
TEST_F(ClaudeCatalogLoadTest, WithoutCacheAnUnreachableAddressLeavesNoCatalog) {
  const std::string url = "http://127.0.0.1:" + std::to_string(testing::closed_port()) + "/model-catalog/v1/catalog.json";
  const auto result = load(false, ClaudeCatalogSource{url, std::chrono::seconds(20)});
  EXPECT_EQ(result.source, "unavailable");
  EXPECT_FALSE(result.catalog);
  EXPECT_FALSE(result.fetched_at);
  ASSERT_TRUE(result.error);
  EXPECT_FALSE(result.error->empty());
  EXPECT_FALSE(catalog_.document());
  EXPECT_FALSE(fs::exists(cache_file()));
}

// Even a forced load sends nothing without an address. The first load has no cache and ends as
// "unavailable"; the second finds a record and uses it.
TEST_F(ClaudeCatalogLoadTest, WithoutAnAddressNothingIsAsked) {
  const ClaudeCatalogSource none{std::nullopt, std::chrono::seconds(20)};
  auto result = load(true, none);
  EXPECT_EQ(result.source, "unavailable");
  EXPECT_EQ(result.error, "no catalog address is configured");
  write_cache(cached_, "\"t1\"", PinnedClock::iso_hours_ago(1));
  result = load(true, none);
  EXPECT_EQ(result.source, "cache");
  EXPECT_EQ(result.catalog, cached_);
  // The error is reported next to a usable document, so an error does not mean that the catalog is
  // missing.
  EXPECT_EQ(result.error, "no catalog address is configured");
  EXPECT_EQ(stand_in_.request_count(), 0u);
}

// With no cache the request carries no tag, and a 304 has no document to confirm. It must not
// create a cache file either.
TEST_F(ClaudeCatalogLoadTest, A304WithoutACachedCopyIsAFailure) {
  answer({.status = 304, .headers = {}, .body = ""});
  const auto result = load(false);
  EXPECT_EQ(result.source, "unavailable");
  EXPECT_EQ(result.error, "the catalog answered 304 without a cached copy");
  EXPECT_FALSE(fs::exists(cache_file()));
}

// Each text breaks one requirement of a record: JSON, an object, a fetchedAt that is text, and a
// catalog object with surfaces.
TEST_F(ClaudeCatalogLoadTest, CacheFilesOfAnotherShapeCountAsNoCache) {
  const std::string fresh = PinnedClock::iso_hours_ago(1);
  const std::string files[] = {
      "not json",
      "[]",
      support::to_json_text(Json{{"catalog", cached_}, {"etag", "\"t\""}}),                  // no fetchedAt
      support::to_json_text(Json{{"catalog", cached_}, {"fetchedAt", 5}}),                  // fetchedAt not text
      support::to_json_text(Json{{"catalog", Json{{"version", 1}}}, {"fetchedAt", fresh}}),  // no surfaces
      support::to_json_text(Json{{"catalog", "text"}, {"fetchedAt", fresh}}),
  };
  // The answer stays set for all rounds. As it fails, a file wrongly taken as a record would show
  // up as the source "cache".
  answer({.status = 500, .headers = {}, .body = ""});
  for (const auto& text : files) {
    SCOPED_TRACE(text);
    testing::write_text(cache_file(), text);
    const auto result = load(false);
    EXPECT_EQ(result.source, "unavailable");
    EXPECT_FALSE(result.fetched_at);
    EXPECT_EQ(result.error, "the catalog answered 500");
    // A file that is not understood is left as it is, not deleted or overwritten by the failed
    // load.
    EXPECT_EQ(testing::read_text(cache_file()), text);
  }
}

// A time that does not parse gives no age, so the load asks. After the 503 the record still
// serves, and its time is handed back word for word.
TEST_F(ClaudeCatalogLoadTest, AnUnreadableTimeIsNeverFreshButStillTheFallBack) {
  write_cache(cached_, "\"t1\"", "yesterday");
  answer({.status = 503, .headers = {}, .body = ""});
  const auto result = load(false);
  EXPECT_EQ(stand_in_.request_count(), 1u);
  EXPECT_EQ(result.source, "cache");
  EXPECT_EQ(result.catalog, cached_);
  EXPECT_EQ(result.fetched_at, "yesterday");
}

// Minus five hours ago is five hours ahead of the pinned clock. The negative age is below a day,
// so nothing is asked.
TEST_F(ClaudeCatalogLoadTest, AFutureTimeCountsAsFresh) {
  write_cache(cached_, std::nullopt, PinnedClock::iso_hours_ago(-5));
  EXPECT_EQ(load(false).source, "cache");
  EXPECT_EQ(stand_in_.request_count(), 0u);
}

// The padding alone is 10 MiB (10,485,760 bytes) and the JSON around it adds 24 more. The body is
// valid and has surfaces, so only its size can be the reason for refusal.
TEST_F(ClaudeCatalogLoadTest, ABodyOverTenMebibytesIsRefused) {
  std::string body = R"({"surfaces":{},"pad":")";
  body.append(10 * 1024 * 1024, 'x');
  body += "\"}";
  answer({.status = 200, .headers = {}, .body = std::move(body)});
  const auto result = load(false);
  EXPECT_EQ(result.source, "unavailable");
  ASSERT_TRUE(result.error);
  EXPECT_NE(result.error->find("exceeds"), std::string::npos) << *result.error;
}

// The served document is a good one, but it is held back for 5 seconds against a limit of 300 ms.
TEST_F(ClaudeCatalogLoadTest, TheTimeLimitCoversTheWholeExchange) {
  answer({.status = 200, .headers = {}, .body = support::to_json_text(served_), .delay = std::chrono::seconds(5)});
  ClaudeCatalogSource quick = source();
  quick.limit = std::chrono::milliseconds(300);
  const auto started = std::chrono::steady_clock::now();
  const auto result = load(false, quick);
  // Four seconds is less than the delay, so passing proves the load gave up early, while leaving
  // ample room for a slow machine.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4));
  EXPECT_EQ(result.source, "unavailable");
  EXPECT_TRUE(result.error);
}

// The header name is in lower case and the tag is a weak one; the tag must be stored whole, with
// its W/ prefix.
TEST_F(ClaudeCatalogLoadTest, TheCacheFileIsPrivateAndCompact) {
  answer({.status = 200, .headers = {{"etag", "W/\"t9\""}}, .body = support::to_json_text(served_)});
  load(false);
  struct stat info{};
  ASSERT_EQ(::stat(cache_file().c_str(), &info), 0);
  // The mask drops the file type bits, leaving read and write for the owner and nothing for group
  // or others.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  const std::string text = testing::read_text(cache_file());
  // Together with the later check this fixes the key order catalog, etag, fetchedAt, and the
  // absence of spaces between them.
  EXPECT_TRUE(text.starts_with("{\"catalog\":{")) << text;
  EXPECT_EQ(text.find('\n'), std::string::npos);
  EXPECT_NE(text.find(",\"etag\":\"W/\\\"t9\\\"\",\"fetchedAt\":"), std::string::npos) << text;
  EXPECT_FALSE(fs::exists(dir_.path() / "claude-model-catalog.json.tmp"));
}

// The result describes only this load, while the catalog keeps what an earlier one installed.
TEST_F(ClaudeCatalogLoadTest, AnUnavailableLoadKeepsTheDocumentInUse) {
  answer({.status = 200, .headers = {}, .body = support::to_json_text(served_)});
  load(false);
  // Without this removal the record just written would be fresh, and the second load would use it
  // without meeting the 500.
  fs::remove(cache_file());
  answer({.status = 500, .headers = {}, .body = ""});
  EXPECT_EQ(load(false).source, "unavailable");
  ASSERT_TRUE(catalog_.document());
  EXPECT_EQ(*catalog_.document(), served_);
}

// ---- facts ----

Json catalog_runtime_model(std::string id, Json runtime) { return Json{{"id", std::move(id)}, {"runtime", std::move(runtime)}}; }

// The first flag of the expected facts is long context by default, the second the xhigh effort.
// Sonnet is the one family that turns the first off despite a million tokens.
TEST(ClaudeCatalogFacts, LongContextByDefaultAndExtraHighEffort) {
  struct Case {
    const char* name;
    const char* runtime_json;
    CatalogModelFacts facts;
  };
  const Case cases[] = {
      {"a million tokens, sonnet", R"({"max_input_tokens":1000000,"family":"sonnet"})", {false, false}},
      {"a million tokens, opus", R"({"max_input_tokens":1000000,"family":"opus"})", {true, false}},
      {"a million tokens, no family", R"({"max_input_tokens":1000000})", {true, false}},
      {"a million tokens, a family that is not text", R"({"max_input_tokens":2000000,"family":7})", {true, false}},
      {"written with a fraction", R"({"max_input_tokens":1000000.0})", {false, false}},
      {"written with an exponent", R"({"max_input_tokens":1e6})", {false, false}},
      {"one short", R"({"max_input_tokens":999999})", {false, false}},
      {"xhigh among the levels", R"({"effort_levels":["low",3,"xhigh"]})", {false, true}},
      {"levels not an array", R"({"effort_levels":"xhigh"})", {false, false}},
  };
  for (const auto& c : cases) {
    // The runtime is parsed from text to keep the spelling of the number: 1000000.0 and 1e6 equal
    // a million but are not written as plain integers, and so do not count.
    const Json document = claude_catalog_with(Json::array({catalog_runtime_model("m", *support::parse_json(c.runtime_json))}));
    EXPECT_EQ(compute_catalog_facts(document).at("m"), c.facts) << c.name;
  }
  // A runtime that is not an object still yields an entry, with both flags false.
  const Json no_runtime = claude_catalog_with(Json::array({Json{{"id", "m"}, {"runtime", "fast"}}}));
  EXPECT_EQ(compute_catalog_facts(no_runtime).at("m"), CatalogModelFacts{});
}

// The dated model enters {false, true} under its full id and under "claude-new-1". The second
// model then overwrites "claude-new-1" with {true, false}, and the dated key keeps its own facts.
// The object with a numeric id and the bare text add nothing, which leaves two keys.
TEST(ClaudeCatalogFacts, ADatedIdIsEnteredUnderBothKeysAndTheLaterEntryWins) {
  const Json document = claude_catalog_with(Json::array({
      catalog_runtime_model("claude-new-1-20260101", Json{{"effort_levels", Json::array({"xhigh"})}}),
      catalog_runtime_model("claude-new-1", Json{{"max_input_tokens", 1000000}}),
      Json{{"id", 4}},
      "claude-text-only",
  }));
  const CatalogFactsMap facts = compute_catalog_facts(document);
  EXPECT_EQ(facts.size(), 2u);
  EXPECT_EQ(facts.at("claude-new-1-20260101"), (CatalogModelFacts{false, true}));
  EXPECT_EQ(facts.at("claude-new-1"), (CatalogModelFacts{true, false}));
}

// Each hand-over carries the full map, not a difference, so an empty map is what clears earlier
// facts.
TEST(ClaudeCatalogFacts, EveryInstallHandsItsFactsOverAndAnEmptyListClearsThem) {
  ClaudeCatalog catalog;
  std::vector<CatalogFactsMap> handed;
  // Installed before there is a sink, so nothing is handed over yet.
  catalog.install(claude_catalog_with(Json::array({catalog_model("before-sink")})));
  // A sink installed after a document is in use gets that document's facts at once.
  catalog.set_facts_sink([&handed](CatalogFactsMap facts) { handed.push_back(std::move(facts)); });
  ASSERT_EQ(handed.size(), 1u);
  EXPECT_TRUE(handed[0].contains("before-sink"));
  catalog.install(claude_catalog_with(Json::array()));
  ASSERT_EQ(handed.size(), 2u);
  EXPECT_TRUE(handed[1].empty());
  // A configuration without models still replaces the document.
  Json no_models = claude_catalog_with(Json::array());
  // Removes the key itself, unlike the step before, where the list was present but empty.
  no_models["surfaces"]["cc"]["model_selector_config"][0].erase("models");
  catalog.install(no_models);
  ASSERT_EQ(handed.size(), 3u);
  EXPECT_TRUE(handed[2].empty());
  EXPECT_EQ(*catalog.document(), no_models);
}

}  // namespace
}  // namespace kavri::server::catalog
