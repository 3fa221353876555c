// Password prompts through a scripted `ssh` that asks $SSH_ASKPASS the way ssh does and fails
// "Permission denied (publickey,password)." until it gets the expected password.
#include <gtest/gtest.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/io_context.hpp>
#include <mutex>
#include <thread>

#include "kavri/core/time/time.hpp"
#include "kavri/desktop/ssh/ssh_host.hpp"
#include "kavri/desktop/ssh/testing/test_sshd.hpp"
#include "kavri/support/clock.hpp"

namespace kavri::desktop::ssh {
namespace {

using support::Json;
namespace fs = std::filesystem;

class ScriptedSsh : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "kavri-sshprompt-XXXXXX").string();
    dir_ = ::mkdtemp(pattern.data());
    const std::string d = dir_.string();
    testing::spit(dir_ / "ssh", "#!/bin/sh\nd='" + d + R"SH('
printf '%s\n' "$*" >> "$d/runs.log"
case " $* " in *" -N "*) tunnel=1 ;; *) tunnel=0 ;; esac
mode=$(cat "$d/mode" 2>/dev/null || echo auth)
if [ "$mode" = closed ]; then
  exec 0<&-
  sleep 0.2
  echo "ssh: Could not resolve hostname box: Name or service not known" >&2
  exit 255
fi
if [ "$mode" = refused ]; then
  printf '\nssh: connect to host box port 22: Connection refused\r\n\n' >&2
  exit 255
fi
ok=0
if [ -n "${SSH_ASKPASS:-}" ] && [ "${SSH_ASKPASS_REQUIRE:-}" = force ]; then
  if answer=$("$SSH_ASKPASS" "me@box's password: "); then
    printf 'asked:%s\n' "$answer" >> "$d/askpass.log"
    [ -f "$d/expected" ] && [ "$answer" = "$(cat "$d/expected")" ] && ok=1
  fi
fi
if [ "$ok" != 1 ]; then
  echo "me@box: Permission denied (publickey,password)." >&2
  exit 255
fi
if [ "$tunnel" = 1 ]; then
  if [ "$mode" = noisy ]; then
    i=0
    while [ $i -lt 4000 ]; do
      echo "channel $i: open failed: connect failed: Connection refused, and some more words to fill" >&2
      i=$((i + 1))
    done
  fi
  echo "bind [127.0.0.1]:1: Address already in use" >&2
  exit 255
fi
cat > "$d/script.txt"
cat "$d/stdout" 2>/dev/null
exit 0
)SH",
                  fs::perms(0755));
    host_ = std::make_unique<SshHost>(
        SshSettings{.feed_base = "https://feed.example/apps/kavricode", .askpass_dir = dir_ / "askpass",
                    .ssh_program = dir_ / "ssh", .prompt_timeout = std::chrono::milliseconds(200)},
        [this](std::string_view event, const Json& payload) { on_event(event, payload); });
  }
  void TearDown() override {
    host_.reset();
    fs::remove_all(dir_);
  }

  // Answers each prompt with the next queued answer; no answer queued leaves the prompt pending.
  void on_event(std::string_view event, const Json& payload) {
    std::optional<std::optional<std::string>> answer;
    {
      std::lock_guard lock(mutex_);
      events_.emplace_back(std::string(event), payload);
      if (!answers_.empty()) {
        answer = answers_.front();
        answers_.erase(answers_.begin());
      }
    }
    if (answer) host_->resolve_ssh_password_prompt(payload["requestId"], *answer);
  }
  std::vector<std::string> lines(const char* name) {
    std::vector<std::string> out;
    std::istringstream in(testing::slurp(dir_ / name));
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
  }

  fs::path dir_;
  std::unique_ptr<SshHost> host_;
  std::mutex mutex_;
  std::vector<std::optional<std::string>> answers_;
  std::vector<std::pair<std::string, Json>> events_;
  const SshTarget box_{.alias = "box", .hostname = "10.0.0.5", .username = "me", .port = std::nullopt};
};

