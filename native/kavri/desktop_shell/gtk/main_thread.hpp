// Running work on GTK's main thread from any thread.
#pragma once

#include <functional>

namespace kavri::desktop_shell {

// Called once on the main thread after GTK started.
void mark_main_thread();
bool on_main_thread();
// Runs `work` on the main thread (g_main_context_invoke): queued for the main loop from another thread, inline when
// called there. What it throws is reported as a crash.
void post_to_main_thread(std::function<void()> work);
// Queues `work` for the main loop from any thread, the main thread too: for work that must not run inside the
// handler that calls it.
void queue_on_main_thread(std::function<void()> work);
// Runs `work` on the main thread and waits for it; inline when called there.
void run_on_main_thread_and_wait(const std::function<void()>& work);

}  // namespace kavri::desktop_shell
