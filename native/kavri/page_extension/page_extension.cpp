// Loaded by WebKit into the interface's web process, and only there: the shell names this file's folder for the
// interface's web context alone. When the shell says the window has rested ("kavri:collect"), the page's script
// heap is collected in full and the C library hands its free pages back. The engine collects only as the page
// allocates, so the garbage of the last burst of work (a thread opened, a turn streamed) otherwise stays in the
// process for as long as the window is left alone.
#include <JavaScriptCore/JavaScript.h>
#include <malloc.h>
#include <webkit2/webkit-web-extension.h>

#include <cstring>

#include "kavri/page_extension/page_messages.hpp"

// JavaScriptCore exports a synchronous full collection beside its public interface; the public JSGarbageCollect
// only notes that garbage may be there.
extern "C" JS_EXPORT void JSSynchronousGarbageCollectForDebugging(JSContextRef context);

namespace {

using kavri::page_extension::kCollectAtRest;
using kavri::page_extension::kCollectedAtRest;

// The interface's page: a web process of its context shows one.
WebKitWebPage* g_page = nullptr;

void collect() {
  if (!g_page) return;
  // The calls to the main frame's context are deprecated in the engine's newer interfaces, not gone from this one.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  WebKitFrame* frame = webkit_web_page_get_main_frame(g_page);
  JSGlobalContextRef context = frame ? webkit_frame_get_javascript_global_context(frame) : nullptr;
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (!context) return;
  JSSynchronousGarbageCollectForDebugging(context);
  malloc_trim(0);
  webkit_web_page_send_message_to_view(g_page, webkit_user_message_new(kCollectedAtRest, nullptr), nullptr, nullptr, nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_signal_connect(extension, "page-created", G_CALLBACK(+[](WebKitWebExtension*, WebKitWebPage* page, gpointer) {
                     if (g_page) g_object_remove_weak_pointer(G_OBJECT(g_page), reinterpret_cast<gpointer*>(&g_page));
                     g_page = page;
                     g_object_add_weak_pointer(G_OBJECT(page), reinterpret_cast<gpointer*>(&g_page));
                   }),
                   nullptr);
  g_signal_connect(extension, "user-message-received",
                   G_CALLBACK(+[](WebKitWebExtension*, WebKitUserMessage* message, gpointer) -> gboolean {
                     if (std::strcmp(webkit_user_message_get_name(message), kCollectAtRest) != 0) return FALSE;
                     collect();
                     return TRUE;
                   }),
                   nullptr);
}
