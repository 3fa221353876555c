/*
 * Checks how errors gather context: each with_context call wraps a failed Result in one more outer
 * layer, while a successful Result passes through with its value.
 */
#include "kavri/support/error.hpp"

#include <gtest/gtest.h>

namespace kavri::support {
namespace {

Result<int> open_database() { return fail("disk I/O error"); }

// The inner call adds its context first, so the outermost text is the one added last.
Result<int> start() { return with_context(with_context(open_database(), "opening state database"), "starting server"); }

TEST(Error, ShowsTheWholeChainOutermostFirst) {
  auto r = start();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "starting server: opening state database: disk I/O error");
  EXPECT_EQ(r.error().message(), "disk I/O error");
  EXPECT_EQ(r.error().chain(), (std::vector<std::string>{"starting server", "opening state database"}));
  EXPECT_TRUE(r.error().mentions("opening state database"));
}

TEST(Error, SuccessCarriesNoContext) {
  Result<int> ok = 5;
  EXPECT_EQ(*with_context(ok, "anything"), 5);
  EXPECT_EQ(Error("plain").to_string(), "plain");
}

}  // namespace
}  // namespace kavri::support
