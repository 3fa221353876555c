// A page's script message as the shell reads it ({"cmd", "args"} as JSON text) and the responder that answers
// it through the message's reply from any thread; shared by the main window and the preview views.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <optional>
#include <string>

#include "kavri/desktop/commands/router.hpp"
#include "kavri/support/json.hpp"

namespace kavri::desktop_shell {

// Holds the reply until the answer is given on the main thread, as a string of the engine's current shared script
// context (script_message.cpp says why).
std::function<void(desktop::CommandResult)> script_message_responder(JSCValue* value, WebKitScriptMessageReply* reply);
// The main web view, made once: a late answer learns the engine's current script context from an evaluation in it.
void set_answer_view(WebKitWebView* view);
// A value the engine handed the shell (a message, an evaluation's result), on the main thread: its script context is
// the engine's current one.
void note_engine_value(JSCValue* value);

struct ScriptMessage {
  std::string command;
  support::Json args;  // null when the message has none
};

// The message's command and arguments; nothing when it is not a JSON object with a string `cmd`.
std::optional<ScriptMessage> read_script_message(JSCValue* value);

}  // namespace kavri::desktop_shell
