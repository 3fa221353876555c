/*
 * Runs the desktop commands by name against fakes for the window, menus, dialogs, link opener, key
 * source and timers. `Harness` ties them together: `value` gives a successful answer, `call` keeps
 * rejections visible, and `start` returns a slot that stays empty until the command replies. Menu
 * and dialog fakes hold on to their callbacks, so a test decides when and in what order the user
 * "acts". Store tests work on files in the harness's own directory, and a new harness starts from
 * fresh state.
 */
#include "kavri/desktop/commands/desktop_commands.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "kavri/desktop/commands/desktop_fakes_test.hpp"

namespace kavri::desktop {
namespace {

using namespace testing;
using support::Json;

TEST(DesktopWindowCommands, ZoomWalksTheLadderAndWindowlessCommandsAnswerNothing) {
  struct Step {
    std::int32_t delta;
    const char* factor;
  };
  // Each run starts at factor 1.0. The second run stays at 0.5 once it reaches the bottom, and the
  // third shows that size is ignored: 100 climbs one step to 1.1 and -7 goes one step back.
  const std::vector<std::vector<Step>> runs = {
      {{1, "1.1"}, {1, "1.25"}, {1, "1.5"}, {0, "1.0"}},
      {{-1, "0.9"}, {-1, "0.8"}, {-1, "0.75"}, {-1, "0.67"}, {-1, "0.5"}, {-1, "0.5"}},
      {{100, "1.1"}, {-7, "1.0"}},
  };
  for (const auto& run : runs) {
    Harness h;
    for (const auto& step : run) {
      EXPECT_EQ(h.value("zoom", {{"delta", step.delta}}), nullptr);
      EXPECT_EQ(h.window.calls.back(), std::string("zoom ") + step.factor);
    }
  }
  Harness h;
  h.window.present = false;
  h.value("zoom", {{"delta", 1}});  // moves the index without a window
  h.window.present = true;
  h.value("zoom", {{"delta", 1}});
  EXPECT_EQ(h.window.calls, std::vector<std::string>{"zoom 1.25"});
  // 2^40 does not fit 32 bits and must be rejected. Its low 32 bits are all zero, so a silent cut
  // would turn it into a zoom reset.
  EXPECT_FALSE(h.call("zoom", {{"delta", 1ll << 40}})->has_value());

  // Without a window `set_fullscreen` answers false, since its reply reports success, while the
  // plain window actions answer null.
  h.window.present = false;
  EXPECT_EQ(h.value("set_fullscreen", {{"value", true}}), false);
  EXPECT_EQ(h.value("window_minimize"), nullptr);
  EXPECT_EQ(h.value("get_wsl_state").dump(),
            R"({"available":false,"distro":null,"distros":[],"enabled":false,"preflightError":null,"wslOnly":false})");
  h.window.present = true;
  h.window.calls.clear();
  // The same command twice gives opposite actions because the fake window remembers its state
  // between the calls.
  h.value("window_toggle_maximize");
  h.value("window_toggle_maximize");
  EXPECT_EQ(h.value("set_fullscreen", {{"value", true}}), true);
  EXPECT_EQ(h.window.calls, (std::vector<std::string>{"maximize", "unmaximize", "fullscreen"}));
}

TEST(DesktopWindowCommands, ThemeReadsObjectsAndPlainStrings) {
  // The less obvious rows: a light name does not cancel a true `dark` flag, a light
  // `resolvedTheme` hides a dark `theme`, and the string "true" is not accepted as a flag.
  const std::vector<std::pair<Json, bool>> cases = {
      {Json{{"resolvedTheme", "light"}, {"dark", true}}, true},
      {Json{{"theme", "dark-dimmed"}}, true},
      {Json{{"resolvedTheme", "ultraDark"}}, true},
      {Json{{"resolvedTheme", "light"}, {"theme", "dark"}}, false},
      {Json{{"resolvedTheme", "light"}, {"dark", "true"}}, false},
      {Json::object(), false},
      {"dark", true},
      {"system", false},
      {nullptr, false},
  };
  for (const auto& [theme, dark] : cases) {
    Harness h;
    EXPECT_EQ(h.value("set_theme", {{"theme", theme}}), nullptr);
    // Comparing the whole list also proves that the window was set exactly once.
    EXPECT_EQ(h.window.calls, std::vector<std::string>{dark ? "dark" : "light"}) << theme.dump();
  }
}

TEST(DesktopStores, ClientSettingsArePrettyWithKeysInByteOrder) {
  Harness h;
  EXPECT_EQ(h.value("get_client_settings"), nullptr);
  EXPECT_EQ(h.value("set_client_settings", Json::parse(R"({"settings":{"b":1,"a":{"d":1,"c":2}}})")), nullptr);
  const std::string text = read_file(h.dir.path / "client-settings.json");
  EXPECT_EQ(text, "{\n  \"a\": {\n    \"c\": 2,\n    \"d\": 1\n  },\n  \"b\": 1\n}");
  EXPECT_EQ(h.value("get_client_settings"), Json::parse(text));
  // Settings need not be an object: a bare string or number is stored and read back unchanged.
  for (const Json& value : {Json("text"), Json(5)}) {
    EXPECT_EQ(h.value("set_client_settings", {{"settings", value}}), nullptr);
    EXPECT_EQ(h.value("get_client_settings"), value);
  }
  // Text after a complete JSON value spoils the whole file, which then reads as null instead of
  // {"a":1}.
  write_file(h.dir.path / "client-settings.json", "{\"a\":1} x");
  EXPECT_EQ(h.value("get_client_settings"), nullptr);
  // The byte 0xff is not valid UTF-8, so the value cannot be written as JSON; the command is
  // rejected and no temporary file stays behind.
  EXPECT_FALSE(h.call("set_client_settings", {{"settings", {{"k", "\xff"}}}})->has_value());
  EXPECT_FALSE(fs::exists(h.dir.path / "client-settings.tmp"));
}

TEST(DesktopStores, CredentialsAreProtectedOnDiskAndOlderPlainFilesAreRead) {
  Harness h;
  EXPECT_EQ(h.value("set_account_session", {{"token", "tok123"}}), true);
  const std::string bytes = read_file(h.dir.path / "account-session.json");
  EXPECT_EQ(bytes.find("tok123"), std::string::npos);
  EXPECT_EQ(h.value("get_account_session"), "tok123");

  write_file(h.dir.path / "connection-catalog.json", "{\"plain\":true}\n");  // an earlier version's file
  // A file without the protection header is returned exactly as stored, including its final line
  // end.
  EXPECT_EQ(h.value("get_connection_catalog"), "{\"plain\":true}\n");
  // Storing blank text succeeds, yet reading it back counts as having no catalog.
  EXPECT_EQ(h.value("set_connection_catalog", {{"catalog", "  \n"}}), true);
  EXPECT_EQ(h.value("get_connection_catalog"), nullptr);  // blank after decryption

  // Flips one bit in the last byte, which belongs to the authentication tag. The file no longer
  // opens with the key, and the read answers null rather than an error.
  std::string tampered = bytes;
  tampered.back() ^= 1;
  write_file(h.dir.path / "account-session.json", tampered);
  EXPECT_EQ(h.value("get_account_session"), nullptr);

  EXPECT_EQ(h.value("clear_connection_catalog"), nullptr);
  // Clearing a file that is already gone is not an error.
  EXPECT_EQ(h.value("clear_connection_catalog"), nullptr);
  EXPECT_FALSE(fs::exists(h.dir.path / "connection-catalog.json"));
}

TEST(DesktopStores, WithoutSecureStorageAReadFindsNothingAndAWriteFailsLeavingTheFile) {
  // A second harness with working keys produces a properly protected file, which the one without
  // keys then finds on disk.
  Harness writer;
  writer.value("set_account_session", {{"token", "tok123"}});
  const std::string kept = read_file(writer.dir.path / "account-session.json");

  Harness h;
  h.keys.available = false;
  write_file(h.dir.path / "account-session.json", kept);
  auto written = h.call("set_account_session", {{"token", "other"}});
  ASSERT_FALSE(written->has_value());
  const std::string why = written->error().get<std::string>();
  EXPECT_TRUE(why.starts_with((h.dir.path / "account-session.json").string() + ": secure storage unavailable")) << why;
  // The failed write must leave the stored credential byte for byte as it was, so it is readable
  // again once the key is back.
  EXPECT_EQ(read_file(h.dir.path / "account-session.json"), kept);
  // An undecryptable file counts as no file.
  EXPECT_EQ(h.value("get_account_session"), nullptr);
  EXPECT_EQ(read_file(h.dir.path / "account-session.json"), kept);
}

TEST(DesktopStores, FileKeyIsPrivateAndStable) {
  TempDir dir;
  FileKeySource source(dir.path.string());
  auto first = source.key();
  ASSERT_TRUE(first) << first.error().to_string();
  // A separate object on the same directory must read the stored key, not make a new one;
  // otherwise files protected in an earlier run could not be opened.
  EXPECT_EQ(*FileKeySource(dir.path.string()).key(), *first);
  struct stat info{};
  ASSERT_EQ(::stat((dir.path / "secrets/desktop-data.key").c_str(), &info), 0);
  // The mask keeps only the permission bits, as `st_mode` also carries the file type.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // A key file of the wrong length is an error and is not replaced, since a new key could not open
  // anything protected with the old one.
  write_file(dir.path / "secrets/desktop-data.key", "short");
  EXPECT_FALSE(FileKeySource(dir.path.string()).key());
}

TEST(DesktopStores, OpenExternalAllowsOnlyWebAndMailLinks) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"https://x", true}, {"http://x", true},  {"mailto:a@b", true}, {"HTTPS://x", false},
      {"file:///etc", false}, {"ftp://x", false}, {"https:/", false},    {"", false}};
  Harness h;
  for (const auto& [url, opened] : cases) EXPECT_EQ(h.value("open_external", {{"url", url}}), opened) << url;
  // Refused links must not reach the opener at all; a false answer alone would not show that.
  EXPECT_EQ(h.opener.opened, (std::vector<std::string>{"https://x", "http://x", "mailto:a@b"}));
}

