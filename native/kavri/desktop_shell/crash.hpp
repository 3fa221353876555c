// The desktop's crash hook. A crash on the main thread, an uncaught exception or a fatal signal ends the
// process with code 101 after one line in the log; a task or command that throws is reported the same way
// (the line and a box "KavriCode crashed: …" naming the log) and the program goes on. Once the program is
// quitting, a crash is only a warning and the process exits with code 0.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kavri::desktop_shell {

inline constexpr std::string_view kShellTarget = "kavri_desktop_lib";

// Shows the crash text (plus "Log: <path>" when there is a log) and returns when the user dismissed it.
using CrashBox = std::function<void(const std::string& text, const std::optional<std::filesystem::path>& log_path)>;

// Installs the terminate handler and the fatal-signal handlers. `log_path` is the desktop log when it opened.
void install_crash_hook(std::optional<std::filesystem::path> log_path, CrashBox box);

// Set once the shell reports that the process is about to exit; never cleared.
void set_quitting();
bool quitting();

// The hook's steps for a crash at a task or command boundary: while quitting, WARN "panic while quitting,
// ignored: <report>" and exit 0; else ERROR "KavriCode crashed: <report>", the same text appended to the log
// file, the box, the report on standard error; then it returns and the caller goes on.
void report_crash(std::string_view report);

// Runs `body`, reporting an exception it throws through `report_crash`.
void guard(const char* where, const std::function<void()>& body);

// The text of the exception being handled ("unknown exception" for one that is not a std::exception).
std::string current_exception_text();

}  // namespace kavri::desktop_shell
