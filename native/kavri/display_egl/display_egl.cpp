// An EGL driver that opens a display and nothing more, for the interface's web processes on a machine without a
// graphics device. WebKit paints them on the processor there, uncomposited and without WebGL, and never asks EGL for a
// context or a surface, yet each web process opens an EGL display as it starts and ends if none opens. The only EGL
// driver on such a machine is the software one, which loads its shader compiler for that (some 28 MB of the web
// process, mostly the compiler's relocated data and start-up code), only to sit unused. libglvnd loads this driver in
// its place when the shell names it in __EGL_VENDOR_LIBRARY_FILENAMES: the display opens, and every request for GL
// (configurations, contexts, surfaces, images) fails the way a driver without them fails, so a caller that asks
// anyway falls back instead of drawing with nothing.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <glvnd/libeglabi.h>

#include <cstring>
#include <string_view>

namespace {

// One display per process, whatever platform or native display was asked for: nothing is drawn on it.
int g_display_token;
EGLDisplay display() { return static_cast<EGLDisplay>(&g_display_token); }
bool ours(EGLDisplay candidate) { return candidate == display(); }

thread_local EGLint g_error = EGL_SUCCESS;

EGLBoolean fail(EGLint error) {
  g_error = error;
  return EGL_FALSE;
}
EGLBoolean succeed() {
  g_error = EGL_SUCCESS;
  return EGL_TRUE;
}

// The platforms WebKit asks for (surfaceless where it paints without a window system, else X11's or GBM's).
constexpr char kPlatformExtensions[] =
    "EGL_EXT_platform_base EGL_MESA_platform_surfaceless EGL_KHR_platform_gbm EGL_MESA_platform_gbm "
    "EGL_KHR_platform_x11 EGL_EXT_platform_x11";

EGLDisplay get_platform_display(EGLenum platform, void*, const EGLAttrib*) {
  switch (platform) {
    case EGL_NONE:  // eglGetDisplay
    case EGL_PLATFORM_SURFACELESS_MESA:
    case EGL_PLATFORM_GBM_KHR:
    case EGL_PLATFORM_X11_KHR: return display();
    default: return EGL_NO_DISPLAY;  // libglvnd tries the next driver, and there is none
  }
}
EGLBoolean supports_api(EGLenum api) { return api == EGL_OPENGL_ES_API || api == EGL_OPENGL_API ? EGL_TRUE : EGL_FALSE; }
const char* vendor_string(int name) { return name == __EGL_VENDOR_STRING_PLATFORM_EXTENSIONS ? kPlatformExtensions : nullptr; }

EGLBoolean EGLAPIENTRY initialize(EGLDisplay d, EGLint* major, EGLint* minor) {
  if (!ours(d)) return fail(EGL_BAD_DISPLAY);
  if (major) *major = 1;
  if (minor) *minor = 5;
  return succeed();
}
EGLBoolean EGLAPIENTRY terminate(EGLDisplay d) { return ours(d) ? succeed() : fail(EGL_BAD_DISPLAY); }
const char* EGLAPIENTRY query_string(EGLDisplay d, EGLint name) {
  if (!ours(d)) {
    fail(EGL_BAD_DISPLAY);
    return nullptr;
  }
  g_error = EGL_SUCCESS;
  switch (name) {
    case EGL_VENDOR: return "KavriCode (display only)";
    case EGL_VERSION: return "1.5 display only";
    case EGL_EXTENSIONS: return "";
    case EGL_CLIENT_APIS: return "OpenGL_ES OpenGL";
    default: fail(EGL_BAD_PARAMETER); return nullptr;
  }
}
EGLint EGLAPIENTRY get_error() {
  const EGLint error = g_error;
  g_error = EGL_SUCCESS;
  return error;
}
EGLBoolean EGLAPIENTRY bind_api(EGLenum api) { return supports_api(api) ? succeed() : fail(EGL_BAD_PARAMETER); }
EGLenum EGLAPIENTRY query_api() { return EGL_OPENGL_ES_API; }
EGLBoolean EGLAPIENTRY no_configs(EGLDisplay d, EGLConfig*, EGLint, EGLint* count) {
  if (!ours(d)) return fail(EGL_BAD_DISPLAY);
  if (!count) return fail(EGL_BAD_PARAMETER);
  *count = 0;
  return succeed();
}
EGLBoolean EGLAPIENTRY choose_config(EGLDisplay d, const EGLint*, EGLConfig* configs, EGLint size, EGLint* count) {
  return no_configs(d, configs, size, count);
}
EGLBoolean EGLAPIENTRY get_config_attrib(EGLDisplay d, EGLConfig, EGLint, EGLint*) {
  return fail(ours(d) ? EGL_BAD_CONFIG : EGL_BAD_DISPLAY);
}
EGLContext EGLAPIENTRY create_context(EGLDisplay d, EGLConfig, EGLContext, const EGLint*) {
  fail(ours(d) ? EGL_BAD_MATCH : EGL_BAD_DISPLAY);
  return EGL_NO_CONTEXT;
}
EGLSurface EGLAPIENTRY create_window_surface(EGLDisplay d, EGLConfig, EGLNativeWindowType, const EGLint*) {
  fail(ours(d) ? EGL_BAD_CONFIG : EGL_BAD_DISPLAY);
  return EGL_NO_SURFACE;
}
EGLSurface EGLAPIENTRY create_platform_surface(EGLDisplay d, EGLConfig, void*, const EGLAttrib*) {
  fail(ours(d) ? EGL_BAD_CONFIG : EGL_BAD_DISPLAY);
  return EGL_NO_SURFACE;
}
EGLSurface EGLAPIENTRY create_pbuffer_surface(EGLDisplay d, EGLConfig, const EGLint*) {
  fail(ours(d) ? EGL_BAD_CONFIG : EGL_BAD_DISPLAY);
  return EGL_NO_SURFACE;
}
EGLSurface EGLAPIENTRY create_pbuffer_from_client_buffer(EGLDisplay d, EGLenum, EGLClientBuffer, EGLConfig, const EGLint*) {
  fail(ours(d) ? EGL_BAD_CONFIG : EGL_BAD_DISPLAY);
  return EGL_NO_SURFACE;
}
EGLImage EGLAPIENTRY create_image(EGLDisplay d, EGLContext, EGLenum, EGLClientBuffer, const EGLAttrib*) {
  fail(ours(d) ? EGL_BAD_PARAMETER : EGL_BAD_DISPLAY);
  return EGL_NO_IMAGE;
}
EGLSync EGLAPIENTRY create_sync(EGLDisplay d, EGLenum, const EGLAttrib*) {
  fail(ours(d) ? EGL_BAD_MATCH : EGL_BAD_DISPLAY);
  return EGL_NO_SYNC;
}
// Only "release everything" can succeed: there is nothing to make current.
EGLBoolean EGLAPIENTRY make_current(EGLDisplay d, EGLSurface draw, EGLSurface read, EGLContext context) {
  if (!ours(d) && d != EGL_NO_DISPLAY) return fail(EGL_BAD_DISPLAY);
  return draw == EGL_NO_SURFACE && read == EGL_NO_SURFACE && context == EGL_NO_CONTEXT ? succeed() : fail(EGL_BAD_CONTEXT);
}
EGLContext EGLAPIENTRY current_context() { return EGL_NO_CONTEXT; }
EGLSurface EGLAPIENTRY current_surface(EGLint) { return EGL_NO_SURFACE; }
EGLDisplay EGLAPIENTRY current_display() { return EGL_NO_DISPLAY; }
EGLBoolean EGLAPIENTRY release_thread() { return succeed(); }
EGLBoolean EGLAPIENTRY wait_nothing() { return succeed(); }
EGLBoolean EGLAPIENTRY wait_native(EGLint) { return succeed(); }
// Anything that names a context, surface, image or sync: none was ever made.
EGLBoolean EGLAPIENTRY bad_object(EGLDisplay d) { return fail(ours(d) ? EGL_BAD_PARAMETER : EGL_BAD_DISPLAY); }

struct Entry {
  std::string_view name;
  void* function;
};
template <typename F>
void* entry(F* f) {
  return reinterpret_cast<void*>(f);
}
const Entry kEntries[] = {
    {"eglInitialize", entry(initialize)},
    {"eglTerminate", entry(terminate)},
    {"eglQueryString", entry(query_string)},
    {"eglGetError", entry(get_error)},
    {"eglBindAPI", entry(bind_api)},
    {"eglQueryAPI", entry(query_api)},
    {"eglGetConfigs", entry(no_configs)},
    {"eglChooseConfig", entry(choose_config)},
    {"eglGetConfigAttrib", entry(get_config_attrib)},
    {"eglCreateContext", entry(create_context)},
    {"eglCreateWindowSurface", entry(create_window_surface)},
    {"eglCreatePixmapSurface", entry(create_window_surface)},
    {"eglCreatePlatformWindowSurface", entry(create_platform_surface)},
    {"eglCreatePlatformPixmapSurface", entry(create_platform_surface)},
    {"eglCreatePbufferSurface", entry(create_pbuffer_surface)},
    {"eglCreateImage", entry(create_image)},
    {"eglCreateSync", entry(create_sync)},
    {"eglMakeCurrent", entry(make_current)},
    {"eglGetCurrentContext", entry(current_context)},
    {"eglGetCurrentSurface", entry(current_surface)},
    {"eglGetCurrentDisplay", entry(current_display)},
    {"eglReleaseThread", entry(release_thread)},
    {"eglWaitClient", entry(wait_nothing)},
    {"eglWaitGL", entry(wait_nothing)},
    {"eglWaitNative", entry(wait_native)},
    // These take a display first and an object of it after; with no object, each is refused.
    {"eglDestroyContext", entry(bad_object)},
    {"eglDestroySurface", entry(bad_object)},
    {"eglDestroyImage", entry(bad_object)},
    {"eglDestroySync", entry(bad_object)},
    {"eglQueryContext", entry(bad_object)},
    {"eglQuerySurface", entry(bad_object)},
    {"eglSurfaceAttrib", entry(bad_object)},
    {"eglSwapBuffers", entry(bad_object)},
    {"eglSwapInterval", entry(bad_object)},
    {"eglBindTexImage", entry(bad_object)},
    {"eglReleaseTexImage", entry(bad_object)},
    {"eglCopyBuffers", entry(bad_object)},
    {"eglClientWaitSync", entry(bad_object)},
    {"eglWaitSync", entry(bad_object)},
    {"eglGetSyncAttrib", entry(bad_object)},
    {"eglCreatePbufferFromClientBuffer", entry(create_pbuffer_from_client_buffer)},
};

// Core functions only: an extension function is not offered, so libglvnd reports it missing.
void* proc_address(const char* name) {
  for (const Entry& e : kEntries)
    if (e.name == name) return e.function;
  return nullptr;
}
void* dispatch_address(const char*) { return nullptr; }
void set_dispatch_index(const char*, int) {}

}  // namespace

extern "C" __attribute__((visibility("default"))) EGLBoolean __egl_Main(uint32_t version, const __EGLapiExports*,
                                                                        __EGLvendorInfo*, __EGLapiImports* imports) {
  if (EGL_VENDOR_ABI_GET_MAJOR_VERSION(version) != EGL_VENDOR_ABI_MAJOR_VERSION) return EGL_FALSE;
  imports->getPlatformDisplay = get_platform_display;
  imports->getSupportsAPI = supports_api;
  imports->getVendorString = vendor_string;
  imports->getProcAddress = proc_address;
  imports->getDispatchAddress = dispatch_address;
  imports->setDispatchIndex = set_dispatch_index;
  return EGL_TRUE;
}
