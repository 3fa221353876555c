/*
 * Checks the catalog from disk to provider entry, using real files in a temporary directory and an
 * environment made up by each test. The disk tests write one or both cache files, load, and
 * compare the resulting list, covering the order of sources, the strict and the lenient reader,
 * and the home folder lookup. One test writes the server's file and reads it back, and the last
 * group builds entries and labels straight from models without touching the disk.
 */
#include "kavri/server/catalog/codex_catalog.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>

#include "kavri/server/catalog/catalog_test_support.hpp"
#include "kavri/server/runtime/runtime_test_support.hpp"
#include "kavri/support/log.hpp"

namespace kavri::server::catalog {
namespace {

namespace fs = std::filesystem;
using support::Json;

// For literals known to be valid JSON: the parse result is dereferenced unchecked.
Json codex_json(std::string_view text) { return *support::parse_json(text); }

// An absent catalog and a present but empty one both give an empty vector, so tests that must tell
// them apart ask present() as well.
std::vector<std::string> slugs_of(const CodexCatalog& catalog) {
  std::vector<std::string> out;
  if (const auto models = catalog.models())
    for (const auto& m : *models) out.push_back(m.slug);
  return out;
}

// A state directory and a Codex home, with only the variables the test gives.
class CodexDiskTest : public ::testing::Test {
 protected:
  // Creates the folder only; neither cache file exists until a test writes it.
  CodexDiskTest() { fs::create_directories(codex_home()); }
  fs::path state_dir() const { return root_.path(); }
  fs::path codex_home() const { return root_.path() / "codex-home"; }
  void own_cache(std::string_view text) { testing::write_text(state_dir() / kCodexCatalogCacheFile, text); }
  void codex_cache(std::string_view text) { testing::write_text(codex_home() / "models_cache.json", text); }
  void load(std::map<std::string, std::string> env) {
    // The lookup is never an empty function, so the loader does not fall back to the variables of
    // the real process.
    load_codex_catalog_from_disk(catalog_, state_dir(), [env](const char* name) -> std::optional<std::string> {
      auto found = env.find(name);
      return found == env.end() ? std::nullopt : std::optional<std::string>(found->second);
    });
  }
  void load() { load({{"CODEX_HOME", codex_home().string()}}); }

  server::testing::TempDir root_;
  CodexCatalog catalog_;
};

TEST_F(CodexDiskTest, BeforeAnyStoreTheCatalogIsAbsentAndListsNothing) {
  EXPECT_FALSE(catalog_.present());
  // Absence shows as an empty array, not as null.
  EXPECT_EQ(codex_models_from_catalog(catalog_, {}), Json::array());
  load();  // neither file exists
  EXPECT_FALSE(catalog_.present());
}

TEST_F(CodexDiskTest, AnEmptyOwnCacheIsPresentAndCodexsCacheIsNotRead) {
  // An empty list is still a valid result, so it is stored and the loader returns before it looks
  // for Codex's home.
  own_cache(R"({"fetchedAt":"2026-01-01T00:00:00.000Z","models":[]})");
  codex_cache(R"({"models":[{"slug":"from-codex"}]})");
  load();
  ASSERT_TRUE(catalog_.present());
  EXPECT_TRUE(catalog_.models()->empty());
}

TEST_F(CodexDiskTest, OneBadOwnEntryRejectsTheWholeFile) {
  codex_cache(R"({"models":[{"slug":"from-codex"}]})");
  // In order: a second model without `default_effort`, a null text, a repeated key, a number among
  // the efforts, a flag given as text, a model that is plain text, `models` as an object, `models`
  // missing, `models` twice, an array-form model ending before `efforts`, one with nine values for
  // eight fields, and text after the document.
  const std::string files[] = {
      R"({"models":[{"slug":"a","name":"A","default_effort":"low","efforts":[]},{"slug":"b","name":"B","efforts":[]}]})",
      R"({"models":[{"slug":"a","name":"A","default_effort":null,"efforts":[]}]})",
      R"({"models":[{"slug":"a","slug":"a","name":"A","default_effort":"","efforts":[]}]})",
      R"({"models":[{"slug":"a","name":"A","default_effort":"","efforts":[1]}]})",
      R"({"models":[{"slug":"a","name":"A","default_effort":"","efforts":[],"hidden":"yes"}]})",
      R"({"models":["a"]})",
      R"({"models":{}})",
      R"({"fetchedAt":"x"})",
      R"({"models":[],"models":[]})",
      R"({"models":[["a","A","","low"]]})",
      R"({"models":[["a","A","","low",[],false,false,false,"extra"]]})",
      R"({"models":[]} trailing)",
  };
  for (const auto& text : files) {
    SCOPED_TRACE(text);
    own_cache(text);
    // The catalog is shared by all rounds, yet a wrongly accepted file would still show: it would
    // replace "from-codex" with its own list, which holds other slugs or none.
    load();
    EXPECT_EQ(slugs_of(catalog_), std::vector<std::string>{"from-codex"});
  }
}

TEST_F(CodexDiskTest, OwnEntriesTakeTheirDefaultsAndIgnoreOtherKeys) {
  // The first model omits description and flags and carries an unknown key. The second uses the
  // array form, values in described order, and stops after the sixth, `hidden`, so the last two
  // flags take their defaults. A numeric `fetchedAt` does no harm because the key is not decoded.
  own_cache(R"({"fetchedAt":5,"other":{},"models":[
    {"slug":"a","name":"A","default_effort":"low","efforts":["low"],"priority":3},
    ["b","B","d","high",["high","max"],true],
    {"slug":"c","name":"C","description":"x","default_effort":"","efforts":[],"hidden":false,"is_default":true,
     "deprecated":true}]})");
  load();
  ASSERT_TRUE(catalog_.present());
  const std::vector<CodexModel> expected = {
      {"a", "A", "", "low", {"low"}, false, false, false},
      {"b", "B", "d", "high", {"high", "max"}, true, false, false},
      {"c", "C", "x", "", {}, false, true, true},
  };
  EXPECT_EQ(*catalog_.models(), expected);
}