TEST(DesktopContextMenu, BuildsEntriesAndAnswersOnlyItsOwnPopup) {
  const Json items = Json::parse(R"([{"id":"open","label":"Open"},"x",{"header":true,"id":"h","label":"H"},
      {"id":"p","label":"Parent","children":[{"id":"c","label":"Child","disabled":true},{"header":true,"id":"h2","label":"H2"}]},
      {"id":"q","label":"Q","disabled":"true","children":null}])");
  using K = MenuEntry::Kind;
  // The string "x" and the top-level header together leave one separator, while a header inside a
  // submenu becomes an ordinary item. A submenu carries no id of its own. Only a boolean
  // `disabled` greys an entry out, so "true" as text leaves Q enabled, and null `children` make it
  // a plain item.
  const std::vector<MenuEntry> expected = {
      {K::item, "open", "Open", true, {}},
      {K::separator, "", "", true, {}},
      {K::submenu, "", "Parent", true, {{K::item, "c", "Child", false, {}}, {K::item, "h2", "H2", true, {}}}},
      {K::item, "q", "Q", true, {}},
  };
  EXPECT_EQ(menu_entries(items), expected);

  // Two popups are open at once, so each callback must find its own call.
  Harness h;
  auto first = h.start("show_context_menu", {{"items", items}, {"position", {{"x", 10}, {"y", 20.5}}}});
  auto second = h.start("show_context_menu", {{"items", Json::parse(R"([{"id":"open","label":"Open"}])")}});
  ASSERT_EQ(h.menus.popups.size(), 2u);
  EXPECT_EQ(h.menus.popups[0].at->y, 20.5);
  EXPECT_FALSE(h.menus.popups[1].at);
  // An id that does not occur in this call's items is ignored, and the call goes on waiting.
  h.menus.popups[0].done("not-an-item");
  EXPECT_FALSE(*first);
  h.menus.popups[1].done(std::nullopt);  // dismissed: answered at once
  ASSERT_TRUE(*second);
  EXPECT_EQ(**second, nullptr);
  EXPECT_FALSE(*first);  // another popup's dismissal does not answer this one
  // Ids from nested entries count too, even that of a header.
  h.menus.popups[0].done("h2");
  EXPECT_EQ(**first, "h2");

  // `x` is text here, so the whole position is dropped and the popup opens without one.
  auto third = h.start("show_context_menu", {{"items", items}, {"position", {{"x", "10"}, {"y", 1}}}});
  EXPECT_FALSE(h.menus.popups[2].at);
  // One timer per popup, so index 2 belongs to the third call. It answers null after 60 seconds,
  // so a menu that never reports back cannot leave the call open.
  ASSERT_EQ(h.timers.size(), 3u);
  EXPECT_EQ(h.timers[2].first, std::chrono::seconds(60));
  h.timers[2].second();
  EXPECT_EQ(**third, nullptr);
  h.menus.popups[2].done("open");  // too late: the call was answered
  EXPECT_EQ(**third, nullptr);

  // Without a window the answer is null at once and no popup opens, so the count stays at three.
  h.window.present = false;
  EXPECT_EQ(h.value("show_context_menu", {{"items", items}}), nullptr);
  EXPECT_EQ(h.menus.popups.size(), 3u);
}

