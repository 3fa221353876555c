#include <gtest/gtest.h>
#include <sys/stat.h>

#include "kavri/desktop/ssh/ssh_host.hpp"
#include "kavri/desktop/ssh/testing/test_sshd.hpp"

namespace kavri::desktop::ssh {
namespace {

using support::Json;
namespace fs = std::filesystem;

TEST(SshTargetText, DecodesObjectsAndArraysAndRefusesTheRest) {
  auto object = decode_ssh_target(Json::parse(R"({"alias":"box","hostname":"10.0.0.5","username":"me","port":2222,"x":1})"));
  ASSERT_TRUE(object);
  EXPECT_EQ(object->alias, "box");
  EXPECT_EQ(object->hostname, "10.0.0.5");
  EXPECT_EQ(object->username, "me");
  EXPECT_EQ(object->port, 2222);
  auto array = decode_ssh_target(Json::parse(R"(["box","h",null,null])"));
  ASSERT_TRUE(array);
  EXPECT_EQ(array->username, std::nullopt);
  EXPECT_EQ(array->port, std::nullopt);
  for (const char* bad : {R"({"hostname":"h"})", R"({"alias":"a"})", R"({"alias":1,"hostname":"h"})",
                          R"({"alias":"a","hostname":"h","port":70000})", R"({"alias":"a","hostname":"h","port":-1})",
                          R"({"alias":"a","hostname":"h","username":5})", R"(["a","h",null])", R"("box")"}) {
    auto decoded = decode_ssh_target(Json::parse(bad));
    ASSERT_FALSE(decoded) << bad;
    EXPECT_TRUE(decoded.error().to_string().starts_with("invalid SshTarget: ")) << bad;
  }
}

TEST(SshTargetText, KeyDestinationAndHostName) {
  struct Case {
    SshTarget target;
    const char* key;
    const char* destination;
    const char* host;
  };
  const Case cases[] = {
      {{"box", "10.0.0.5", std::nullopt, std::nullopt}, "@box:22", "box", "box"},
      {{"box", "10.0.0.5", "me", 2222}, "me@box:2222", "me@box", "box"},
      {{"  ", "10.0.0.5", "me", 0}, "me@10.0.0.5:0", "me@10.0.0.5", "10.0.0.5"},
      {{"box", "h", " ", std::nullopt}, " @box:22", "box", "box"},  // a blank user stays in the key only
      {{"   ", "box", std::nullopt, std::nullopt}, "@box:22", "box", "box"},
      {{"alias", "buildbox", "me", 2222}, "me@alias:2222", "me@alias", "alias"},  // the alias wins over the hostname
  };
  for (const auto& c : cases) {
    EXPECT_EQ(format_ssh_target_key(c.target), c.key);
    EXPECT_EQ(format_ssh_destination(c.target), c.destination);
    EXPECT_EQ(ssh_host_name(c.target), c.host);
  }
}

TEST(FindPrefixedLineValue, TakesTheFirstMatchingLine) {
  struct Case {
    std::string_view text;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"x\r\nKAVRICODE_PORT= 4242 \r\n", "4242"},
      {"KAVRICODE_PORT=\nKAVRICODE_PORT=1\n", std::nullopt},  // the first match decides, even when blank
      {"nothing here\n", std::nullopt},
      {"a\nKAVRICODE_PORT=77", "77"},  // the last line needs no line end
      {"kavricode_port=5\n", std::nullopt},
      {" KAVRICODE_PORT=5\n", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(find_prefixed_line_value(c.text, "KAVRICODE_PORT="), c.expected) << c.text;
}

TEST(SshTargetText, RefusesNamesSshCouldReadAsOptions) {
  struct Case {
    SshTarget target;
    const char* refusal;  // nullptr: accepted
  };
  const Case cases[] = {
      {{"box", "h", "-oProxyCommand=x", std::nullopt}, "invalid SSH target: username"},
      {{"-oProxyCommand=touch /tmp/x", "h", std::nullopt, std::nullopt}, "invalid SSH target: alias"},
      {{"", "-p1", std::nullopt, std::nullopt}, "invalid SSH target: hostname"},
      {{"", "good host", std::nullopt, std::nullopt}, "invalid SSH target: hostname"},
      {{"box\tx", "h", std::nullopt, std::nullopt}, "invalid SSH target: alias"},
      {{"box\n", "h", std::nullopt, std::nullopt}, "invalid SSH target: alias"},
      {{"box\xC2\xA0", "h", std::nullopt, std::nullopt}, "invalid SSH target: alias"},  // no-break space
      {{"box\xC2\x85", "h", std::nullopt, std::nullopt}, "invalid SSH target: alias"},  // a C1 control
      {{"box", "h", "me\x7F", std::nullopt}, "invalid SSH target: username"},
      {{"box", "-unused hostname", "me", 22}, nullptr},  // the alias is what ssh gets
      {{" ", "db.example", " ", std::nullopt}, nullptr},
      {{"bücher-box", "h", "dev-1", std::nullopt}, nullptr},
  };
  for (const auto& c : cases) {
    auto checked = check_ssh_target(c.target);
    if (!c.refusal) {
      EXPECT_TRUE(checked) << c.target.alias << "|" << c.target.hostname;
    } else {
      ASSERT_FALSE(checked) << c.target.alias << "|" << c.target.hostname;
      EXPECT_EQ(checked.error().to_string(), c.refusal);
    }
  }
}

TEST(SshBootstrapOutput, PortKindAndPairingLines) {
  struct Case {
    const char* out;
    std::optional<int> port;  // none: "remote did not report a port"
    const char* kind;
    std::optional<std::string> pairing;
  };
  const Case cases[] = {
      {"KAVRICODE_PORT=41000\nKAVRICODE_KIND=managed\nKAVRICODE_PAIRING=abc\n", 41000, "managed", "abc"},
      {"noise\r\nKAVRICODE_PORT= +8080 \r\nKAVRICODE_KIND=Managed\r\nKAVRICODE_PAIRING=\r\n", 8080, "external", std::nullopt},
      {"KAVRICODE_PORT=0\n", 0, "external", std::nullopt},
      {"KAVRICODE_PORT=65535\nKAVRICODE_KIND=external\n", 65535, "external", std::nullopt},
      {"KAVRICODE_PORT=70000\n", std::nullopt, "", std::nullopt},
      {"KAVRICODE_PORT=-1\n", std::nullopt, "", std::nullopt},
      {"KAVRICODE_PORT=\n", std::nullopt, "", std::nullopt},
      {"KAVRICODE_PORT=\nKAVRICODE_PORT=4000\n", std::nullopt, "", std::nullopt},  // only the first line counts
      {"KAVRICODE_PORT=80a\n", std::nullopt, "", std::nullopt},
      {"", std::nullopt, "", std::nullopt},
  };
  for (const auto& c : cases) {
    auto report = parse_bootstrap_output(c.out);
    if (!c.port) {
      ASSERT_FALSE(report) << c.out;
      EXPECT_EQ(report.error(), "remote did not report a port");
      continue;
    }
    ASSERT_TRUE(report) << c.out;
    EXPECT_EQ(report->remote_port, *c.port) << c.out;
    EXPECT_EQ(report->kind, c.kind) << c.out;
    EXPECT_EQ(report->pairing, c.pairing) << c.out;
  }
}

TEST(SshBootstrapOutput, KnownHostNoticesAreNotTheError) {
  EXPECT_EQ(without_ssh_notices("Warning: Permanently added '[127.0.0.1]:2222' (ED25519) to the list of known hosts.\r\n"
                                "The KavriCode server program (kavri) is not installed on box\n"),
            "The KavriCode server program (kavri) is not installed on box\n");
  EXPECT_EQ(without_ssh_notices("Warning: Permanently added 'box' (RSA) to the list of known hosts."), "");
  // Other warnings are the remote's or ssh's reasons and stay.
  EXPECT_EQ(without_ssh_notices("Warning: remote port forwarding failed\nssh: connect to host box port 22: Connection refused"),
            "Warning: remote port forwarding failed\nssh: connect to host box port 22: Connection refused");
  EXPECT_EQ(without_ssh_notices(""), "");
}

TEST(SshBootstrapOutput, AChangedHostKeyKeepsItsFactsAndDropsItsFrame) {
  // What OpenSSH 9 writes when a known host presents another key.
  const std::string changed =
      "@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@\r\n"
      "@    WARNING: REMOTE HOST IDENTIFICATION HAS CHANGED!     @\r\n"
      "@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@\r\n"
      "IT IS POSSIBLE THAT SOMEONE IS DOING SOMETHING NASTY!\r\n"
      "Someone could be eavesdropping on you right now (man-in-the-middle attack)!\r\n"
      "It is also possible that a host key has just been changed.\r\n"
      "The fingerprint for the ED25519 key sent by the remote host is\n"
      "SHA256:zhgKIwYL2U9Uvsb/TxzlwN47NSXKGRozOZJCB+HL4Kc.\r\n"
      "Please contact your system administrator.\r\n"
      "Add correct host key in /home/me/.ssh/known_hosts to get rid of this message.\r\n"
      "Offending ED25519 key in /home/me/.ssh/known_hosts:1\r\n"
      "  remove with:\r\n"
      "  ssh-keygen -f \"/home/me/.ssh/known_hosts\" -R \"[127.0.0.1]:2222\"\r\n"
      "Host key for [127.0.0.1]:2222 has changed and you have requested strict checking.\r\n"
      "Host key verification failed.\r\n";
  EXPECT_EQ(without_ssh_notices(changed),
            "WARNING: REMOTE HOST IDENTIFICATION HAS CHANGED!\n"
            "The fingerprint for the ED25519 key sent by the remote host is\n"
            "SHA256:zhgKIwYL2U9Uvsb/TxzlwN47NSXKGRozOZJCB+HL4Kc.\r\n"
            "Offending ED25519 key in /home/me/.ssh/known_hosts:1\r\n"
            "  remove with:\r\n"
            "  ssh-keygen -f \"/home/me/.ssh/known_hosts\" -R \"[127.0.0.1]:2222\"\r\n"
            "Host key for [127.0.0.1]:2222 has changed and you have requested strict checking.\r\n"
            "Host key verification failed.\r\n");
  // An "@" inside a remote message is the remote's.
  EXPECT_EQ(without_ssh_notices("me@box: kavri serve did not report a port\n"), "me@box: kavri serve did not report a port\n");
}

TEST(SshBootstrapOutput, AuthFailuresPairingOptionAndExitTexts) {
  for (const char* auth : {"me@box: Permission denied (publickey,password).", "PASSWORD expired",
                           "Received disconnect: Too many authentication failures"})
    EXPECT_TRUE(is_ssh_auth_failure(auth)) << auth;
  for (const char* other : {"ssh: connect to host box port 22: Connection refused", "kavri download digest mismatch", ""})
    EXPECT_FALSE(is_ssh_auth_failure(other)) << other;

  EXPECT_TRUE(wants_pairing(Json::parse(R"({"issuePairingToken":true})")));
  for (const char* no : {"null", "{}", R"({"issuePairingToken":"true"})", R"({"issuePairingToken":1})",
                         R"({"issuePairingToken":false})", "[true]"})
    EXPECT_FALSE(wants_pairing(Json::parse(no))) << no;

  EXPECT_EQ(describe_exit({.code = 255}), "exit code: 255");
  EXPECT_EQ(describe_exit({.code = -1}), "exit code: 0xffffffff");
  EXPECT_EQ(describe_exit({.signal = 9}), "signal: 9");
}

TEST(SshBootstrapOutput, ScriptPlaceholdersAndFeedBase) {
  const std::string on = prepare_bootstrap_script("https://feed.example/apps/kavricode", true);
  EXPECT_EQ(on.find("@@"), std::string::npos);
  EXPECT_NE(on.find("FEED='https://feed.example/apps/kavricode'"), std::string::npos);
  EXPECT_NE(on.find("WANT_PAIRING='1'"), std::string::npos);
  EXPECT_NE(prepare_bootstrap_script("https://f", false).find("WANT_PAIRING='0'"), std::string::npos);

  for (const char* ok : {"https://downloads.kavricode.app/apps/kavricode", "http://127.0.0.1:4000/apps/kavricode",
                         "http://localhost:9/x", "http://[::1]:9/x"})
    EXPECT_EQ(refuse_feed_base(ok), std::nullopt) << ok;
  for (const char* bad : {"http://downloads.kavricode.app/apps/kavricode", "ftp://127.0.0.1/x", "127.0.0.1:4000", ""})
    EXPECT_NE(refuse_feed_base(bad), std::nullopt) << bad;
  EXPECT_TRUE(default_feed_base().starts_with("https://"));
}

class SshCommandLine : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "kavri-sshcmd-XXXXXX").string();
    dir_ = ::mkdtemp(pattern.data());
  }
  void TearDown() override { fs::remove_all(dir_); }
  fs::path dir_;
};

