#include "kavri/desktop_shell/gtk/script_message.hpp"

#include <memory>

#include "kavri/desktop_shell/gtk/main_thread.hpp"

namespace kavri::desktop_shell {

std::function<void(desktop::CommandResult)> script_message_responder(JSCValue* value, WebKitScriptMessageReply* reply) {
  webkit_script_message_reply_ref(reply);
  JSCContext* js = JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)));
  return [reply, js](desktop::CommandResult result) {
    auto text = std::make_shared<std::string>(desktop::reply_text(result));
    // Never inside the handler that answers: a preview page's message settles an automation call of the interface,
    // and the interface's reply made while the engine still handles the page's message mixed their two script
    // contexts (once the engine had made a new one in a quiet stretch), which corrupted its heap.
    queue_on_main_thread([reply, js, text] {
      JSCValue* answer = jsc_value_new_string(js, text->c_str());
      webkit_script_message_reply_return_value(reply, answer);
      g_object_unref(answer);
      webkit_script_message_reply_unref(reply);
      g_object_unref(js);
    });
  };
}

std::optional<ScriptMessage> read_script_message(JSCValue* value) {
  std::optional<support::Json> message;
  if (jsc_value_is_string(value)) {
    char* text = jsc_value_to_string(value);
    if (auto parsed = support::parse_json(text)) message = std::move(*parsed);
    g_free(text);
  }
  const support::Json* cmd = message && message->is_object() ? support::find_member(*message, "cmd") : nullptr;
  if (!cmd || !cmd->is_string()) return std::nullopt;
  ScriptMessage out{cmd->get<std::string>(), nullptr};
  if (const support::Json* args = support::find_member(*message, "args"); args && !args->is_null()) out.args = *args;
  return out;
}

}  // namespace kavri::desktop_shell