TEST(DesktopDialogs, AnswersFromTheDialogsAndDroppedCallbacks) {
  Harness h;
  auto confirmed = h.start("confirm", {{"message", "line 1\nline 2"}});
  EXPECT_EQ(h.dialogs.confirm_title, "KavriCode");
  EXPECT_EQ(h.dialogs.confirm_message, "line 1\nline 2");
  // Dropping the callback uncalled must still settle the call, as a "no"; otherwise the page would
  // wait for ever.
  h.dialogs.confirm_done = nullptr;  // closed without a report
  EXPECT_EQ(**confirmed, false);
  confirmed = h.start("confirm", {{"message", "ok?"}});
  h.dialogs.confirm_done(true);
  EXPECT_EQ(**confirmed, true);

  // Null options, an absent `initialPath` and a null one all mean no start folder, whereas an
  // empty string is passed on as given.
  for (const auto& [options, start] : std::vector<std::pair<Json, std::optional<std::string>>>{
           {nullptr, std::nullopt}, {Json::object(), std::nullopt}, {{{"initialPath", nullptr}}, std::nullopt},
           {{{"initialPath", ""}}, ""}, {{{"initialPath", "/tmp"}}, "/tmp"}}) {
    auto folder = h.start("pick_folder", {{"options", options}});
    EXPECT_EQ(h.dialogs.folder_start, start) << options.dump();
    // The dialog may report a file URL; the answer is a plain path with %20 decoded to a space.
    h.dialogs.folder_done(std::optional<std::string>("file:///home/a%20b"));
    EXPECT_EQ(**folder, "/home/a b");
  }
  auto cancelled = h.start("pick_folder");
  h.dialogs.folder_done(std::nullopt);
  EXPECT_EQ(**cancelled, nullptr);

  // "é" takes two bytes in UTF-8, so this text of seven characters has size 8 in the answer below.
  write_file(h.dir.path / "good.json", "{\"é\":1}");
  write_file(h.dir.path / "bad.css", "\xff\xfe");
  write_file(h.dir.path / "empty.css", "");
  auto files = h.start("pick_theme_files");
  h.dialogs.files_done(std::vector<std::string>{(h.dir.path / "good.json").string(),
                                                "file://" + (h.dir.path / "bad.css").string(),
                                                (h.dir.path / "empty.css").string(),
                                                (h.dir.path / "missing.css").string()});
  // The file that is not UTF-8 and the one that does not exist are left out without failing the
  // call, while the empty file is kept with size 0.
  EXPECT_EQ((***files).dump(), R"([{"name":"good.json","size":8,"text":"{\"é\":1}"},{"name":"empty.css","size":0,"text":""}])");
  files = h.start("pick_theme_files");
  h.dialogs.files_done(std::nullopt);
  EXPECT_EQ(**files, nullptr);
}