TEST_F(ScriptedSsh, ANullAnswerCancels) {
  support::ManualClock clock;
  clock.set_unix_millis(1'765'000'000'000);
  support::ScopedClock scoped(clock);
  answers_ = {std::nullopt};
  auto answer = host_->ensure_ssh_environment(box_, nullptr);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "SSH authentication cancelled for box.");
  EXPECT_EQ(lines("runs.log").size(), 1u);
  ASSERT_EQ(events_.size(), 1u);
  EXPECT_EQ(events_[0].first, "desktop:ssh-password-prompt");
  const Json& prompt = events_[0].second;
  EXPECT_EQ(prompt["destination"], "me@box");
  EXPECT_EQ(prompt["username"], "me");
  EXPECT_EQ(prompt["prompt"], "Password for me@box");
  EXPECT_EQ(prompt["expiresAt"], core::format_ms(1'765'000'000'000 + 300'000));
  EXPECT_EQ(std::string(prompt["requestId"]).size(), 36u);
  EXPECT_EQ(host_->pending_prompts(), 0u);
}

TEST_F(ScriptedSsh, ThreeFailedRunsAndTwoPromptsThenFailure) {
  answers_ = {std::string("wrong"), std::string("")};  // an empty text is a password too
  const SshTarget plain{.alias = "box", .hostname = "10.0.0.5", .username = std::nullopt, .port = std::nullopt};
  auto answer = host_->ensure_ssh_environment(plain, nullptr);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "SSH authentication failed for box.");
  const auto runs = lines("runs.log");
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_TRUE(runs[0].ends_with("-o BatchMode=yes box sh -s")) << runs[0];
  for (int i : {1, 2})
    EXPECT_TRUE(runs[i].ends_with("-o BatchMode=no -o NumberOfPasswordPrompts=1 -o "
                                  "PreferredAuthentications=publickey,keyboard-interactive,password box sh -s"))
        << runs[i];
  EXPECT_EQ(lines("askpass.log"), (std::vector<std::string>{"asked:wrong", "asked:"}));
  ASSERT_EQ(events_.size(), 2u);  // none after the third run
  EXPECT_EQ(events_[0].second["prompt"], "Password for box");
  EXPECT_EQ(events_[0].second["username"], nullptr);
  EXPECT_EQ(events_[1].second["prompt"], "Password for box (attempt 2)");
}

TEST_F(ScriptedSsh, AnUnansweredPromptExpiresAsCancelled) {
  const auto started = std::chrono::steady_clock::now();
  auto answer = host_->ensure_ssh_environment(box_, nullptr);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "SSH authentication cancelled for box.");
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(200));
  EXPECT_EQ(host_->pending_prompts(), 0u);
  // A late answer finds nothing and changes nothing.
  host_->resolve_ssh_password_prompt(events_.at(0).second["requestId"], std::string("late"));
  host_->resolve_ssh_password_prompt("not-a-request", std::nullopt);
  EXPECT_EQ(host_->pending_prompts(), 0u);
}

TEST_F(ScriptedSsh, TheAcceptedPasswordRunsTheScriptAndReachesTheTunnel) {
  testing::spit(dir_ / "expected", "open sesame\n");
  testing::spit(dir_ / "stdout", "KAVRICODE_PORT=41000\nKAVRICODE_KIND=managed\nKAVRICODE_PAIRING=\n");
  answers_ = {std::string("open sesame")};
  auto answer = host_->ensure_ssh_environment(box_, Json::parse(R"({"issuePairingToken":"true"})"));
  ASSERT_FALSE(answer);
  // The stand-in's tunnel cannot bind; ssh exits at once and its own words are passed on.
  EXPECT_EQ(answer.error(), "ssh tunnel exited (exit code: 255): bind [127.0.0.1]:1: Address already in use");
  const auto runs = lines("runs.log");
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_TRUE(runs[2].find(" me@box -N -L 127.0.0.1:") != std::string::npos) << runs[2];
  EXPECT_TRUE(runs[2].ends_with(":127.0.0.1:41000")) << runs[2];
  EXPECT_EQ(lines("askpass.log"), (std::vector<std::string>{"asked:open sesame", "asked:open sesame"}));
  const std::string script = testing::slurp(dir_ / "script.txt");
  EXPECT_NE(script.find("WANT_PAIRING='0'"), std::string::npos);  // "true" as a string is not true
  EXPECT_NE(script.find("FEED='https://feed.example/apps/kavricode'"), std::string::npos);
  EXPECT_EQ(host_->tunnels().size(), 0u);
}

