#include "kavri/server/qlix/link_file.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "kavri/server/qlix/testing/qlix_places.hpp"
#include "kavri/support/log.hpp"

namespace kavri::server::qlix {
namespace {

using testing::QlixPlacesFixture;

QlixConfig link_of(std::string server, std::string token, std::optional<std::string> machine,
                   std::optional<std::string> proxy, std::string source = "kavri") {
  return QlixConfig{std::move(server), std::move(token), std::move(machine), std::move(proxy), std::move(source)};
}

TEST(QlixLinkFile, WritesTheMembersInOrderPrettyWithAFinalLineEndAndOwnerOnlyMode) {
  QlixPlacesFixture dir;
  ASSERT_TRUE(write_qlix_link(dir.places(), link_of("https://p.test", "tok", std::nullopt, std::nullopt)));
  EXPECT_EQ(dir.link_text(), "{\n  \"server\": \"https://p.test\",\n  \"token\": \"tok\",\n  \"source\": \"kavri\"\n}\n");
  EXPECT_EQ(dir.link_mode(), 0600u);

  ASSERT_TRUE(write_qlix_link(dir.places(), link_of("https://p.test", "t\"k", "m1", "px", "vornio")));
  EXPECT_EQ(dir.link_text(),
            "{\n  \"server\": \"https://p.test\",\n  \"token\": \"t\\\"k\",\n  \"machine_id\": \"m1\",\n"
            "  \"proxy_token\": \"px\",\n  \"source\": \"vornio\"\n}\n");
  EXPECT_EQ(dir.link_mode(), 0600u);
  // and it reads back the same
  EXPECT_EQ(load_qlix_config(dir.places()), link_of("https://p.test", "t\"k", "m1", "px", "vornio"));
}

TEST(QlixLinkFile, DecodesTheFileByItsFieldTable) {
  struct Case {
    std::string text;
    std::optional<QlixConfig> want;  // none: refused
  };
  const Case cases[] = {
      {R"({"server":"s","token":"t"})", link_of("s", "t", std::nullopt, std::nullopt)},
      {R"(  {"token":"t","server":"s/","machine_id":null,"proxy_token":"p","extra":[1,{"a":2}]}  )",
       link_of("s/", "t", std::nullopt, "p")},
      {R"({"server":"s","token":" t ","source":"qlix","machine_id":""})", link_of("s", " t ", "", std::nullopt, "qlix")},
      {R"({"server":"s"})", std::nullopt},
      {R"({"server":"s","token":7})", std::nullopt},
      {R"({"server":"s","token":"t","token":"u"})", std::nullopt},
      {R"({"server":"s","token":"t","machine_id":3})", std::nullopt},
      {R"({"server":"s","token":"t","source":null})", std::nullopt},
      {R"(["s","t"])", std::nullopt},
      {R"({"server":"s","token":"t"} {})", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    auto decoded = decode_qlix_link(c.text);
    if (c.want) {
      ASSERT_TRUE(decoded) << c.text << ": " << decoded.error().to_string();
      EXPECT_EQ(*decoded, *c.want) << c.text;
    } else {
      EXPECT_FALSE(decoded) << c.text;
    }
  }
}

TEST(QlixLinkFile, ALinkWithoutSourceLoadsAsKavriAndIsWrittenBackWithIt) {
  QlixPlacesFixture dir;
  dir.write_link_file(R"({"server":"https://p.test","token":"tok"})");
  const auto loaded = load_qlix_config(dir.places());
  ASSERT_TRUE(loaded);
  EXPECT_EQ(loaded->source, "kavri");
  ASSERT_TRUE(write_qlix_link(dir.places(), *loaded));
  EXPECT_NE(dir.link_text().find("\"source\": \"kavri\""), std::string::npos);
}

TEST(QlixLinkFile, ImportsTheToolStateByItsKeyTable) {
  struct Case {
    std::string state;
    std::optional<QlixConfig> want;
  };
  const Case cases[] = {
      {R"({"token":"  abc  ","server":"https://q.test//","machine_id":"","proxy_token":"px","other":1})",
       link_of("https://q.test", "abc", "", "px", "qlix")},
      {R"({"token":"abc","server":""})", link_of("https://pool.test", "abc", std::nullopt, std::nullopt, "qlix")},
      {R"({"token":"abc","server":7,"machine_id":5})", link_of("https://pool.test", "abc", std::nullopt, std::nullopt, "qlix")},
      {R"({"token":"   "})", std::nullopt},
      {R"({"server":"https://q.test"})", std::nullopt},
      {R"(["abc"])", std::nullopt},
      {"not json", std::nullopt},
  };
  for (const Case& c : cases) {
    QlixPlacesFixture dir;
    dir.write_cli_state(c.state);
    EXPECT_EQ(read_qlix_cli_state(dir.places()), c.want) << c.state;
    // reading the state writes nothing
    EXPECT_FALSE(std::filesystem::exists(dir.link_file())) << c.state;
  }
}

TEST(QlixLinkFile, ABlankTokenCountsAsNoLinkAndTheToolStateIsImportedAndSaved) {
  QlixPlacesFixture dir;
  dir.write_link_file(R"({"server":"https://p.test","token":"  \t "})");
  dir.write_cli_state(R"({"token":"cli","server":"https://q.test/"})");
  support::log::Capture capture;
  const auto loaded = load_qlix_config(dir.places());
  EXPECT_EQ(loaded, link_of("https://q.test", "cli", std::nullopt, std::nullopt, "qlix"));
  EXPECT_EQ(dir.link_text(), "{\n  \"server\": \"https://q.test\",\n  \"token\": \"cli\",\n  \"source\": \"qlix\"\n}\n");
  ASSERT_EQ(capture.lines().size(), 1u);
  EXPECT_EQ(capture.lines()[0], "INFO kavri_server::qlix: imported the QLIX link from ~/.qlix/state.json");
}

TEST(QlixLinkFile, WithoutALinkOrToolStateAnInvalidFileIsLeftAsItWas) {
  QlixPlacesFixture dir;
  const std::string invalid = R"({"server":"https://p.test","token":"   "})";
  dir.write_link_file(invalid);
  EXPECT_EQ(load_qlix_config(dir.places()), std::nullopt);
  EXPECT_EQ(dir.link_text(), invalid);
}

TEST(QlixLinkFile, AFailedSaveStillAnswersTheImportAndTheNextLoadTriesAgain) {
  QlixPlacesFixture dir;
  dir.write_cli_state(R"({"token":"cli"})");
  // a folder where the file should be makes the rename fail
  std::filesystem::create_directories(dir.link_file() / "blocked");
  support::log::Capture capture;
  EXPECT_EQ(load_qlix_config(dir.places()), link_of("https://pool.test", "cli", std::nullopt, std::nullopt, "qlix"));
  ASSERT_EQ(capture.lines().size(), 1u);
  EXPECT_TRUE(capture.lines()[0].starts_with("WARN kavri_server::qlix: could not save the imported QLIX link e="))
      << capture.lines()[0];
  EXPECT_EQ(capture.lines()[0].find("cli"), std::string::npos) << "no token in the log";

  std::filesystem::remove_all(dir.link_file());
  EXPECT_TRUE(load_qlix_config(dir.places()));
  EXPECT_EQ(dir.link_mode(), 0600u);
}

TEST(QlixLinkFile, BeforeTheStateDirectoryIsKnownTheImportIsAnsweredButNothingIsWritten) {
  QlixPlacesFixture dir;
  dir.write_cli_state(R"({"token":"cli","proxy_token":"px"})");
  const auto places = dir.places(/*state_known=*/false);
  EXPECT_EQ(load_qlix_config(places), link_of("https://pool.test", "cli", std::nullopt, "px", "qlix"));
  EXPECT_FALSE(std::filesystem::exists(dir.link_file()));
  EXPECT_EQ(write_qlix_link(places, link_of("s", "t", std::nullopt, std::nullopt)).error().message(), "no state directory");
  EXPECT_EQ(remove_qlix_link(places).error().message(), "no state directory");
}

TEST(QlixLinkFile, RemovingAMissingFileIsNoError) {
  QlixPlacesFixture dir;
  EXPECT_EQ(remove_qlix_link(dir.places()), false);
  dir.write_link_file(R"({"server":"s","token":"t"})");
  EXPECT_EQ(remove_qlix_link(dir.places()), true);
  EXPECT_FALSE(std::filesystem::exists(dir.link_file()));
}

TEST(QlixLinkFile, AnUnlinkedMachineImportsNothingUntilTheMarkerIsCleared) {
  QlixPlacesFixture dir;
  dir.write_cli_state(R"({"token":"cli"})");
  ASSERT_TRUE(set_qlix_unlinked(dir.places(), true));
  EXPECT_EQ(load_qlix_config(dir.places()), std::nullopt);
  EXPECT_FALSE(std::filesystem::exists(dir.link_file()));
  // the tool's state stays readable (the interface offers it for a link)
  EXPECT_TRUE(read_qlix_cli_state(dir.places()));
  // a link written meanwhile is used
  ASSERT_TRUE(write_qlix_link(dir.places(), link_of("s", "t", std::nullopt, std::nullopt)));
  EXPECT_TRUE(load_qlix_config(dir.places()));
  ASSERT_TRUE(remove_qlix_link(dir.places()));
  ASSERT_TRUE(set_qlix_unlinked(dir.places(), false));
  EXPECT_EQ(load_qlix_config(dir.places())->source, "qlix");
}

TEST(QlixLinkFile, TheProxyAddressNeedsALinkWithAProxyToken) {
  QlixPlacesFixture dir;
  EXPECT_EQ(qlix_anthropic_proxy_url(dir.places()), std::nullopt);
  ASSERT_TRUE(write_qlix_link(dir.places(), link_of("https://p.test/", "t", "m", std::nullopt)));
  EXPECT_EQ(qlix_anthropic_proxy_url(dir.places()), std::nullopt);
  ASSERT_TRUE(write_qlix_link(dir.places(), link_of("https://p.test/", "t", "m", "px")));
  EXPECT_EQ(qlix_anthropic_proxy_url(dir.places()), "https://p.test//anthropic/px");
}

}  // namespace
}  // namespace kavri::server::qlix