TEST(DesktopHosts, PreviewTabsPresenceTunnelsAndCommandsNotBuiltYet) {
  Harness h;
  EXPECT_EQ(h.value("preview_create_tab", {{"tabId", "t"}}), nullptr);
  // Creating a tab that exists keeps its label and uses up no number, so "u" becomes preview-2.
  // The state event is still sent, which makes three events for three calls.
  EXPECT_EQ(h.value("preview_create_tab", {{"tabId", "t"}}), nullptr);
  EXPECT_EQ(h.value("preview_create_tab", {{"tabId", "u"}}), nullptr);
  EXPECT_EQ(h.commands->preview().tab("t")->label, "preview-1");
  EXPECT_EQ(h.commands->preview().tab("u")->label, "preview-2");
  ASSERT_EQ(h.events.size(), 3u);
  EXPECT_EQ(h.events[1].first, "desktop:preview-state");
  EXPECT_EQ(h.events[1].second["tabId"], "t");
  EXPECT_EQ(h.events[1].second["state"]["zoomFactor"], 1.0);

  EXPECT_EQ(h.value("get_discord_presence_status"),
            Json::parse(R"({"activity":null,"connected":false,"discordUserId":null,"enabled":false})"));
  EXPECT_EQ(h.value("set_discord_presence_enabled", {{"enabled", true}}), nullptr);
  EXPECT_EQ(read_file(h.dir.path / "discord-presence.json"), "{\n  \"enabled\": true\n}");
  EXPECT_TRUE(h.commands->presence().enabled);
  EXPECT_EQ(h.commands->presence().inner.generation, 1u);
  EXPECT_EQ(h.value("get_discord_presence_status")["enabled"], true);
  // A directory under the temporary file's name blocks the write, because it cannot be opened as a
  // file.
  fs::create_directory(h.dir.path / "discord-presence.tmp");  // the write cannot go through
  EXPECT_FALSE(h.call("set_discord_presence_enabled", {{"enabled", false}})->has_value());
  EXPECT_FALSE(h.commands->presence().enabled);  // the switch still takes effect
  EXPECT_EQ(h.commands->presence().inner.generation, 2u);

  h.commands->add_tunnel("me@box:2222", {});
  // With a null port this target does not match the key `me@box:2222`: the command still answers
  // null, but the tunnel stays.
  const Json other = {{"alias", "box"}, {"hostname", "box"}, {"username", "me"}, {"port", nullptr}};
  EXPECT_EQ(h.value("disconnect_ssh_environment", {{"target", other}}), nullptr);
  EXPECT_EQ(h.commands->tunnel_count(), 1u);
  // A blank hostname does not prevent the match: alias `box`, user `me` and port 2222 lead to
  // `me@box:2222`, and the tunnel is removed.
  EXPECT_EQ(h.value("disconnect_ssh_environment",
                    {{"target", {{"alias", "box"}, {"hostname", " "}, {"username", "me"}, {"port", 2222}}}}),
            nullptr);
  EXPECT_EQ(h.commands->tunnel_count(), 0u);

  // The harness has no exposure port, so the synchronous and the asynchronous command both reject
  // with the same wording.
  for (const char* name : {"get_server_exposure_state", "get_advertised_endpoints"}) {
    auto answer = h.call(name);
    ASSERT_TRUE(answer && !answer->has_value());
    EXPECT_EQ(answer->error(), std::string(name) + " is not available in this build yet");
  }
}

