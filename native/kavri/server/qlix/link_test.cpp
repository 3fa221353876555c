#include "kavri/server/qlix/link.hpp"

#include <gtest/gtest.h>

#include "kavri/server/qlix/testing/pool_fixture.hpp"

namespace kavri::server::qlix {
namespace {

using support::Json;
using testing::PoolFixture;
using testing::QlixPlacesFixture;

Json link_json(std::string_view text) {
  auto value = support::parse_json(text);
  if (!value) std::abort();
  return std::move(*value);
}

TEST(QlixLink, NotLinkedWithoutToolStateTheStatusHasThreeKeys) {
  PoolFixture f;
  EXPECT_EQ(qlix_link_status(f.context),
            link_json(R"({"cliStateAvailable":false,"linked":false,"server":")" + f.pool.base_url() + R"("})"));
}

TEST(QlixLink, AMasterTokenRegistersThisMachineAndWritesTheLink) {
  PoolFixture f;
  f.pool.on("GET /me", R"({"ok":true,"data":{"user":{"id":"u1"},"machines":[]}})");
  f.pool.on("POST /sync/machines", R"({"ok":true,"data":{"id":"m-9","proxy_token":"px-9"}})");
  const auto status = qlix_link_task(f.context, std::nullopt, "master-1", " " + f.pool.base_url() + "// ");
  ASSERT_TRUE(status) << status.error();
  EXPECT_EQ(*status, link_json(R"({"cliStateAvailable":false,"codexProxyConfigured":true,"linked":true,"machineId":"m-9",
                                   "proxyConfigured":true,"server":")" + f.pool.base_url() + R"(","source":"kavri"})"));
  const auto seen = f.pool.requests();
  ASSERT_EQ(f.pool.lines(), (std::vector<std::string>{"GET /me", "POST /sync/machines"}));
  EXPECT_EQ(seen[0].bearer, "master-1");
  EXPECT_EQ(seen[0].body, "");
  EXPECT_EQ(seen[0].content_type, std::nullopt);
  EXPECT_EQ(seen[1].bearer, "master-1");
  EXPECT_EQ(seen[1].body, R"x({"hostname":"desk-1","os":"linux 12 (6.1.0-18-amd64)"})x");
  EXPECT_EQ(seen[1].content_type, "application/json");
  EXPECT_EQ(load_qlix_config(f.dir.places()), (QlixConfig{f.pool.base_url(), "master-1", "m-9", "px-9", "kavri"}));
  EXPECT_EQ(f.dir.link_mode(), 0600u);
}

TEST(QlixLink, AnEarlierRegistrationIsReusedOnlyWhileThePoolStillListsIt) {
  struct Case {
    std::string me;
    bool same_server;
    bool registers;
    QlixConfig want_tail;  // machine id and proxy token of the new link
  };
  const Case cases[] = {
      {R"({"user":{},"machines":[{"id":"m-1"}]})", true, false, {"", "", "m-1", "px-1", ""}},
      {R"({"user":{},"machines":[{"id":"m-2"}]})", true, true, {"", "", "m-new", std::nullopt, ""}},
      {R"({"user":{}})", true, true, {"", "", "m-new", std::nullopt, ""}},
      {R"({"user":{},"machines":[{"id":"m-1"}]})", false, true, {"", "", "m-new", std::nullopt, ""}},
  };
  for (const Case& c : cases) {
    PoolFixture f;
    const QlixConfig old = f.link("m-1", "px-1");
    if (!c.same_server) ASSERT_TRUE(write_qlix_link(f.dir.places(), QlixConfig{old.server + "/other", "t", "m-1", "px-1"}));
    f.pool.on("GET /me", c.me);
    f.pool.on("POST /sync/machines", R"({"id":"m-new","proxy_token":5})");
    ASSERT_TRUE(qlix_link_task(f.context, std::nullopt, "master-2", std::nullopt)) << c.me;
    const auto lines = f.pool.lines();
    EXPECT_EQ(lines.size() == 2 && lines[1] == "POST /sync/machines", c.registers) << c.me;
    const auto link = load_qlix_config(f.dir.places());
    ASSERT_TRUE(link);
    EXPECT_EQ(link->token, "master-2");
    EXPECT_EQ(link->machine_id, c.want_tail.machine_id) << c.me;
    EXPECT_EQ(link->proxy_token, c.want_tail.proxy_token) << c.me;
  }
}

TEST(QlixLink, FailuresLeaveTheLinkFileAsItWas) {
  struct Case {
    std::string me;
    int me_status;
    int machines_status;
    std::string want;  // after the server text
  };
  const Case cases[] = {
      {R"({"error":"bad token"})", 401, 200, ": bad token"},
      {R"({"ok":true,"data":{"name":"x"}})", 200, 200, ""},
      {R"({"ok":true,"data":[1]})", 200, 200, ""},
      {R"({"user":{}})", 200, 500, "HTTP 500"},
  };
  for (const Case& c : cases) {
    PoolFixture f;
    f.dir.write_link_file("{\"keep\":1}");
    f.pool.on("GET /me", c.me, c.me_status);
    f.pool.on("POST /sync/machines", "", c.machines_status);
    const auto linked = qlix_link_task(f.context, std::nullopt, "master-1", std::nullopt);
    ASSERT_FALSE(linked) << c.me;
    const std::string want = c.machines_status == 500 ? c.want : "the token was not accepted by " + f.pool.base_url() + c.want;
    EXPECT_EQ(linked.error(), want);
    EXPECT_EQ(f.dir.link_text(), "{\"keep\":1}");
  }
}

TEST(QlixLink, ThePoolServerMustUseHttpsOrALoopbackAddress) {
  PoolFixture f;
  const auto refused = qlix_link_task(f.context, std::nullopt, "master-1", "http://pool.example");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "the pool server must use https");
  const auto vorn = qlix_link_task(f.context, "oat", std::nullopt, "http://pool.example/");
  ASSERT_FALSE(vorn);
  EXPECT_EQ(vorn.error(), "the pool server must use https");
  EXPECT_TRUE(f.pool.requests().empty());
  // nor may the sign-in hand the link to one
  f.pool.on("POST /link/oauth", R"({"ok":true,"data":{"token":"mt","server":"http://pool.example"}})");
  const auto answered = qlix_link_task(f.context, "oat", std::nullopt, std::nullopt);
  ASSERT_FALSE(answered);
  EXPECT_EQ(answered.error(), "the pool server must use https");
  EXPECT_FALSE(std::filesystem::exists(f.dir.link_file()));
}

TEST(QlixLink, ImportingNeedsAUsableToolStateAndIgnoresTheServer) {
  PoolFixture f;
  const auto missing = qlix_link_task(f.context, std::nullopt, std::string(kImportToken), std::nullopt);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "no ~/.qlix/state.json with a token to import");

