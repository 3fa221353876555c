#include "kavri/desktop_shell/gtk/script_message.hpp"

#include <chrono>
#include <memory>

#include "kavri/desktop_shell/gtk/main_thread.hpp"

namespace kavri::desktop_shell {

namespace {

using Clock = std::chrono::steady_clock;

// The engine reads an answer's value with its one shared script context, whatever context the value was made in
// (webkit_script_message_reply_return_value does not ask the value). A value of any other context is read with the
// wrong script machine and corrupts the engine's heap: fatal signal 11 later, or a trap of the engine's allocator.
// The engine drops that context after 10 s without use (an agent's long wait leaves such a stretch) and makes a new
// one at its next use. So the shell keeps the context of the last value the engine handed it, and when: an answer
// soon after is made in it; a later one first has the engine hand over a value made in its current context, from an
// evaluation in the main web view (which lives as long as the window; any view's results come from that context).
struct EngineContext {
  JSCContext* context = nullptr;  // a reference of ours
  Clock::time_point used;
};
EngineContext g_engine;  // main thread only
WebKitWebView* g_answer_view = nullptr;
// Well inside the engine's 10 s: the engine's own use came a moment before the shell saw its value.
constexpr auto kEngineContextFresh = std::chrono::seconds(4);

void answer_in(JSCContext* context, WebKitScriptMessageReply* reply, const std::string& text) {
  JSCValue* answer = jsc_value_new_string(context, text.c_str());
  webkit_script_message_reply_return_value(reply, answer);
  g_engine.used = Clock::now();  // the answer was a use of the engine's context
  g_object_unref(answer);
}

struct LateAnswer {
  WebKitScriptMessageReply* reply;
  std::shared_ptr<std::string> text;
};

void answer(WebKitScriptMessageReply* reply, std::shared_ptr<std::string> text) {
  if (g_engine.context && Clock::now() - g_engine.used < kEngineContextFresh) {
    answer_in(g_engine.context, reply, *text);
    webkit_script_message_reply_unref(reply);
    return;
  }
  if (!g_answer_view) {
    webkit_script_message_reply_return_error_message(reply, "the window is gone");
    webkit_script_message_reply_unref(reply);
    return;
  }
  // The value of an evaluation is made in the engine's current context, at its delivery: the answer follows in the
  // same task, before the engine could drop that context.
  webkit_web_view_evaluate_javascript(
      g_answer_view, "null", -1, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        std::unique_ptr<LateAnswer> late(static_cast<LateAnswer*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (value) {
          note_engine_value(value);
          answer_in(g_engine.context, late->reply, *late->text);
          g_object_unref(value);
        } else {
          // The interface's page is gone (its process ended): the answer can only say so.
          const char* why = error && error->message ? error->message : "the window is gone";
          webkit_script_message_reply_return_error_message(late->reply, why);
        }
        g_clear_error(&error);
        webkit_script_message_reply_unref(late->reply);
      },
      new LateAnswer{reply, std::move(text)});
}

}  // namespace

void note_engine_value(JSCValue* value) {
  JSCContext* context = value ? jsc_value_get_context(value) : nullptr;
  if (!context) return;
  if (context != g_engine.context) {
    if (g_engine.context) g_object_unref(g_engine.context);
    g_engine.context = JSC_CONTEXT(g_object_ref(context));
  }
  g_engine.used = Clock::now();
}

void set_answer_view(WebKitWebView* view) { g_answer_view = view; }

std::function<void(desktop::CommandResult)> script_message_responder(JSCValue* value, WebKitScriptMessageReply* reply) {
  note_engine_value(value);
  webkit_script_message_reply_ref(reply);
  return [reply](desktop::CommandResult result) {
    auto text = std::make_shared<std::string>(desktop::reply_text(result));
    // Never inside the handler that answers: a preview page's message settles an automation call of the interface,
    // and the interface's reply made while the engine still handles the page's message reentered the engine.
    queue_on_main_thread([reply, text] { answer(reply, text); });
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