TEST(DesktopUpdates, IdleStateAndActionsWithNothingPending) {
  Harness h;
  // Comparing the dumped text fixes the order of the keys as well as their values.
  EXPECT_EQ(h.value("get_update_state").dump(),
            R"({"appArch":"x64","availableVersion":null,"channel":"latest","checkedAt":null,"currentVersion":"0.1.103",)"
            R"("downloadPercent":null,"downloadedVersion":null,"enabled":true,"errorContext":null,"hostArch":"x64",)"
            R"("message":null,"releaseNotes":[],"runningUnderArm64Translation":false,"status":"idle"})");
  // With nothing pending these actions are turned down in a normal reply, not a rejection, and the
  // state stays idle.
  for (const char* name : {"install_update", "download_update"}) {
    const Json reply = h.value(name);
    EXPECT_EQ(reply["accepted"], false);
    EXPECT_EQ(reply["completed"], false);
    EXPECT_EQ(reply["state"]["status"], "idle");
  }
  // Refused actions publish nothing, so the two events counted at the end come from the check
  // alone.
  EXPECT_TRUE(h.events.empty());
  const Json disabled = h.value("check_for_update");  // no updater can be built
  EXPECT_EQ(disabled["checked"], false);
  EXPECT_EQ(disabled["state"]["status"], "disabled");
  EXPECT_EQ(disabled["state"]["message"], "no updater");
  EXPECT_EQ(h.events.size(), 2u);  // "checking", then "disabled"
}

}  // namespace
}  // namespace kavri::desktop
