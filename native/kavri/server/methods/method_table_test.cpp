#include "kavri/server/methods/method_table.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace kavri::server::methods {
namespace {

TEST(MethodTable, MatchesEveryExactNameAndOnlyThose) {
  const auto names = exact_method_names();
  ASSERT_EQ(names.size(), 88u);
  std::set<std::string_view> seen;
  std::size_t qlix = 0, claude = 0;
  for (const auto& entry : names) {
    EXPECT_TRUE(seen.insert(entry.name).second) << entry.name;
    EXPECT_EQ(route_method(entry.name), entry.route) << entry.name;
    EXPECT_NE(entry.route, MethodRoute::unknown) << entry.name;
    qlix += entry.route == MethodRoute::qlix;
    claude += entry.route == MethodRoute::claude_code;
    // one byte more or less, or one letter's case, is another name
    std::string longer(entry.name);
    longer += ' ';
    EXPECT_EQ(route_method(longer), MethodRoute::unknown) << longer;
    EXPECT_EQ(route_method(entry.name.substr(0, entry.name.size() - 1)), MethodRoute::unknown) << entry.name;
    std::string upper(entry.name);
    upper.back() = static_cast<char>(upper.back() ^ 0x20);
    EXPECT_EQ(route_method(upper), MethodRoute::unknown) << upper;
  }
  EXPECT_EQ(qlix, 30u);
  EXPECT_EQ(claude, 3u);
  for (std::size_t i = 1; i < names.size(); ++i) {
    const bool ordered = names[i - 1].name.size() < names[i].name.size() ||
                         (names[i - 1].name.size() == names[i].name.size() && names[i - 1].name < names[i].name);
    EXPECT_TRUE(ordered) << names[i - 1].name << " before " << names[i].name;
  }
}

TEST(MethodTable, AppliesThePrefixesInTheirOrder) {
  struct Case {
    std::string_view method;
    MethodRoute route;
  };
  const Case cases[] = {
      {"integration.", MethodRoute::integration},
      {"integration.listThreads", MethodRoute::integration},
      {"integration.subscribe", MethodRoute::integration},
      {"integration", MethodRoute::unknown},
      {"Integration.x", MethodRoute::unknown},
      {"preview.", MethodRoute::preview},
      {"preview.open", MethodRoute::preview},
      {"previewAutomation.", MethodRoute::preview},
      {"previewAutomation.connect", MethodRoute::preview},
      {"previewAutomation", MethodRoute::unknown},
      {"preview", MethodRoute::unknown},
      {"server.probe", MethodRoute::server_probe},
      {"Server.probe", MethodRoute::unknown},
      {"server.Probe", MethodRoute::unknown},
      {"server.probe ", MethodRoute::unknown},
      {" server.probe", MethodRoute::unknown},
      {"", MethodRoute::unknown},
      // names of the shared tables that this dispatcher never answers
      {"projects.list", MethodRoute::unknown},
      {"projects.add", MethodRoute::unknown},
      {"projects.remove", MethodRoute::unknown},
      {"server.getSettings", MethodRoute::unknown},
      {"server.reportClientActivity", MethodRoute::unknown},
      {"server.reportHostPowerState", MethodRoute::unknown},
      {"orchestration.subscribeShell", MethodRoute::unknown},
      {"orchestration.subscribeThread", MethodRoute::unknown},
      {"git.runStackedAction", MethodRoute::unknown},
      {"terminal.attach", MethodRoute::unknown},
      {"server.updateServerWithProgress", MethodRoute::unknown},
      {"subscribeVcsStatus", MethodRoute::unknown},
      {std::string_view("server.probe\0", 13), MethodRoute::unknown},
  };
  for (const auto& c : cases) EXPECT_EQ(route_method(c.method), c.route) << '"' << c.method << '"';
}

}  // namespace
}  // namespace kavri::server::methods