  f.dir.write_cli_state(R"({"token":"cli","server":"https://q.test/","proxy_token":"p"})");
  const auto imported = qlix_link_task(f.context, std::nullopt, std::string(kImportToken), "http://pool.example");
  ASSERT_TRUE(imported) << imported.error();
  EXPECT_EQ((*imported)["source"], "qlix");
  EXPECT_EQ((*imported)["server"], "https://q.test");
  EXPECT_EQ((*imported)["machineId"], nullptr);
  EXPECT_EQ((*imported)["cliStateAvailable"], true);
  EXPECT_TRUE(f.pool.requests().empty());
}

TEST(QlixLink, TheVornSignInLinksWithTheAnsweredTokenAndWinsOverAMasterToken) {
  struct Case {
    std::string answer;
    int status;
    std::optional<std::string> error;
    std::string server_suffix;  // of the stored server after the stand-in's address
  };
  const Case cases[] = {
      {R"({"ok":true,"data":{"token":"mt","server":"SERVER/","machine_id":"m","proxy_token":"p"}})", 200, std::nullopt, ""},
      {R"({"token":"mt"})", 200, std::nullopt, ""},
      {R"({"ok":true,"data":{"token":""}})", 200, "Vorn answered without a master token", ""},
      {R"({"ok":true,"data":{"token":7}})", 200, "Vorn answered without a master token", ""},
      {R"({"error":"expired"})", 403, "Vorn did not link this machine: expired", ""},
  };
  for (const Case& c : cases) {
    PoolFixture f;
    std::string answer = c.answer;
    if (auto at = answer.find("SERVER"); at != std::string::npos) answer.replace(at, 6, f.pool.base_url());
    f.pool.on("POST /link/oauth", answer, c.status);
    const auto linked = qlix_link_task(f.context, "oat", "master-ignored", std::nullopt);
    ASSERT_EQ(f.pool.lines(), std::vector<std::string>{"POST /link/oauth"}) << c.answer;
    EXPECT_EQ(f.pool.requests()[0].bearer, "oat");
    EXPECT_EQ(f.pool.requests()[0].body, R"x({"hostname":"desk-1","os":"linux 12 (6.1.0-18-amd64)"})x");
    if (c.error) {
      ASSERT_FALSE(linked) << c.answer;
      EXPECT_EQ(linked.error(), *c.error);
      EXPECT_FALSE(std::filesystem::exists(f.dir.link_file()));
      continue;
    }
    ASSERT_TRUE(linked) << linked.error();
    const auto link = load_qlix_config(f.dir.places());
    ASSERT_TRUE(link);
    EXPECT_EQ(link->server, f.pool.base_url());
    EXPECT_EQ(link->token, "mt");
    EXPECT_EQ(link->source, "vornio");
  }
}

TEST(QlixLink, AnUnlinkSticksUntilTheNextLink) {
  PoolFixture f;
  f.dir.write_cli_state(R"({"token":"cli"})");
  EXPECT_EQ(qlix_link_status(f.context)["source"], "qlix");  // imported on the first load
  const auto unlinked = qlix_unlink_task(f.context);
  ASSERT_TRUE(unlinked) << unlinked.error();
  EXPECT_EQ(*unlinked, link_json(R"({"cliStateAvailable":true,"linked":false,"server":")" + f.pool.base_url() + R"("})"));
  EXPECT_FALSE(std::filesystem::exists(f.dir.link_file()));
  EXPECT_EQ(load_qlix_config(f.dir.places()), std::nullopt);
  EXPECT_EQ(qlix_link_status(f.context)["linked"], false);
  // unlinking again is no error
  EXPECT_TRUE(qlix_unlink_task(f.context));

  const auto relinked = qlix_link_task(f.context, std::nullopt, std::string(kImportToken), std::nullopt);
  ASSERT_TRUE(relinked);
  ASSERT_TRUE(remove_qlix_link(f.dir.places()));
  // with the marker gone the import works by itself again
  EXPECT_EQ(load_qlix_config(f.dir.places())->source, "qlix");

  PoolFixture g;
  g.context.places->state_dir.reset();
  EXPECT_EQ(qlix_unlink_task(g.context).error(), "no state directory");
}

TEST(QlixLink, TheMachineDescription) {
  struct Case {
    std::string hostname_file;  // "-": missing
    std::optional<std::string> hostname_env;
    std::optional<std::string> computername_env;
    std::string want;
  };
  const Case cases[] = {
      {" box-a \n", "env-b", "c", "box-a"},
      {" \n\t", "env-b", "c", "env-b"},
      {"-", "", "c", ""},
      {"-", std::nullopt, "win-c", "win-c"},
      {"-", std::string("\xff"), std::nullopt, "kavricode"},
      {"", std::nullopt, std::nullopt, "kavricode"},
  };
  for (const Case& c : cases) {
    PoolFixture f;
    std::filesystem::remove(f.context.hostname_file);
    if (c.hostname_file != "-") QlixPlacesFixture::write(f.context.hostname_file, c.hostname_file);
    if (c.hostname_env) f.set_env("HOSTNAME", *c.hostname_env);
    if (c.computername_env) f.set_env("COMPUTERNAME", *c.computername_env);
    EXPECT_EQ(machine_host_name(f.context), c.want) << c.hostname_file;
  }
  PoolFixture f;
  EXPECT_EQ(machine_os_description(f.context), "linux 12 (6.1.0-18-amd64)");
  QlixPlacesFixture::write(f.context.os_release_file, "ID=arch\nVERSION_ID=2024.01\n");
  EXPECT_EQ(machine_os_description(f.context), "linux 2024.01 (6.1.0-18-amd64)");
  // the real machine's: "linux", its version and the kernel in parentheses
  QlixContext real;
  const std::string own = machine_os_description(real);
  EXPECT_TRUE(own.starts_with("linux ")) << own;
  EXPECT_TRUE(own.ends_with(")")) << own;
}

}  // namespace
}  // namespace kavri::server::qlix
