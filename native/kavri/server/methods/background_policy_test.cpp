#include "kavri/server/methods/background_policy.hpp"

#include <gtest/gtest.h>

#include "kavri/support/clock.hpp"

namespace kavri::server::methods {
namespace {

using support::Json;

TEST(BackgroundPolicy, IsAlwaysThePermissiveAnswerWithFreshTimes) {
  const Json first = background_policy();
  EXPECT_EQ(first["activeForegroundLeaseCount"], 1);
  EXPECT_EQ(first["shouldRunOpportunisticWork"], true);
  EXPECT_EQ(first["leases"], Json::array());
  EXPECT_EQ(first["activeScopeKeys"], Json::array());
  EXPECT_EQ(support::to_json_text(first["hostPower"].at("idleSeconds")), "null");
  EXPECT_EQ(first["hostPower"]["source"], "unknown");
  EXPECT_EQ(first["hostPower"]["suspended"], false);
  EXPECT_EQ(first["hostPower"]["stale"], false);
  EXPECT_EQ(first["hostPower"].size(), 10u);
  EXPECT_EQ(first.size(), 6u);

  Json second = background_policy();
  Json a = first;
  for (Json* v : {&a, &second}) {
    EXPECT_TRUE((*v)["updatedAt"].is_string());
    EXPECT_TRUE((*v)["hostPower"]["updatedAt"].is_string());
    v->erase("updatedAt");
    (*v)["hostPower"].erase("updatedAt");
  }
  EXPECT_EQ(a, second);
}

}  // namespace
}  // namespace kavri::server::methods
