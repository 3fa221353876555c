// What keeps the interface's web process small. The interface is one long-lived page of the application's own, so
// WebKit's browser defaults cost memory for nothing: a memory limit sized for the whole machine (its caches and the
// script heap are never given back below it), resource caches for pages that are never revisited, and, on a machine
// without a graphics device, painting through the software GL driver (its shader compiler, its threads and every
// layer's texture held beside the painted tiles), which is slower than painting on the processor directly.
#pragma once

#include <filesystem>
#include <optional>
#include <utility>

namespace kavri::desktop_shell {

// The level at which the web process gives memory back: past `conservative` of the limit it drops its caches, past
// `strict` it also collects the script heap in full and drops compiled code it can make again. No kill level: the
// process is never ended for its size. Read every `poll_seconds`.
struct WebProcessMemory {
  unsigned limit_mb;
  double conservative;
  double strict;
  double poll_seconds;
};

inline constexpr WebProcessMemory kInterfaceMemory{.limit_mb = 400, .conservative = 0.3, .strict = 0.45, .poll_seconds = 10};

// The script engine's compiling, tuned for one long-lived page. Its browser defaults compile to machine code whatever
// ran about thirty times (a call counts about fifteen, a loop turn one), on up to three compiler threads: for the
// interface's start that is some 1,500 functions run a little while the page builds itself and never again, and
// their machine code, its records and each compiler thread's own memory stayed in the web process (about 16 MB of
// the one-thread window's 136 MB of anonymous memory, measured with bench/desktop/memory). At these counts what
// keeps running (a scrolled list, a streaming turn, a long loop) still reaches machine code and the optimising tiers
// after a few milliseconds, compiled on one thread beside the page; the rest stays in the interpreter, and the start
// takes less processor time, not more.
inline constexpr std::pair<const char*, const char*> kScriptEngineOptions[] = {
    {"JSC_thresholdForJITAfterWarmUp", "100000"},
    {"JSC_thresholdForJITSoon", "10000"},
    {"JSC_maxNumberOfWorklistThreads", "1"}};

// Sets kScriptEngineOptions in the environment the web processes inherit, each unless set already (a developer's own
// engine options win). Must run before any thread starts.
void tune_script_engine();

// Whether the machine has a GPU render node (renderD*) in `dri`: without one, GL is the software driver.
bool has_render_node(const std::filesystem::path& dri = "/dev/dri");

// Without a render node, has WebKit paint on the processor (WEBKIT_SKIA_ENABLE_CPU_RENDERING) unless the variable is
// set already, and answers true: the interface's view is then painted without compositing, WebGL or view
// transitions (ViewsSetup::software_rendering). The shell itself then loads no GL driver (GDK_GL=disable and an empty
// libglvnd list of EGL drivers, each unless set already): it only shows what its web processes paint, and the
// software driver with its shader compiler cost it about 25 MB. `program_dir` is where the display-only EGL driver
// (kDisplayOnlyEgl) is looked for. Must run before any thread starts: it sets the environment the web processes
// inherit.
bool software_rendering(const std::filesystem::path& dri = "/dev/dri", std::optional<std::filesystem::path> program_dir = {});

// The file that names the display-only EGL driver to libglvnd, beside the desktop program
// (native/kavri/display_egl): it opens the display every web process needs to start and loads no GL driver.
inline constexpr char kDisplayOnlyEgl[] = "kavri-display-egl.json";

// Once GTK has opened the display and the interface's web context exists, before it starts a web process: the
// interface's processes never use GL where everything is painted on the processor (no compositing, no WebGL), so
// they get the display-only driver where it is beside the program (the software driver's shader compiler cost each
// about 28 MB), and keep GDK_GL=disable, without which GTK in them loads the GL driver through GLX. Without the
// driver (or with the user's own list of drivers) everything goes back to what the shell was given, as
// let_web_processes_load_gl does.
void interface_processes_open_display_only();

// Takes what software_rendering set to keep GL from the shell out of the environment again, once the interface's
// first web process runs: the preview tabs' processes need the real GL driver (WebGL, video), and the programs the
// shell starts get the environment it was given. Safe to call more than once.
void let_web_processes_load_gl();

// The folder beside the desktop program with the libraries loaded in place of the system's: the speech libraries'
// stand-in (native/kavri/speechless), whose file is found under each of their names, and the AV1 encoders' and
// second decoder's (native/kavri/dav1d_only).
inline constexpr char kStandIns[] = "stand-ins";
inline constexpr char kSpeechlessFile[] = "libflite.so.1";

// Puts the stand-ins' folder first in the library path of the processes the shell starts, where the speech
// libraries' stand-in is in it beside the program (`program_dir`, by default the running program's folder): the
// interface's web process and the network process. WebKit links each of its processes against the speech libraries,
// whose voices' relocated tables cost each about 5 MB as it loads, and against the AVIF library with every AV1 codec
// it can use, about 0.7 MB more; the interface never speaks, and its page gets no speech interface (the stand-in has
// no voices); its AVIF images are decoded by dav1d, the system's. The shell finds the stand-ins itself (the program's
// search path names the folder): a preview tab's page speaks in its own process. Must run before any thread starts,
// and before software_rendering: what is set last is taken out first, which then only moves the end of the
// environment.
void web_processes_load_stand_ins(std::optional<std::filesystem::path> program_dir = {});

// Once the interface's first web process runs (and the network process with it): the processes the shell starts
// from then on, the preview tabs' and the programs it runs (terminals, agents), get the environment it was given,
// the GL driver (let_web_processes_load_gl) and the library path. Safe to call more than once.
void interface_processes_started();

// The folder beside the desktop program with the interface's web process extension (native/kavri/page_extension),
// and its one file. The extension collects the page's script heap in full and hands the C library's free pages back
// when the shell says the window has rested (page_extension/page_messages.hpp): at rest nothing else collects, and the last burst of
// work's garbage (a thread opened, a turn streamed) stayed in the web process, about 6 MB of the one-thread window.
// At the first rest after the page loads it has the engine release as under memory pressure instead, compiled code
// included: the code the page ran only to start, about 10 MB more.
inline constexpr char kPageExtensions[] = "page-extensions";
inline constexpr char kPageExtensionFile[] = "libkavri-page.so";
// How long after the last input to the interface's view, or the last change of its address, the window has rested.
inline constexpr unsigned kRestSeconds = 5;

// The extensions' folder for the interface's web context, where the extension is beside the program (`program_dir`,
// by default the running program's folder); none otherwise, and the interface runs without it.
std::optional<std::filesystem::path> interface_page_extensions(std::optional<std::filesystem::path> program_dir = {});

// Whether software_rendering answered true: every web view of the program is then painted uncomposited, the preview
// tabs' too, since the shell composites nothing.
bool painting_on_processor();

}  // namespace kavri::desktop_shell
