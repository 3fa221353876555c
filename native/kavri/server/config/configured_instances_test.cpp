/*
 * Checks which provider instances are listed, in what order, and what a record may change in its
 * driver's snapshot. The helpers make small built-in snapshots and pass them with a literal
 * providerInstances object to configured_provider_list. Since records come before the defaults,
 * the cases find the instance under test at index 0.
 */
#include "kavri/server/config/configured_instances.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kavri::server::config {
namespace {

using support::Json;

// Aborts on malformed text, because a broken literal is a mistake in the test, and GoogleTest's
// ASSERT macros cannot be used in a function that returns a value.
Json parse(std::string_view text) {
  auto value = support::parse_json(text);
  if (!value) std::abort();
  return std::move(*value);
}

// A snapshot with only some of the members; its status follows `installed`, "ready" or "error",
// and the switched-off cases depend on that.
Json built_in(std::string_view driver, std::string_view label, bool installed) {
  return Json{{"instanceId", std::string(driver)},
              {"driver", std::string(driver)},
              {"displayName", std::string(label)},
              {"enabled", true},
              {"installed", installed},
              {"status", installed ? "ready" : "error"},
              {"models", Json::array({Json{{"slug", std::string(driver) + "-model"}}})}};
}

// Keeps the list's order, so that comparing the ids also checks their positions.
std::vector<std::string> ids_of(const Json& list) {
  std::vector<std::string> out;
  for (const Json& entry : list) out.push_back(entry["instanceId"].get<std::string>());
  return out;
}

// `codex_installed` affects the Codex snapshot alone; Claude is installed in each case.
Json list_for(std::string_view instances, bool codex_installed = true) {
  Json settings = Json{{"providerInstances", parse(instances)}};
  return configured_provider_list(settings, built_in("claudeAgent", "Claude", true),
                                  built_in("codex", "Codex", codex_installed));
}

// Records come out in key order, not as written: "claudeAgent_work" precedes "codex_personal"
// although it stands second in the text. Both defaults still follow, because neither id is a
// built-in one.
TEST(ConfiguredProviderList, RecordsFirstThenTheDefaultsNoRecordTakes) {
  struct Case {
    const char* instances;
    std::vector<std::string> ids;
  } cases[] = {
      {"{}", {"claudeAgent", "codex"}},
      {R"({"codex_personal": {"driver": "codex"}, "claudeAgent_work": {"driver": "claudeAgent"}})",
       {"claudeAgent_work", "codex_personal", "claudeAgent", "codex"}},
      // An explicit record of a default id is that default: listed once, with the records.
      {R"({"codex": {"driver": "codex", "enabled": false}})", {"codex", "claudeAgent"}},
      // Records that name no driver cannot be built and are passed over.
      {R"({"bare": {}, "odd": 3, "blank": {"driver": "  "}, "numbered": {"driver": 7}})", {"claudeAgent", "codex"}},
  };
  for (const auto& c : cases) EXPECT_EQ(ids_of(list_for(c.instances)), c.ids) << c.instances;

  // Settings without the member (or not an object at all) give the two defaults.
  for (const Json& settings : {Json::object(), Json(nullptr), Json{{"providerInstances", Json::array()}}})
    EXPECT_EQ(ids_of(configured_provider_list(settings, built_in("claudeAgent", "Claude", true),
                                              built_in("codex", "Codex", true))),
              (std::vector<std::string>{"claudeAgent", "codex"}));
}

TEST(ConfiguredProviderList, AnAddedInstanceReportsItsDriversProgramAndModelsUnderItsOwnNameAndColour) {
  const Json list = list_for(
      R"({"claudeAgent_work_laptop_2": {"driver": "claudeAgent", "displayName": " Work Laptop #2 ",
          "accentColor": " #7c3aed ", "config": {"launchArgs": "--verbose"}}})");
  // One record and both defaults: the record has Claude's driver but not its id, so it displaces
  // nothing.
  ASSERT_EQ(list.size(), 3u);
  const Json& added = list[0];
  // The expected snapshot is the built-in one with three members changed. Comparing whole objects
  // also proves that the record's "config" is not carried into the list, and that the blanks
  // around name and colour are gone.
  Json expected = built_in("claudeAgent", "Claude", true);
  expected["instanceId"] = "claudeAgent_work_laptop_2";
  expected["displayName"] = "Work Laptop #2";
  expected["accentColor"] = "#7c3aed";
  EXPECT_EQ(added, expected);
  // The built-in default of the same driver is untouched.
  EXPECT_EQ(list[1], built_in("claudeAgent", "Claude", true));

  // Without a name of its own it keeps the driver's label (the interface tells instances apart by id); a blank
  // colour is no colour.
  const Json plain = list_for(R"({"codex_personal": {"driver": "codex", "accentColor": "  "}})")[0];
  // The default label stays because the record has no displayName at all.
  EXPECT_EQ(plain["displayName"], "Codex");
  EXPECT_FALSE(plain.contains("accentColor"));
  EXPECT_EQ(plain["enabled"], true);
  EXPECT_EQ(plain["models"], built_in("codex", "Codex", true)["models"]);
}