TEST_F(CodexDiskTest, CodexsCacheIsReadFromItsHomeInPriorityOrder) {
  // Mixes usable priorities with ones that do not count: absent, negative, fractional, exponent
  // form, and 18446744073709551616, which is one more than 64 unsigned bits can hold. The three
  // elements without a text slug must vanish.
  codex_cache(R"({"models":[
    {"slug":"p5","priority":5},
    {"slug":"none"},
    {"slug":"p1","priority":1,"display_name":"One","description":"d","default_reasoning_level":"high",
     "supported_reasoning_levels":[{"effort":"low"},{"effort":3},"high",{"effort":"high"}]},
    {"slug":"p3a","priority":3},
    {"slug":"negative","priority":-1},
    {"slug":"fraction","priority":1.5},
    {"slug":"exponent","priority":1e2},
    {"slug":"huge","priority":18446744073709551616},
    {"slug":"p3b","priority":3},
    {"display_name":"no slug"},
    {"slug":7},
    "text",
    {"slug":"hidden","visibility":"hide","upgrade":{}},
    {"slug":"shown","visibility":"Hide","upgrade":null}
  ],"etag":"ignored"})");
  load();
  // 1, 3, 3, 5 come first, with p3a before p3b as in the file; the other seven tie at the maximum
  // and so keep their file order.
  EXPECT_EQ(slugs_of(catalog_), (std::vector<std::string>{"p1", "p3a", "p3b", "p5", "none", "negative", "fraction",
                                                          "exponent", "huge", "hidden", "shown"}));
  const auto& models = *catalog_.models();
  // Of the four levels only the two objects with a text effort survive; the number and the bare
  // "high" are dropped.
  EXPECT_EQ(models[0], (CodexModel{"p1", "One", "d", "high", {"low", "high"}, false, false, false}));
  // Without a display name the slug serves as the name.
  EXPECT_EQ(models[4], (CodexModel{"none", "none", "", "", {}, false, false, false}));
  // An empty object as `upgrade` is enough to mark the model deprecated, while the null of the
  // next model is not.
  EXPECT_EQ(models[9], (CodexModel{"hidden", "hidden", "", "", {}, true, false, true}));
  EXPECT_EQ(models[10], (CodexModel{"shown", "shown", "", "", {}, false, false, false}));
}

