// ensure_ssh_environment against a real sshd: the bootstrap installs the freshly built `kavri` from a loopback
// feed, starts it, and the page's requests reach it through the real tunnel.
#include <gtest/gtest.h>

#include <future>

#include "kavri/desktop/commands/command_table.hpp"
#include "kavri/desktop/ssh/ssh_host.hpp"
#include "kavri/desktop/ssh/testing/test_sshd.hpp"
#include "kavri/support/testing/built_program.hpp"

namespace kavri::desktop::ssh {
namespace {

using support::Json;
using testing::TestSshd;

class RealSshd : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!TestSshd::available()) GTEST_SKIP() << "openssh-server is not installed (scripts/setup)";
    sshd_ = std::make_unique<TestSshd>(support::testing::built_program);
  }
  void TearDown() override { sshd_.reset(); }

  std::unique_ptr<SshHost> make_host() {
    auto host = std::make_unique<SshHost>(
        SshSettings{.feed_base = sshd_->feed_base(), .askpass_dir = sshd_->dir() / "askpass", .ssh_program = sshd_->ssh_program()},
        [](std::string_view, const Json&) {});
    return host;
  }

  // Through the command table, as the page calls it.
  static CommandResult call(SshHost& host, const std::string& name, Json args) {
    CommandTable table;
    host.register_in(table);
    std::promise<CommandResult> answered;
    table.invoke_handler(Invocation{.command = name, .args = std::move(args)},
                         [&](CommandResult result) { answered.set_value(std::move(result)); });
    return answered.get_future().get();
  }

  const SshTarget target_{.alias = "testbox", .hostname = "127.0.0.1", .username = std::nullopt, .port = std::nullopt};
  const Json pairing_ = {{"issuePairingToken", true}};
  std::unique_ptr<TestSshd> sshd_;
};

