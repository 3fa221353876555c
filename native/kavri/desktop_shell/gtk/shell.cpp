// The GTK 3 + WebKitGTK 4.1 side of the desktop shell. GTK owns the main thread; the embedded server runs on
// the Asio runtime, and everything that touches a window is marshalled back to the main thread.
#include "kavri/desktop_shell/shell.hpp"

#include <boost/asio/any_io_executor.hpp>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <chrono>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <cstdlib>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "kavri/core/version.hpp"
#include "kavri/desktop/commands/router.hpp"
#include "kavri/desktop/context/application_context.hpp"
#include "kavri/desktop_shell/bridge_script.hpp"
#include "kavri/desktop_shell/build_options.hpp"
#include "kavri/desktop_shell/crash.hpp"
#include "kavri/desktop_shell/desktop_files.hpp"
#include "kavri/desktop_shell/embedded.hpp"
#include "kavri/desktop_shell/gtk/main_thread.hpp"
#include "kavri/desktop_shell/gtk/views.hpp"
#include "kavri/desktop_shell/startup_log.hpp"
#include "kavri/desktop_shell/web_process_tuning.hpp"
#include "kavri/desktop_shell/window_state.hpp"
#include "kavri/server/runtime/state_dir.hpp"
#include "kavri/support/cores.hpp"
#include "kavri/support/log.hpp"
#include "kavri/support/memory.hpp"

namespace kavri::desktop_shell {

namespace {

namespace asio = boost::asio;
namespace fs = std::filesystem;
namespace log = support::log;

// Everything the process keeps until it ends; never destroyed (the process ends from the window loop).
struct Process {
  std::optional<fs::path> log_path;
  std::optional<fs::path> state_dir;
  asio::io_context io;
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work;
  desktop::ApplicationContext context;
  Views views;
  std::unique_ptr<desktop::PlatformCommands> platform;
  std::unique_ptr<desktop::CommandTable> table;
  std::optional<EmbeddedServer> shell;  // registered once the embedded server runs
  std::atomic<const EmbeddedServer*> published{nullptr};  // the same, for other threads
  ShellHooks hooks;
  std::unique_ptr<ShellServices> services;
  bool gtk_ready = false;
  bool automation = false;
  std::string fault;  // a test build's injected fault
  int exit_code = 0;
};

Process* g_process = nullptr;

std::string with_log_line(std::string text, const std::optional<fs::path>& log_path) {
  if (log_path) text += "\n\nLog: " + log_path->string();
  return text;
}

// A modal box without owner; standard error when there is no display to show it on.
void show_error_box(const std::string& text, const std::optional<fs::path>& log_path) {
  const std::string shown = with_log_line(text, log_path);
  if (!g_process || !g_process->gtk_ready) {
    std::fprintf(stderr, "KavriCode: %s\n", shown.c_str());
    return;
  }
  run_on_main_thread_and_wait([&shown] {
    GtkWidget* dialog =
        gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s", shown.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), "KavriCode");
    gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
  });
}

// Ends the process from the window loop: no shut-down of the server, its tasks or the agent sessions.
[[noreturn]] void end_process(int code) {
  log::flush();
  std::fflush(stdout);
  std::fflush(stderr);
  ::_exit(code);
}

[[noreturn]] void exit_with_start_error(const std::string& message, const std::optional<fs::path>& log_path) {
  log::error(kShellTarget, message);
  show_error_box("KavriCode could not start.\n\n" + message, log_path);
  end_process(1);
}

// The fatal start dialog: shown on the main thread, then the loop is asked to end with code 1.
void report_start_failure(const std::string& message) {
  log::error(kShellTarget, message);
  const std::string text = "KavriCode could not start.\n\n" + message;
  GtkWidget* dialog =
      gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_OK, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), "KavriCode");
  gtk_dialog_run(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
  g_process->exit_code = 1;
  set_quitting();
  gtk_main_quit();
}

// Runs a task of the runtime, reporting what it throws; the runtime thread goes on.
void run_runtime_thread(asio::io_context& io) {
  while (true) {
    try {
      io.run();
      return;
    } catch (...) {
      report_crash(current_exception_text());
    }
  }
}

void inject_fault_after_start() {
  if (g_process->fault == "runtime-task")
    asio::post(g_process->io, [] { throw std::runtime_error("injected fault in a runtime task"); });
}

// The setup completion: on the main thread once the embedded server start is over.
void complete_desktop_start(support::Result<EmbeddedServer> started) {
  Process& p = *g_process;
  if (!started) {
    p.views.close_splash();
    report_start_failure(started.error().to_string());
    return;
  }
  p.shell = std::move(*started);
  p.published.store(&*p.shell);
  BridgeValues values;
  values.branding = default_branding();
  values.bootstraps = local_bootstraps(p.shell->host_name, p.shell->addr());
  values.bearer_token = p.shell->server_token;
  values.root_classes = interface_root_classes(painting_on_processor());
  std::vector<std::string> scripts;
  if (p.context.page_api_scripts)
    for (const auto script : *p.context.page_api_scripts) scripts.emplace_back(script);
  scripts.push_back(build_bridge_script(values));
  if (auto opened = p.views.open_main(std::move(scripts)); !opened) {
    report_start_failure(opened.error().to_string());
    p.views.close_splash();
    return;
  }
  // Network exposure, the update task and the presence daemon belong to subsystems of their own.
  if (p.hooks.after_main_window) guard("starting the desktop's background work", [&p] {
    p.hooks.after_main_window(*p.services, *p.shell);
  });
  p.views.close_splash();
  inject_fault_after_start();
}

void show_splash() {
  Process& p = *g_process;
  // The splash first: it is on the screen before the server has opened its store, and stays while the start goes on.
  if (auto shown = p.views.show_splash(); !shown) {
    report_crash(shown.error().to_string());
    end_process(101);
  }
  log::info(kShellTarget, "splash shown");
  // The start does not wait for the splash's web view: the completion it posts runs on this thread after it.
  std::thread([] {
    // A test build's slow start: the store as if it took seconds to replay.
    if (g_process->fault == "slow-start") std::this_thread::sleep_for(std::chrono::seconds(3));
    auto started = start_embedded_server(g_process->io.get_executor(), g_process->hooks.embedded);
    post_to_main_thread([started = std::make_shared<support::Result<EmbeddedServer>>(std::move(started))]() mutable {
      complete_desktop_start(std::move(*started));
    });
  }).detach();
  p.views.fill_splash(build_splash_script());
}

void register_commands(Process& p) {
  p.table = std::make_unique<desktop::CommandTable>([&io = p.io](std::function<void()> work) {
    asio::post(io, [work = std::move(work)] { guard("a desktop command", work); });
  });
  (void)p.table->set_handler("window_state", desktop::sync_handler([&p](const desktop::CommandCall&) -> desktop::CommandResult {
                               return build_window_state(p.views.window_port());
                             }));
  p.services.reset(new ShellServices{
      .table = *p.table,
      .windows = p.views.window_port(),
      .events = p.platform->events(),
      .run_on_runtime = [&io = p.io](std::function<void()> work) {
        asio::post(io, [work = std::move(work)] { guard("a runtime task", work); });
      },
      .run_on_main_thread = [](std::function<void()> work) { post_to_main_thread(std::move(work)); },
      .route = [&p](desktop::Invocation invocation, desktop::Responder respond) {
        desktop::route_invocation(p.context.authority, *p.platform, *p.table, std::move(invocation), std::move(respond));
      },
      .shell = [&p]() -> const EmbeddedServer* { return p.published.load(); },
  });
  if (p.hooks.register_commands) p.hooks.register_commands(*p.services);
}

}  // namespace

