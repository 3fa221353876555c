#include "kavri/server/routes/pairing_page.hpp"

#include <gtest/gtest.h>

namespace kavri::server::routes {
namespace {

TEST(PairingLinkPageTest, SaysWhatTheLinkIsAndWhereToPasteIt) {
  const std::string page = pairing_link_page("build-box");
  EXPECT_TRUE(page.starts_with("<!doctype html><meta charset=\"utf-8\"><title>KavriCode</title>")) << page;
  EXPECT_NE(page.find("<p>This address is a link to pair a KavriCode client with the server build-box.</p>"), std::string::npos) << page;
  EXPECT_NE(page.find("paste it as the pairing link in KavriCode"), std::string::npos) << page;
  EXPECT_NE(page.find("Settings, Connections, Add environment"), std::string::npos) << page;
}

TEST(PairingLinkPageTest, EscapesTheServersName) {
  const std::string page = pairing_link_page("<b>&box");
  EXPECT_NE(page.find("the server &lt;b&gt;&amp;box."), std::string::npos) << page;
  EXPECT_EQ(page.find("<b>"), std::string::npos) << page;
}

}  // namespace
}  // namespace kavri::server::routes
