#include "kavri/server/methods/search_threads.hpp"

#include <gtest/gtest.h>

#include "kavri/support/process/pipe.hpp"

namespace kavri::server::methods {
namespace {

namespace c = kavri::contracts;
using support::Json;

c::OrchestrationMessage message(std::string text, c::OrchestrationMessageRole role = c::OrchestrationMessageRole::User,
                                std::string at = "2026-01-01T00:00:00.000Z") {
  c::OrchestrationMessage m;
  m.id = c::MessageId::trusted("m-" + at);
  m.role = role;
  m.text = std::move(text);
  m.created_at = std::move(at);
  return m;
}

c::OrchestrationThread& add_thread(c::OrchestrationReadModel& model, std::string id, std::string title = "Untitled") {
  c::OrchestrationThread thread;
  thread.id = c::ThreadId::trusted(std::move(id));
  thread.project_id = c::ProjectId::trusted("p1");
  thread.title = std::move(title);
  model.threads.push_back(std::move(thread));
  return model.threads.back();
}

Json search(const c::OrchestrationReadModel& model, std::string_view query,
            std::optional<std::uint64_t> limit = std::nullopt) {
  return search_threads_in(model, search_needle(query), limit);
}

std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(SearchThreads, ClampsTheLimitAndStopsThere) {
  c::OrchestrationReadModel model;
  for (int i = 0; i < 60; ++i) add_thread(model, "t" + std::to_string(i), "Needle " + std::to_string(i));
  const std::pair<std::optional<std::uint64_t>, std::size_t> cases[] = {
      {0, 1}, {2, 2}, {500, 50}, {std::nullopt, 20}};
  for (const auto& [limit, count] : cases) {
    const Json found = search(model, "needle", limit);
    ASSERT_EQ(found["matches"].size(), count) << limit.value_or(999);
    EXPECT_EQ(found["matches"][0]["threadId"], "t0");
  }
}

TEST(SearchThreads, IgnoresQueriesShorterThanTwoBytes) {
  c::OrchestrationReadModel model;
  add_thread(model, "t1", "a Café à la carte");
  EXPECT_EQ(support::to_json_text(search(model, "a")), R"({"matches":[]})");
  EXPECT_EQ(support::to_json_text(search(model, "  A  ")), R"({"matches":[]})");
  EXPECT_EQ(search(model, "É")["matches"].size(), 1u);  // two bytes: searched, case-insensitively
}

TEST(SearchThreads, ATitleHitStandsForTheWholeThread) {
  c::OrchestrationReadModel model;
  auto& thread = add_thread(model, "t1", "Deploy " + repeat("é", 300));
  thread.messages.push_back(message("deploy it", c::OrchestrationMessageRole::Assistant));
  const Json found = search(model, "DEPLOY");
  ASSERT_EQ(found["matches"].size(), 1u);
  const Json& match = found["matches"][0];
  EXPECT_EQ(match["source"], "user");
  EXPECT_TRUE(match["messageCreatedAt"].is_null());
  EXPECT_EQ(match["projectId"], "p1");
  EXPECT_EQ(match["snippet"], "Deploy " + repeat("é", 233));
}

TEST(SearchThreads, TakesTheNewestMatchingMessageAndCutsASnippetAroundIt) {
  const std::string lead100 = repeat("é", 100);
  struct Case {
    const char* what;
    std::vector<c::OrchestrationMessage> messages;
    std::string snippet;
    std::string source;
    std::string created_at;
  };
  const Case cases[] = {
      {"newest of two",
       {message("old needle", c::OrchestrationMessageRole::User, "2026-01-01T00:00:00.000Z"),
        message("new needle", c::OrchestrationMessageRole::User, "2026-01-02T00:00:00.000Z"),
        message("no match", c::OrchestrationMessageRole::User, "2026-01-03T00:00:00.000Z")},
       "new needle", "user", "2026-01-02T00:00:00.000Z"},
      {"100 characters before the match",
       {message(lead100 + "needle\nrest")},
       repeat("é", 61) + "needle\nrest", "user", "2026-01-01T00:00:00.000Z"},
      {"30 characters before the match", {message(repeat("x", 30) + "needle")}, repeat("x", 30) + "needle", "user",
       "2026-01-01T00:00:00.000Z"},
      {"a long message", {message("needle" + repeat("y", 994))}, "needle" + repeat("y", 234), "user",
       "2026-01-01T00:00:00.000Z"},
      {"a system message", {message("needle", c::OrchestrationMessageRole::System)}, "needle", "assistant",
       "2026-01-01T00:00:00.000Z"},
      {"lower-casing lengthens the text before the match",
       {message(repeat("İ", 70) + " needle")}, repeat("İ", 60) + " needle", "user", "2026-01-01T00:00:00.000Z"},
  };
  for (const auto& test : cases) {
    c::OrchestrationReadModel model;
    add_thread(model, "t1").messages = test.messages;
    const Json found = search(model, "Needle");
    ASSERT_EQ(found["matches"].size(), 1u) << test.what;
    const Json& match = found["matches"][0];
    EXPECT_EQ(match["snippet"], test.snippet) << test.what;
    EXPECT_EQ(match["source"], test.source) << test.what;
    EXPECT_EQ(match["messageCreatedAt"], test.created_at) << test.what;
  }
}

TEST(SearchThreads, AMatchInsideALengthenedCharacterStaysOnACharacterBoundary) {
  c::OrchestrationReadModel model;
  const std::string text = "x" + repeat("İ", 3) + "y";
  add_thread(model, "t1").messages.push_back(message(text));
  // U+0307 followed by y: found in the middle of the last capital I's lower-case form
  for (std::string_view query : {"\xCC\x87y", "i\xCC\x87y", "İY"}) {
    const Json found = search(model, query);
    ASSERT_EQ(found["matches"].size(), 1u) << query;
    const std::string snippet = found["matches"][0]["snippet"];
    EXPECT_TRUE(support::process::is_valid_utf8(snippet)) << query;
    EXPECT_TRUE(text.ends_with(snippet)) << query;
  }
}

TEST(SearchThreads, FoldsTheFinalSigmaLikeTheStoredText) {
  c::OrchestrationReadModel model;
  add_thread(model, "t1", "Η ΟΔΟΣ ΜΑΣ");
  EXPECT_EQ(search(model, "οδος")["matches"].size(), 1u);
  EXPECT_EQ(search(model, "ΟΔΟΣ")["matches"].size(), 1u);
}

TEST(SearchThreads, SkipsDeletedThreadsAndSearchesArchivedOnes) {
  c::OrchestrationReadModel model;
  add_thread(model, "deleted", "needle").deleted_at = "2026-01-01T00:00:00.000Z";
  add_thread(model, "archived", "needle").archived_at = "2026-01-01T00:00:00.000Z";
  add_thread(model, "plain", "haystack").messages.push_back(message("no match here"));
  const Json found = search(model, "needle");
  ASSERT_EQ(found["matches"].size(), 1u);
  EXPECT_EQ(found["matches"][0]["threadId"], "archived");
}

}  // namespace
}  // namespace kavri::server::methods
