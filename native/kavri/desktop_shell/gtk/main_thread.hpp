// Running work on GTK's main thread from any thread.
#pragma once

#include <functional>

namespace kavri::desktop_shell {

// Called once on the main thread after GTK started.
void mark_main_thread();
bool on_main_thread();
// Queues `work` for the main loop (g_main_context_invoke); what it throws is reported as a crash.
void post_to_main_thread(std::function<void()> work);
// Runs `work` on the main thread and waits for it; inline when called there.
void run_on_main_thread_and_wait(const std::function<void()>& work);

}  // namespace kavri::desktop_shell
