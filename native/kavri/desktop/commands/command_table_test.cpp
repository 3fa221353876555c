/*
 * Checks the command table with small handlers that echo their input in place of real command
 * bodies. Tests send invocations through `invoke_handler` and read three things: its return value
 * says whether the table took the name, an `Answers` recorder holds what was replied and how
 * often, and an optional `ran` list shows whether a handler body was reached. The shared helper
 * builds its table without a runner, so runtime commands also answer inside the call; the last
 * test passes a runner to see such work queued instead.
 */
#include "kavri/desktop/commands/command_table.hpp"

#include <gtest/gtest.h>

#include <set>

#include "kavri/desktop/commands/router.hpp"

namespace kavri::desktop {
namespace {

using support::Json;

// Appends rather than overwrites, so a second answer to one call would show up in the size. The
// responder captures `this`: the object must stay where it is and outlive any responder still held
// by queued work.
struct Answers {
  std::vector<CommandResult> results;
  Responder responder() {
    return [this](CommandResult r) { results.push_back(std::move(r)); };
  }
};

Invocation call(std::string command, Json args = Json::object()) {
  return Invocation{std::move(command), std::move(args), "main", "main", "kavri://app/index.html", true};
}

// The names come from `specs()` itself, so `set_handler` cannot meet an unknown one and its result
// is dropped. `ran` is kept as a bare pointer in each handler, so the vector must outlive the
// table.
CommandTable table_answering_every_command(std::vector<std::string>* ran = nullptr) {
  CommandTable table;
  for (const auto& spec : CommandTable::specs())
    (void)table.set_handler(spec.name, sync_handler([ran](const CommandCall& c) -> CommandResult {
      if (ran) ran->push_back(c.invocation.command);
      // Echoes the arguments as they stand after checking, which lets a test see the nulls filled
      // in for absent keys.
      return c.invocation.args;
    }));
  return table;
}

// The set drops repeats: 57 rows with one name listed twice would count 56.
TEST(CommandTable, HoldsTheFiftySevenCommandsOnce) {
  std::set<std::string_view> names;
  for (const auto& spec : CommandTable::specs()) names.insert(spec.name);
  EXPECT_EQ(names.size(), 57u);
  EXPECT_EQ(CommandTable::find("zoom")->mode, CommandMode::main_thread);
  EXPECT_EQ(CommandTable::find("ensure_ssh_environment")->mode, CommandMode::runtime);
}

// A refused name must leave the responder uncalled, because the caller then sends its own "not
// found" answer; replying here too would answer twice.
TEST(CommandTable, NamesMatchExactly) {
  auto table = table_answering_every_command();
  Answers answers;
  for (const char* name : {"ZOOM", "zoom ", "", "plugin:window|close"})
    EXPECT_FALSE(table.invoke_handler(call(name), answers.responder())) << name;
  EXPECT_TRUE(answers.results.empty());
  EXPECT_EQ(not_found_text("ZOOM"), "Command ZOOM not found");
  EXPECT_FALSE(table.set_handler("ZOOM", sync_handler([](const CommandCall&) -> CommandResult { return Json(); })));
}

TEST(CommandTable, ArgumentsAreCheckedBeforeTheHandlerRuns) {
  struct Case {
    const char* command;
    Json args;
    const char* error;  // nullptr: accepted
  };
  // The integer rows sit on the 32-bit edges: 2147483648 is one above the maximum and fails,
  // -2147483648 is the minimum and passes. Null counts as missing for `delta`, while `theme` takes
  // null as a value but must be present. A command without required arguments also accepts null in
  // place of the whole object.
  const std::vector<Case> cases = {
      {"zoom", {{"delta", 1}}, nullptr},
      {"zoom", Json::object(), "Command zoom: missing required argument `delta`"},
      {"zoom", {{"delta", nullptr}}, "Command zoom: missing required argument `delta`"},
      {"zoom", {{"delta", "1"}}, "Command zoom: argument `delta` must be a 32-bit integer"},
      {"zoom", {{"delta", 1.5}}, "Command zoom: argument `delta` must be a 32-bit integer"},
      {"zoom", {{"delta", 2147483648LL}}, "Command zoom: argument `delta` must be a 32-bit integer"},
      {"zoom", {{"delta", -2147483648LL}}, nullptr},
      {"zoom", Json::array(), "Command zoom: arguments must be an object"},
      {"preview_navigate", {{"tabId", "t"}}, "Command preview_navigate: missing required argument `url`"},
      {"set_fullscreen", {{"value", 1}}, "Command set_fullscreen: argument `value` must be a boolean"},
      {"set_theme", Json::object(), "Command set_theme: missing required argument `theme`"},
      {"set_theme", {{"theme", nullptr}}, nullptr},
      {"resolve_ssh_password_prompt", {{"requestId", "r"}}, nullptr},
      {"preview_result", {{"token", "t"}, {"ok", true}}, nullptr},
      {"show_context_menu", {{"items", Json::object()}}, "Command show_context_menu: argument `items` must be an array"},
      {"get_client_settings", Json(nullptr), nullptr},
  };
  for (const auto& c : cases) {
    std::vector<std::string> ran;
    auto table = table_answering_every_command(&ran);
    Answers answers;
    // True for the rejected rows as well: the name has a handler, so the table itself sends the
    // argument error.
    ASSERT_TRUE(table.invoke_handler(call(c.command, c.args), answers.responder()));
    ASSERT_EQ(answers.results.size(), 1u);
    if (c.error) {
      ASSERT_FALSE(answers.results[0]) << c.args.dump();
      EXPECT_EQ(answers.results[0].error(), Json(c.error));
      EXPECT_TRUE(ran.empty());
    } else {
      EXPECT_TRUE(answers.results[0]) << c.command << " " << c.args.dump() << " "
                                      << (answers.results[0] ? "" : answers.results[0].error().dump());
      EXPECT_EQ(ran.size(), 1u);
    }
  }
}

TEST(CommandTable, AbsentNullableArgumentsReachTheHandlerAsNull) {
  auto table = table_answering_every_command();
  Answers absent, null;
  Json target = {{"alias", "a"}, {"hostname", "h"}, {"username", nullptr}, {"port", nullptr}};
  table.invoke_handler(call("ensure_ssh_environment", {{"target", target}}), absent.responder());
  table.invoke_handler(call("ensure_ssh_environment", {{"target", target}, {"options", nullptr}}), null.responder());
  ASSERT_TRUE(absent.results.at(0) && null.results.at(0));
  EXPECT_EQ(*absent.results[0], *null.results[0]);
  EXPECT_TRUE(absent.results[0]->at("options").is_null());
}

TEST(CommandTable, WindowCommandsRefuseChildWebviewsAndRuntimeCommandsGoToTheRunner) {
  std::vector<std::function<void()>> posted;
  CommandTable table([&](std::function<void()> work) { posted.push_back(std::move(work)); });
  auto echo = sync_handler([](const CommandCall& c) -> CommandResult { return Json(c.invocation.command); });
  ASSERT_TRUE(table.set_handler("zoom", echo));
  ASSERT_TRUE(table.set_handler("discover_ssh_hosts", echo));
  Answers answers;
  // `delta` is valid here, so the web view is the only possible ground for refusal.
  auto child = call("zoom", {{"delta", 1}});
  child.from_window = false;
  ASSERT_TRUE(table.invoke_handler(child, answers.responder()));
  ASSERT_FALSE(answers.results.at(0));
  EXPECT_EQ(answers.results[0].error(), Json("Command zoom must be called from a window's own web view"));

  ASSERT_TRUE(table.invoke_handler(call("discover_ssh_hosts"), answers.responder()));
  // Still only the refusal of `zoom`: the call reported true, but its answer arrives once the
  // posted work runs.
  EXPECT_EQ(answers.results.size(), 1u);
  ASSERT_EQ(posted.size(), 1u);
  posted[0]();
  EXPECT_EQ(*answers.results.at(1), Json("discover_ssh_hosts"));
}

}  // namespace
}  // namespace kavri::desktop