TEST_F(SshCommandLine, WithAndWithoutPassword) {
  SshHost host(SshSettings{.feed_base = "https://f", .askpass_dir = dir_ / "askpass"}, {});
  const std::vector<std::string> common = {"-o", "ConnectTimeout=15", "-o", "ServerAliveInterval=15",
                                           "-o", "ServerAliveCountMax=3", "-o", "StrictHostKeyChecking=accept-new",
                                           "-o", "ExitOnForwardFailure=yes"};
  auto plain = host.build_ssh_command({"box", "h", std::nullopt, std::nullopt}, std::nullopt);
  ASSERT_TRUE(plain);
  auto expected = common;
  expected.insert(expected.end(), {"-o", "BatchMode=yes", "box"});
  EXPECT_EQ(plain->args, expected);
  EXPECT_TRUE(plain->env.empty());
  EXPECT_FALSE(fs::exists(dir_ / "askpass"));

  auto with = host.build_ssh_command({"box", "h", "me", 0}, std::string("s3cret"));
  ASSERT_TRUE(with);
  expected = common;
  expected.insert(expected.end(), {"-p", "0", "-o", "BatchMode=no", "-o", "NumberOfPasswordPrompts=1", "-o",
                                   "PreferredAuthentications=publickey,keyboard-interactive,password", "me@box"});
  EXPECT_EQ(with->args, expected);
  std::map<std::string, std::string> env(with->env.begin(), with->env.end());
  EXPECT_EQ(env["SSH_ASKPASS"], (dir_ / "askpass" / "ssh-askpass.sh").string());
  EXPECT_EQ(env["SSH_ASKPASS_REQUIRE"], "force");
  EXPECT_EQ(env["KAVRICODE_SSH_AUTH_SECRET"], "s3cret");
  EXPECT_FALSE(env["DISPLAY"].empty());
  // The folder is private and the script is never a secret's home.
  struct stat st {};
  ASSERT_EQ(::stat((dir_ / "askpass").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat((dir_ / "askpass" / "ssh-askpass.sh").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  const std::string script = testing::slurp(dir_ / "askpass" / "ssh-askpass.sh");
  EXPECT_EQ(script, kAskpassScript);
  EXPECT_EQ(script.find("s3cret"), std::string::npos);
}

TEST_F(SshCommandLine, AskpassScriptIsRewrittenAndItsFolderTightened) {
  SshHost host(SshSettings{.feed_base = "https://f", .askpass_dir = dir_ / "askpass"}, {});
  fs::create_directories(dir_ / "askpass");
  fs::permissions(dir_ / "askpass", fs::perms(0755));
  testing::spit(dir_ / "askpass" / "ssh-askpass.sh", "#!/bin/sh\necho planted\n", fs::perms(0777));
  ASSERT_TRUE(host.build_ssh_command({"box", "h", std::nullopt, std::nullopt}, std::string("pw")));
  EXPECT_EQ(testing::slurp(dir_ / "askpass" / "ssh-askpass.sh"), kAskpassScript);
  struct stat st {};
  ASSERT_EQ(::stat((dir_ / "askpass").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);

  // What ssh reads from the script: the secret when set (even empty), else a failure.
  const std::string path = (dir_ / "askpass" / "ssh-askpass.sh").string();
  EXPECT_EQ(std::system(("KAVRICODE_SSH_AUTH_SECRET='a b' '" + path + "' > '" + (dir_ / "o").string() + "'").c_str()), 0);
  EXPECT_EQ(testing::slurp(dir_ / "o"), "a b\n");
  EXPECT_EQ(std::system(("KAVRICODE_SSH_AUTH_SECRET= '" + path + "' > '" + (dir_ / "o").string() + "'").c_str()), 0);
  EXPECT_EQ(testing::slurp(dir_ / "o"), "\n");
  EXPECT_NE(std::system(("env -u KAVRICODE_SSH_AUTH_SECRET '" + path + "' > /dev/null").c_str()), 0);

  // A folder that is a file cannot hold the script: the build fails with that error.
  fs::remove_all(dir_ / "askpass");
  testing::spit(dir_ / "askpass", "x");
  auto failed = host.build_ssh_command({"box", "h", std::nullopt, std::nullopt}, std::string("pw"));
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().starts_with((dir_ / "askpass").string())) << failed.error();
}

}  // namespace
}  // namespace kavri::desktop::ssh
