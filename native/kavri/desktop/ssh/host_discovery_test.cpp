#include <gtest/gtest.h>

#include "kavri/desktop/ssh/host_discovery.hpp"
#include "kavri/desktop/ssh/testing/test_sshd.hpp"

namespace kavri::desktop::ssh {
namespace {

using support::Json;
namespace fs = std::filesystem;

class SshHomeFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "kavri-sshhome-XXXXXX").string();
    home_ = ::mkdtemp(pattern.data());
    fs::create_directories(home_ / ".ssh");
  }
  void TearDown() override { fs::remove_all(home_); }
  void put(const fs::path& relative, std::string_view text) {
    fs::create_directories((home_ / relative).parent_path());
    testing::spit(home_ / relative, text);
  }
  // "alias=hostname,user,port,source" per entry.
  std::vector<std::string> scan() {
    std::vector<std::string> out;
    for (const Json& e : scan_ssh_hosts(home_)) {
      auto text = [](const Json& v) { return v.is_null() ? std::string("-") : v.is_string() ? v.get<std::string>() : v.dump(); };
      out.push_back(text(e["alias"]) + "=" + text(e["hostname"]) + "," + text(e["username"]) + "," + text(e["port"]) +
                    "," + text(e["source"]));
    }
    return out;
  }
  fs::path home_;
};

TEST_F(SshHomeFolder, HostBlocksAndTheirSettings) {
  put(".ssh/config",
      "User early\n"
      "Host web db\n  HostName 10.0.0.5\n  User = deploy\n"
      "Host *\n  User everyone\n"
      "Host prod-* !bastion\n  Port 1\n"
      "Host build\n  hostname build#1\n  PORT 22\n  Port x\n"
      "Host plus\n  Port +2222\n"
      "Host big neg\n  Port 70000\n"
      "Host matched\n  Port 2200\nMatch host foo\n  User nobody\n"
      "Host\n"
      "Host web\n  User second\n  Port 9\n"
      "host\tTabbed\r\n\thostname=tabbed.example\r\n");
  EXPECT_EQ(scan(), (std::vector<std::string>{
                        "web=10.0.0.5,deploy,-,ssh-config",
                        "db=10.0.0.5,deploy,-,ssh-config",
                        "build=build,-,-,ssh-config",
                        "plus=plus,-,2222,ssh-config",
                        "big=big,-,-,ssh-config",
                        "neg=neg,-,-,ssh-config",
                        "matched=matched,-,2200,ssh-config",
                        "Tabbed=tabbed.example,-,-,ssh-config",
                    }));
}

TEST_F(SshHomeFolder, IncludesAreFollowedOnceAndInOrder) {
  put(".ssh/config", "Include conf.d/*.conf ~/extra missing\nInclude config\nHost top\n");
  put(".ssh/conf.d/b.conf", "Host b\n");
  put(".ssh/conf.d/a.conf", "Host a\n");
  put(".ssh/conf.d/B.conf", "Host upper\n  User u\n");
  put(".ssh/conf.d/a.conf.bak", "Host bak\n");
  put("extra", "Host extra\nInclude loop1\n");
  put(".ssh/loop1", "Host loop1\nInclude loop2\n");
  put(".ssh/loop2", "Host loop2\nInclude loop1\n");
  // The included file's block does not reach the lines after the include.
  EXPECT_EQ(scan(), (std::vector<std::string>{"upper=upper,u,-,ssh-config", "a=a,-,-,ssh-config",
                                              "b=b,-,-,ssh-config", "extra=extra,-,-,ssh-config",
                                              "loop1=loop1,-,-,ssh-config", "loop2=loop2,-,-,ssh-config",
                                              "top=top,-,-,ssh-config"}));

  // Nine levels are read, the tenth is not.
  std::string chain = "Include d1\n";
  put(".ssh/config", chain);
  for (int i = 1; i <= 10; ++i)
    put(".ssh/d" + std::to_string(i), "Host h" + std::to_string(i) + "\nInclude d" + std::to_string(i + 1) + "\n");
  const auto hosts = scan();
  ASSERT_EQ(hosts.size(), 8u);
  EXPECT_EQ(hosts.back(), "h8=h8,-,-,ssh-config");
}

TEST_F(SshHomeFolder, KnownHostsNamesAfterTheConfiguration) {
  put(".ssh/config", "Host gitbox\n  User git\n");
  put(".ssh/known_hosts",
      "[gitbox]:2222,gitbox ssh-ed25519 AAAA\n"
      "[forge]:2222,forge ssh-ed25519 AAAA\n"
      "forge ssh-ed25519 AAAA\n"
      "192.168.1.4 ssh-rsa AAAA\n"
      "[::1]:22 ssh-rsa AAAA\n"
      "fe80::1 ssh-rsa AAAA\n"
      "|1|abc=|def= ssh-rsa AAAA\n"
      "@cert-authority *.example ssh-rsa AAAA\n"
      "# comment\n"
      "\n"
      "[]:22,,mirror ssh-rsa AAAA\n"
      "[odd],*.wild ssh-rsa AAAA\n"
      "[bad]:port ssh-rsa AAAA\n");
  EXPECT_EQ(scan(), (std::vector<std::string>{"gitbox=gitbox,git,-,ssh-config", "forge=forge,-,2222,known-hosts",
                                              "mirror=mirror,-,-,known-hosts", "[odd]=[odd],-,-,known-hosts",
                                              "*.wild=*.wild,-,-,known-hosts", "bad=bad,-,-,known-hosts"}));
}

TEST_F(SshHomeFolder, UnreadableFilesGiveNothing) {
  EXPECT_TRUE(scan().empty());
  put(".ssh/config", "Host good\nHost bad\xff\n");
  put(".ssh/known_hosts", "[gitbox]:2222,gitbox ssh-ed25519 AAAA\n");
  EXPECT_EQ(scan(), (std::vector<std::string>{"gitbox=gitbox,-,2222,known-hosts"}));
  fs::remove(home_ / ".ssh" / "config");
  fs::create_directories(home_ / ".ssh" / "config");
  EXPECT_EQ(scan().size(), 1u);
}

TEST(SshFilePattern, StarMatchesAnyRun) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  };
  const Case cases[] = {{"*.conf", "a.conf", true},   {"*.conf", "a.conf.bak", false}, {"*", "", true},
                        {"a*b*c", "aXbYc", true},     {"a*b*c", "acb", false},         {"a*a", "a", false},
                        {"conf", "conf", true},       {"conf", "Conf", false},         {"*x*", "yyxyy", true}};
  for (const auto& c : cases) EXPECT_EQ(matches_file_pattern(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

}  // namespace
}  // namespace kavri::desktop::ssh
