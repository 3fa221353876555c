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

// Holds the reply (and its script context) until the answer is given on the main thread.
std::function<void(desktop::CommandResult)> script_message_responder(JSCValue* value, WebKitScriptMessageReply* reply);

struct ScriptMessage {
  std::string command;
  support::Json args;  // null when the message has none
};

// The message's command and arguments; nothing when it is not a JSON object with a string `cmd`.
std::optional<ScriptMessage> read_script_message(JSCValue* value);

}  // namespace kavri::desktop_shell