TEST_F(ScriptedSsh, ATunnelsErrorOutputIsReadWhileItRuns) {
  // 4000 lines are more than a pipe holds: unread, they would stall the ssh before it could exit.
  testing::spit(dir_ / "mode", "noisy\n");
  testing::spit(dir_ / "expected", "pw\n");
  testing::spit(dir_ / "stdout", "KAVRICODE_PORT=41000\n");
  answers_ = {std::string("pw")};
  auto answer = host_->ensure_ssh_environment(box_, nullptr);
  ASSERT_FALSE(answer);
  EXPECT_TRUE(answer.error().starts_with("ssh tunnel exited (exit code: 255): channel ")) << answer.error().substr(0, 80);
  EXPECT_TRUE(answer.error().ends_with("\nbind [127.0.0.1]:1: Address already in use"));
  EXPECT_LE(answer.error().size(), 64u * 1024 + 64);
}

TEST_F(ScriptedSsh, OtherFailuresAreReportedWithoutAPrompt) {
  testing::spit(dir_ / "mode", "refused\n");
  auto refused = host_->ensure_ssh_environment(box_, nullptr);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "ssh failed: ssh: connect to host box port 22: Connection refused");
  EXPECT_TRUE(events_.empty());

  // An ssh that stops reading its input before the script is written still reports its own failure.
  testing::spit(dir_ / "mode", "closed\n");
  auto closed = host_->ensure_ssh_environment(box_, nullptr);
  ASSERT_FALSE(closed);
  EXPECT_EQ(closed.error(), "ssh failed: ssh: Could not resolve hostname box: Name or service not known");

  testing::spit(dir_ / "mode", "auth\n");
  testing::spit(dir_ / "expected", "pw\n");
  testing::spit(dir_ / "stdout", "KAVRICODE_KIND=managed\n");
  answers_ = {std::string("pw")};
  auto noport = host_->ensure_ssh_environment(box_, nullptr);
  ASSERT_FALSE(noport);
  EXPECT_EQ(noport.error(), "remote did not report a port");

  // A target ssh could read as an option never reaches ssh.
  const auto before = lines("runs.log").size();
  const SshTarget hostile{.alias = "box", .hostname = "h", .username = "-oProxyCommand=x", .port = std::nullopt};
  auto refused_target = host_->ensure_ssh_environment(hostile, nullptr);
  ASSERT_FALSE(refused_target);
  EXPECT_EQ(refused_target.error(), "invalid SSH target: username");
  EXPECT_EQ(lines("runs.log").size(), before);

  // A missing ssh program.
  SshHost missing(SshSettings{.feed_base = "https://f", .askpass_dir = dir_ / "askpass", .ssh_program = dir_ / "nope"}, {});
  auto absent = missing.ensure_ssh_environment(box_, nullptr);
  ASSERT_FALSE(absent);
  EXPECT_EQ(absent.error(), "could not run ssh: No such file or directory");
}

TEST_F(ScriptedSsh, ATunnelFiledUnderAnOccupiedKeyEndsTheOlderProcess) {
  boost::asio::io_context io;
  auto work = boost::asio::make_work_guard(io);
  std::thread runner([&] { io.run(); });
  auto sleeper = [&] {
    support::process::Command command{.program = "sleep", .args = {"30"}};
    command.stdin_mode = command.stdout_mode = command.stderr_mode = support::process::Stdio::null;
    return *support::process::spawn(io.get_executor(), command);
  };
  support::process::Child older = sleeper();
  support::process::Child newer = sleeper();
  host_->tunnels().add("me@box:22", SshTunnel{older, 4000, 41000, "managed"});
  host_->tunnels().add("me@box:22", SshTunnel{newer, 4001, 41000, "managed"});
  EXPECT_EQ(host_->tunnels().size(), 1u);
  for (int i = 0; i < 500 && !older.try_wait(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(older.try_wait());
  EXPECT_EQ(older.try_wait()->signal, SIGTERM);
  EXPECT_FALSE(newer.try_wait());
  host_->disconnect_ssh_environment(box_);  // key me@box:22
  for (int i = 0; i < 500 && !newer.try_wait(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(newer.try_wait());
  EXPECT_EQ(host_->tunnels().size(), 0u);
  older = {}, newer = {};
  work.reset();
  runner.join();
}

}  // namespace
}  // namespace kavri::desktop::ssh
