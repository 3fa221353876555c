/*
 * Sends settings and keybinding edits through the method table and checks what each leaves behind:
 * the answer, the file on disk and the events published to a subscriber. The fixture subscribes
 * once, before the first call, and events() drains that one queue, so a count of events covers
 * just what came after the previous drain. Larger tests run a table of cases in a loop, some
 * resetting the file for each case and others building on the file the last step left. Refusals
 * are checked against the raw bytes of the file, successful edits mostly against its parsed
 * content. The concurrency test calls handle_settings_method directly from several threads,
 * without the method table.
 */
#include "kavri/server/methods/settings.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include "kavri/server/config/json_files.hpp"
#include "kavri/server/config/keybindings.hpp"
#include "kavri/server/config/settings_defaults.hpp"
#include "kavri/server/methods/methods_test_support.hpp"

namespace kavri::server::methods {
namespace {

namespace fs = std::filesystem;
using support::Json;

// Aborts the test program on text that is not JSON. gtest's ASSERT macros return nothing, so they
// cannot be used in a function that returns a value.
Json parse(std::string_view text) {
  auto value = support::parse_json(text);
  if (!value) std::abort();
  return std::move(*value);
}

// A file that cannot be opened reads as empty text, without an error. Binary mode keeps the bytes
// as they are, which the unchanged-file checks depend on.
std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A search path without agent programs: a write of the instances rebuilds the provider list, which then starts no
// version probe and no registry check.
class SettingsTest : public ::testing::Test {
 protected:
  // The old value is copied into a string before setenv, because the pointer from getenv may not
  // outlive the change. The members are already built when this body runs, so env_ can supply the
  // folder.
  SettingsTest() {
    if (const char* old = std::getenv("PATH")) old_path_ = old;
    fs::create_directories(env_.root() / "empty-bin");
    ::setenv("PATH", (env_.root() / "empty-bin").c_str(), 1);
  }
  // PATH belongs to the whole process, so a value left behind would reach later tests. A PATH that
  // was unset before is unset again rather than set to an empty text.
  ~SettingsTest() override { old_path_ ? ::setenv("PATH", old_path_->c_str(), 1) : ::unsetenv("PATH"); }

  fs::path settings_path() const { return env_.state_dir() / "settings.json"; }
  fs::path keybindings_path() const { return env_.state_dir() / "keybindings.json"; }
  // Replaces the whole content. The temporary stream closes at the end of the statement, so the
  // text has been handed to the file before the next call reads it.
  void write(const fs::path& path, std::string_view text) { std::ofstream(path, std::ios::binary) << text; }
  // Compares by content, so layout does not matter here; tests that care about bytes use
  // read_text. Text that does not parse ends the program through parse.
  Json stored(const fs::path& path) const { return parse(read_text(path)); }

  // The server-config events published since the last call.
  std::vector<Json> events() {
    // Does not wait: the first receive that yields no event ends the loop. A test can therefore
    // call this right after a method answers, provided the method publishes before it answers.
    std::vector<Json> out;
    for (;;) {
      auto next = events_.try_recv();
      if (auto* value = std::get_if<Json>(&next)) out.push_back(std::move(*value));
      else return out;
    }
  }

