#include "kavri/desktop/commands/http_updater.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>

#include "kavri/desktop/commands/desktop_fakes_test.hpp"
#include "kavri/desktop/commands/loopback_feed_test.hpp"

namespace kavri::desktop {
namespace {

using namespace testing;
using support::Json;

// The endpoint template of UpdateRig with linux and x86_64 filled in. The feed matches paths
// exactly, so a request with other values gets its 404 answer.
constexpr std::string_view kFeedPath = "/apps/kavricode/kavri-desktop/linux/x86_64/latest.json";

// The feed stand-in, a key pair made now, a program to update and the commands wired to the real updater.
struct UpdateRig {
  // Member order matters: program is built from programs and pubkey from key, and h, declared
  // last, is destroyed first, while the feed it talks to still runs.
  LoopbackFeed feed;
  SigningKey key;
  TempDir programs;
  std::string program = (programs.path / "kavri-desktop").string();
  std::string pubkey = key.setting();
  std::unique_ptr<Harness> h;

  UpdateRig() {
    // The old program writes "old" to the file named by its first argument and the new one writes
    // "new", so a run shows which of them is installed.
    write_file(program, "#!/bin/sh\necho old > \"$1\"\n");
    ::chmod(program.c_str(), 0750);
    // The lambda reads the rig's fields when it is called, not when the harness is built. A test
    // can therefore change pubkey later and see the effect. It captures this, so the rig must stay
    // where it was built.
    h = std::make_unique<Harness>([this]() {
      return make_http_updater({.endpoint = feed.url("/apps/kavricode/kavri-desktop/{{target}}/{{arch}}/latest.json"),
                                .pubkey = pubkey,
                                .current_version = "0.1.103",
                                .executable = program});
    });
  }
  // Publishes a release document and its package together. The signature is passed in separately
  // so that a test can pair a package with one that does not fit it; notes set to nullopt leaves
  // that member out of the document.
  void offer(std::string version, std::string_view package, std::string signature, std::string path = "/pkg",
             std::optional<std::string> notes = "Fixes") {
    Json doc = {{"version", version}, {"url", feed.url(path)}, {"signature", std::move(signature)}};
    if (notes) doc["notes"] = *notes;
    feed.set(std::string(kFeedPath), {.body = doc.dump()});
    feed.set(path, {.body = std::string(package)});
  }
  // The payloads of the update-state events in the order they were recorded. Tests clear h->events
  // before a download so that states of the check are not mixed in.
  std::vector<Json> states() const {
    std::vector<Json> out;
    for (const auto& [event, payload] : h->events)
      if (event == "desktop:update-state") out.push_back(payload);
    return out;
  }
};

// About 200 kB, so that the package arrives in several reads and gives several progress states.
// The script exits before the padding line, which is a comment in any case.
std::string new_program() { return "#!/bin/sh\necho new > \"$1\"\nexit 0\n# " + std::string(200000, 'x') + "\n"; }

TEST(DesktopUpdater, ChecksDownloadsInstallsAndRestartsFromTheFeed) {
  UpdateRig rig;
  const std::string package = new_program();
  rig.offer("0.1.104", package, rig.key.sign(package));
  const Json checked = rig.h->value("check_for_update");
  EXPECT_EQ(checked["checked"], true);
  EXPECT_EQ(checked["state"]["status"], "available");
  EXPECT_EQ(checked["state"]["availableVersion"], "0.1.104");
  EXPECT_EQ(checked["state"]["releaseNotes"].dump(), R"([{"note":"Fixes","version":null}])");
  EXPECT_TRUE(checked["state"]["checkedAt"].is_string());

  // Drops the events of the check, so that states.front() is the first state of the download.
  rig.h->events.clear();
  const Json downloaded = rig.h->value("download_update");
  EXPECT_EQ(downloaded["accepted"], true);
  EXPECT_EQ(downloaded["completed"], true);
  const auto states = rig.states();
  ASSERT_GE(states.size(), 4u);  // 0, several chunks, downloaded
  EXPECT_EQ(states.front()["downloadPercent"], 0.0);
  double last = 0;
  // Stops one short of the end because the last state is "downloaded". Percentages may repeat but
  // never fall, and the last "downloading" state must already stand at 100.
  for (std::size_t i = 0; i + 1 < states.size(); ++i) {
    EXPECT_EQ(states[i]["status"], "downloading");
    EXPECT_GE(states[i]["downloadPercent"].get<double>(), last);
    last = states[i]["downloadPercent"].get<double>();
  }
  EXPECT_EQ(last, 100.0);
  EXPECT_EQ(states.back()["status"], "downloaded");
  EXPECT_EQ(states.back()["downloadedVersion"], "0.1.104");
  EXPECT_EQ(states.back()["downloadPercent"], 100.0);

  const Json installed = rig.h->value("install_update");
  EXPECT_EQ(installed["completed"], true);
  EXPECT_EQ(installed["state"]["status"], "downloaded");
  EXPECT_EQ(read_file(rig.program), package);
  // The replaced file must keep the 0750 set by the rig, otherwise the new program could lose its
  // execute bit.
  struct stat info{};
  ASSERT_EQ(::stat(rig.program.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0750u);
  // The restart is only scheduled by the install. The harness keeps the delay and the callback, so
  // the test runs it without waiting the 300 ms.
  ASSERT_EQ(rig.h->timers.size(), 1u);
  EXPECT_EQ(rig.h->timers[0].first, std::chrono::milliseconds(300));
  rig.h->timers[0].second();
  EXPECT_EQ(rig.h->restarts, 1);

  // The restart runs the replaced program in place of the process.
  const std::string marker = (rig.programs.path / "marker").string();
  const pid_t child = ::fork();
  if (child == 0) {
    (void)reexec(rig.program, {rig.program, marker});
    // Reached only if reexec returns. _Exit leaves the child without running the test program's
    // exit handlers, and 9 makes the status check in the parent fail.
    std::_Exit(9);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(read_file(marker), "new\n");
}

TEST(DesktopUpdater, FailuresOfTheFeedAndThePackage) {
  UpdateRig rig;
  const std::string package = new_program();

  // Without Content-Length every progress state has no percent.
  rig.offer("0.2.0", package, rig.key.sign(package, /*prehashed=*/false));
  // Replaces the route that offer has just set, with the same body but no length header.
  rig.feed.set("/pkg", {.body = package, .content_length = false});
  rig.h->value("check_for_update");
  rig.h->events.clear();
  EXPECT_EQ(rig.h->value("download_update")["completed"], true);
  auto states = rig.states();
  // The first and the last state are left out; the last reports 100 even though the total was
  // never announced.
  for (std::size_t i = 1; i + 1 < states.size(); ++i) EXPECT_TRUE(states[i]["downloadPercent"].is_null());
  EXPECT_EQ(states.back()["downloadPercent"], 100.0);

  // A 404 and a bad signature end in "error"; the package downloaded before stays installable.
  rig.offer("0.2.1", package, rig.key.sign(package), "/gone");
  rig.feed.set("/gone", {.status = "404 Not Found", .body = "no"});
  rig.h->value("check_for_update");
  Json failed = rig.h->value("download_update");
  EXPECT_EQ(failed["completed"], false);
  EXPECT_EQ(failed["state"]["status"], "error");
  EXPECT_EQ(failed["state"]["message"], "Download request failed with status: 404 Not Found");
  EXPECT_EQ(failed["state"]["availableVersion"], "0.2.1");

  // The signature is well formed and made with the right key, but over other bytes, so the failure
  // comes from the comparison and not from parsing.
  rig.offer("0.2.2", package, rig.key.sign("other bytes"));
  rig.h->value("check_for_update");
  failed = rig.h->value("download_update");
  EXPECT_EQ(failed["state"]["status"], "error");
  EXPECT_EQ(failed["state"]["message"], "the update package's signature does not match");

  // A feed that offers nothing newer empties the pending update.
  rig.offer("0.1.103", package, rig.key.sign(package), "/pkg", std::nullopt);
  // 0.1.103 equals current_version, so it is not newer. After this check even the 0.2.0 package
  // downloaded earlier can no longer be installed.
  const Json current = rig.h->value("check_for_update");
  EXPECT_EQ(current["state"]["status"], "up-to-date");
  EXPECT_EQ(rig.h->value("download_update")["accepted"], false);
  EXPECT_EQ(rig.h->value("install_update")["accepted"], false);

  // The body is not JSON either; the message shows that the HTTP status is judged first.
  rig.feed.set(std::string(kFeedPath), {.status = "500 Internal Server Error", .body = "down"});
  EXPECT_EQ(rig.h->value("check_for_update")["state"]["message"],
            "Update feed request failed with status: 500 Internal Server Error");

  // Takes effect on the next check because the config lambda reads pubkey anew.
  rig.pubkey = "not a key";
  const Json disabled = rig.h->value("check_for_update");
  EXPECT_EQ(disabled["checked"], false);
  EXPECT_EQ(disabled["state"]["status"], "disabled");
  EXPECT_EQ(disabled["state"]["message"], "the update public key is invalid");
}

TEST(DesktopUpdater, BadSignatureKeepsNoPackage) {
  UpdateRig rig;
  rig.offer("0.1.104", new_program(), rig.key.sign("something else"));
  rig.h->value("check_for_update");
  EXPECT_EQ(rig.h->value("download_update")["state"]["status"], "error");
  const Json install = rig.h->value("install_update");
  EXPECT_EQ(install["accepted"], false);
  EXPECT_EQ(install["state"]["status"], "error");
  // The refused install must leave the old program in place.
  EXPECT_NE(read_file(rig.program), new_program());
}

TEST(DesktopUpdater, VerifiesSignaturesOfTheMinisignProgram) {
  TempDir dir;
  const auto at = [&](const char* name) { return (dir.path / name).string(); };
  write_file(at("package"), new_program());
  // Needs the minisign program on the PATH. -W makes a key without a password, so neither command
  // stops to ask for one.
  const std::string make = "minisign -G -W -q -p " + at("key.pub") + " -s " + at("key.sec") + " >/dev/null 2>&1";
  const std::string sign = "minisign -S -q -s " + at("key.sec") + " -m " + at("package") + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(make.c_str()), 0);
  ASSERT_EQ(std::system(sign.c_str()), 0);
  // The setting is the whole public key file in base64, the same form that SigningKey::setting()
  // builds.
  auto key = parse_minisign_key(base64(read_file(at("key.pub"))));
  ASSERT_TRUE(key) << key.error().to_string();
  const std::string signature = read_file(at("package.minisig"));
  EXPECT_TRUE(verify_minisign(*key, signature, new_program()));
  // One extra byte at the end of the package must be enough to fail.
  EXPECT_FALSE(verify_minisign(*key, signature, new_program() + " "));
  EXPECT_FALSE(verify_minisign(*parse_minisign_key(SigningKey().setting()), signature, new_program()));
  std::string forged = signature;
  // The searched text is 18 characters long, so this overwrites the first character of the trusted
  // comment. The package signature still fits; only the second signature, which covers the
  // comment, can catch it.
  forged.replace(forged.find("\ntrusted comment: ") + 18, 1, "X");
  EXPECT_FALSE(verify_minisign(*key, forged, new_program()));
}

TEST(DesktopUpdater, VersionOrderAndStatusTexts) {
  // The pairs cover a pre-release before its release, a longer pre-release after its prefix,
  // numeric before alphabetic identifiers, and numbers compared by value: as text, "11" would sort
  // before "2" and "0.10.0" before "0.9.9".
  const std::vector<std::pair<const char*, const char*>> ascending = {
      {"0.1.103", "0.1.104"}, {"0.1.104-rc.1", "0.1.104"}, {"1.0.0-alpha", "1.0.0-alpha.1"},
      {"1.0.0-alpha.1", "1.0.0-alpha.beta"}, {"1.0.0-beta.2", "1.0.0-beta.11"}, {"0.9.9", "0.10.0"}};
  for (const auto& [lower, higher] : ascending) {
    EXPECT_LT(compare_versions(*parse_semantic_version(lower), *parse_semantic_version(higher)), 0) << lower;
    EXPECT_GT(compare_versions(*parse_semantic_version(higher), *parse_semantic_version(lower)), 0) << higher;
  }
  // Build metadata after '+' does not take part in the order.
  EXPECT_EQ(compare_versions(*parse_semantic_version("1.0.0+a"), *parse_semantic_version("1.0.0+b")), 0);
  EXPECT_EQ(status_text(404), "404 Not Found");
  EXPECT_EQ(status_text(599), "599 <unknown status code>");
}

TEST(DesktopUpdater, TakesAnOtherFeedOnlyOnThisMachine) {
  struct Case {
    const char* feed;
    bool taken;
  };
  // The two example.com hosts begin with a loopback name, so comparing only the start of the host
  // would wrongly take them. Loopback over https is refused as well.
  for (const Case& c : {Case{"http://127.0.0.1:4100/{{target}}/{{arch}}.json", true},
                        Case{"http://localhost/feed.json", true},
                        Case{"http://[::1]:80/feed.json", true},
                        Case{"http://127.0.0.1", true},
                        Case{"https://127.0.0.1/feed.json", false},
                        Case{"http://127.0.0.1.example.com/feed.json", false},
                        Case{"http://localhost.example.com/feed.json", false},
                        Case{"http://10.0.0.5/feed.json", false},
                        Case{"", false}}) {
    // Built afresh for each case because the override changes the config in place.
    HttpUpdaterConfig config{.endpoint = "https://built-in/{{target}}", .pubkey = "built-in key"};
    apply_loopback_feed_override(config, c.feed, "test key");
    EXPECT_EQ(config.endpoint, c.taken ? c.feed : "https://built-in/{{target}}") << c.feed;
    EXPECT_EQ(config.pubkey, c.taken ? "test key" : "built-in key") << c.feed;
  }
  // A null feed changes nothing, not even the key. A null key with an accepted feed replaces the
  // endpoint and keeps the built-in key.
  HttpUpdaterConfig config{.endpoint = "https://built-in/{{target}}", .pubkey = "built-in key"};
  apply_loopback_feed_override(config, nullptr, "test key");
  EXPECT_EQ(config.pubkey, "built-in key");
  apply_loopback_feed_override(config, "http://127.0.0.1:9/feed.json", nullptr);
  EXPECT_EQ(config.endpoint, "http://127.0.0.1:9/feed.json");
  EXPECT_EQ(config.pubkey, "built-in key");
}

}  // namespace
}  // namespace kavri::desktop
