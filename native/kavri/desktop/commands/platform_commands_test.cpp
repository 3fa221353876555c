/*
 * Sends commands through route_invocation, the same path a page message takes, with the window and
 * launcher ports replaced by recording fakes. Each test works on a fresh Harness, whose run()
 * passes one invocation through the authority and returns the single answer. Side effects are then
 * read from the harness's records of window calls, page scripts and launched programs. Those
 * records only grow, so expected counts later in a test include what earlier steps added.
 * Admission uses the built-in grants, so the results depend on what these allow for the web view
 * labels main and splash.
 */
#include "kavri/desktop/commands/platform_commands.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "kavri/desktop/commands/router.hpp"
#include "kavri/desktop/context/application_context.hpp"

namespace kavri::desktop {
namespace {

using support::Json;

// Records each changing call as "verb window" in call order. The two queries leave no record, so
// they never show up in an expected call list.
struct FakeWindows final : WindowPort {
  std::vector<std::string> calls;
  bool fullscreen = false;
  support::Result<void> note(std::string what) {
    calls.push_back(std::move(what));
    return {};
  }
  support::Result<void> start_dragging(std::string_view w) override { return note("drag " + std::string(w)); }
  support::Result<void> toggle_maximize(std::string_view w, bool internal) override {
    return note((internal ? "internal_toggle " : "toggle ") + std::string(w));
  }
  support::Result<bool> is_fullscreen(std::string_view) override { return fullscreen; }
  support::Result<bool> is_maximized(std::string_view w) override {
    // Only "main" exists for this query. The error text is passed on so a test can see a port
    // failure reach the page unchanged.
    if (w != "main") return support::fail("no window " + std::string(w));
    return true;
  }
  support::Result<void> close(std::string_view w) override { return note("close " + std::string(w)); }
  support::Result<void> minimize(std::string_view w) override { return note("minimize " + std::string(w)); }
  support::Result<void> set_fullscreen(std::string_view w, bool v) override {
    // Keeps the state so that a later is_fullscreen reports what was last set.
    fullscreen = v;
    return note("fullscreen " + std::string(w));
  }
  support::Result<void> toggle_devtools(std::string_view w) override { return note("devtools " + std::string(w)); }
};

struct FakeLauncher final : Launcher {
  // Points into the Harness that owns the record, because the launcher itself is handed over to
  // PlatformCommands and the tests can't reach it afterwards.
  std::vector<std::vector<std::string>>* log;
  // Exit code that run() reports for every program; the reveal test uses 0 for success and 1 to
  // force the fallback.
  int dbus_code;
  FakeLauncher(std::vector<std::vector<std::string>>* l, int code) : log(l), dbus_code(code) {}
  support::Result<void> spawn(std::vector<std::string> argv) override {
    log->push_back(std::move(argv));
    return {};
  }
  support::Result<int> run(std::vector<std::string> argv) override {
    log->push_back(std::move(argv));
    return dbus_code;
  }
  // Runs the work inline, so anything it launches or answers is complete before Harness::run
  // returns.
  void in_background(std::function<void()> work) override { work(); }
};

// Member order matters: platform is built from context, windows and the address of launched, so
// these must be declared before it. They are then also destroyed after it. The script callback
// captures this, so a Harness has to stay where it was constructed.
struct Harness {
  ApplicationContext context = *build_application_context(embedded_ui_assets());
  FakeWindows windows;
  std::vector<std::pair<std::string, std::string>> scripts;
  std::vector<std::vector<std::string>> launched;
  PlatformCommands platform;
  CommandTable table;

  explicit Harness(int dbus_code = 0)
      : platform(context.package, context.config, windows,
                 [this](std::string_view webview, std::string script) { scripts.emplace_back(webview, script); },
                 std::make_unique<FakeLauncher>(&launched, dbus_code)) {}