  // Empty when PATH was not set at all, which the destructor tells apart from a PATH set to an
  // empty text.
  std::optional<std::string> old_path_;
  testing::MethodsTestState env_;
  // Must stay below env_: members are built in order of declaration, and this initializer uses
  // env_. They are destroyed in reverse, so the receiver goes before the state it subscribed to.
  ServerConfigEvents::Receiver events_ = env_.state()->server_config_events->subscribe();
};

// The ASSERT leaves just this helper when the call succeeded, which keeps error() from being read
// on a result that has none. The calling test still carries on with its next line.
void expect_settings_error(const MethodResult& result, RpcErrorCode code, std::string_view message) {
  ASSERT_FALSE(result) << support::to_json_text(*result);
  EXPECT_EQ(result.error().code, code);
  EXPECT_EQ(result.error().message, message);
}

TEST_F(SettingsTest, MergesPatchesIntoTheStoredOverrides) {
  // The starting point of the four cases that vary one thing each: an option with a known id, an
  // option with a new id, a new model, and an empty option list.
  constexpr std::string_view kSelection =
      R"({"textGenerationModelSelection":{"instanceId":"codex","model":"m1","options":[{"id":"reasoningEffort","value":"high"}]}})";
  // The expected text is compared with a compact dump of the stored file, so it must have no
  // spaces and its members in sorted order. That is why "overrides" comes before "profile" there
  // although the stored text has them the other way round.
  struct Case {
    std::string_view name;
    std::string_view stored;  // empty: no file
    std::string_view patch;
    std::string_view expected;
  };
  // Most objects merge, but "providerInstances" and "overrides" are replaced: patching {"a":{}}
  // over instances a and b drops b and also a's driver. In the normalising case the patch option
  // {"value":3,"extra":true} becomes {"id":null,"value":3}: the missing id turns into null, the
  // extra member goes, and the stored 7, which is no option object, is dropped.
  const Case cases[] = {
      {"a member over no file", "", R"({"enableAssistantStreaming":false})", R"({"enableAssistantStreaming":false})"},
      {"nested objects merge", R"({"providers":{"codex":{"binaryPath":"x"}}})",
       R"({"providers":{"codex":{"enabled":false}}})", R"({"providers":{"codex":{"binaryPath":"x","enabled":false}}})"},
      {"null is stored", R"({"addProjectBaseDirectory":"/w"})", R"({"addProjectBaseDirectory":null})",
       R"({"addProjectBaseDirectory":null})"},
      {"an array replaces the array", R"({"providers":{"codex":{"customModels":["a","b"]}}})",
       R"({"providers":{"codex":{"customModels":["c"]}}})", R"({"providers":{"codex":{"customModels":["c"]}}})"},
      {"instances are replaced whole", R"({"providerInstances":{"a":{"driver":"codex"},"b":{"driver":"claude"}}})",
       R"({"providerInstances":{"a":{}}})", R"({"providerInstances":{"a":{}}})"},
      {"overrides are replaced whole",
       R"({"backgroundActivity":{"profile":"balanced","overrides":{"x":1,"y":2}}})",
       R"({"backgroundActivity":{"overrides":{"pauseWhenOnBattery":true}}})",
       R"({"backgroundActivity":{"overrides":{"pauseWhenOnBattery":true},"profile":"balanced"}})"},
      {"options adjust the previous by id", kSelection,
       R"({"textGenerationModelSelection":{"options":[{"id":"reasoningEffort","value":"low"}]}})",
       R"({"textGenerationModelSelection":{"instanceId":"codex","model":"m1","options":[{"id":"reasoningEffort","value":"low"}]}})"},
      {"a new option goes last", kSelection,
       R"({"textGenerationModelSelection":{"options":[{"id":"fastMode","value":true}]}})",
       R"({"textGenerationModelSelection":{"instanceId":"codex","model":"m1","options":[{"id":"reasoningEffort","value":"high"},{"id":"fastMode","value":true}]}})"},
      {"a new model drops the options", kSelection, R"({"textGenerationModelSelection":{"model":"m2"}})",
       R"({"textGenerationModelSelection":{"instanceId":"codex","model":"m2"}})"},
      {"empty options clear them", kSelection, R"({"textGenerationModelSelection":{"options":[]}})",
       R"({"textGenerationModelSelection":{"instanceId":"codex","model":"m1"}})"},
      {"options are normalised", R"({"textGenerationModelSelection":{"model":"m1","options":[7]}})",
       R"({"textGenerationModelSelection":{"options":[{"value":3,"extra":true}]}})",
       R"({"textGenerationModelSelection":{"model":"m1","options":[{"id":null,"value":3}]}})"},
      {"an empty patch keeps everything", R"({"z":1,"a":[2]})", "{}", R"({"a":[2],"z":1})"},
      {"a damaged file counts as empty", "{not json", R"({"a":1})", R"({"a":1})"},
      {"an array file counts as empty", "[1,2]", R"({"a":1})", R"({"a":1})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts without the previous case's file; removing a file that does not exist is no
    // error for this call.
    fs::remove(settings_path());
    if (!c.stored.empty()) write(settings_path(), c.stored);
    // Throws away anything published earlier, so the count below belongs to this one call.
    events();
    std::string params = R"({"patch":)" + std::string(c.patch) + "}";
    auto result = env_.call("server.updateSettings", params);
    ASSERT_TRUE(result) << result.error().message;
    // The file holds the overrides alone. If a write stored the effective settings instead, the
    // defaults would show up here and fail the comparison.
    EXPECT_EQ(support::to_json_text(stored(settings_path())), c.expected);
    // The answer is the effective settings: defaults with the file's top-level members laid over them.
    EXPECT_EQ(*result, config::load_server_settings(env_.state_dir()));
    auto published = events();
    // A patch of the instances is followed by the provider list it changes.
    const bool names_instances = std::string_view(c.patch).find("providerInstances") != std::string_view::npos;
    // An ASSERT, because the lines below index into the list and must not run on an empty one.
    ASSERT_EQ(published.size(), names_instances ? 2u : 1u);
    EXPECT_EQ(published[0]["type"], "settingsUpdated");
    EXPECT_EQ(published[0]["version"], 1);
    // Subscribers get the same effective settings as the caller, not the patch and not the bare
    // overrides.
    EXPECT_EQ(published[0]["payload"]["settings"], *result);
  }
}

TEST_F(SettingsTest, WritesPrettySortedPrivateFilesWithoutLeftovers) {
  // The patch names b before a and y before x, so the sorted output cannot come from keeping the
  // order of arrival. The accented letter shows that text is stored as UTF-8 and not as an escape.
  auto result = env_.call("server.updateSettings", R"({"patch":{"b":{"y":[],"x":{}},"a":"é"}})");
  ASSERT_TRUE(result);
  // Two spaces of indent, empty containers kept on one line, and no line break at the end of the
  // file.
  EXPECT_EQ(read_text(settings_path()), "{\n  \"a\": \"é\",\n  \"b\": {\n    \"x\": {},\n    \"y\": []\n  }\n}");
  // This member is not in the patch, so the value in the answer comes from the defaults.
  EXPECT_EQ(result->at("enableAssistantStreaming"), true);
  struct stat st {};
  ASSERT_EQ(::stat(settings_path().c_str(), &st), 0);
  // The mask drops the file type bits from st_mode, leaving the permissions: read and write for
  // the owner, nothing for group and others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_TRUE(env_.call("server.upsertKeybinding", R"({"key":"mod+k","command":"c"})"));
  ASSERT_EQ(::stat(keybindings_path().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(env_.state_dir())) names.push_back(entry.path().filename());
  // Looks for ".tmp" anywhere in the name, so a temporary file is found whatever stands before or
  // after it.
  for (const auto& name : names) EXPECT_EQ(name.find(".tmp"), std::string::npos) << name;
}

TEST_F(SettingsTest, RefusesAPatchThatIsNotAnObject) {
  // Written in compact form on purpose: even a rewrite with the same content would add spaces and
  // line breaks and so fail the byte comparison after the refusals.
  write(settings_path(), R"({"a":1})");
  // A null in place of the whole patch is refused, whereas a null for a member inside a patch is
  // stored as a value.
  for (const char* params : {R"({"patch":[1]})", R"({"patch":"x"})", R"({"patch":null})"}) {
    expect_settings_error(env_.call("server.updateSettings", params), RpcErrorCode::invalid_params, "patch must be an object");
  }
  EXPECT_EQ(read_text(settings_path()), R"({"a":1})");
  EXPECT_TRUE(events().empty());
  // Without a patch (or without an object of parameters) the file is rewritten as it is.
  ASSERT_TRUE(env_.call("server.updateSettings", "7"));
  // The content is the same but the layout is now the indented one, which proves that the file was
  // written. Such a write also publishes an event.
  EXPECT_EQ(read_text(settings_path()), "{\n  \"a\": 1\n}");
  EXPECT_EQ(events().size(), 1u);
}

TEST_F(SettingsTest, AFailedWriteAnswersInternalAndPublishesNothing) {
  // A folder in the file's place: the rename over it fails, whoever runs the test.
  fs::create_directories(settings_path() / "x");
  // The child folder x brings the parent into being under the file's own name. Renaming a regular
  // file over a directory fails with EISDIR, also for root, where a test built on permissions
  // would pass the write.
  fs::create_directories(keybindings_path() / "x");
  auto settings = env_.call("server.updateSettings", R"({"patch":{"a":1}})");
  ASSERT_FALSE(settings);
  EXPECT_EQ(settings.error().code, RpcErrorCode::internal);
  // The message is the full path of the target and the system's text for the error, not the name
  // of the temporary file.
  EXPECT_EQ(settings.error().message, settings_path().string() + ": " + std::strerror(EISDIR));
  auto keys = env_.call("server.upsertKeybinding", R"({"key":"mod+k","command":"c"})");
  ASSERT_FALSE(keys);
  EXPECT_EQ(keys.error().code, RpcErrorCode::internal);
  EXPECT_EQ(keys.error().message, keybindings_path().string() + ": " + std::strerror(EISDIR));
  EXPECT_TRUE(events().empty());
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(env_.state_dir())) ++entries;
  std::size_t temporaries = 0;
  for (const auto& entry : fs::directory_iterator(env_.state_dir()))
    temporaries += entry.path().filename().string().find(".tmp") != std::string::npos;
  // The temporary file must be gone after the failed rename too. The number of entries is there
  // just to help read a failure.
  EXPECT_EQ(temporaries, 0u) << entries;
}

TEST_F(SettingsTest, EditsKeybindingRulesInOrder) {
  // Each step works on the file the step before it left, so the order of the table matters and a
  // new step changes what the later ones must expect.
  struct Step {
    std::string_view method;
    std::string_view params;
    std::string_view file;  // the rules stored afterwards
  };
  // The same key and command with a "when" is a second rule, yet a removal that names no "when"
  // takes both. The replacing step drops the mod+j rule and puts the new one last, behind
  // sidebar.toggle. Blanks around a key are stored as sent.
  const Step steps[] = {
      {"server.upsertKeybinding", R"({"key":"mod+k","command":"commandPalette.toggle"})",
       R"([{"command":"commandPalette.toggle","key":"mod+k"}])"},
      {"server.upsertKeybinding", R"({"key":"mod+k","command":"commandPalette.toggle"})",
       R"([{"command":"commandPalette.toggle","key":"mod+k"}])"},
      {"server.upsertKeybinding", R"({"key":"mod+k","command":"commandPalette.toggle","when":"terminalFocus"})",
       R"([{"command":"commandPalette.toggle","key":"mod+k"},{"command":"commandPalette.toggle","key":"mod+k","when":"terminalFocus"}])"},
      {"server.removeKeybinding", R"({"key":"mod+k","command":"commandPalette.toggle"})", "[]"},
      {"server.upsertKeybinding", R"({"key":"mod+j","command":"terminal.toggle"})",
       R"([{"command":"terminal.toggle","key":"mod+j"}])"},
      {"server.upsertKeybinding", R"({"key":" mod+b ","command":"sidebar.toggle"})",
       R"([{"command":"terminal.toggle","key":"mod+j"},{"command":"sidebar.toggle","key":" mod+b "}])"},
      {"server.upsertKeybinding",
       R"({"key":"mod+shift+j","command":"terminal.toggle","replace":{"key":"mod+j","command":"terminal.toggle"}})",
       R"([{"command":"sidebar.toggle","key":" mod+b "},{"command":"terminal.toggle","key":"mod+shift+j"}])"},
      {"server.removeKeybinding", R"({"key":"mod+x","command":"nothing"})",
       R"([{"command":"sidebar.toggle","key":" mod+b "},{"command":"terminal.toggle","key":"mod+shift+j"}])"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.params);
    auto result = env_.call(std::string(step.method), step.params);
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_EQ(support::to_json_text(stored(keybindings_path())), step.file);
    EXPECT_EQ(result->at("issues"), Json::array());
    // The answer carries the loaded keybindings rather than the user's rules, which are checked
    // against the file just above.
    EXPECT_EQ(result->at("keybindings"), config::load_keybindings(env_.state_dir()));
    auto published = events();
    // One event for each successful call, even for the repeated upsert and for the removal that
    // matches nothing, which leave the rules as they were.
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(published[0]["type"], "keybindingsUpdated");
    EXPECT_EQ(published[0]["payload"], *result);
  }
}

TEST_F(SettingsTest, RefusesBlankKeysAndTreatsAnObjectFileAsEmpty) {
  // Valid JSON of the wrong kind: the file must hold an array, and a single rule outside an array
  // is not taken as one.
  write(keybindings_path(), R"({"key":"mod+k"})");
  expect_settings_error(env_.call("server.upsertKeybinding", R"({"key":"  ","command":"c"})"), RpcErrorCode::invalid_params,
               "key is required");
  // A missing key gets the same answer as a key made of blanks.
  expect_settings_error(env_.call("server.removeKeybinding", R"({"command":"c"})"), RpcErrorCode::invalid_params,
               "key is required");
  expect_settings_error(env_.call("server.upsertKeybinding", R"({"key":"mod+k","command":""})"),
               RpcErrorCode::invalid_params, "command is required");
  // The checks on the parameters come before any write, so the refused calls leave even a file of
  // the wrong kind untouched.
  EXPECT_EQ(read_text(keybindings_path()), R"({"key":"mod+k"})");
  EXPECT_TRUE(events().empty());
  ASSERT_TRUE(env_.call("server.upsertKeybinding", R"({"key":"mod+k","command":"c"})"));
  // The stored rule comes from the call alone. The old object had the same key but is neither
  // merged in nor kept as an entry.
  EXPECT_EQ(read_text(keybindings_path()), "[\n  {\n    \"command\": \"c\",\n    \"key\": \"mod+k\"\n  }\n]");
}

// Gives 3 * terms - 2 characters: 85 terms make 253, within the limit of 256, and 87 make 259,
// past it. The condition is valid at any length, so a refusal is due to size and not to syntax.
std::string when_chain(std::size_t terms) {
  std::string text = "a";
  for (std::size_t i = 1; i < terms; ++i) text += "&&a";
  return text;
}

// What is refused is never stored: the file keeps what it held, and a later edit, the owner's among them,
// still reads it.
TEST_F(SettingsTest, RefusesARuleTheServerCouldNotReadBack) {
  const std::string earlier = R"([{"command":"sidebar.toggle","key":"mod+b"}])";
  write(keybindings_path(), earlier);
  // Without a value for `when` the member is left out; a Json null is sent as an explicit null.
  // The two are different requests, and both are covered below.
  const auto upsert = [](std::string key, std::string command, std::optional<Json> when) {
    Json params = Json::object();
    params["key"] = std::move(key);
    params["command"] = std::move(command);
    if (when) params["when"] = std::move(*when);
    return params;
  };
  // One level deeper than the 64 allowed. At 65 + 1 + 65 = 131 characters it stays within the
  // length limit, so the nesting rule is what refuses it.
  const std::string deep = std::string(65, '(') + "a" + std::string(65, ')');
  const std::string invalid =
      "when is not a valid condition: names, \"!\", \"&&\", \"||\" and parentheses, nested at most 64 deep";
  // An empty message marks a case that must be accepted. Limits are tried on both sides: "mod+"
  // and 60 letters make a key of exactly 64 characters and pass, 65 letters do not.
  struct Case {
    Json params;
    std::string message;
  } cases[] = {
      {upsert(std::string(65, 'k'), "chat.new", std::nullopt), "key is longer than 64 characters"},
      {upsert("mod+" + std::string(60, 'k'), "chat.new", std::nullopt), ""},
      {upsert("mod+k", std::string(65, 'c'), std::nullopt), "command is longer than 64 characters"},
      {upsert("mod+k", "chat.new", Json(when_chain(100'000))), "when is longer than 256 characters"},
      {upsert("mod+k", "chat.new", Json(when_chain(87))), "when is longer than 256 characters"},
      {upsert("mod+k", "chat.new", Json(when_chain(85))), ""},
      {upsert("mod+k", "chat.new", Json(deep)), invalid},
      {upsert("mod+k", "chat.new", Json("terminalFocus &&")), invalid},
      {upsert("mod+k", "chat.new", Json(3)), "when must be a condition text"},
      {upsert("mod+k", "chat.new", parse(R"({"a":1})")), "when must be a condition text"},
      {upsert("mod+k", "chat.new", Json(nullptr)), ""},
  };
  for (const Case& c : cases) {
    // Cut to 80 characters, since one of the conditions is almost 300,000 characters long.
    SCOPED_TRACE(support::to_json_text(c.params).substr(0, 80));
    const std::string before = read_text(keybindings_path());
    auto result = env_.call("server.upsertKeybinding", support::to_json_text(c.params));
    if (c.message.empty()) {
      ASSERT_TRUE(result) << result.error().message;
      // A new rule goes last and is stored as sent, so an explicit null "when" is still in the
      // file.
      EXPECT_EQ(stored(keybindings_path()).back(), c.params);
      EXPECT_EQ(events().size(), 1u);
      continue;
    }
    expect_settings_error(result, RpcErrorCode::invalid_params, c.message);
    EXPECT_EQ(read_text(keybindings_path()), before);
    EXPECT_TRUE(events().empty());
  }
  // The rule that was there at the start is still first after all the accepted and refused edits.
  EXPECT_EQ(stored(keybindings_path()).front(), parse(earlier).front());
}

TEST_F(SettingsTest, KeepsTheFileToAsManyRulesAsTheInterfaceTakes) {
  // Fills the file to the limit with rules that share one key and differ by command, so each
  // counts as a rule of its own.
  Json rules = Json::array();
  for (std::size_t i = 0; i < config::kMaxKeybindingsCount; ++i)
    rules.push_back(parse(R"({"command":"script.s)" + std::to_string(i) + R"(.run","key":"mod+k"})"));
  write(keybindings_path(), support::to_json_text(rules));
  // The parameters are valid and the state of the file is what stands in the way, hence `rejected`
  // and not `invalid_params`. The number in the message is written out, so changing the constant
  // means changing this text.
  expect_settings_error(env_.call("server.upsertKeybinding", R"({"key":"mod+j","command":"chat.new"})"),
                        RpcErrorCode::rejected, "keybindings.json holds 256 rules, as many as it may; remove one first");
  EXPECT_EQ(stored(keybindings_path()), rules);
  EXPECT_TRUE(events().empty());
  // A rule it holds is replaced in place of adding one, and a removal makes room.
  ASSERT_TRUE(env_.call("server.upsertKeybinding", R"({"key":"mod+k","command":"script.s0.run"})"));
  ASSERT_TRUE(env_.call("server.removeKeybinding", R"({"key":"mod+k","command":"script.s1.run"})"));
  ASSERT_TRUE(env_.call("server.upsertKeybinding", R"({"key":"mod+j","command":"chat.new"})"));
  // The count goes from 256 to 256 with the repeated rule, to 255 with the removal, and back to
  // 256 with the new rule.
  EXPECT_EQ(stored(keybindings_path()).size(), config::kMaxKeybindingsCount);
  EXPECT_EQ(stored(keybindings_path()).back(), parse(R"({"command":"chat.new","key":"mod+j"})"));
}

TEST_F(SettingsTest, AFileTooLargeToReadIsReplacedAndNeverWritten) {
  // What an earlier server let through: rules of 4 MB conditions.
  const std::string rule = R"({"command":"chat.new","key":"mod+k","when":")" + when_chain(1'400'000) + R"("})";
  // Two rules of about 4.2 million characters each, far past the size the server reads, though the
  // text itself is valid JSON. The edit starts from an empty list, so neither survives in the
  // file.
  write(keybindings_path(), "[" + rule + "," + rule + "]");
  ASSERT_TRUE(env_.call("server.upsertKeybinding", R"({"key":"mod+j","command":"terminal.toggle"})"));
  EXPECT_EQ(stored(keybindings_path()), parse(R"([{"command":"terminal.toggle","key":"mod+j"}])"));
  // Rules of other shapes stay, but not into a file that cannot be read back.
  const std::string padding(config::kMaxKeybindingsFileBytes - 40, 'x');
  // The wrapping adds 13 bytes to the padding, which leaves the file 27 bytes below the limit and
  // still readable. The new rule needs at least 43 more, so the result would pass the limit and
  // the edit is refused instead of dropping the odd entry.
  write(keybindings_path(), R"([{"note":")" + padding + R"("}])");
  const std::string before = read_text(keybindings_path());
  expect_settings_error(env_.call("server.upsertKeybinding", R"({"key":"mod+j","command":"terminal.toggle"})"),
                        RpcErrorCode::rejected, "keybindings.json would pass 512 KiB; remove a rule first");
  EXPECT_EQ(read_text(keybindings_path()), before);
}

// The copies an edit kept aside of a keybindings.json it could not read.
std::vector<fs::path> kept_aside(const fs::path& dir) {
  // The prefix ends in a dash, so keybindings.json itself does not match. The order of a directory
  // listing is not fixed, which does not matter while at most one copy is expected.
  std::vector<fs::path> out;
  for (const auto& entry : fs::directory_iterator(dir))
    if (entry.path().filename().string().starts_with("keybindings.json.unreadable-")) out.push_back(entry.path());
  return out;
}

// The file may be the user's own, mistyped by hand: the edit that replaces it keeps it, byte for byte, beside it.
TEST_F(SettingsTest, AFileThatCannotBeReadIsKeptAsideBeforeItIsReplaced) {
  const std::string rule = R"({"key":"mod+y","command":"chat.new"})";
  // The last case is a valid array padded with blanks beyond the limit, so its size alone makes it
  // unreadable.
  struct Case {
    const char* name;
    std::optional<std::string> file;  // none: no file
    bool kept;
  } cases[] = {
      {"no file", std::nullopt, false},
      {"a readable file", "[" + rule + "]", false},
      {"text that is not JSON", "[" + rule + ",", true},
      {"an object", rule, true},
      {"more than the server reads", "[" + rule + std::string(config::kMaxKeybindingsFileBytes, ' ') + "]", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(keybindings_path());
    // Copies from the case before would otherwise be counted for this one.
    for (const auto& copy : kept_aside(env_.state_dir())) fs::remove(copy);
    if (c.file) write(keybindings_path(), *c.file);
    // The second method removes the very rule the first one added, so after both edits the file is
    // back to whatever rules the first could read.
    for (const char* method : {"server.upsertKeybinding", "server.removeKeybinding"}) {
      ASSERT_TRUE(env_.call(method, R"({"key":"mod+j","command":"terminal.toggle"})"));
      // Only the first edit finds the file it cannot read; the second reads the one the first wrote.
      const auto copies = kept_aside(env_.state_dir());
      // Checked after both edits: a second copy here would mean that the removal also took the
      // freshly written file for an unreadable one.
      ASSERT_EQ(copies.size(), c.kept ? 1u : 0u);
      if (c.kept) {
        EXPECT_EQ(read_text(copies[0]), *c.file);
      }
    }
    // A readable file ends with its own rule. The others end as an empty array, because the rules
    // of an unreadable file live on in the copy and are not carried over.
    EXPECT_EQ(stored(keybindings_path()), c.file && !c.kept ? parse("[" + rule + "]") : Json::array());
  }
}

TEST_F(SettingsTest, ConcurrentEditsOfOneFileAreAllKept) {
  constexpr int kWriters = 8;
  std::vector<std::thread> writers;
  for (int i = 0; i < kWriters; ++i) {
    // The number is captured by value, since the loop changes i while the threads run.
    writers.emplace_back([this, i] {
      const std::string n = std::to_string(i);
      // Each thread writes a member and a rule of its own, for example k3 with value 3 and key
      // mod+3 with command c3, so no edit can rightly replace another.
      auto settings = handle_settings_method(*env_.state(), "server.updateSettings",
                                             parse(R"({"patch":{"k)" + n + R"(":)" + n + "}}"));
      auto keys = handle_settings_method(*env_.state(), "server.upsertKeybinding",
                                         parse(R"({"key":"mod+)" + n + R"(","command":"c)" + n + R"("})"));
      EXPECT_TRUE(settings && keys);
    });
  }
  for (auto& writer : writers) writer.join();
  // If two threads read the same old file and both wrote it back, one edit would be lost and the
  // size would fall below 8.
  EXPECT_EQ(stored(settings_path()).size(), static_cast<std::size_t>(kWriters));
  EXPECT_EQ(stored(keybindings_path()).size(), static_cast<std::size_t>(kWriters));
}

// What the owner set up: Claude started with an argument of theirs, a second Codex of theirs with its own program
// and environment.
constexpr std::string_view kOwnersSettings = R"({
  "providers": {"claudeAgent": {"enabled": true, "binaryPath": "claude", "launchArgs": "--owner"}},
  "providerInstances": {
    "codex_work": {"driver": "codex", "displayName": "Work", "environment": [{"name": "A", "value": "1"}],
                   "config": {"binaryPath": "/opt/codex", "launchArgs": ""}}
  }
})";

TEST_F(SettingsTest, OnlyTheOwnerChangesWhatTheProgramsAreAndHowTheyStart) {
  // The work instance as the interface sends it back: the environment's defaults filled in, blanks around a path.
  const std::string work =
      R"("codex_work": {"driver": "codex", "displayName": "Work", "enabled": false, "accentColor": "#16a34a",
                        "environment": [{"name": "A", "value": "1", "sensitive": false}],
                        "config": {"binaryPath": " /opt/codex ", "customModels": ["m"]}})";
  // `owner_only` says whether the paired caller is refused. The owner's calls must succeed in
  // either case.
  struct Case {
    std::string patch;
    bool owner_only;
  };
  // Instances are replaced whole, so a patch that adds one must repeat codex_work or it counts as
  // removing it. Values are compared by meaning: " /opt/codex " equals the stored path, and blank
  // launch arguments or an empty agent list equal none. Yet clearing claudeAgent's arguments is a
  // change, because "--owner" is stored. The program "claude" passes for a new claudeAgent
  // instance but not for a codex one.
  const Case cases[] = {
      // A provider's program, its homes, its arguments, its sub-agents, or a record that takes the owner's away.
      {R"({"providers":{"claudeAgent":{"binaryPath":"/tmp/x"}}})", true},
      {R"({"providers":{"codex":{"homePath":"/h"}}})", true},
      {R"({"providers":{"codex":{"shadowHomePath":"/h"}}})", true},
      {R"({"providers":{"codex":{"launchArgs":"--x"}}})", true},
      {R"({"providers":{"claudeAgent":{"launchArgs":""}}})", true},
      {R"({"providers":{"claudeAgent":{"customAgents":[{"name":"a","prompt":"p"}]}}})", true},
      {R"({"providers":{"claudeAgent":null}})", true},
      {R"({"providers":[]})", true},
      // An instance's program, arguments or environment, a new instance that brings its own, removing the owner's.
      {R"({"providerInstances":{"codex_work":{"driver":"codex","config":{"binaryPath":"/tmp/evil"}}}})", true},
      {R"({"providerInstances":{)" + work + R"(,"mine":{"driver":"codex","config":{"binaryPath":"claude"}}}})", true},
      {R"({"providerInstances":{)" + work + R"(,"mine":{"driver":"claudeAgent","config":{"launchArgs":"--y"}}}})", true},
      {R"({"providerInstances":{)" + work + R"(,"mine":{"driver":"claudeAgent","environment":[{"name":"PATH","value":"/x"}]}}})", true},
      {R"({"providerInstances":{"codex_work":{"driver":"codex","environment":[{"name":"A","value":"2"}],"config":{"binaryPath":"/opt/codex"}}}})", true},
      {R"({"providerInstances":{}})", true},
      {R"({"providerInstances":[]})", true},
      // Everything else: names, colours, switches, models, a new instance of a shipped program, other settings.
      {R"({"providers":{"codex":{"enabled":false,"customModels":["m"]}}})", false},
      {R"({"providers":{"claudeAgent":{"enabled":false,"binaryPath":"claude","homePath":"","customAgents":[]}}})", false},
      {R"({"providerInstances":{)" + work + "}}", false},
      {R"({"providerInstances":{)" + work +
           R"(,"claude_2":{"driver":"claudeAgent","displayName":"Second","config":{"binaryPath":"claude","launchArgs":"  "}}}})",
       false},
      {R"({"enableAssistantStreaming":false})", false},
  };
  // A plain session that is not marked as the owner's device, which makes it the restricted caller
  // of this test.
  const auto paired = std::make_shared<const auth::AuthPrincipal>(auth::SessionPrincipal{});
  auth::AuthSessionRecord device_record;
  device_record.owner_device = true;
  const auto device = std::make_shared<const auth::AuthPrincipal>(auth::SessionPrincipal{device_record});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.patch);
    const Json params = parse(R"({"patch":)" + c.patch + "}");
    // Put back for each case, because an accepted patch changes what the next one would be
    // compared with.
    write(settings_path(), kOwnersSettings);
    const MethodResult answer = env_.call_value("server.updateSettings", params, paired);
    if (c.owner_only) {
      expect_settings_error(answer, RpcErrorCode::forbidden, "Only the owner can change which programs this server runs.");
      // Nothing written, nothing told.
      EXPECT_EQ(read_text(settings_path()), kOwnersSettings);
      EXPECT_TRUE(events().empty());
    } else {
      EXPECT_TRUE(answer) << answer.error().message;
    }
    // The owner, and the owner's own device over SSH, make any of them.
    for (const CallerPrincipal& owner : {CallerPrincipal(), device}) {
      // Restored again for each owner, so that both make the change against the same stored
      // settings and not against a file that already holds it. The empty principal stands for the
      // owner.
      write(settings_path(), kOwnersSettings);
      const MethodResult made = env_.call_value("server.updateSettings", params, owner);
      EXPECT_TRUE(made) << made.error().message;
    }
    // The owner's successful calls published events; left in the queue, they would fail the check
    // for silence in the next refused case.
    events();
  }
}

// Keeps the order of the list, since the test compares the order of the providers as well as their
// ids.
std::vector<std::string> instance_ids(const Json& providers) {
  std::vector<std::string> out;
  for (const Json& entry : providers) out.push_back(entry["instanceId"].get<std::string>());
  return out;
}

TEST_F(SettingsTest, AWriteOfTheInstancesPublishesTheProviderListAfterTheSettings) {
  struct Case {
    const char* patch;
    std::vector<std::string> ids;
    const char* first_name;
  } cases[] = {
      {R"({"providerInstances": {"codex_personal": {"driver": "codex", "displayName": "Personal"}}})",
       {"codex_personal", "claudeAgent", "codex"}, "Personal"},
      // Removing every record brings the list back to the two defaults.
      {R"({"providerInstances": {}})", {"claudeAgent", "codex"}, "Claude"},
  };
  // The cases share one file: the second one removes the instance the first one stored, so they
  // must run in this order.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.patch);
    ASSERT_TRUE(env_.call("server.updateSettings", std::string(R"({"patch":)") + c.patch + "}"));
    const auto published = events();
    ASSERT_EQ(published.size(), 2u);
    // The settings come first, so a subscriber already has the new instances when the list built
    // from them arrives.
    EXPECT_EQ(published[0]["type"], "settingsUpdated");
    EXPECT_EQ(published[1]["type"], "providerStatuses");
    EXPECT_EQ(instance_ids(published[1]["payload"]["providers"]), c.ids);
    // A configured instance stands before the defaults and shows its own display name, here
    // "Personal". With no records left, the first entry is the default "Claude".
    EXPECT_EQ(published[1]["payload"]["providers"][0]["displayName"], c.first_name);
  }
}

TEST_F(SettingsTest, OtherWritesAndRefusedOnesPublishNoProviderList) {
  ASSERT_TRUE(env_.call("server.updateSettings", R"({"patch": {"enableAssistantStreaming": false}})"));
  auto published = events();
  ASSERT_EQ(published.size(), 1u);
  EXPECT_EQ(published[0]["type"], "settingsUpdated");

  // The result is a refusal of the patch itself, so neither the settings event nor a provider list
  // may follow.
  ASSERT_FALSE(env_.call("server.updateSettings", R"({"patch": 3})"));
  EXPECT_TRUE(events().empty());
  // An edit of the keybindings leaves the provider list alone and publishes its own kind of event,
  // once.
  ASSERT_TRUE(env_.call("server.upsertKeybinding", R"({"key": "mod+k", "command": "commandPalette.toggle"})"));
  published = events();
  ASSERT_EQ(published.size(), 1u);
  EXPECT_EQ(published[0]["type"], "keybindingsUpdated");
}

}  // namespace
}  // namespace kavri::server::methods
