// Stands in for the speech synthesis libraries in the desktop program, its network process and the interface's web
// process. WebKit links each of its processes against them, and loading them relocates their voices' tables, about
// 5 MB of every process; the interface never speaks, and a preview tab's page speaks in its own web process, which
// gets the system's. The program's search path names this library's folder, and the shell puts it first in the
// library path of the processes it starts until the interface's run (desktop_shell/web_process_tuning). Each of the
// libraries' names there is a link to this one file, so the loader maps it once for all of them.
//
// WebKit binds every function it imports when it loads: each of those is here, with the arguments it is called
// with. Each does nothing and answers with nothing: no voice, which WebKit does not expect, so the interface's page
// has no speech interface and none of these is called.

#define KAVRI_SPEECHLESS_EXPORT extern "C" __attribute__((visibility("default")))

KAVRI_SPEECHLESS_EXPORT int flite_init() { return 0; }
KAVRI_SPEECHLESS_EXPORT int flite_add_lang(const char*, void (*)(void*), void* (*)()) { return 0; }
KAVRI_SPEECHLESS_EXPORT void usenglish_init(void*) {}
KAVRI_SPEECHLESS_EXPORT void* cmulex_init() { return nullptr; }
KAVRI_SPEECHLESS_EXPORT void* register_cmu_us_awb(const char*) { return nullptr; }
KAVRI_SPEECHLESS_EXPORT void* register_cmu_us_kal(const char*) { return nullptr; }
KAVRI_SPEECHLESS_EXPORT void* register_cmu_us_rms(const char*) { return nullptr; }
KAVRI_SPEECHLESS_EXPORT void* register_cmu_us_slt(const char*) { return nullptr; }
KAVRI_SPEECHLESS_EXPORT void* flite_text_to_wave(const char*, void*) { return nullptr; }
KAVRI_SPEECHLESS_EXPORT void cst_wave_resample(void*, int) {}
KAVRI_SPEECHLESS_EXPORT void delete_wave(void*) {}
KAVRI_SPEECHLESS_EXPORT void delete_voice(void*) {}
