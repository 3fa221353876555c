/*
 * Hands heap copies of closures to GLib's default main context, where run_posted runs and frees
 * each one. mark_main_thread must come first: until then on_main_thread is false on every thread.
 */
#include "kavri/desktop_shell/gtk/main_thread.hpp"

#include <glib.h>

#include <future>
#include <thread>

#include "kavri/desktop_shell/crash.hpp"

namespace kavri::desktop_shell {

namespace {

std::thread::id g_main_thread;

gboolean run_posted(gpointer data) {
  auto* work = static_cast<std::function<void()>*>(data);
  guard("a main-thread task", *work);
  delete work;
  return G_SOURCE_REMOVE;
}

}  // namespace

void mark_main_thread() { g_main_thread = std::this_thread::get_id(); }

bool on_main_thread() { return std::this_thread::get_id() == g_main_thread; }

void post_to_main_thread(std::function<void()> work) {
  g_main_context_invoke(nullptr, run_posted, new std::function<void()>(std::move(work)));
}

void queue_on_main_thread(std::function<void()> work) {
  GSource* source = g_idle_source_new();
  // An idle source's default priority is lower and would wait behind redraws.
  g_source_set_priority(source, G_PRIORITY_DEFAULT);
  g_source_set_callback(source, run_posted, new std::function<void()>(std::move(work)), nullptr);
  g_source_attach(source, nullptr);
  g_source_unref(source);
}

void run_on_main_thread_and_wait(const std::function<void()>& work) {
  if (on_main_thread()) {
    work();
    return;
  }
  std::promise<void> done;
  post_to_main_thread([&work, &done] {
    try {
      work();
    } catch (...) {
      // Without this the waiting thread would block forever; the rethrow then lets guard see the
      // exception.
      done.set_value();
      throw;
    }
    done.set_value();
  });
  done.get_future().wait();
}

}  // namespace kavri::desktop_shell
