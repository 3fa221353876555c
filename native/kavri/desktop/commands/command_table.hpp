// The table of the application's own desktop commands: 57 names, each with its argument keys and types,
// whether it runs on the main thread or on the asynchronous runtime, and (once registered) its handler.
//
// How the shell uses it:
//
//   desktop::CommandTable table([&](std::function<void()> work) { post_to_runtime(std::move(work)); });
//   table.set_handler("get_client_settings", desktop::sync_handler([&](const desktop::CommandCall& call)
//       -> desktop::CommandResult { return read_client_settings(); }));
//   ...
//   // for an admitted invocation (commands/router.hpp calls this after the authority):
//   if (!table.invoke_handler(std::move(invocation), respond)) respond(reject("Command <name> not found"));
//
// `invoke_handler` checks the arguments before a handler runs: a missing or ill-typed argument answers
// "Command <name>: ..." naming the key. An argument that may be null may also be absent; the handler then
// sees it as null. Main-thread handlers run inside the call; runtime handlers are handed to the runner.
// A name without a handler (the commands registered later) is not handled, like an unknown name.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>

#include "kavri/support/error.hpp"
#include "kavri/support/json.hpp"

namespace kavri::desktop {

struct Invocation {
  std::string command;
  support::Json args = support::Json::object();
  std::string window_label;
  std::string webview_label;
  std::string page_url;
  // The calling web view is its window's own web view (not a child web view inside it).
  bool from_window = true;
};

// Success: the JSON result (null for "nothing"). Rejection: a text, or for preview automation a tagged
// record {"_tag", "message"}.
using CommandResult = std::expected<support::Json, support::Json>;
using Responder = std::function<void(CommandResult)>;

inline std::unexpected<support::Json> reject(std::string text) {
  return std::unexpected(support::Json(std::move(text)));
}

enum class CommandMode : std::uint8_t { main_thread, runtime };

enum class ArgType : std::uint8_t { string, boolean, integer, int32, number, object, array, any };

struct ArgSpec {
  std::string_view key;
  ArgType type;
  bool nullable = false;  // null or absent allowed
};

struct CommandSpec {
  std::string_view name;
  CommandMode mode;
  std::span<const ArgSpec> args;
  // Acts on the calling window: refused from a child web view.
  bool needs_window = false;
};

// An invocation whose arguments matched its command's argument list.
struct CommandCall {
  Invocation invocation;
  const CommandSpec* spec = nullptr;
  const support::Json& arg(std::string_view key) const;  // null when absent
};

using CommandHandler = std::function<void(CommandCall, Responder)>;
// A handler that answers before it returns.
CommandHandler sync_handler(std::function<CommandResult(const CommandCall&)> body);

// "Command <name> not found".
std::string not_found_text(std::string_view command);

class CommandTable {
 public:
  using Runner = std::function<void(std::function<void()>)>;
  // `runtime` runs the runtime commands; empty: they run inside the call as well.
  explicit CommandTable(Runner runtime = {});

  // The 57 commands, in the order of their numbers.
  static std::span<const CommandSpec> specs();
  static const CommandSpec* find(std::string_view name);

  // Fails for a name that is not in the table.
  support::Result<void> set_handler(std::string_view name, CommandHandler handler);
  bool has_handler(std::string_view name) const;

  // False when the name is not in the table or has no handler (the invocation stays unanswered);
  // otherwise true, and `respond` is called exactly once: by the handler, or with the argument error.
  bool invoke_handler(Invocation invocation, Responder respond) const;

 private:
  Runner runtime_;
  std::map<std::string_view, CommandHandler, std::less<>> handlers_;
};

// Checks `args` against `spec`: the normalised arguments (absent nullable ones set to null) or the error
// text, which names the command and the key.
std::expected<support::Json, std::string> check_arguments(const CommandSpec& spec, const support::Json& args);

}  // namespace kavri::desktop