void run(desktop::UiAssetTable assets, int argc, char** argv, ShellHooks hooks) {
  auto* process = new Process();
  g_process = process;
  Process& p = *process;
  p.hooks = std::move(hooks);
  if (automation_build()) {
    for (int i = 1; i < argc; ++i) {
      if (std::string_view(argv[i]) == "--automation") p.automation = true;
    }
    if (const char* fault = std::getenv("KAVRI_DESKTOP_TEST_FAULT")) p.fault = fault;
  }

  // Before any thread: it sets the environment the web processes inherit, and the allocator's arenas. What is taken
  // out again once the interface's processes run is set last, in the order it is taken out backwards.
  tune_script_engine();
  web_processes_load_stand_ins();
  const bool software = software_rendering();
  support::tune_allocator_for_server();
  p.state_dir = server::resolve_state_dir();
  p.log_path = open_desktop_log(p.state_dir);
  init_desktop_logging(p.log_path);
  install_crash_hook(p.log_path, show_error_box);
  log::info(kShellTarget, "KavriCode desktop starting", {{"version", core::kVersion}});
  if (software) log::info(kShellTarget, "no graphics device: the interface is painted on the processor");

  p.work.emplace(p.io.get_executor());
  const unsigned workers = support::connection_threads();
  for (unsigned i = 0; i < workers; ++i) {
    try {
      std::thread([&io = p.io] { run_runtime_thread(io); }).detach();
    } catch (const std::exception& e) {
      exit_with_start_error(std::string("could not start the async runtime: ") + e.what(), p.log_path);
    }
  }

  if (!gtk_init_check(&argc, &argv))
    exit_with_start_error("the application runtime failed: cannot open the display", p.log_path);
  p.gtk_ready = true;
  mark_main_thread();
  log::debug(kShellTarget, "display opened");

  p.context = desktop::run_context_builder(assets);
  log::debug(kShellTarget, "application context built");
  p.views.setup(ViewsSetup{
      .context = &p.context,
      .state_dir = p.state_dir,
      .automation = p.automation,
      .software_rendering = software,
      .on_message = [&p](desktop::Invocation invocation, desktop::Responder respond) {
        desktop::route_invocation(p.context.authority, *p.platform, *p.table, std::move(invocation), std::move(respond));
      },
      .on_window_change = [&p] { p.platform->events().emit(kWindowStateEvent, build_window_state(p.views.window_port())); },
      .on_exit_requested = [&p] {
        set_quitting();
        if (p.fault == "quitting") guard("closing the window", [] { throw std::runtime_error("injected fault while quitting"); });
      },
      .on_closed = [] { gtk_main_quit(); },
  });
  p.platform = std::make_unique<desktop::PlatformCommands>(
      p.context.package, p.context.config, p.views.window_port(),
      [&p](std::string_view webview, std::string script) { p.views.evaluate(webview, std::move(script)); });
  register_commands(p);

  g_idle_add(
      [](gpointer) -> gboolean {
        guard("the setup hook", show_splash);
        return G_SOURCE_REMOVE;
      },
      nullptr);
  gtk_main();
  set_quitting();
  end_process(p.exit_code);
}

}  // namespace kavri::desktop_shell