TEST_F(CodexDiskTest, TheHomeFolderRules) {
  codex_cache(R"({"models":[{"slug":"in-codex-home"}]})");
  fs::create_directories(root_.path() / "home" / ".codex");
  testing::write_text(root_.path() / "home" / ".codex" / "models_cache.json", R"({"models":[{"slug":"in-home"}]})");
  fs::create_directories(root_.path() / "profile" / ".codex");
  testing::write_text(root_.path() / "profile" / ".codex" / "models_cache.json", R"({"models":[{"slug":"in-profile"}]})");
  struct Case {
    std::map<std::string, std::string> env;
    std::vector<std::string> slugs;
  };
  // The first two cases set two variables at once, each pointing to a folder with its own slug, so
  // the slug found tells which variable won.
  const Case cases[] = {
      {{{"CODEX_HOME", codex_home().string()}, {"HOME", (root_.path() / "home").string()}}, {"in-codex-home"}},
      {{{"HOME", (root_.path() / "home").string()}, {"USERPROFILE", (root_.path() / "profile").string()}}, {"in-home"}},
      {{{"USERPROFILE", (root_.path() / "profile").string()}}, {"in-profile"}},
  };
  for (const auto& c : cases) {
    // A new catalog for each case, so a load that stores nothing cannot pass on the result of the
    // one before.
    CodexCatalog fresh;
    load_codex_catalog_from_disk(fresh, state_dir(), [&c](const char* name) -> std::optional<std::string> {
      auto found = c.env.find(name);
      return found == c.env.end() ? std::nullopt : std::optional<std::string>(found->second);
    });
    EXPECT_EQ(slugs_of(fresh), c.slugs);
  }
  // With no variable set there is no home to read, and the catalog stays absent.
  load({});
  EXPECT_FALSE(catalog_.present());
}

TEST_F(CodexDiskTest, AnUnusableCodexCacheKeepsWhatTheCatalogHeld) {
  catalog_.store({{"kept", "Kept", "", "", {}, false, false, false}});
  // Not JSON, not an object, `models` not an array, and no `models` at all: each yields no list,
  // so no store takes place.
  for (const char* text : {"not json", "[]", R"({"models":{}})", R"({"other":[]})"}) {
    codex_cache(text);
    load();
    EXPECT_EQ(slugs_of(catalog_), std::vector<std::string>{"kept"}) << text;
  }
  // Here `models` is an array, so it counts as a list even though no element has a slug, and the
  // empty result replaces what was held.
  codex_cache(R"({"models":[5,"x",{"name":"no slug"}]})");
  load();
  ASSERT_TRUE(catalog_.present());
  EXPECT_TRUE(catalog_.models()->empty());
}

TEST_F(CodexDiskTest, TheCacheFileIsCompactPrivateAndReadsBack) {
  // The quote in the first description checks escaping, and the empty texts and list check that
  // such members are written and not left out.
  const std::vector<CodexModel> models = {{"a", "A", "d\"q", "low", {"low", "high"}, true, true, false},
                                          {"b", "B", "", "", {}, false, false, true}};
  // Has to exist before the write, which takes `fetchedAt` from the clock.
  testing::PinnedClock clock;
  write_codex_catalog_cache(state_dir(), models);
  const std::string text = testing::read_text(state_dir() / kCodexCatalogCacheFile);
  EXPECT_EQ(text, R"({"fetchedAt":"2026-03-01T12:00:00.000Z","models":[)"
                  R"({"slug":"a","name":"A","description":"d\"q","default_effort":"low","efforts":["low","high"],"hidden":true,"is_default":true,"deprecated":false},)"
                  R"({"slug":"b","name":"B","description":"","default_effort":"","efforts":[],"hidden":false,"is_default":false,"deprecated":true}]})");
  struct stat info{};
  ASSERT_EQ(::stat((state_dir() / kCodexCatalogCacheFile).c_str(), &info), 0);
  // The mask leaves the permission bits: read and write for the owner, nothing for others.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // The strict reader must return all eight fields of both models unchanged.
  EXPECT_EQ(read_codex_catalog_cache(text), models);

  // The failure is logged at debug level, so the filter has to let that level through.
  support::log::Capture capture(*support::log::Filter::parse("debug"));
  // The directory does not exist and the writer does not create it, so the write fails; the call
  // still returns normally.
  write_codex_catalog_cache(state_dir() / "missing", models);
  ASSERT_EQ(capture.lines().size(), 1u);
  // Only the start is compared, which leaves the error text after `e=` open.
  EXPECT_TRUE(capture.lines()[0].starts_with("DEBUG kavri_server::codex_catalog: could not cache the Codex model list e="))
      << capture.lines()[0];
}

