#include "kavri/server/claude_config/statusline.hpp"

#include <gtest/gtest.h>

#include "kavri/server/claude_config/claude_sync_test_support.hpp"
#include "kavri/server/claude_config/sync_http.hpp"
#include "kavri/server/methods/settings.hpp"
#include "kavri/support/files.hpp"

namespace kavri::server::claude_config {
namespace {

namespace fs = std::filesystem;
using support::Json;
using Answer = catalog::testing::HttpStandIn::Answer;

std::string bundle_of(std::size_t size) { return "#!" + std::string(size - 2, 'x'); }

class Statusline : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_statusline_check();
    machine_.install_node();
  }
  fs::path bundle() const { return machine_.home() / ".plek-statusline" / "plek-statusline.js"; }
  fs::path settings() const { return machine_.claude() / "settings.json"; }
  sync_testing::LinkedMachine machine_;
};

TEST_F(Statusline, InstallsTheBundleAndWiresItIntoClaudesSettings) {
  machine_.service.set("/statusline", Answer{.status = 200, .headers = {}, .body = bundle_of(1000), .delay = {}});
  machine_.write(settings(), R"({"model":"opus","statusLine":{"type":"command","command":"other-tool"}})");
  EXPECT_EQ(statusline_status(machine_.env())["replacesOther"], true);
  auto installed = install_statusline(machine_.env());
  ASSERT_TRUE(installed) << installed.error();
  EXPECT_EQ(*installed, (Json{{"customized", false}, {"installed", true}, {"linked", true}, {"nodeAvailable", true},
                              {"replacesOther", false}, {"wired", true}}));
  EXPECT_EQ(*support::read_file(bundle()), bundle_of(1000));
  const std::string text = *support::read_file(settings());
  EXPECT_TRUE(text.ends_with("}\n"));
  EXPECT_EQ(Json::parse(text), (Json{{"model", "opus"},
                                     {"statusLine", {{"command", "node \"" + bundle().string() + "\""},
                                                     {"padding", 0},
                                                     {"refreshInterval", 1},
                                                     {"type", "command"}}}}));

  // within the hour after an install the update check asks nothing
  const auto asked = machine_.service.request_count();
  check_statusline_update(machine_.env());
  EXPECT_EQ(machine_.service.request_count(), asked);

  auto removed = remove_statusline(machine_.env());
  ASSERT_TRUE(removed) << removed.error();
  EXPECT_EQ((*removed)["installed"], false);
  EXPECT_EQ(Json::parse(*support::read_file(settings())), (Json{{"model", "opus"}}));
  EXPECT_FALSE(fs::exists(bundle().parent_path()));
}

TEST_F(Statusline, RefusesWhatItCannotInstallAndWritesNothing) {
  struct Case {
    const char* name;
    bool linked;
    std::optional<std::string> served;
    std::string settings;
    std::string failure;
  } cases[] = {
      {"unlinked", false, bundle_of(1000), "{}", "link QLIX on this machine first"},
      {"999 bytes", true, bundle_of(999), "{}", "the served status line does not look like the bundle"},
      {"no #!", true, "//" + std::string(2000, 'x'), "{}", "the served status line does not look like the bundle"},
      {"not served", true, std::nullopt, "{}", "/statusline answered HTTP 404"},
      {"unparsable settings", true, bundle_of(1000), "{\"model\": ", " is not valid JSON: "},
  };
  for (const auto& c : cases) {
    sync_testing::LinkedMachine machine;
    machine.install_node();
    if (c.served) machine.service.set("/statusline", Answer{.status = 200, .headers = {}, .body = *c.served, .delay = {}});
    const fs::path path = machine.claude() / "settings.json";
    machine.write(path, c.settings);
    auto installed = install_statusline(machine.env(c.linked));
    ASSERT_FALSE(installed) << c.name;
    EXPECT_NE(installed.error().find(c.failure), std::string::npos) << c.name << ": " << installed.error();
    EXPECT_EQ(*support::read_file(path), c.settings) << c.name;
    EXPECT_FALSE(fs::exists(machine.home() / ".plek-statusline")) << c.name;
  }
}

TEST_F(Statusline, AnUnparsableSettingsFileIsNamedAndNeverDownloadedFor) {
  machine_.service.set("/statusline", Answer{.status = 200, .headers = {}, .body = bundle_of(1000), .delay = {}});
  machine_.write(settings(), "not json");
  auto installed = install_statusline(machine_.env());
  ASSERT_FALSE(installed);
  EXPECT_TRUE(installed.error().starts_with(settings().string() + " is not valid JSON: ")) << installed.error();
  EXPECT_EQ(machine_.service.request_count(), 0u);
}

TEST_F(Statusline, RemoveLeavesAnotherToolsEntryAlone) {
  machine_.write(settings(), R"({"statusLine":null})");
  EXPECT_EQ(statusline_status(machine_.env(false)),
            (Json{{"customized", false}, {"installed", false}, {"linked", false}, {"nodeAvailable", true},
                  {"replacesOther", true}, {"wired", false}}));
  ASSERT_TRUE(remove_statusline(machine_.env()));
  EXPECT_EQ(*support::read_file(settings()), R"({"statusLine":null})");
}

TEST_F(Statusline, InstallAndRemoveAreTheOwnersAlone) {
  const auth::AuthPrincipal owner = auth::OwnerPrincipal{};
  const auth::AuthPrincipal paired = auth::SessionPrincipal{};
  for (const char* method : {"qlix.installStatusline", "qlix.removeStatusline"}) {
    EXPECT_FALSE(methods::settings_change_refusal(owner, method, Json::object())) << method;
    auto refusal = methods::settings_change_refusal(paired, method, Json::object());
    ASSERT_TRUE(refusal) << method;
    EXPECT_EQ(refusal->code, RpcErrorCode::forbidden);
  }
  EXPECT_FALSE(methods::settings_change_refusal(paired, "qlix.getStatusline", Json::object()));
}

TEST(ServiceRequests, GoOnlyOverHttpsOrToThisMachineAndNeverFollowARedirectElsewhere) {
  struct Case {
    const char* url;
    bool allowed;
  } cases[] = {
      {"https://accounts.example.com/config", true}, {"http://127.0.0.1:9/x", true}, {"http://localhost:9/x", true},
      {"http://[::1]:9/x", true},                    {"http://accounts.example.com/x", false},
      {"ftp://127.0.0.1/x", false},                  {"not a url", false},
  };
  for (const auto& c : cases) EXPECT_EQ(service_url_allowed(c.url), c.allowed) << c.url;

  catalog::testing::HttpStandIn service;
  service.set("/away", Answer{.status = 302, .headers = {{"Location", "http://localhost:9/elsewhere"}}, .body = "", .delay = {}});
  service.set("/here", Answer{.status = 302, .headers = {{"Location", "/there"}}, .body = "", .delay = {}});
  service.set("/there", Answer{.status = 200, .headers = {{"x-config-version", "3"}}, .body = "done", .delay = {}});
  ServiceRequest request;
  request.url = service.url("/away");
  auto away = service_request(request);
  ASSERT_FALSE(away);
  EXPECT_EQ(away.error().to_string(), "the account service redirected to another address");
  request.url = service.url("/here");
  auto here = service_request(request);
  ASSERT_TRUE(here) << here.error().to_string();
  EXPECT_EQ(here->body, "done");
  EXPECT_EQ(parse_config_version(here->config_version), 3u);
  request.url = "http://accounts.example.com/config/versions";
  EXPECT_FALSE(service_request(request));
}

}  // namespace
}  // namespace kavri::server::claude_config
