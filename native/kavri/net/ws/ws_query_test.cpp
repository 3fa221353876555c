/*
 * Runs parse_ws_query over one table of query strings and compares either the exact error text or
 * all three decoded fields. The number parser and the form decoding are covered through it, not
 * called on their own.
 */
#include "kavri/net/ws/ws_query.hpp"

#include <gtest/gtest.h>

namespace kavri::net {
namespace {

struct QueryCase {
  std::string_view name;
  std::string_view query;
  // In the three optional fields `{}` means the key was absent, while "" means it was present with
  // an empty value; the comparison keeps the two apart.
  std::optional<std::string> token;
  std::optional<std::uint32_t> protocol;
  std::optional<std::string> ticket;
  std::string_view error;  // empty: decodes
};

TEST(WsQuery, ReadsTheThreeKeysAndRefusesRepeatsAndBadVersions) {
  // Values pass through form decoding before the number is read: `%2B1` becomes "+1" and gives 1,
  // whereas `+1+` becomes " 1 " and fails on its first blank.
  const QueryCase cases[] = {
      {"absent query", "", {}, {}, {}, ""},
      {"all three", "token=abc&protocol=1&wsTicket=t1", "abc", 1u, "t1", ""},
      {"plus sign and escapes", "token=a+b%2Fc%3d&protocol=%2B1", "a b/c=", 1u, {}, ""},
      {"leading zeros", "protocol=01", {}, 1u, {}, ""},
      {"largest u32", "protocol=4294967295", {}, 4294967295u, {}, ""},
      {"empty ticket is a ticket", "wsTicket=", {}, {}, "", ""},
      {"pair without '=' has an empty value", "wsTicket", {}, {}, "", ""},
      {"unknown keys and empty pairs skipped", "&&x=1&x=2&token=t&", "t", {}, {}, ""},
      {"stray percent stays", "token=%zz%4", "%zz%4", {}, {}, ""},
      {"protocol twice", "protocol=1&protocol=1", {}, {}, {}, "duplicate field `protocol`"},
      {"token twice", "token=a&token=a", {}, {}, {}, "duplicate field `token`"},
      {"encoded key counts as the key", "wsTicket=a&ws%54icket=b", {}, {}, {}, "duplicate field `wsTicket`"},
      {"minus sign", "protocol=-1", {}, {}, {}, "protocol: invalid digit in unsigned number"},
      {"blank", "protocol=+1+", {}, {}, {}, "protocol: invalid digit in unsigned number"},
      {"empty value", "protocol=", {}, {}, {}, "protocol: cannot read an empty number"},
      {"bare plus", "protocol=%2B", {}, {}, {}, "protocol: cannot read an empty number"},
      {"above u32", "protocol=4294967296", {}, {}, {}, "protocol: number too large for an unsigned 32-bit integer"},
  };
  for (const auto& c : cases) {
    // Names the case in each failure message, since all cases share the same assertion lines.
    SCOPED_TRACE(c.name);
    const auto got = parse_ws_query(c.query);
    if (!c.error.empty()) {
      // A failed ASSERT leaves the whole test, so the cases after it do not run; a failed EXPECT
      // lets them go on.
      ASSERT_FALSE(got.has_value());
      EXPECT_EQ(got.error(), c.error);
      continue;
    }
    ASSERT_TRUE(got.has_value()) << got.error();
    EXPECT_EQ(got->token, c.token);
    EXPECT_EQ(got->protocol, c.protocol);
    EXPECT_EQ(got->ws_ticket, c.ticket);
  }
}

}  // namespace
}  // namespace kavri::net