  // The window is labelled as its web view (the splash window's is "splash").
  CommandResult run(std::string command, Json args = Json::object(), std::string webview = "main",
                    std::string url = "kavri://app/index.html") {
    // Starts empty to tell "no answer" from "one answer" and to catch a second one. The responder
    // refers to this local, so a command tested here must answer before route_invocation returns.
    std::optional<CommandResult> answer;
    std::string window = webview;
    route_invocation(context.authority, platform, table,
                     Invocation{std::move(command), std::move(args), std::move(window), std::move(webview), std::move(url), true},
                     [&](CommandResult r) {
                       EXPECT_FALSE(answer) << "answered twice";
                       answer = std::move(r);
                     });
    EXPECT_TRUE(answer) << "not answered";
    // EXPECT_TRUE doesn't stop the function, so a missing answer still needs a value to return;
    // the test is already marked failed by then.
    return answer ? *answer : CommandResult(Json());
  }
};

// Separates two refusals: the authority's "not allowed by ACL" and the router's "not found", which
// is reached only after admission.
TEST(Router, RefusesUnadmittedAndAnswersNotFoundForAdmittedWithoutHandler) {
  Harness h;
  EXPECT_EQ(h.run("get_client_settings").error(), Json("Command get_client_settings not found"));
  // Same command as before, but the splash web view has no grant for it, so it fails one step
  // earlier.
  EXPECT_EQ(h.run("get_client_settings", {}, "splash").error(),
            Json("Command get_client_settings not allowed by ACL"));
  // The "plugin:" prefix sends this one to the platform commands instead of the table; when they
  // decline it, the answer has the same form.
  EXPECT_EQ(h.run("plugin:menu|new").error(), Json("Command plugin:menu|new not found"));
  EXPECT_EQ(h.run("ZOOM").error(), Json("Command ZOOM not allowed by ACL"));
  // Registering a handler is all that changes for main: the command was already admitted, so it
  // now answers null instead of "not found".
  ASSERT_TRUE(h.table.set_handler("get_client_settings",
                                  sync_handler([](const CommandCall&) -> CommandResult { return Json(nullptr); })));
  EXPECT_EQ(*h.run("get_client_settings"), Json(nullptr));
  EXPECT_EQ(reply_text(Json(1)), R"({"ok":true,"value":1})");
  // Keys come out in alphabetical order, not in the order reply_text sets them, hence "error"
  // before "ok".
  EXPECT_EQ(reply_text(reject("no")), R"({"error":"no","ok":false})");
}

TEST(PlatformCommands, AppIdentity) {
  Harness h;
  EXPECT_EQ(*h.run("plugin:app|version"), Json("0.1.103"));
  EXPECT_EQ(*h.run("plugin:app|name"), Json("KavriCode"));
  EXPECT_EQ(*h.run("plugin:app|identifier"), Json(h.context.config.identifier));
}

// Follows two listeners, handler 7 for the menu action and handler 8 for the window state, and
// counts the scripts sent to web views: 1 after the first emit, 2 after the host's emit, 3 after
// the targeted one.
TEST(PlatformCommands, EventsReachTheListeningWebviewsUntilUnlistened) {
  Harness h;
  auto id = h.run("plugin:event|listen", {{"event", "desktop:menu-action"}, {"handler", 7}});
  ASSERT_TRUE(id);
  EXPECT_TRUE(h.run("plugin:event|listen", {{"event", "desktop:window-state"}, {"handler", 8}}));
  EXPECT_TRUE(h.run("plugin:event|emit", {{"event", "desktop:menu-action"}, {"payload", "open-settings"}}));
  ASSERT_EQ(h.scripts.size(), 1u);
  EXPECT_EQ(h.scripts[0].first, "main");
  // The leading && makes the script do nothing in a page that has no IPC object. The id is the one
  // listen answered with, which the page needs for unlisten.
  EXPECT_EQ(h.scripts[0].second,
            "window.__KAVRI_IPC__&&window.__KAVRI_IPC__.event(7,{\"event\":\"desktop:menu-action\",\"id\":" +
                id->dump() + ",\"payload\":\"open-settings\"})");

  // Emits from the host side, without a page command or an admission check; handler 8 receives it.
  h.platform.events().emit("desktop:window-state", {{"fullscreen", false}, {"maximized", true}});
  EXPECT_EQ(h.scripts.size(), 2u);
  // A target that matches no listener is still a success; it just sends no script, so the count
  // stays at 2.
  EXPECT_TRUE(h.run("plugin:event|emit_to", {{"target", "other"}, {"event", "desktop:window-state"}}));
  EXPECT_EQ(h.scripts.size(), 2u);
  // A target may also be an object with a kind and a label, and this one matches the listener in
  // main.
  EXPECT_TRUE(h.run("plugin:event|emit_to", {{"target", {{"kind", "Webview"}, {"label", "main"}}},
                                             {"event", "desktop:window-state"}}));
  EXPECT_EQ(h.scripts.size(), 3u);

  EXPECT_TRUE(h.run("plugin:event|unlisten", {{"event", "desktop:menu-action"}, {"eventId", *id}}));
  h.platform.events().emit("desktop:menu-action", nullptr);
  EXPECT_EQ(h.scripts.size(), 3u);
  // The window-state listener is the one left; forgetting its web view removes it without an
  // unlisten call.
  EXPECT_EQ(h.platform.events().listener_count(), 1u);
  h.platform.events().forget_webview("main");
  EXPECT_EQ(h.platform.events().listener_count(), 0u);

  // An event name with a space is refused, and so is a listen without a handler number.
  EXPECT_FALSE(h.run("plugin:event|listen", {{"event", "bad name"}, {"handler", 1}}));
  EXPECT_FALSE(h.run("plugin:event|listen", {{"event", "x"}}));
}

// Without a label the command acts on the window it came from, here main; a label in the arguments
// picks the window instead.
TEST(PlatformCommands, WindowCommandsActOnTheCallersWindowOrTheNamedOne) {
  Harness h;
  EXPECT_EQ(*h.run("plugin:window|start_dragging"), Json(nullptr));
  EXPECT_TRUE(h.run("plugin:window|internal_toggle_maximize"));
  EXPECT_TRUE(h.run("plugin:window|toggle_maximize", {{"label", "main"}}));
  EXPECT_TRUE(h.run("plugin:window|minimize"));
  EXPECT_TRUE(h.run("plugin:window|close"));
  EXPECT_EQ(*h.run("plugin:window|set_fullscreen", {{"value", true}}), Json(nullptr));
  EXPECT_EQ(*h.run("plugin:window|is_fullscreen"), Json(true));
  EXPECT_EQ(*h.run("plugin:window|is_maximized"), Json(true));
  EXPECT_EQ(h.run("plugin:window|is_maximized", {{"label", "gone"}}).error(), Json("no window gone"));
  EXPECT_TRUE(h.run("plugin:webview|internal_toggle_devtools"));
  // The value is required. The refusal comes before the port is called, so the list below holds
  // only one "fullscreen main".
  EXPECT_FALSE(h.run("plugin:window|set_fullscreen"));
  EXPECT_EQ(h.windows.calls, (std::vector<std::string>{"drag main", "internal_toggle main", "toggle main",
                                                       "minimize main", "close main", "fullscreen main",
                                                       "devtools main"}));
}

// Checks the scope rule directly first, then through the command, to show that a refused address
// never reaches the launcher.
TEST(PlatformCommands, OpenerScope) {
  Harness h;
  const auto* scope = &h.context.authority.tables.scopes_by_module.at("opener");
  struct Case {
    const char* url;
    const char* with;
    const char* error;
  };
  for (const auto& c : std::initializer_list<Case>{
           {"https://h/p?q", "", nullptr},
           {"http://localhost:3000/", "", nullptr},
           {"mailto:", "", nullptr},
           {"tel:+1", "", nullptr},
           {"HTTPS://h", "", "Not allowed to open url HTTPS://h"},
           {"file:///etc", "", "Not allowed to open url file:///etc"},
           {"ftp://h/", "", "Not allowed to open url ftp://h/"},
           {"example.com", "", "Not allowed to open url example.com"},
           {"https://h/", "firefox", "Not allowed to open url https://h/ with firefox"},
       }) {
    auto verdict = check_open_url(scope, c.url, c.with);
    // An address that is wrongly allowed yields "" here, which differs from the expected text and
    // so fails the check.
    if (c.error) EXPECT_EQ(verdict ? "" : verdict.error().to_string(), c.error) << c.url;
    else EXPECT_TRUE(verdict) << c.url;
  }
  // No scope at all means nothing is allowed.
  EXPECT_FALSE(check_open_url(nullptr, "https://h/", ""));
  ScopeEntries denying{scope->allow, {Json{{"url", "https://bad/*"}}}};
  EXPECT_FALSE(check_open_url(&denying, "https://bad/x", ""));

  EXPECT_TRUE(h.run("plugin:opener|open_url", {{"url", "https://h/p?q"}}));
  EXPECT_EQ(h.run("plugin:opener|open_url", {{"url", "file:///etc"}}).error(),
            Json("Not allowed to open url file:///etc"));
  EXPECT_EQ(h.run("plugin:opener|open_url", {{"url", "https://h/"}, {"with", "sh"}}).error(),
            Json("Not allowed to open url https://h/ with sh"));
  // One entry after three calls: both refused calls launched nothing. The address is an argument
  // of its own, not part of a shell line.
  EXPECT_EQ(h.launched, (std::vector<std::vector<std::string>>{{"xdg-open", "https://h/p?q"}}));
}

// The folder name has spaces and the file name a percent sign, so the path can't be used as a URI
// without escaping: a space becomes %20 and the percent sign %25, while slashes stay.
TEST(PlatformCommands, RevealAsksTheFileManagerThenFallsBackToTheParentFolder) {
  auto dir = std::filesystem::temp_directory_path() / "kavri desktop reveal";
  std::filesystem::create_directories(dir);
  std::string item = (dir / "a%b.txt").string();
  { std::ofstream(item) << "x"; }
  EXPECT_EQ(file_uri("/tmp/kavri desktop reveal/a%b.txt"), "file:///tmp/kavri%20desktop%20reveal/a%25b.txt");
  {
    // Exit code 0 means the file manager took the request, so no second program starts.
    Harness shown(0);
    EXPECT_TRUE(shown.run("plugin:opener|reveal_item_in_dir", {{"paths", {item}}}));
    ASSERT_EQ(shown.launched.size(), 1u);
    EXPECT_EQ(shown.launched[0], show_items_command(item));
  }
  {
    // Exit code 1 makes the command open the parent folder with xdg-open, giving two launches.
    // This call also uses the single "path" argument instead of the "paths" list.
    Harness fallback(1);
    EXPECT_TRUE(fallback.run("plugin:opener|reveal_item_in_dir", {{"path", item}}));
    ASSERT_EQ(fallback.launched.size(), 2u);
    EXPECT_EQ(fallback.launched[1], (std::vector<std::string>{"xdg-open", dir.string()}));
    // A relative path and a missing file are both refused before anything is launched, so the
    // count stays at 2.
    EXPECT_FALSE(fallback.run("plugin:opener|reveal_item_in_dir", {{"paths", {"relative/x"}}}));
    EXPECT_FALSE(fallback.run("plugin:opener|reveal_item_in_dir", {{"paths", {(dir / "missing").string()}}}));
    EXPECT_EQ(fallback.launched.size(), 2u);
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace kavri::desktop
