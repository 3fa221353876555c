#include "kavri/desktop/context/authority.hpp"

#include <gtest/gtest.h>

#include <set>

#include "kavri/desktop/commands/command_table.hpp"
#include "kavri/desktop/context/embedded_data.hpp"
#include "kavri/desktop/context/manifests.hpp"

namespace kavri::desktop {
namespace {

const CommandAuthority& authority() {
  static const CommandAuthority built = *build_command_authority(embedded::grants_json());
  return built;
}

constexpr std::string_view kAppPage = "kavri://app/index.html";

TEST(Authority, AdmitsByCommandWindowWebviewAndPage) {
  struct Case {
    const char* command;
    const char* window;
    const char* webview;
    std::string_view url;
    bool admitted;
  };
  for (const auto& c : std::initializer_list<Case>{
           {"get_client_settings", "main", "main", kAppPage, true},
           {"get_client_settings", "splash", "splash", kAppPage, false},
           {"set_discord_presence_enabled", "main", "main", kAppPage, true},
           {"get_discord_presence_status", "main", "main", kAppPage, true},
           {"preview_set_controller", "main", "main", kAppPage, true},
           {"preview_result", "main", "main", kAppPage, false},
           {"preview_result", "main", "preview-abc", "https://h:8443/", true},
           {"preview_result", "main", "preview-3", "https://h/", true},
           {"preview_result", "main", "preview-", "http://localhost:5173/x?y#z", true},
           {"preview_result", "main", "preview-abc", "file:///etc/passwd", false},
           {"preview_result", "main", "preview-abc", "ftp://h/", false},
           {"preview_result", "main", "Preview-1", "https://h/", false},
           {"get_client_settings", "main", "preview-abc", "https://h:8443/", false},
           {"zoom", "main", "preview-abc", "http://h/", false},
           // an application page in a preview tab is local: its own grant for preview_result matches, and its
           // window's grants too (the shell keeps application pages out of preview tabs)
           {"preview_result", "main", "preview-abc", kAppPage, true},
           {"preview_result", "splash", "preview-abc", kAppPage, true},
           {"get_client_settings", "main", "preview-abc", kAppPage, true},
           {"get_client_settings", "splash", "preview-abc", kAppPage, false},
           {"get_client_settings", "main", "main", "https://evil.example/", false},
           {"get_client_settings", "mainx", "mainx", kAppPage, false},
           {"get_client_setting", "main", "main", kAppPage, false},
           {"plugin:window|close", "main", "main", kAppPage, true},
           {"plugin:event|listen", "main", "main", kAppPage, true},
           {"plugin:window|close", "splash", "splash", kAppPage, false},
           {"plugin:window|maximize", "main", "main", kAppPage, false},
           {"plugin:window|set_title", "main", "main", kAppPage, false},
           {"plugin:opener|open_path", "main", "main", kAppPage, false},
           {"plugin:app|app_hide", "main", "main", kAppPage, false},
           {"plugin:updater|download_and_install", "main", "main", kAppPage, true},
       }) {
    Caller caller{c.window, c.webview, c.url};
    auto verdict = authority().admit(caller, c.command);
    EXPECT_EQ(verdict.has_value(), c.admitted) << c.command << " " << c.window << "/" << c.webview << " " << c.url;
    if (!verdict) {
      EXPECT_EQ(verdict.error(), "Command " + std::string(c.command) + " not allowed by ACL");
    }
  }
}

TEST(Authority, OwnCommandsHoldTheMainWindowGrant) {
  std::size_t own = 0;
  for (const auto& [name, grants] : authority().grants_by_command) {
    if (name.starts_with("plugin:")) continue;
    ++own;
    EXPECT_NE(CommandTable::find(name), nullptr) << name;
    if (name == "preview_result") {
      ASSERT_EQ(grants.size(), 3u);
      EXPECT_EQ(grants[0].invoke_origin.kind, InvokeOrigin::Kind::local);
      EXPECT_EQ(grants[1].invoke_origin.url->text(), "http://*");
      EXPECT_EQ(grants[2].invoke_origin.url->text(), "https://*");
      for (const auto& g : grants) {
        EXPECT_TRUE(g.window_patterns.empty());
        ASSERT_EQ(g.webview_patterns.size(), 1u);
        EXPECT_EQ(g.webview_patterns[0].text(), "preview-*");
      }
      continue;
    }
    ASSERT_EQ(grants.size(), 1u) << name;
    EXPECT_EQ(grants[0].invoke_origin.kind, InvokeOrigin::Kind::local);
    EXPECT_EQ(grants[0].window_patterns[0].text(), "main");
    EXPECT_EQ(grants[0].webview_patterns[0].text(), "main");
    EXPECT_FALSE(grants[0].scope_id);
  }
  EXPECT_EQ(own, 57u);
}

TEST(Authority, PlatformBlockIsOneRunOfAdmittedDefaults) {
  const auto& map = authority().grants_by_command;
  std::vector<std::string> run;
  std::size_t grants = 0;
  bool in_run = false, ended = false;
  for (const auto& [name, list] : map) {
    bool platform = name.starts_with("plugin:");
    if (platform) {
      EXPECT_FALSE(ended) << "platform entries are not one run";
      in_run = true;
      run.push_back(name);
      grants += list.size();
      for (const auto& g : list) EXPECT_EQ(g, list[0]);
      EXPECT_EQ(list.size() == 2, name.starts_with("plugin:event|") || name == "plugin:window|internal_toggle_maximize" ||
                                      name == "plugin:window|is_fullscreen" || name == "plugin:window|is_maximized")
          << name;
    } else if (in_run) {
      ended = true;
    }
  }
  ASSERT_EQ(run.size(), 106u);
  EXPECT_EQ(grants, 113u);
  EXPECT_EQ(run.front(), "plugin:app|bundle_type");
  EXPECT_EQ(run.back(), "plugin:window|toggle_maximize");
  EXPECT_EQ(std::prev(map.find("plugin:app|bundle_type"))->first, "pick_theme_files");
  EXPECT_EQ(std::next(map.find("plugin:window|toggle_maximize"))->first, "preview_automation");
  for (const char* absent : {"plugin:window|maximize", "plugin:window|unmaximize", "plugin:window|set_title",
                             "plugin:opener|open_path", "plugin:webview|create_webview", "plugin:webview|print"})
    EXPECT_FALSE(map.contains(absent)) << absent;
  EXPECT_TRUE(authority().denials_by_command.empty());
  EXPECT_TRUE(authority().scopes_by_id.empty());
  EXPECT_TRUE(authority().checks_app_commands);

  // the admitted set is the default groups of the twelve modules plus five window commands
  auto catalogue = *build_manifest_catalogue(embedded::catalogue_json());
  std::set<std::string> expected = {"plugin:window|close", "plugin:window|minimize", "plugin:window|set_fullscreen",
                                    "plugin:window|start_dragging", "plugin:window|toggle_maximize"};
  for (const auto& [key, manifest] : catalogue) {
    if (key == "__app-acl__" || key == "core") continue;
    std::string module = key.starts_with("core:") ? key.substr(5) : key;
    for (const auto& member : manifest.default_group->permissions)
      for (const auto& command : manifest.permissions.at(member).commands_allowed)
        expected.insert("plugin:" + module + "|" + command);
  }
  EXPECT_EQ(std::set<std::string>(run.begin(), run.end()), expected);
}

TEST(Authority, OpenerModuleScopeIsTheFourUrlEntries) {
  Caller main{"main", "main", kAppPage};
  auto admission = authority().admit(main, "plugin:opener|open_url");
  ASSERT_TRUE(admission);
  ASSERT_NE(admission->module_scope, nullptr);
  std::vector<std::string> urls;
  for (const auto& e : admission->module_scope->allow) urls.push_back(e.at("url").get<std::string>());
  EXPECT_EQ(urls, (std::vector<std::string>{"mailto:*", "tel:*", "http://*", "https://*"}));
  EXPECT_TRUE(admission->module_scope->deny.empty());
  // own commands find no scope
  auto own = authority().admit(main, "open_external");
  ASSERT_TRUE(own);
  EXPECT_EQ(own->module_scope, nullptr);
  EXPECT_EQ(command_module("open_external"), "__app-acl__");
  EXPECT_EQ(command_module("plugin:window|close"), "window");
}

TEST(LabelPattern, MatchesWholeLabelsCaseSensitively) {
  auto preview = *LabelPattern::compile("preview-*");
  auto main = *LabelPattern::compile("main");
  EXPECT_TRUE(preview.matches("preview-"));
  EXPECT_TRUE(preview.matches("preview-a/b.c"));
  EXPECT_FALSE(preview.matches("Preview-1"));
  EXPECT_FALSE(preview.matches("xpreview-1"));
  EXPECT_TRUE(main.matches("main"));
  EXPECT_FALSE(main.matches("mainx"));
  EXPECT_FALSE(main.matches("Main"));
}

TEST(LabelPattern, CompileNamesPositionAndReason) {
  EXPECT_EQ(LabelPattern::compile("preview-[").error().to_string(),
            "invalid label pattern \"preview-[\": unterminated bracket expression at position 8");
  EXPECT_EQ(LabelPattern::compile("a\\").error().to_string(),
            "invalid label pattern \"a\\\": trailing backslash at position 1");
  EXPECT_FALSE(LabelPattern::compile(""));
  EXPECT_FALSE(LabelPattern::compile("x[[:alpha]"));
  EXPECT_TRUE(LabelPattern::compile("x[]a]"));
  EXPECT_TRUE(LabelPattern::compile("x[[:alpha:]]"));
}

TEST(OriginUrlPattern, SchemeAndHostWithAnyPort) {
  auto https = *OriginUrlPattern::parse("https://*");
  EXPECT_TRUE(https.matches("https://h/"));
  EXPECT_TRUE(https.matches("https://h:8443/p?q#f"));
  EXPECT_TRUE(https.matches("HTTPS://user@H"));
  EXPECT_FALSE(https.matches("http://h/"));
  EXPECT_FALSE(https.matches("https:///x"));
  EXPECT_FALSE(https.matches("https:h"));
  auto pinned = *OriginUrlPattern::parse("http://*.example:8080/app/*");
  EXPECT_TRUE(pinned.matches("http://a.example:8080/app/x"));
  EXPECT_FALSE(pinned.matches("http://a.example:8081/app/x"));
  EXPECT_FALSE(pinned.matches("http://a.example:8080/other"));
  for (const char* bad : {"http", "://x", "1http://x", "http://", "http://h:x", "http://h:/"})
    EXPECT_FALSE(OriginUrlPattern::parse(bad)) << bad;
}

TEST(Authority, ApplicationPagesAreOnlyThoseOfTheAppScheme) {
  EXPECT_TRUE(is_app_page_url("kavri://app/index.html"));
  EXPECT_TRUE(is_app_page_url("KAVRI://APP"));
  EXPECT_TRUE(is_app_page_url("kavri://app?x"));
  EXPECT_FALSE(is_app_page_url("kavri://application/"));
  EXPECT_FALSE(is_app_page_url("kavri://ap"));
  EXPECT_FALSE(is_app_page_url("https://app/"));
  EXPECT_TRUE((Caller{"main", "main", "kavri://app/"}).is_local_page());
  EXPECT_TRUE((Caller{"main", "preview-1", "kavri://app/"}).is_local_page());
  EXPECT_FALSE((Caller{"main", "preview-1", "https://app/"}).is_local_page());
}

TEST(Authority, BadPatternsInTheDataFailTheBuild) {
  auto bad_label = build_command_authority(
      R"({"grants":[{"origin":"local","windows":["main["],"webviews":[],"commands":["x"]}]})");
  ASSERT_FALSE(bad_label);
  EXPECT_TRUE(bad_label.error().mentions("unterminated bracket expression at position 4"));
  auto bad_url = build_command_authority(
      R"({"grants":[{"origin":"remote","url":"http//*","webviews":["p"],"commands":["x"]}]})");
  ASSERT_FALSE(bad_url);
  EXPECT_TRUE(bad_url.error().mentions("invalid URL pattern"));
}

}  // namespace
}  // namespace kavri::desktop