// ---- provider entries ----

TEST(CodexProviderEntries, ReasoningAndSpeedDescriptors) {
  // The default "xhigh" is not among the three efforts, so index 3 / 2 = 1, "medium", becomes
  // current. The last flag is `deprecated`, which brings in `isLegacy`.
  const Json entry = codex_model_provider_entry({"m", "M", "", "xhigh", {"low", "medium", "high"}, false, false, true});
  EXPECT_EQ(entry, codex_json(R"({"slug":"m","name":"M","isCustom":false,"fromCatalog":true,"isLegacy":true,
    "capabilities":{"optionDescriptors":[
      {"id":"reasoningEffort","label":"Reasoning","type":"select","currentValue":"medium","options":[
        {"id":"low","label":"Low","isDefault":false},{"id":"medium","label":"Medium","isDefault":true},
        {"id":"high","label":"High","isDefault":false}]},
      {"id":"serviceTier","label":"Speed","type":"select","currentValue":"default","options":[
        {"id":"default","label":"Standard","isDefault":true},{"id":"flex","label":"Flex"},
        {"id":"priority","label":"Priority"}]}]}})"));
  struct Case {
    std::vector<std::string> efforts;
    std::string default_effort;
    std::string current;
  };
  // Two efforts without a default pick index 1, a listed default is kept, four with an unlisted
  // default pick index 2, and a single one picks index 0.
  const Case cases[] = {
      {{"low", "high"}, "", "high"},
      {{"low", "medium", "high"}, "low", "low"},
      {{"low", "medium", "high", "max"}, "ultra", "high"},
      {{"only"}, "", "only"},
  };
  for (const auto& c : cases) {
    const Json descriptors =
        codex_model_provider_entry({"m", "M", "", c.default_effort, c.efforts, false, false, false})["capabilities"]["optionDescriptors"];
    EXPECT_EQ(descriptors[0]["currentValue"], c.current);
    EXPECT_EQ(descriptors.back()["id"], "serviceTier");
  }
  // Without efforts the reasoning descriptor is missing altogether, which moves the speed
  // descriptor to index 0.
  const Json bare = codex_model_provider_entry({"m", "M", "", "", {}, false, false, false});
  ASSERT_EQ(bare["capabilities"]["optionDescriptors"].size(), 1u);
  EXPECT_EQ(bare["capabilities"]["optionDescriptors"][0]["id"], "serviceTier");
  EXPECT_FALSE(bare.contains("isLegacy"));
}

TEST(CodexProviderEntries, EffortLabels) {
  struct Case {
    const char* id;
    const char* label;
  };
  // Beyond the fixed words: an id already in upper case, first characters without an upper-case
  // form, a two-byte letter that must be raised as a whole, and one whose upper-case form is two
  // letters, so the label may differ in length from the id.
  const Case cases[] = {
      {"minimal", "Minimal"}, {"low", "Low"},       {"medium", "Medium"}, {"high", "High"},
      {"xhigh", "Extra High"}, {"max", "Max"},      {"ultra", "Ultra"},   {"", ""},
      {"turbo", "Turbo"},     {"Turbo", "Turbo"},  {"9x", "9x"},         {"\xc3\xa9lan", "\xc3\x89lan"},
      {"\xc3\x9f" "x", "SSx"}, {"-fast", "-fast"},
  };
  for (const auto& c : cases) EXPECT_EQ(codex_effort_label(c.id), c.label) << c.id;
}

TEST(CodexProviderEntries, TheCatalogsEntriesLeaveOutHiddenAndExcludedModels) {
  CodexCatalog catalog;
  catalog.store({{"gpt-a", "A", "", "", {}, false, false, false},
                 {"gpt-hidden", "H", "", "", {}, true, false, false},
                 {"GPT-B", "B", "", "", {}, false, false, false},
                 {"gpt-c", "C", "", "", {}, false, false, false}});
  // Of the four models one is hidden and "gpt-c" is excluded, while "gpt-b" matches none, which
  // leaves two in stored order.
  const Json entries = codex_models_from_catalog(catalog, {"gpt-c", "gpt-b"});
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0]["slug"], "gpt-a");
  EXPECT_EQ(entries[1]["slug"], "GPT-B");  // exclusion is case-sensitive
}

}  // namespace
}  // namespace kavri::server::catalog