TEST_F(RealSshd, InstallsStartsPairsAndReusesThroughTheTunnel) {
  auto host = make_host();
  auto first = host->ensure_ssh_environment(target_, pairing_);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ((*first)["remoteServerKind"], "managed");
  EXPECT_EQ((*first)["target"], Json::parse(R"({"alias":"testbox","hostname":"127.0.0.1","port":null,"username":null})"));
  const std::string base = (*first)["httpBaseUrl"];
  ASSERT_TRUE(base.starts_with("http://127.0.0.1:")) << base;
  EXPECT_EQ((*first)["wsBaseUrl"], "ws://" + base.substr(7));
  ASSERT_TRUE((*first)["pairingToken"].is_string());
  EXPECT_TRUE(std::filesystem::exists(sshd_->home() / ".kavricode" / "bin" / "kavri"));
  EXPECT_EQ(sshd_->feed_requests(), 2);  // manifest and archive
  EXPECT_EQ(host->tunnels().size(), 1u);

  auto descriptor = call(*host, "fetch_ssh_environment_descriptor", {{"httpBaseUrl", base}});
  ASSERT_TRUE(descriptor) << descriptor.error();
  EXPECT_TRUE((*descriptor).contains("environmentId")) << descriptor->dump();
  auto refused = call(*host, "bootstrap_ssh_bearer_session", {{"httpBaseUrl", base}, {"credential", "not-a-credential"}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "http status: 401");
  auto session = call(*host, "bootstrap_ssh_bearer_session", {{"httpBaseUrl", base}, {"credential", (*first)["pairingToken"]}});
  ASSERT_TRUE(session) << session.error();
  ASSERT_TRUE((*session)["access_token"].is_string()) << session->dump();
  const Json bearer = {{"httpBaseUrl", base}, {"bearerToken", (*session)["access_token"]}};
  auto state = call(*host, "fetch_ssh_session_state", bearer);
  ASSERT_TRUE(state) << state.error();
  EXPECT_EQ((*state)["authenticated"], true) << state->dump();
  // The desktop that ran the bootstrap as this machine's user acts as the owner there.
  EXPECT_EQ((*state)["ownerDevice"], true) << state->dump();
  auto ticket = call(*host, "issue_ssh_websocket_ticket", bearer);
  ASSERT_TRUE(ticket) << ticket.error();

  // A live tunnel answers at once without ssh; with pairing the script runs again on the same forward.
  const auto runs = sshd_->runs().size();
  auto again = host->ensure_ssh_environment(target_, nullptr);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(sshd_->runs().size(), runs);
  EXPECT_EQ((*again)["httpBaseUrl"], base);
  EXPECT_EQ((*again)["pairingToken"], nullptr);
  EXPECT_EQ((*again)["remoteServerKind"], "managed");
  auto paired = host->ensure_ssh_environment(target_, pairing_);
  ASSERT_TRUE(paired) << paired.error();
  EXPECT_EQ(sshd_->runs().size(), runs + 1);
  EXPECT_EQ((*paired)["httpBaseUrl"], base);
  EXPECT_EQ((*paired)["remoteServerKind"], "managed");  // the kind kept with the tunnel
  ASSERT_TRUE((*paired)["pairingToken"].is_string());
  EXPECT_NE((*paired)["pairingToken"], (*first)["pairingToken"]);

  // The desktop quits: its tunnel goes, the remote server stays and is found by the next start.
  host.reset();
  host = make_host();
  auto later = host->ensure_ssh_environment(target_, pairing_);
  ASSERT_TRUE(later) << later.error();
  EXPECT_EQ((*later)["remoteServerKind"], "external");
  EXPECT_EQ((*later)["remotePort"], (*first)["remotePort"]);
  EXPECT_EQ(sshd_->feed_requests(), 2);  // installed once
  auto through = call(*host, "fetch_ssh_environment_descriptor", {{"httpBaseUrl", (*later)["httpBaseUrl"]}});
  ASSERT_TRUE(through) << through.error();
  EXPECT_EQ((*through)["environmentId"], (*descriptor)["environmentId"]);

  EXPECT_EQ(call(*host, "disconnect_ssh_environment", {{"target", ssh_target_json(target_)}}), Json(nullptr));
  EXPECT_EQ(host->tunnels().size(), 0u);
}

TEST_F(RealSshd, ANewRemotePortReplacesTheTunnelAndADeadTunnelIsDropped) {
  auto host = make_host();
  auto first = host->ensure_ssh_environment(target_, nullptr);
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ((*first)["pairingToken"], nullptr);

  // The remote server stops: the forward no longer answers, so the next call runs the script and forwards anew.
  sshd_->stop_remote_server();
  auto second = host->ensure_ssh_environment(target_, nullptr);
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ((*second)["remoteServerKind"], "managed");
  EXPECT_NE((*second)["remotePort"], (*first)["remotePort"]);
  EXPECT_NE((*second)["httpBaseUrl"], (*first)["httpBaseUrl"]);
  EXPECT_EQ(host->tunnels().size(), 1u);

  // Its ssh killed from outside, the tunnel is dropped by the next lookup.
  int pid = 0;
  {
    std::lock_guard lock(host->tunnels().mutex);
    pid = host->tunnels().map.begin()->second.process.pid();
  }
  ::kill(pid, SIGKILL);
  for (int i = 0; i < 200 && ::kill(pid, 0) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_FALSE(host->find_live_tunnel(target_));
  EXPECT_EQ(host->tunnels().size(), 0u);
}

TEST_F(RealSshd, AnArchiveWithAnotherDigestIsNotInstalled) {
  sshd_->set_feed_program(support::testing::built_program, std::string(64, '0'));
  auto host = make_host();
  auto answer = host->ensure_ssh_environment(target_, pairing_);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "ssh failed: kavri download digest mismatch");
  EXPECT_FALSE(std::filesystem::exists(sshd_->home() / ".kavricode" / "bin" / "kavri"));
  EXPECT_EQ(host->tunnels().size(), 0u);
}

TEST_F(RealSshd, WithoutTheServerProgramAndItsFeedTheErrorSaysWhatIsMissingAndWhereItLooked) {
  const std::string dead = "http://127.0.0.1:" + std::to_string(testing::free_port()) + "/apps/kavricode";
  SshHost host(SshSettings{.feed_base = dead, .askpass_dir = sshd_->dir() / "askpass", .ssh_program = sshd_->ssh_program()},
               [](std::string_view, const Json&) {});
  auto answer = host.ensure_ssh_environment(target_, nullptr);
  ASSERT_FALSE(answer);
  EXPECT_TRUE(answer.error().starts_with("ssh failed: The KavriCode server program (kavri) is not installed on ")) << answer.error();
  EXPECT_NE(answer.error().find(", and downloading it from " + dead + "/kavri/linux/"), std::string::npos) << answer.error();
  EXPECT_NE(answer.error().find("/latest.json failed: curl: (7)"), std::string::npos) << answer.error();
  EXPECT_EQ(answer.error().find("Permanently added"), std::string::npos) << answer.error();
  EXPECT_EQ(host.tunnels().size(), 0u);
}

TEST_F(RealSshd, ARefusedLoginAsksForAPasswordAndRunsSshWithIt) {
  // The test sshd takes keys only and knows no such user: real ssh says "Permission denied (publickey)."
  std::vector<Json> prompts;
  std::unique_ptr<SshHost> host;
  std::vector<std::optional<std::string>> answers = {std::string("pw"), std::nullopt};
  host = std::make_unique<SshHost>(
      SshSettings{.feed_base = sshd_->feed_base(), .askpass_dir = sshd_->dir() / "askpass", .ssh_program = sshd_->ssh_program()},
      [&](std::string_view, const Json& payload) {
        prompts.push_back(payload);
        auto answer = answers.at(prompts.size() - 1);
        host->resolve_ssh_password_prompt(payload["requestId"], answer);
      });
  const SshTarget stranger{.alias = "testbox", .hostname = "127.0.0.1", .username = "no-such-user", .port = std::nullopt};
  auto answer = host->ensure_ssh_environment(stranger, nullptr);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "SSH authentication cancelled for testbox.");
  ASSERT_EQ(prompts.size(), 2u);
  EXPECT_EQ(prompts[0]["prompt"], "Password for no-such-user@testbox");
  EXPECT_EQ(prompts[1]["prompt"], "Password for no-such-user@testbox (attempt 2)");
  const auto runs = sshd_->runs();
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_TRUE(runs[1].ends_with("-o BatchMode=no -o NumberOfPasswordPrompts=1 -o "
                                "PreferredAuthentications=publickey,keyboard-interactive,password no-such-user@testbox sh -s"))
      << runs[1];
}

TEST_F(RealSshd, AnUnreachableHostIsReportedWithSshsOwnText) {
  auto host = make_host();
  const SshTarget nowhere{.alias = "", .hostname = "127.0.0.1", .username = std::nullopt,
                          .port = testing::free_port()};
  // The wrapper's configuration names the sshd's port; an explicit -p wins over it.
  auto answer = host->ensure_ssh_environment(nowhere, nullptr);
  ASSERT_FALSE(answer);
  EXPECT_TRUE(answer.error().starts_with("ssh failed: ssh: connect to host 127.0.0.1 port ")) << answer.error();
  EXPECT_TRUE(answer.error().ends_with("Connection refused")) << answer.error();
}

}  // namespace
}  // namespace kavri::desktop::ssh
