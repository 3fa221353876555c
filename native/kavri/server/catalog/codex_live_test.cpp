/*
 * Checks the element parser against a table of JSON texts, then runs the whole refresh against a
 * temporary folder. The fixture points PATH at its own `bin` and installs a lister that records
 * each request and answers with `answer_`. A test prepares the program, the cache file, the
 * catalog and the answer as needed, calls `run`, and then inspects the catalog, the requests, the
 * cache or the captured log lines.
 */
#include "kavri/server/catalog/codex_live.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "kavri/server/catalog/catalog_services.hpp"
#include "kavri/server/catalog/catalog_test_support.hpp"
#include "kavri/server/methods/methods_test_support.hpp"
#include "kavri/server/workspace/git_test_support.hpp"
#include "kavri/support/log.hpp"

namespace kavri::server::catalog {
namespace {

namespace fs = std::filesystem;
using support::Json;

// The text must be valid JSON, as the parse result is dereferenced without a check.
Json live_json(std::string_view text) { return *support::parse_json(text); }

TEST(CodexLiveModels, ElementsOfAModelListAnswer) {
  struct Case {
    const char* element;
    std::optional<CodexModel> model;
  };
  // The last flag of an expected model is `deprecated`. The number under `id` yields no model
  // although `model` holds text, and "yes" under `hidden` reads as false because it is not a
  // boolean.
  const Case cases[] = {
      {R"({"model":"m"})", CodexModel{"m", "m", "", "", {}, false, false, false}},
      {R"({"id":5,"model":"m"})", std::nullopt},
      {R"({"id":"i","model":"m","displayName":"I","description":"d","defaultReasoningEffort":"high",
          "supportedReasoningEfforts":[{"reasoningEffort":"low"},{"reasoningEffort":2},"x",{"reasoningEffort":"high"}],
          "hidden":true,"isDefault":true})",
       CodexModel{"i", "I", "d", "high", {"low", "high"}, true, true, false}},
      {R"({"id":"u","upgrade":null,"upgradeInfo":{}})", CodexModel{"u", "u", "", "", {}, false, false, true}},
      {R"({"id":"u","upgrade":{"model":"next"}})", CodexModel{"u", "u", "", "", {}, false, false, true}},
      {R"({"id":"u","upgrade":null,"upgradeInfo":null,"hidden":"yes"})", CodexModel{"u", "u", "", "", {}, false, false, false}},
      {R"("m")", std::nullopt},
      {R"({"displayName":"no id"})", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_live_codex_model(live_json(c.element)), c.model) << c.element;
}

// A search path that holds a `codex` program (or none), a state directory and a scripted lister.
class CodexLiveTest : public ::testing::Test {
 protected:
  // With PATH reduced to this one folder, a `codex` installed on the machine cannot be found; the
  // folder stays empty until `install_codex` runs.
  CodexLiveTest() : path_("PATH", (root_.path() / "bin").string()) {
    fs::create_directories(root_.path() / "bin");
    fs::create_directories(state_dir());
    services_.codex_lister.set([this](CodexListingRequest request) -> boost::asio::awaitable<CodexListing> {
      requests_.push_back(request);
      // `answer_` is a member, so it is copied rather than moved out, and a second run gets the
      // same answer.
      co_return answer_;
    });
  }
  fs::path state_dir() const { return root_.path() / "state"; }
  // The script's content plays no part in these tests, since the scripted lister records the
  // program's path and never starts it.
  void install_codex() {
    testing::write_text(root_.path() / "bin" / "codex", "#!/bin/sh\nexit 0\n");
    ::chmod((root_.path() / "bin" / "codex").c_str(), 0755);
  }
  void run() { methods::testing::run_call(refresh_codex_catalog_live(services_, state_dir())); }
  // An absent catalog gives an empty list, the same as one that holds no models.
  std::vector<std::string> slugs() const {
    std::vector<std::string> out;
    if (auto models = services_.codex.models())
      for (const auto& m : *models) out.push_back(m.slug);
    return out;
  }

