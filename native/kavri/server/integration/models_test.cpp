/*
 * Checks the model functions and the cache without a running server. The model tests feed short
 * JSON texts or hand-made records through parsing, default choice, effort checks and the models
 * answer, mostly as tables of input and expected result. The cache tests use a clock that the test
 * moves by hand and a source that numbers its builds, so the slug that comes back tells which
 * build filled the list. Coroutines run on a local io_context until it has no work left.
 */
#include "kavri/server/integration/models.hpp"

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <string>
#include <vector>

#include "kavri/server/integration/models_cache.hpp"

namespace kavri::server::integration {
// Named: the test files of this folder share unity batches.
namespace models_test {

namespace asio = boost::asio;
using support::Json;

// The result is dereferenced without a check, so the text must be valid JSON.
Json parse(std::string_view text) { return *support::parse_json(text); }

// Keys in extra are added to the descriptor or replace its own: passing "options" would replace
// the whole array, not extend it.
Json effort_descriptor(Json extra) {
  Json d = {{"id", "effort"},
            {"options", Json::array({Json{{"id", "low"}}, Json{{"id", "medium"}}, Json{{"id", "high"}},
                                     Json{{"id", "ultracode"}}})}};
  d.update(extra);
  return d;
}

// Puts the descriptors where the parser looks for them, under capabilities.optionDescriptors, in
// an entry that has just the slug it needs to be accepted.
Json entry_with(Json descriptors) {
  return Json{{"slug", "m"}, {"capabilities", Json{{"optionDescriptors", std::move(descriptors)}}}};
}

TEST(IntegrationModels, EntryWithOnlyASlugTakesTheDefaults) {
  auto model = parse_integration_model(parse(R"({"slug":"claude-opus-4-6"})"));
  ASSERT_TRUE(model);
  // The name falls back to the slug, and the three flags left out of the initializer are false.
  EXPECT_EQ(*model, (IntegrationModel{"claude-opus-4-6", "claude-opus-4-6", {}, {}, std::nullopt, 200'000}));
  // In turn: no slug, a slug that is not a string, and two values that are not objects.
  for (const char* text : {R"({"name":"x"})", R"({"slug":3})", R"("claude")", "null"})
    EXPECT_FALSE(parse_integration_model(parse(text))) << text;
  // Flags are true only for the JSON value true.
  auto flags = parse_integration_model(parse(R"({"slug":"s","isDefault":"true","isCustom":1,"isLegacy":true})"));
  EXPECT_FALSE(flags->is_default);
  EXPECT_FALSE(flags->is_custom);
  EXPECT_TRUE(flags->is_legacy);
}

// Of low, medium, high and ultracode, "high" goes because it is listed as injected and ultracode
// goes by rule, which leaves low and medium. The 7 among the injected values is not a string and
// removes nothing.
TEST(IntegrationModels, EffortsLeaveOutInjectedValuesAndUltracode) {
  auto plain = parse_integration_model(entry_with(Json::array({effort_descriptor(
      Json{{"promptInjectedValues", Json::array({"high", 7})}, {"currentValue", "high"}})})));
  EXPECT_EQ(plain->efforts, (std::vector<std::string>{"low", "medium"}));
  EXPECT_EQ(plain->default_effort, "high");  // even though it is not offered
  EXPECT_EQ(plain->option_ids, (std::vector<std::string>{"effort"}));

  // Only the first effort descriptor counts; ids come from every descriptor with a string id.
  auto ids = parse_integration_model(entry_with(Json::array(
      {effort_descriptor(Json::object()), Json{{"id", "contextWindow"}}, Json{{"label", "no id"}},
       Json{{"id", "effort"}, {"options", Json::array({Json{{"id", "max"}}})}}})));
  // "max" from the second effort descriptor does not appear here, yet that descriptor still adds
  // its id below, so option_ids can hold duplicates.
  EXPECT_EQ(ids->efforts, (std::vector<std::string>{"low", "medium", "high"}));
  EXPECT_EQ(ids->option_ids, (std::vector<std::string>{"effort", "contextWindow", "effort"}));
}

TEST(IntegrationModels, CurrentValueOfASelectDescriptor) {
  struct Case {
    const char* descriptor;
    std::optional<std::string> expected;
  };
  // A string currentValue wins over an option marked default. A currentValue of another type
  // counts as absent, and with no options to fall back on the result is empty, as it is for a
  // descriptor that is not an object.
  const Case cases[] = {
      {R"({"currentValue":"high","options":[{"id":"low","isDefault":true}]})", "high"},
      {R"({"options":[{"id":"low"},{"id":"medium","isDefault":true}]})", "medium"},
      // The first option marked default decides, even without a usable id.
      {R"({"options":[{"id":3,"isDefault":true},{"id":"high","isDefault":true}]})", std::nullopt},
      {R"({"options":[{"id":"low","isDefault":"yes"}]})", std::nullopt},
      {R"({"currentValue":5})", std::nullopt},
      {R"([1,2])", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(select_option_current_value(parse(c.descriptor)), c.expected) << c.descriptor;
}

TEST(IntegrationModels, ContextWindowFromItsDescriptor) {
  struct Case {
    const char* value;
    std::uint64_t tokens;
  };
  // Outer blanks, a leading plus and either case of the suffix are accepted; k multiplies by 1,000
  // and m by 1,000,000. Text that does not parse gives the default of 200,000. The last two cases
  // overflow 64 bits: the first already as plain digits, the second only when multiplied, since
  // 18446744073709552 * 1000 is 385 above the largest value.
  const Case cases[] = {{" 1M ", 1'000'000}, {"200K", 200'000}, {"+500k", 500'000}, {"1048576", 1'048'576},
                        {"1.5m", 200'000},   {"-1m", 200'000},  {"m", 200'000},      {"", 200'000},
                        {"1 m", 200'000},    {"99999999999999999999", 200'000},     {"18446744073709552k", 200'000}};
  for (const auto& c : cases) {
    auto model = parse_integration_model(entry_with(Json::array({Json{{"id", "contextWindow"}, {"currentValue", c.value}}})));
    EXPECT_EQ(model->context_window, c.tokens) << '"' << c.value << '"';
  }
}

// Neither model is flagged as default, so the default of this list is opus, the first one that is
// not custom. Both keep the default context window.
ModelList sample_models() {
  IntegrationModel opus{"claude-opus-4-6", "Claude Opus 4.6", {"low", "medium", "high"}, {"effort", "contextWindow"},
                        "high"};
  IntegrationModel haiku{"claude-haiku-4-5", "Claude Haiku 4.5", {}, {}, std::nullopt};
  return {opus, haiku};
}

TEST(IntegrationModels, DefaultModelOfAList) {
  auto model = [](std::string slug, bool is_default, bool custom) {
    IntegrationModel m{slug, slug};
    m.is_default = is_default;
    m.is_custom = custom;
    return m;
  };
  struct Case {
    ModelList models;
    std::optional<std::string> expected;
  };
  // In the first case "a" is passed over because it is custom, and "b" because a flagged model
  // comes first. In the second no model is flagged, so the first one that is not custom is taken.
  // In the third all are custom, so the first is taken whatever its flag. An empty list gives a
  // null pointer.
  const Case cases[] = {
      {{model("a", true, true), model("b", false, false), model("c", true, false)}, "c"},
      {{model("a", false, true), model("b", false, true), model("c", false, false)}, "c"},
      {{model("a", true, true), model("b", false, true)}, "a"},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) {
    // The pointer leads into c.models, so the list must stay alive while found is used.
    const IntegrationModel* found = default_integration_model(c.models);
    EXPECT_EQ(found ? std::optional(found->slug) : std::nullopt, c.expected);
  }
}

TEST(IntegrationModels, ModelAndEffortChecks) {
  const ModelList models = sample_models();
  // The suffix is removed repeatedly, but only at the very end of the slug.
  EXPECT_EQ(base_model_slug("opus[1m][1m]"), "opus");
  EXPECT_EQ(base_model_slug("opus[1m]x"), "opus[1m]x");
  // The lookup drops the suffix, while the error further down keeps it, so a client sees the slug
  // it sent.
  EXPECT_EQ((*find_catalog_model(models, "claude-opus-4-6[1m]"))->slug, "claude-opus-4-6");
  auto unknown = find_catalog_model(models, "claude-nope[1m]");
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), (RpcError{RpcErrorCode::invalid_params, "Unknown model: claude-nope[1m]",
                                       Json{{"code", "invalid_request"}}}));

  EXPECT_TRUE(check_model_effort(models, "claude-opus-4-6[1m]", "low"));
  EXPECT_TRUE(check_model_effort(models, "claude-unlisted", "anything"));
  // Efforts are compared with case, so "High" does not match "high". The message uses the model's
  // display name, not its slug.
  EXPECT_EQ(check_model_effort(models, "claude-opus-4-6", "High").error().message,
            "Claude Opus 4.6 does not offer the effort High.");
  // A model without efforts refuses every one.
  EXPECT_EQ(check_model_effort(models, "claude-haiku-4-5", "low").error().message,
            "Claude Haiku 4.5 does not offer the effort low.");

  auto none = require_claude_model(nullptr);
  ASSERT_FALSE(none);
  // The RPC code says unavailable while the code inside the data says server_error; clients may
  // read either, so both are pinned.
  EXPECT_EQ(none.error(), (RpcError{RpcErrorCode::unavailable, "This server offers no Claude model.",
                                    Json{{"code", "server_error"}}}));
}

TEST(IntegrationModels, EffortOptionReplacesEveryEarlierOne) {
  using Option = contracts::ProviderOptionSelection;
  auto selection = claude_model_selection("claude-opus-4-6");
  EXPECT_EQ(selection.instance_id.view(), "claudeAgent");
  EXPECT_FALSE(selection.options);
  selection.options = std::vector<Option>{{"effort", "low"}, {"thinking", true}, {"effort", "max"}};
  set_effort_option(selection, "high");
  // Both effort entries are gone, "thinking" keeps its value, and the new effort stands last.
  EXPECT_EQ(selection.options, (std::vector<Option>{{"thinking", true}, {"effort", "high"}}));
  selection.options = std::vector<Option>{{"effort", "low"}};
  set_effort_option(selection, std::nullopt);
  // Dropping the last remaining option leaves options unset, not an empty vector.
  EXPECT_FALSE(selection.options);
}

TEST(IntegrationModels, ModelsResultMarksTheDefaultOfTheWholeList) {
  auto model = [](std::string slug, bool is_default, bool custom, bool legacy) {
    IntegrationModel m{slug, "Name " + slug};
    m.is_default = is_default;
    m.is_custom = custom;
    m.is_legacy = legacy;
    return m;
  };
  // The default (c) is legacy and so not listed: nothing is marked.
  auto hidden = build_models_result(ModelList{model("a", true, true, false), model("b", false, false, false),
                                              model("c", true, false, true)});
  ASSERT_EQ(hidden["models"].size(), 2u);
  EXPECT_EQ(hidden["models"][0]["id"], "a");
  EXPECT_EQ(hidden["models"][1]["id"], "b");
  // "a" carries the default flag itself, but the answer marks the model chosen from the whole list
  // and does not copy the flag of each record.
  EXPECT_FALSE(hidden["models"][0]["isDefault"].get<bool>());
  EXPECT_FALSE(hidden["models"][1]["isDefault"].get<bool>());

  const Json shown = build_models_result(sample_models());
  // Comparing the dumped text also pins the set of keys and their order, and that a missing
  // default effort is written as null. Option ids and the custom and legacy flags are not part of
  // the answer.
  EXPECT_EQ(shown.dump(), R"({"models":[{"contextWindow":200000,"defaultEffort":"high","efforts":["low","medium","high"],)"
                          R"("id":"claude-opus-4-6","isDefault":true,"name":"Claude Opus 4.6"},)"
                          R"({"contextWindow":200000,"defaultEffort":null,"efforts":[],"id":"claude-haiku-4-5",)"
                          R"("isDefault":false,"name":"Claude Haiku 4.5"}]})");
}

TEST(IntegrationModels, ModelsOfTheClaudeProviderOnly) {
  struct Case {
    const char* document;
    std::vector<std::string> slugs;
  };
  // The third document has an object in place of the providers array and so gives nothing. In the
  // last one, the number and the provider with a numeric instanceId are skipped, the entry without
  // a slug is dropped, and the second claudeAgent provider is not read.
  const Case cases[] = {
      {R"({"providers":[{"instanceId":"codex","models":[{"slug":"gpt"}]}]})", {}},
      {R"({"providers":[{"instanceId":"claudeAgent","models":[]}]})", {}},
      {R"({"providers":{"instanceId":"claudeAgent"}})", {}},
      {R"({"providers":[3,{"instanceId":5},{"instanceId":"claudeAgent","models":[{"slug":"a"},{"name":"x"},{"slug":"b"}]},)"
       R"({"instanceId":"claudeAgent","models":[{"slug":"later"}]}]})",
       {"a", "b"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> slugs;
    for (const auto& model : models_of_server_config(parse(c.document))) slugs.push_back(model.slug);
    EXPECT_EQ(slugs, c.slugs) << c.document;
  }
}

// A configuration whose one Claude model is named after the number of builds so far.
struct CountingSource {
  int builds = 0;
  std::vector<std::chrono::milliseconds> delays;  // of the first builds, in order
  // The returned function keeps a pointer to this object, so the CountingSource must outlive every
  // cache built from it.
  ModelsCache::Source source() {
    return [this](std::shared_ptr<AppState>) -> asio::awaitable<Json> {
      // The number is taken before any wait, so builds are numbered in the order they start, not
      // the order they end.
      const int build = ++builds;
      // Builds count from 1 and delays from 0: with two delays, build 2 waits for delays[1] and
      // build 3 does not wait.
      if (static_cast<std::size_t>(build) <= delays.size()) {
        asio::steady_timer timer(co_await asio::this_coro::executor, delays[static_cast<std::size_t>(build - 1)]);
        co_await timer.async_wait(asio::use_awaitable);
      }
      co_return Json{{"providers", Json::array({Json{{"instanceId", "claudeAgent"},
                                                     {"models", Json::array({Json{{"slug", "build-" + std::to_string(build)}}})}}})}};
    };
  }
};

// Runs one load to its end on an io_context of its own, so slug is set before it is returned. The
// null state is enough because CountingSource ignores it.
std::string first_slug(ModelsCache& cache) {
  asio::io_context io;
  std::string slug;
  asio::co_spawn(io, [&]() -> asio::awaitable<void> { slug = (co_await cache.load(nullptr)).at(0).slug; },
                 asio::detached);
  io.run();
  return slug;
}

TEST(IntegrationModelsCache, KeepsTheListForSixtySeconds) {
  CountingSource counting;
  // Starts an hour above the clock's zero, so stepping back five minutes later stays in range. The
  // cache's clock reads this variable by reference, so changing it moves the cache's time.
  auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  ModelsCache cache(counting.source(), [&now] { return now; });
  EXPECT_EQ(first_slug(cache), "build-1");
  now += std::chrono::seconds(30);
  EXPECT_EQ(first_slug(cache), "build-1");
  // 30 + 29 = 59 seconds after the fill, still one short of the lifetime.
  now += std::chrono::seconds(29);
  EXPECT_EQ(first_slug(cache), "build-1");
  now -= std::chrono::minutes(5);  // a reading before the fill counts as fresh
  EXPECT_EQ(first_slug(cache), "build-1");
  // Undoes the step back and adds the missing second. A list of exactly the lifetime's age is
  // already stale, so this load builds again.
  now += std::chrono::minutes(5) + std::chrono::seconds(1);  // 60 s after the fill
  EXPECT_EQ(first_slug(cache), "build-2");
  EXPECT_EQ(counting.builds, 2);
}

TEST(IntegrationModelsCache, ConcurrentCallersOfAStaleCacheEachBuildAndTheLastStoreWins) {
  CountingSource counting;
  // The first caller's build takes longer than the second's, so it stores last.
  counting.delays = {std::chrono::milliseconds(40), std::chrono::milliseconds(0)};
  auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
  ModelsCache cache(counting.source(), [&now] { return now; });
  asio::io_context io;
  std::vector<std::string> seen;
  // Both loads find the cache empty: the first is suspended in its 40 ms wait when the second
  // starts, so nothing has been stored yet.
  for (int i = 0; i < 2; ++i)
    asio::co_spawn(io, [&]() -> asio::awaitable<void> { seen.push_back((co_await cache.load(nullptr)).at(0).slug); },
                   asio::detached);
  io.run();
  // Neither waited for the other: the quick build answered first.
  EXPECT_EQ(seen, (std::vector<std::string>{"build-2", "build-1"}));
  // The clock has not moved, so this is answered from the cache. Build 1 ended last and replaced
  // the list of build 2, and no third build starts.
  EXPECT_EQ(first_slug(cache), "build-1");
  EXPECT_EQ(counting.builds, 2);
}

}  // namespace models_test
}  // namespace kavri::server::integration
