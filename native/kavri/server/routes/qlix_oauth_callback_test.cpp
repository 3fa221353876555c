#include "kavri/server/routes/qlix_oauth_callback.hpp"

#include <gtest/gtest.h>

namespace kavri::server::routes {
namespace {

TEST(SignInReturnTest, ReadsTheQueryAsAFormWhereTheLastValueCounts) {
  const struct {
    std::string_view query;
    SignInReturn read;
  } cases[] = {
      {"", {}},
      {"state=a&state=b", {"b", std::nullopt, std::nullopt}},
      {"state=one+two%21&code=", {"one two!", "", std::nullopt}},
      {"error=%3Cb%3E%26&scope=x&&code", {"", "", "<b>&"}},
      {"state=%FF%41", {"\xEF\xBF\xBD" "A", std::nullopt, std::nullopt}},  // not UTF-8: U+FFFD
      {"st%61te=s&code=c1&code=c2", {"s", "c2", std::nullopt}},
  };
  for (const auto& c : cases) EXPECT_EQ(read_sign_in_return(c.query), c.read) << c.query;
}

TEST(SignInReturnTest, ThePageEscapesItsMessage) {
  EXPECT_EQ(sign_in_page("a <b>&\"c\""),
            "<!doctype html><meta charset=\"utf-8\"><title>KavriCode</title><body "
            "style=\"font-family:system-ui;margin:3rem;color:#222\"><h1 style=\"font-size:1.25rem\">KavriCode</h1>"
            "<p>a &lt;b&gt;&amp;\"c\"</p></body>");
}

}  // namespace
}  // namespace kavri::server::routes
