/*
 * Turns crashes into one-line reports and decides whether the process survives them.
 * install_crash_hook fills file-wide state (log path, box, open log descriptor) that report_crash
 * and the signal handler read later, so it has to run first for the appended line and the box to
 * appear. Exceptions go through report_crash, which returns to guard's caller but is followed by
 * an exit in on_terminate. Fatal signals take a path of their own that uses neither the logger nor
 * the box.
 */
#include "kavri/desktop_shell/crash.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>

#include "kavri/support/log.hpp"

namespace kavri::desktop_shell {

namespace {

std::atomic<bool> g_quitting{false};
std::optional<std::filesystem::path> g_log_path;
CrashBox g_box;
int g_log_fd = -1;  // kept open for the signal handler, which may not open files

// One write may take only part of the text, so the loop moves on by what was taken; an error or a
// zero count ends it silently.
void write_all(int fd, const char* text, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, text, size);
    if (n <= 0) return;
    text += n;
    size -= static_cast<std::size_t>(n);
  }
}

void write_text(int fd, const char* text) {
  if (fd >= 0) write_all(fd, text, std::strlen(text));
}

// Only async-signal-safe calls: fixed texts, the number written by hand, write(2) and _exit(2).
void on_fatal_signal(int signal) {
  char number[16];
  // Digits are filled in from the end: signal 11 puts '1' at index 14, then '1' at 13, and number
  // + 13 reads "11".
  int at = sizeof(number) - 1;
  number[at] = '\0';
  int value = signal;
  do {
    number[--at] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value > 0 && at > 0);
  const bool ending = g_quitting.load();
  const char* head = ending ? "WARN kavri_desktop_lib: panic while quitting, ignored: fatal signal "
                            : "KavriCode crashed: fatal signal ";
  for (const int fd : {STDERR_FILENO, g_log_fd}) {
    write_text(fd, head);
    write_text(fd, number + at);
    write_text(fd, "\n");
  }
  ::_exit(ending ? 0 : 101);
}

[[noreturn]] void on_terminate() {
  // The check comes first because a bare rethrow with no exception in flight would itself call
  // std::terminate.
  const std::string text = std::current_exception() ? current_exception_text() : "terminate called without an exception";
  report_crash(text);
  support::log::flush();
  ::_exit(101);
}

}  // namespace

std::string current_exception_text() {
  try {
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown exception";
  }
}

void install_crash_hook(std::optional<std::filesystem::path> log_path, CrashBox box) {
  g_log_path = std::move(log_path);
  g_box = std::move(box);
  if (g_log_path) g_log_fd = ::open(g_log_path->c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  // The handlers go in after the path, box and descriptor are set, as they may run at once.
  std::set_terminate(on_terminate);
  struct sigaction action {};
  action.sa_handler = on_fatal_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESETHAND;
  // SIGTRAP too: the web engine's own checks end the process with a trap instruction, which left no line anywhere.
  for (const int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP}) ::sigaction(signal, &action, nullptr);
}

void set_quitting() { g_quitting.store(true); }
bool quitting() { return g_quitting.load(); }

void report_crash(std::string_view report) {
  if (g_quitting.load()) {
    support::log::warn(kShellTarget, "panic while quitting, ignored: " + std::string(report));
    support::log::flush();
    ::_exit(0);
  }
  const std::string text = "KavriCode crashed: " + std::string(report);
  support::log::error(kShellTarget, text);
  support::log::flush();
  if (g_log_fd >= 0) {
    // Keeps a report and its newline together when several threads report at the same time.
    static std::mutex append;
    std::lock_guard lock(append);
    write_all(g_log_fd, text.data(), text.size());
    write_all(g_log_fd, "\n", 1);
  }
  if (g_box) g_box(text, g_log_path);
  std::fprintf(stderr, "%s\n", text.c_str());
}

void guard(const char* where, const std::function<void()>& body) {
  try {
    body();
  } catch (...) {
    // If body throws std::runtime_error("no disk") and where is "sync", the log reads "KavriCode
    // crashed: no disk (in sync)".
    report_crash(current_exception_text() + " (in " + where + ")");
  }
}

}  // namespace kavri::desktop_shell
