// Loaded by WebKit into the interface's web process, and only there: the shell names this file's folder for the
// interface's web context alone. When the shell says the window has rested ("kavri:collect"), the page's script
// heap is collected in full and the C library hands its free pages back. The engine collects only as the page
// allocates, so the garbage of the last burst of work (a thread opened, a turn streamed) otherwise stays in the
// process for as long as the window is left alone.
//
// The first rest after the page has loaded goes further: the engine releases what it would under critical memory
// pressure, the compiled code of every function included. Most of the code the page has run by then ran once, to
// start it (its modules' top levels, the schemas and stores it builds); it and its records stayed in the process
// for good, about 10 MB of the one-thread window. What runs again is compiled again as it runs (the first thread
// opened after it takes some 35 ms longer); later rests only collect, so the code in use stays compiled.
#include <JavaScriptCore/JavaScript.h>
#include <dlfcn.h>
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
// Whether the page's document has been released as under memory pressure since it loaded.
bool g_released = false;

// The engine's release under memory pressure (WTF::MemoryPressureHandler's releaseMemory, whose two arguments are
// bool enumerations: critical, synchronous): not in its public interface, so found by name in the engine's library
// when first needed. Where this WebKit has no such function, every rest only collects.
struct EngineRelease {
  void* (*handler)() = nullptr;
  void (*release)(void* handler, bool critical, bool synchronous) = nullptr;
};

const EngineRelease& engine_release() {
  static const EngineRelease found = [] {
    EngineRelease r;
    r.handler = reinterpret_cast<void* (*)()>(dlsym(RTLD_DEFAULT, "_ZN3WTF21MemoryPressureHandler9singletonEv"));
    r.release = reinterpret_cast<void (*)(void*, bool, bool)>(
        dlsym(RTLD_DEFAULT, "_ZN3WTF21MemoryPressureHandler13releaseMemoryENS_8CriticalENS_11SynchronousE"));
    if (!r.handler || !r.release) r = {};
    return r;
  }();
  return found;
}

// Releases as under critical pressure, which collects in full as well; answers whether it did.
bool release_as_under_pressure() {
  const auto& engine = engine_release();
  if (!engine.release) return false;
  engine.release(engine.handler(), true, true);
  return true;
}

void collect() {
  if (!g_page) return;
  // The calls to the main frame's context are deprecated in the engine's newer interfaces, not gone from this one.
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  WebKitFrame* frame = webkit_web_page_get_main_frame(g_page);
  JSGlobalContextRef context = frame ? webkit_frame_get_javascript_global_context(frame) : nullptr;
  G_GNUC_END_IGNORE_DEPRECATIONS
  if (!context) return;
  const bool released = !g_released && release_as_under_pressure();
  if (released) g_released = true;
  else JSSynchronousGarbageCollectForDebugging(context);
  malloc_trim(0);
  webkit_web_page_send_message_to_view(g_page, webkit_user_message_new(kCollectedAtRest, g_variant_new_boolean(released)),
                                       nullptr, nullptr, nullptr);
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  g_signal_connect(extension, "page-created", G_CALLBACK(+[](WebKitWebExtension*, WebKitWebPage* page, gpointer) {
                     if (g_page) g_object_remove_weak_pointer(G_OBJECT(g_page), reinterpret_cast<gpointer*>(&g_page));
                     g_page = page;
                     g_released = false;
                     g_object_add_weak_pointer(G_OBJECT(page), reinterpret_cast<gpointer*>(&g_page));
                     // A new document (the page loaded again) starts again.
                     g_signal_connect(page, "document-loaded", G_CALLBACK(+[](WebKitWebPage*, gpointer) { g_released = false; }),
                                      nullptr);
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
