#include "kavri/server/telemetry/command_line.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kavri::server::telemetry {
namespace {

TEST(CommandLine, MasksCredentialsInArguments) {
  struct Case {
    std::vector<std::string> args;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {{"git", "fetch", "https://u:pw@h/r.git"}, "git fetch https://***@h/r.git"},
      {{"git-remote-https", "origin", "https://tok@github.com/o/r"},
       "git-remote-https origin https://***@github.com/o/r"},
      {{"x", "url=https://a:b@h1/p,https://c:d@h2"}, "x url=https://***@h1/p,https://***@h2"},
      {{"tool", "--token", "abc", "--password=hunter2", "--api-key", "k-1"},
       "tool --token *** --password=*** --api-key ***"},
      {{"curl", "-H", "Authorization: Bearer sk-123 trailing"}, "curl -H Authorization: Bearer *** trailing"},
      // Not credentials: a mail address, an option that only starts alike, a URL without user-info.
      {{"mail", "me@example.com", "--tokens", "7", "https://h/a@b"}, "mail me@example.com --tokens 7 https://h/a@b"},
      // A trailing option with nothing after it masks nothing.
      {{"tool", "--token"}, "tool --token"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(record_command(c.args, "name"), c.expected);
  }
}

TEST(CommandLine, EmptyArgumentsShowTheNameAndLongLinesAreCutOnCharacterStarts) {
  EXPECT_EQ(record_command({}, "kworker/0:1"), "kworker/0:1");
  const std::string ascii(600, 'a');
  EXPECT_EQ(record_command({ascii}, "n").size(), 512u);
  // "é" is two bytes; 511 ASCII bytes put its first byte at 511 and its second at 512.
  const std::string split = std::string(511, 'a') + "\xC3\xA9" + "tail";
  EXPECT_EQ(record_command({split}, "n"), std::string(511, 'a'));
  // Invalid bytes become U+FFFD before the cut.
  EXPECT_EQ(record_command({"a\xFF"}, "n"), "a\xEF\xBF\xBD");
}

}  // namespace
}  // namespace kavri::server::telemetry