  // Must be declared before `path_`, whose initialiser reads this folder's path; members are
  // initialised in declaration order.
  server::testing::TempDir root_;
  workspace::testing::ScopedEnv path_;
  CatalogServices services_;
  std::vector<CodexListingRequest> requests_;
  // Starts as a successful listing without elements, which the refresh would report as a failure,
  // so tests that reach the lister set it first.
  CodexListing answer_;
};

TEST_F(CodexLiveTest, ASuccessfulListingReplacesTheCatalogAndItsCache) {
  install_codex();
  services_.codex.store({{"old", "Old", "", "", {}, false, false, false}});
  // The middle element has neither `id` nor `model` and is dropped without failing the listing:
  // three elements in, two models out.
  answer_ = std::vector<Json>{live_json(R"({"id":"a"})"), live_json(R"({"bad":1})"), live_json(R"({"id":"b"})")};
  run();
  ASSERT_EQ(requests_.size(), 1u);
  // The request is expected to carry the resolved path, so the comparison holds even when the
  // temporary folder lies behind a symbolic link.
  EXPECT_EQ(requests_[0].program, fs::canonical(root_.path() / "bin" / "codex"));
  EXPECT_EQ(requests_[0].cwd, state_dir());
  EXPECT_FALSE(requests_[0].client_version.empty());
  EXPECT_EQ(slugs(), (std::vector<std::string>{"a", "b"}));
  const auto cached = read_codex_catalog_cache(testing::read_text(state_dir() / kCodexCatalogCacheFile));
  ASSERT_TRUE(cached);
  EXPECT_EQ(cached->size(), 2u);
}

TEST_F(CodexLiveTest, PagesWithoutModelsLeaveTheCatalogAsItWas) {
  install_codex();
  services_.codex.store({{"old", "Old", "", "", {}, false, false, false}});
  // The lister itself succeeds here; the failure arises in the refresh, as the single element has
  // no slug.
  answer_ = std::vector<Json>{live_json(R"({"displayName":"no id"})")};
  support::log::Capture capture(*support::log::Filter::parse("debug"));
  run();
  EXPECT_EQ(slugs(), std::vector<std::string>{"old"});
  // The cache is written only after the models are accepted, so a rejected listing leaves no file.
  EXPECT_FALSE(fs::exists(state_dir() / kCodexCatalogCacheFile));
  EXPECT_EQ(capture.lines(),
            std::vector<std::string>{
                "DEBUG kavri_server::codex_catalog: could not list Codex models live error=\"model/list answered with no models\""});
}

TEST_F(CodexLiveTest, WithoutCodexTheCatalogComesFromDisk) {
  testing::write_text(state_dir() / kCodexCatalogCacheFile,
                      R"({"models":[{"slug":"from-disk","name":"D","default_effort":"","efforts":[]}]})");
  support::log::Capture capture(*support::log::Filter::parse("debug"));
  run();
  // A lister is installed, but it is not reached because the program search comes first.
  EXPECT_TRUE(requests_.empty());
  EXPECT_EQ(slugs(), std::vector<std::string>{"from-disk"});
  // Exactly one line: a missing program is logged on its own and sets no failure text.
  EXPECT_EQ(capture.lines(),
            std::vector<std::string>{"DEBUG kavri_server::codex_catalog: codex is not installed; no live model list"});
}

TEST_F(CodexLiveTest, AFailedListingLoadsFromDiskOnlyWhileTheCatalogIsAbsent) {
  install_codex();
  testing::write_text(state_dir() / kCodexCatalogCacheFile,
                      R"({"models":[{"slug":"from-disk","name":"D","default_effort":"","efforts":[]}]})");
  answer_ = std::unexpected(std::string("codex request model/list timed out after 45s"));
  support::log::Capture capture(*support::log::Filter::parse("debug"));
  run();
  EXPECT_EQ(slugs(), std::vector<std::string>{"from-disk"});
  // Fills the catalog while the cache file still says from-disk, so the second failing run would
  // show it if the disk load were repeated.
  services_.codex.store({{"live", "L", "", "", {}, false, false, false}});
  run();
  EXPECT_EQ(slugs(), std::vector<std::string>{"live"});
  // One line for each of the two runs; the disk load adds none.
  ASSERT_EQ(capture.lines().size(), 2u);
  EXPECT_EQ(capture.lines()[1],
            "DEBUG kavri_server::codex_catalog: could not list Codex models live error=\"codex request model/list "
            "timed out after 45s\"");
}

}  // namespace
}  // namespace kavri::server::catalog
