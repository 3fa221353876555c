/*
 * Checks the documents the configuration code produces: the environment descriptor, the server
 * settings laid over their defaults, and the keybinding rules with their shortcuts and conditions.
 * Most cases are tables whose rows pair an input with the expected JSON, and the row's name or
 * text is printed on failure. Cases that load a file write it into a TempDir of their own first.
 * Where compact JSON text is compared, the order of the members counts too.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "kavri/server/config/environment.hpp"
#include "kavri/server/config/keybindings.hpp"
#include "kavri/server/config/settings_defaults.hpp"
#include "kavri/server/runtime/identity.hpp"
#include "kavri/server/runtime/runtime_test_support.hpp"

namespace kavri::server::config {
namespace {

using support::Json;
using testing::TempDir;

// For texts known to parse, since the result is dereferenced directly.
Json parse_document(std::string_view text) { return *support::parse_json(text); }

// Binary mode keeps the bytes as given, which the size limit cases count on. The unnamed stream is
// destroyed at the end of the statement, so the text is flushed before a loader opens the file.
void write(const std::filesystem::path& path, std::string_view text) {
  std::ofstream(path, std::ios::binary) << text;
}

// ---- environment descriptor

TEST(EnvironmentDescriptor, OffersTheSelfUpdatePathThisBuildHas) {
  ServerIdentity identity;
  identity.environment_id = contracts::EnvironmentId::trusted("env-1");
  // Each call overwrites self_update in the shared identity and returns only the capabilities, so
  // the order of the calls does not matter.
  const auto offered = [&](std::optional<std::string> path) {
    identity.self_update = std::move(path);
    return build_environment_descriptor(identity, MachinePlatform{"linux", "x64"})["capabilities"];
  };
  EXPECT_EQ(offered("respawn")["serverSelfUpdate"], "respawn");
  EXPECT_EQ(offered("desktop-managed")["serverSelfUpdate"], "desktop-managed");
  const Json unkeyed = offered(std::nullopt);
  // Without a path the key is left out entirely instead of being null, while the progress flag is
  // still sent.
  EXPECT_FALSE(unkeyed.contains("serverSelfUpdate"));
  EXPECT_EQ(unkeyed["serverSelfUpdateProgress"], false);
}

// self_update is not set here, so the expected "respawn" is the value a new ServerIdentity starts
// with. The blanks in " box " must survive, as the label is the host name unchanged.
TEST(EnvironmentDescriptor, KeysInByteOrderWithServedFlags) {
  ServerIdentity identity;
  identity.environment_id = contracts::EnvironmentId::trusted("env-1");
  identity.host_name = " box ";
  identity.server_version = "1.2.3";
  const Json d = build_environment_descriptor(identity, MachinePlatform{"linux", "x64"});
  // Byte order puts capitals before small letters, which is why threadPinReorder stands before
  // threadPinning: the two differ first at "R" and "n".
  EXPECT_EQ(support::to_json_text(d),
            R"({"capabilities":{"agentSubthreads":true,"connectionProbe":true,"repositoryIdentity":true,)"
            R"("serverSelfUpdate":"respawn","serverSelfUpdateProgress":false,"threadPinReorder":true,)"
            R"("threadPinning":true,"threadQlixAccount":true,"threadSettlement":true,"threadSnooze":true,)"
            R"("threadTitleRegeneration":true},"environmentId":"env-1","label":" box ",)"
            R"("platform":{"arch":"x64","os":"linux"},"serverVersion":"1.2.3"})");
  // What the wire callers send: protocolVersion added by them, in its byte-ordered place.
  Json sent = d;
  // The key is added last but must come out between "platform" and "serverVersion", because the
  // object sorts its keys instead of keeping insertion order.
  sent["protocolVersion"] = 1;
  std::vector<std::string> keys;
  for (const auto& [k, v] : sent.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"capabilities", "environmentId", "label", "platform", "protocolVersion",
                                            "serverVersion"}));
}

// Names from uname are mapped to the ones the descriptor uses: x86_64 becomes x64, aarch64 and
// arm64 both become arm64, and Darwin becomes macos. The MINGW row carries a version suffix and
// must still be recognised as Windows.
TEST(EnvironmentDescriptor, PlatformFromUname) {
  struct Case {
    const char* sys;
    const char* machine;
    const char* os;
    const char* arch;
  } cases[] = {{"Linux", "x86_64", "linux", "x64"},
               {"Linux", "aarch64", "linux", "arm64"},
               {"Darwin", "arm64", "macos", "arm64"},
               {"MINGW64_NT-10.0", "x86_64", "windows", "x64"}};
  for (const auto& c : cases) {
    auto p = platform_from_uname(c.sys, c.machine);
    EXPECT_EQ(p.os, c.os) << c.sys;
    EXPECT_EQ(p.arch, c.arch) << c.machine;
  }
  // This machine: never the fixed Windows value on a Linux host.
  EXPECT_EQ(machine_platform().os, "linux");
}

// ---- settings

TEST(ServerSettingsDefaults, FileLaidOverDefaults) {
  const Json defaults = default_server_settings_document();
  // Pins the number of top-level defaults, so adding or removing one has to be matched here.
  ASSERT_EQ(defaults.size(), 13u);
  EXPECT_EQ(defaults["enableAssistantStreaming"], true);
  EXPECT_EQ(defaults["automaticGitFetchInterval"], 15000);
  EXPECT_EQ(defaults["providers"]["codex"]["binaryPath"], "codex");
  EXPECT_FALSE(defaults["providers"]["claudeAgent"].contains("customAgents"));

  // `changes` lists only what should differ from the defaults. A file that is missing, malformed,
  // not UTF-8 or not an object changes nothing. Otherwise each top-level key replaces its default
  // whole: a file giving only providers.codex.binaryPath loses the other defaults under
  // "providers". Unknown keys and values of the wrong type pass through.
  struct Case {
    const char* name;
    const char* file;  // nullptr: no file
    const char* changes;  // keys expected to differ from the defaults, as a JSON object
  } cases[] = {
      {"no file", nullptr, "{}"},
      {"array", "[1]", "{}"},
      {"string", R"("x")", "{}"},
      {"not json", "{nope", "{}"},
      {"not utf-8", "{\"addProjectBaseDirectory\":\"\xff\"}", "{}"},
      {"one flag", R"({"enableAssistantStreaming":false})", R"({"enableAssistantStreaming":false})"},
      {"nested object replaces whole", R"({"providers":{"codex":{"binaryPath":"/x"}}})",
       R"({"providers":{"codex":{"binaryPath":"/x"}}})"},
      {"unknown key passes", R"({"accountApi":{"on":true}})", R"({"accountApi":{"on":true}})"},
      {"type not checked", R"({"enableProviderUpdateChecks":"no"})", R"({"enableProviderUpdateChecks":"no"})"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    // A null `file` writes nothing, which is the missing file case; an empty text would be a
    // different one.
    if (c.file) write(dir.path() / "settings.json", c.file);
    Json expected = defaults;
    const Json changes = parse_document(c.changes);
    // Assigns top-level members only, the same shallow overlay that is expected from the loader.
    for (const auto& [k, v] : changes.items()) expected[k] = v;
    EXPECT_EQ(load_server_settings(dir.path()), expected) << c.name;
  }
}

// The checks stay on unless the member is the JSON value false: the text "false" and a missing
// member both leave them running.
TEST(ServerSettingsDefaults, OnlyBooleanFalseStopsUpdateChecks) {
  EXPECT_TRUE(provider_update_checks_enabled(default_server_settings_document()));
  EXPECT_TRUE(provider_update_checks_enabled(parse_document(R"({"enableProviderUpdateChecks":"false"})")));
  EXPECT_TRUE(provider_update_checks_enabled(parse_document(R"({})")));
  EXPECT_FALSE(provider_update_checks_enabled(parse_document(R"({"enableProviderUpdateChecks":false})")));
}

// ---- keybindings

std::vector<std::string> commands_of(const Json& rules) {
  // Order is kept, so the positions in the list can be checked by index.
  std::vector<std::string> out;
  for (const auto& r : rules) out.push_back(r["command"].get<std::string>());
  return out;
}

// Pins the number of built-in rules and samples positions along the list, so an insertion or a
// swap shows up as a shifted command. One shortcut and one condition are compared in full to fix
// the shape that the rules are sent in.
TEST(Keybindings, FortyFiveBuiltinRulesInOrder) {
  const Json rules = default_keybindings();
  ASSERT_EQ(rules.size(), 45u);
  const auto commands = commands_of(rules);
  EXPECT_EQ(commands[0], "sidebar.toggle");
  EXPECT_EQ(commands[15], "commandPalette.toggle");
  EXPECT_EQ(commands[26], "thread.next");
  EXPECT_EQ(commands[27], "thread.jump.1");
  EXPECT_EQ(commands[35], "thread.jump.9");
  EXPECT_EQ(commands[44], "modelPicker.jump.9");
  EXPECT_EQ(support::to_json_text(rules[18]),
            R"({"command":"themeEditor.toggle","shortcut":{"altKey":true,"ctrlKey":false,"key":"t","metaKey":false,"modKey":true,"shiftKey":true}})");
  // The condition is a tree, not text: a negated name is a "not" node around an identifier.
  EXPECT_EQ(support::to_json_text(rules[7]["whenAst"]),
            R"({"node":{"name":"terminalFocus","type":"identifier"},"type":"not"})");
  EXPECT_EQ(rules[44]["whenAst"]["name"], "modelPickerOpen");
  EXPECT_EQ(rules[44]["shortcut"]["key"], "9");
  // "+" does occur as a key among the built-in rules, although "mod++" is refused as shortcut text
  // in the next test.
  EXPECT_EQ(rules[12]["shortcut"]["key"], "+");
}

// The text is split at "+", blanks around a part are dropped, and modifiers are recognised
// whatever their case. The last part that is no modifier is the key, so "mod+a+b" gives "b".
// Lower-casing reaches beyond ASCII, as "ÄÖ" shows, and repeated names for one modifier count
// once. A text that leaves no key gives no shortcut.
TEST(Keybindings, ShortcutText) {
  struct Case {
    const char* text;
    const char* expected;  // nullptr: no key
  } cases[] = {
      {"mod+a+b", R"({"altKey":false,"ctrlKey":false,"key":"b","metaKey":false,"modKey":true,"shiftKey":false})"},
      {"CmdOrCtrl+Option+X", R"({"altKey":true,"ctrlKey":false,"key":"x","metaKey":false,"modKey":true,"shiftKey":false})"},
      {" Ctrl + Shift + K ", R"({"altKey":false,"ctrlKey":true,"key":"k","metaKey":false,"modKey":false,"shiftKey":true})"},
      {"Command+Meta+Cmd+ESC", R"({"altKey":false,"ctrlKey":false,"key":"esc","metaKey":true,"modKey":false,"shiftKey":false})"},
      {"control+ÄÖ", R"({"altKey":false,"ctrlKey":true,"key":"äö","metaKey":false,"modKey":false,"shiftKey":false})"},
      {"mod++", nullptr},
      {"+", nullptr},
      {"mod+", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    auto parsed = parse_keybinding_shortcut(c.text);
    if (!c.expected) {
      EXPECT_FALSE(parsed) << c.text;
      continue;
    }
    // ASSERT rather than EXPECT, because the next line dereferences the result.
    ASSERT_TRUE(parsed) << c.text;
    EXPECT_EQ(support::to_json_text(*parsed), c.expected) << c.text;
  }
}

// A usable user rule removes the rules already held for its command and goes to the end. Replacing
// one keeps 45 rules; chat.new has two built-in rules, so 45 - 2 + 1 gives 44; the new command
// x.run adds one, and its second rule displaces the first, which gives 46. An unusable entry
// removes nothing, so a typing error does not cost the user the built-in shortcut.
TEST(Keybindings, UserRulesTakeOverTheirCommand) {
  struct Case {
    const char* name;
    const char* file;
    std::size_t size;
    const char* last;  // compact JSON of the last rule, or nullptr for the built-in last rule
    const char* gone;  // a command no longer present, or nullptr
  } cases[] = {
      {"object file", "{}", 45, nullptr, nullptr},
      {"number file", "7", 45, nullptr, nullptr},
      {"not json", "[", 45, nullptr, nullptr},
      {"replaces its command", R"([{"key":"Ctrl+Shift+K","command":"commandPalette.toggle"}])", 45,
       R"({"command":"commandPalette.toggle","shortcut":{"altKey":false,"ctrlKey":true,"key":"k","metaKey":false,"modKey":false,"shiftKey":true}})",
       nullptr},
      {"both built-in rules of a command go", R"([{"key":"mod+y","command":"chat.new","when":"!terminalFocus"}])", 44,
       R"({"command":"chat.new","shortcut":{"altKey":false,"ctrlKey":false,"key":"y","metaKey":false,"modKey":true,"shiftKey":false},"when":"!terminalFocus","whenAst":{"node":{"name":"terminalFocus","type":"identifier"},"type":"not"}})",
       nullptr},
      {"a condition that does not parse leaves the built-in rules", R"([{"key":"mod+y","command":"chat.new","when":"terminalFocus &&"},{"key":"mod+u","command":"chat.new","when":3},{"key":"mod+i","command":"chat.new","when":""}])",
       45, nullptr, nullptr},
      {"later user rule wins", R"([{"key":"a","command":"x.run"},{"key":"b","command":"x.run"}])", 46,
       R"({"command":"x.run","shortcut":{"altKey":false,"ctrlKey":false,"key":"b","metaKey":false,"modKey":false,"shiftKey":false}})",
       nullptr},
      {"unusable entries skipped", R"([{"key":"","command":"sidebar.toggle"},{"key":"a","command":3},{"key":"mod+","command":"sidebar.toggle"},5])",
       45, nullptr, nullptr},
  };
  // Where no user rule is accepted, the list must still end with this one.
  const Json builtin_last = default_keybindings().back();
  for (const auto& c : cases) {
    TempDir dir;
    write(dir.path() / "keybindings.json", c.file);
    const Json rules = load_keybindings(dir.path());
    EXPECT_EQ(rules.size(), c.size) << c.name;
    // Accepted user rules are appended, so looking at the last entry is enough to see which one
    // won.
    EXPECT_EQ(rules.back(), c.last ? parse_document(c.last) : builtin_last) << c.name;
  }
}

// "&&" binds tighter than "||", and equal operators group to the left: "a && b && c" is (a && b)
// && c. Parentheses steer the grouping but leave no node behind, so 64 pairs around "a" give the
// bare identifier. Sixty-four nested parentheses or negations parse and 65 do not. An operator
// without its operand, two names side by side and blank text are refused.
TEST(Keybindings, ConditionTrees) {
  struct Case {
    std::string text;
    bool parses;
    const char* tree;  // compact JSON, or nullptr when only whether it parses is checked
  } cases[] = {
      {"terminalFocus", true, R"({"name":"terminalFocus","type":"identifier"})"},
      {"a && b || c", true, R"({"left":{"left":{"name":"a","type":"identifier"},"right":{"name":"b","type":"identifier"},"type":"and"},"right":{"name":"c","type":"identifier"},"type":"or"})"},
      {"a || b && c", true, R"({"left":{"name":"a","type":"identifier"},"right":{"left":{"name":"b","type":"identifier"},"right":{"name":"c","type":"identifier"},"type":"and"},"type":"or"})"},
      {"!!a", true, R"({"node":{"node":{"name":"a","type":"identifier"},"type":"not"},"type":"not"})"},
      {" !(editor.focus-mode) ", true, R"({"node":{"name":"editor.focus-mode","type":"identifier"},"type":"not"})"},
      {std::string(64, '(') + "a" + std::string(64, ')'), true, R"({"name":"a","type":"identifier"})"},
      {std::string(65, '(') + "a" + std::string(65, ')'), false, nullptr},
      {std::string(64, '!') + "a", true, nullptr},
      {std::string(65, '!') + "a", false, nullptr},
      {"a & b", false, nullptr},
      {"a ||", false, nullptr},
      {"(a", false, nullptr},
      {"a)", false, nullptr},
      {"()", false, nullptr},
      {"a b", false, nullptr},
      {"!", false, nullptr},
      {"a && !", false, nullptr},
      {"(a)(b)", false, nullptr},
      {"!a && (b || !c)", true, R"({"left":{"node":{"name":"a","type":"identifier"},"type":"not"},"right":{"left":{"name":"b","type":"identifier"},"right":{"node":{"name":"c","type":"identifier"},"type":"not"},"type":"or"},"type":"and"})"},
      {"a && b && c", true, R"({"left":{"left":{"name":"a","type":"identifier"},"right":{"name":"b","type":"identifier"},"type":"and"},"right":{"name":"c","type":"identifier"},"type":"and"})"},
      {"a || b || c && d", true, R"({"left":{"left":{"name":"a","type":"identifier"},"right":{"name":"b","type":"identifier"},"type":"or"},"right":{"left":{"name":"c","type":"identifier"},"right":{"name":"d","type":"identifier"},"type":"and"},"type":"or"})"},
      {"", false, nullptr},
      {"   ", false, nullptr},
      {"1a", false, nullptr},
  };
  for (const auto& c : cases) {
    auto tree = parse_keybinding_when_expression(c.text);
    // Stops at a mismatch, since a row with a tree would otherwise dereference an empty result.
    ASSERT_EQ(tree.has_value(), c.parses) << c.text;
    if (c.tree) EXPECT_EQ(support::to_json_text(*tree), c.tree) << c.text;
  }
}

// A chain of `a&&` terms folds into a tree as deep as the chain is long.
std::string chain(std::size_t terms) {
  // The text is 1 + 3 * (terms - 1) characters long: 85 terms make 253 and 100,000 make 299,998.
  std::string text = "a";
  for (std::size_t i = 1; i < terms; ++i) text += "&&a";
  return text;
}

// Two limits work side by side. Length is counted before blanks are dropped, so 128 blanks on each
// side of a one-letter name make 257 and are refused, while 256 characters pass. Nesting is
// counted apart for parentheses and negations: 65 parentheses fail within only 131 characters,
// whereas a negation before 64 of them passes, and so do two runs of 64 negations split by a
// parenthesis.
TEST(Keybindings, AConditionIsBoundedByItsLengthAndNesting) {
  struct Case {
    std::string name;
    std::string text;
    bool parses;
  } cases[] = {
      {"85 terms in 253 characters", chain(85), true},
      {"256 characters", std::string(255, 'a') + "b", true},
      {"257 characters", std::string(256, 'a') + "b", false},
      {"257 characters of white space around a name", std::string(128, ' ') + "a" + std::string(128, ' '), false},
      {"a chain of 100,000 terms", chain(100'000), false},
      {"64 parentheses within each other after a negation", "!" + std::string(64, '(') + "a" + std::string(64, ')'), true},
      {"65 parentheses in 131 characters", std::string(65, '(') + "a" + std::string(65, ')'), false},
      {"64 negations in each of two groups", std::string(64, '!') + "(" + std::string(64, '!') + "a)", true},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_keybinding_when_expression(c.text).has_value(), c.parses) << c.name;
  // Nesting depth counts the parentheses open at a time, not those met in all.
  std::string siblings;
  // Forty groups of 3 characters and 39 separators of 2 make 198, so the length limit does not
  // interfere.
  for (int i = 0; i < 40; ++i) siblings += (i ? "||" : "") + std::string("(a)");
  EXPECT_TRUE(parse_keybinding_when_expression(siblings));
}

// Blanks pad the array to an exact size. The two brackets, the rule and limit - rule - 2 blanks
// make exactly the limit: the file is read, and its rule replaces both built-in chat.new rules,
// which gives 44. One more blank and the whole file is ignored, so all 45 built-in rules stay.
TEST(Keybindings, AFileTooLargeToReadCountsAsMissing) {
  const std::string rule = R"({"key":"mod+y","command":"chat.new"})";
  struct Case {
    const char* name;
    std::string file;
    std::size_t size;
  } cases[] = {
      {"a rule whose condition is 300 KB", R"([{"key":"mod+y","command":"chat.new","when":")" + chain(100'000) + R"("}])", 45},
      {"rules up to the limit", "[" + rule + std::string(kMaxKeybindingsFileBytes - rule.size() - 2, ' ') + "]", 44},
      {"rules a byte beyond it", "[" + rule + std::string(kMaxKeybindingsFileBytes - rule.size() - 1, ' ') + "]", 45},
  };
  for (const auto& c : cases) {
    TempDir dir;
    write(dir.path() / "keybindings.json", c.file);
    EXPECT_EQ(load_keybindings(dir.path()).size(), c.size) << c.name;
    // The reader itself must report the oversized file as absent, not only the list that is built
    // from it.
    EXPECT_EQ(read_keybindings_file(dir.path()).has_value(), c.file.size() <= kMaxKeybindingsFileBytes) << c.name;
  }
}

// The 300 user rules have commands of their own, so none displaces another and 345 rules compete
// for 256 places. The first 89 are dropped: the 45 built-in ones and script.0 to script.43. The
// list therefore begins with script.44 and keeps the newest rule at its end.
TEST(Keybindings, ResolvedListKeepsTheLast256Rules) {
  TempDir dir;
  std::string file = "[";
  // All the rules share one key, which does not matter here: rules displace each other by command,
  // not by shortcut.
  for (int i = 0; i < 300; ++i) file += (i ? "," : "") + std::string(R"({"key":"mod+k","command":"script.)") + std::to_string(i) + R"("})";
  write(dir.path() / "keybindings.json", file + "]");
  const Json rules = load_keybindings(dir.path());
  ASSERT_EQ(rules.size(), kMaxKeybindingsCount);
  EXPECT_EQ(rules.front()["command"], "script.44");
  EXPECT_EQ(rules.back()["command"], "script.299");
}

}  // namespace
}  // namespace kavri::server::config
