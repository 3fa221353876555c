// The desktop program: the shell with the interface files built into it and the desktop commands plugged in.
#include <boost/asio/any_io_executor.hpp>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "kavri/desktop/commands/http_updater.hpp"
#include "kavri/desktop/context/ui_assets.hpp"
#include "kavri/desktop/presence/presence_daemon.hpp"
#include "kavri/desktop/rest/caret_rest.hpp"
#include "kavri/desktop_shell/desktop_files.hpp"
#include "kavri/desktop_shell/facilities/gtk_facilities.hpp"
#include "kavri/desktop_shell/shell.hpp"
#include "kavri/migrate/startup.hpp"
#include "kavri/server/runtime/state_dir.hpp"
#include "kavri/support/log.hpp"
#include "kavri/sync/loop.hpp"
#include "release_pin.hpp"

namespace {

// The caret's blink rests as the toolkit's own text fields' does; the web processes follow the toolkit's setting.
// Input reaches every window through the one event handler, so the preview pages and dialogs wake it too.
struct CaretRestGlue {
  kavri::desktop::CaretRest rest;
};
CaretRestGlue* g_caret_rest = nullptr;

void apply_caret_step(const kavri::desktop::CaretRest::Step& step);

gboolean look_at_caret_rest(gpointer) {
  apply_caret_step(g_caret_rest->rest.check(std::chrono::steady_clock::now()));
  return G_SOURCE_REMOVE;
}

void apply_caret_step(const kavri::desktop::CaretRest::Step& step) {
  if (step.blink) g_object_set(gtk_settings_get_default(), "gtk-cursor-blink", *step.blink ? TRUE : FALSE, nullptr);
  if (step.check_in) g_timeout_add(static_cast<guint>(step.check_in->count()), look_at_caret_rest, nullptr);
}

void caret_rest_events(GdkEvent* event, gpointer) {
  const bool input = event->type == GDK_KEY_PRESS || event->type == GDK_BUTTON_PRESS ||
                     (event->type == GDK_FOCUS_CHANGE && event->focus_change.in);
  if (input) apply_caret_step(g_caret_rest->rest.input(std::chrono::steady_clock::now()));
  gtk_main_do_event(event);
}

// Main thread, once the toolkit runs.
void install_caret_rest() {
  if (g_caret_rest) return;
  gboolean blinks = TRUE;
  gint timeout_s = 10;
  g_object_get(gtk_settings_get_default(), "gtk-cursor-blink", &blinks, "gtk-cursor-blink-timeout", &timeout_s, nullptr);
  // A caret set never to stop (the setting's largest values) is left to the toolkit.
  if (!blinks || timeout_s <= 0 || timeout_s >= 24 * 3600) return;
  g_caret_rest = new CaretRestGlue{kavri::desktop::CaretRest(true, std::chrono::seconds(timeout_s), std::chrono::steady_clock::now())};
  apply_caret_step(g_caret_rest->rest.start());
  gdk_event_handler_set(caret_rest_events, nullptr, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
  namespace shell = kavri::desktop_shell;
  shell::ShellHooks hooks;
  std::vector<std::string> args(argv, argv + argc);
  // Made by the first hook, used by the second; both run on the main thread, the first before the second.
  static kavri::desktop::DesktopCommands* installed = nullptr;
  hooks.register_commands = [args](shell::ShellServices& services) {
    // The shell refuses to start without a state directory, so the commands never run without one.
    const auto state_dir = kavri::server::resolve_state_dir();
    auto& commands = shell::install_desktop_commands(
        services.table,
        {.state_dir = state_dir ? state_dir->string() : std::string(),
         .locate = shell::find_main_widgets,
         .emit = [&events = services.events](std::string_view event,
                                              const kavri::support::Json& payload) { events.emit(event, payload); },
         .argv = args,
         .route = services.route,
         .server = services.shell});
    installed = &commands;
  };
  hooks.after_main_window = [](shell::ShellServices& services, const shell::EmbeddedServer& server) {
    install_caret_rest();
    if (!installed) return;
    // The first automatic update check comes 15 s after the main window is set up.
    shell::start_update_task(*installed);
    // Network access comes back as it was left; the start waits for a bind only, off the main thread.
    if (auto* exposure = installed->exposure()) services.run_on_runtime([exposure] { exposure->restore_network_exposure(); });
    namespace presence = kavri::desktop::presence;
    const bool enabled =
        shell::decode_presence_enabled(shell::read_nonblank_file(server.state_dir, std::string(presence::kPresenceFileName)));
    // A machine linked to the account pool asks the pool's server for its presence.
    presence::start_presence_daemon(installed->presence(), enabled, presence::program_presence_deps([] {
      return shell::linked_presence_server(kavri::server::qlix::QlixPlaces::of_process());
    }));
  };
  // An earlier install beside the state directory: imported before the store opens, its retired runtime
  // reclaimed once the turn services run.
  hooks.embedded.import_legacy_install = [](const std::filesystem::path& install_root) {
    kavri::migrate::SystemLegacyHost host;
    kavri::migrate::import_legacy_install_at_start(install_root, host);
  };
  hooks.embedded.retire_legacy_runtime = [](const std::filesystem::path& state_dir) {
    kavri::migrate::SystemLegacyHost host;
    kavri::migrate::reclaim_legacy_runtime_at_start(state_dir, host);
  };
  // A server self-update replaces this program's file with the release's desktop program, then this process
  // becomes the new program with the same arguments.
  const kavri::app::ReleasePin pin = kavri::app::release_pin();
  hooks.embedded.release_trust = {pin.public_key_der_base64, pin.key_id};
  hooks.embedded.release_feed_base = pin.feed_base_url;
  hooks.embedded.restart_after_update = [args, executable = kavri::desktop::running_executable()] {
    if (auto failed = kavri::desktop::reexec(executable, args); !failed)
      kavri::support::log::warn(shell::kEmbeddedTarget, "could not start the updated program",
                                {{"error", failed.error().to_string()}});
  };
  // Only a session in the object form that `kavri account link` writes starts it; the desktop's own protected
  // sign-in in the same file is no session here.
  hooks.embedded.start_cloud_sync = [](boost::asio::any_io_executor executor, const kavri::server::ServerRuntime& runtime,
                                       const std::filesystem::path& state_dir, const std::string& environment_id) {
    return kavri::sync::start_cloud_sync(std::move(executor), runtime, state_dir, environment_id).has_value();
  };
  shell::run(kavri::desktop::embedded_ui_assets(), argc, argv, std::move(hooks));
}