// Switching off always clears `enabled`, but the status turns to "disabled" only for an installed
// program. In the second row Codex is missing, so its "error" stays and still tells the user why
// it cannot run.
TEST(ConfiguredProviderList, ASwitchedOffRecordIsDisabledUnlessItsProgramIsMissing) {
  struct Case {
    const char* instances;
    bool codex_installed;
    bool enabled;
    const char* status;
  } cases[] = {
      {R"({"codex_b": {"driver": "codex", "enabled": false}})", true, false, "disabled"},
      {R"({"codex_b": {"driver": "codex", "enabled": false}})", false, false, "error"},
      {R"({"codex_b": {"driver": "codex", "enabled": true}})", true, true, "ready"},
      // Only the JSON value false switches it off.
      {R"({"codex_b": {"driver": "codex", "enabled": "false"}})", true, true, "ready"},
  };
  for (const auto& c : cases) {
    // Index 0 is the record "codex_b"; the untouched Codex default comes later in the list and
    // would hide a failure.
    const Json entry = list_for(c.instances, c.codex_installed)[0];
    EXPECT_EQ(entry["enabled"], c.enabled) << c.instances;
    EXPECT_EQ(entry["status"], c.status) << c.instances;
  }
}

// The driver "gemini" has no built-in snapshot, so the entry is made from the id and the driver
// name, and then takes name and colour from the record like the others.
TEST(ConfiguredProviderList, ARecordOfADriverThisBuildLacksStaysListedAsUnavailable) {
  const Json list = list_for(R"({"gemini_main": {"driver": "gemini", "displayName": "Gemini", "accentColor": "#112233"}})");
  // The unknown driver takes neither built-in id, so both defaults follow it.
  ASSERT_EQ(list.size(), 3u);
  const Json& shadow = list[0];
  EXPECT_EQ(shadow["instanceId"], "gemini_main");
  EXPECT_EQ(shadow["driver"], "gemini");
  EXPECT_EQ(shadow["displayName"], "Gemini");
  EXPECT_EQ(shadow["accentColor"], "#112233");
  EXPECT_EQ(shadow["availability"], "unavailable");
  EXPECT_EQ(shadow["unavailableReason"], "This build has no 'gemini' provider driver.");
  EXPECT_EQ(shadow["enabled"], false);
  EXPECT_EQ(shadow["installed"], false);
  // An empty array, not a missing member, so a reader can loop over the models without a special
  // case.
  EXPECT_EQ(shadow["models"], Json::array());
  // The value is the time of the call, so only its type can be compared.
  EXPECT_TRUE(shadow["checkedAt"].is_string());
}

}  // namespace
}  // namespace kavri::server::config
