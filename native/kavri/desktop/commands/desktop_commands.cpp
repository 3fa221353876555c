/*
 * Implements the zoom, theme and main-window commands and connects the exposure, presence, preview
 * and SSH hosts to the command table. The constructor hands the shared facilities to the hosts,
 * then `register_in` attaches the handlers group by group. Handlers capture `this`, so the object
 * must outlive every table it registered in. Window handlers test for a window on each call and
 * still answer without one, while host failures become rejections carrying the error text.
 */
#include "kavri/desktop/commands/desktop_commands.hpp"

#include <signal.h>
#include <sys/types.h>

#include <algorithm>
#include <array>

#include "kavri/desktop/commands/command_helpers.hpp"
#include "kavri/support/log.hpp"

namespace kavri::desktop {

namespace {

using support::Json;
using namespace detail;


}  // namespace

std::string unavailable_text(std::string_view command) {
  return std::string(command) + " is not available in this build yet";
}

namespace {
// "dark" in any letter case ("ultraDark" is a dark theme).
bool names_dark(const Json& value) {
  if (!value.is_string()) return false;
  std::string lower = value.get<std::string>();
  // Folds only ASCII letters and leaves the bytes of multi-byte characters alone, so the result
  // does not depend on the locale: "ultraDark" becomes "ultradark", which contains "dark".
  for (char& c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return lower.find("dark") != std::string::npos;
}
}  // namespace

bool theme_is_dark(const Json& theme) {
  if (theme.is_string()) return names_dark(theme);
  if (!theme.is_object()) return false;
  const Json* name = nullptr;
  // A `resolvedTheme` that is present hides `theme`, even when it is not a string:
  // {"resolvedTheme": "light", "theme": "dark"} reads as light.
  if (auto it = theme.find("resolvedTheme"); it != theme.end()) name = &*it;
  else if (auto it2 = theme.find("theme"); it2 != theme.end()) name = &*it2;
  if (name && names_dark(*name)) return true;
  // Reached also when a name was found but is not dark, so {"resolvedTheme": "light", "dark":
  // true} still gives dark.
  return true_member(theme, "dark");
}

std::size_t next_zoom_index(std::size_t index, std::int32_t delta) { return preview::step_zoom_index(index, delta); }

double zoom_factor(std::size_t index) { return preview::ladder_factor(index); }

// Members are built in the order the class declares them: `f_` comes first because the hosts read
// from it after `facilities` has been moved away, and `preview_` precedes `automation_`, which
// keeps a pointer to it. Reordering the declarations would hand out unbuilt objects.
DesktopCommands::DesktopCommands(DesktopFacilities facilities)
    : f_(std::move(facilities)),
      ssh_(ssh::SshSettings{.feed_base = ssh::default_feed_base(), .askpass_dir = ssh::default_askpass_dir(f_.store_dir)},
           f_.emit),
      preview_(preview::PreviewSetup{.views = f_.preview, .emit = f_.emit, .page_script = f_.preview_page_script}),
      automation_(preview::AutomationSetup{.tabs = &preview_, .emit = f_.emit, .after = f_.after, .on_main = f_.on_main}) {
  if (f_.exposure) {
    // The callbacks copy this bare pointer, so the port must outlive `exposure_`.
    ExposurePort* port = f_.exposure;
    exposure_.emplace(exposure::ExposureDeps{
        .state_dir = f_.store_dir,
        .local_port = [port] { return port->local_port(); },
        .start_listener = [port](std::function<void()> on_end) { return port->start_network_listener(std::move(on_end)); },
        .warn = [](std::string_view error) {
          support::log::warn("kavri_desktop_lib", "could not restore network access", {{"error", std::string(error)}});
        }});
  }
}

void DesktopCommands::add_tunnel(std::string key, Tunnel tunnel) { ssh_.tunnels().add(std::move(key), std::move(tunnel)); }

std::size_t DesktopCommands::tunnel_count() { return ssh_.tunnels().size(); }

// The index moves even when there is no window, and the next call with one applies the sum: from
// 1.0, a step up without a window and another with it set 1.25 directly.
CommandResult DesktopCommands::zoom(std::int32_t delta) {
  const std::size_t index = next_zoom_index(zoom_index_.load(), delta);
  zoom_index_.store(index);
  if (f_.window && f_.window->exists()) f_.window->set_zoom(zoom_factor(index));
  return Json(nullptr);
}

void DesktopCommands::register_in(CommandTable& table) {
  register_stores(table);
  register_window(table);
  register_hosts(table);
  register_dialogs(table);
  register_updates(table);
}

void DesktopCommands::register_window(CommandTable& table) {
  // Wraps a window action as a handler that answers null whether or not the action ran, so the
  // page cannot tell that the window was gone.
  auto on_window = [this](auto action) {
    return [this, action](const CommandCall&) -> CommandResult {
      if (f_.window && f_.window->exists()) action(*f_.window);
      return Json(nullptr);
    };
  };
  add_sync(table, "window_minimize", on_window([](MainWindow& w) { w.minimize(); }));
  add_sync(table, "window_close", on_window([](MainWindow& w) { w.close(); }));
  add_sync(table, "open_devtools", on_window([](MainWindow& w) { w.open_inspector(); }));
  add_sync(table, "window_toggle_maximize", on_window([](MainWindow& w) {
         // An empty result means the state could not be read; the toggle then maximizes.
         auto maximized = w.is_maximized();
         if (maximized && *maximized) w.unmaximize();
         else w.maximize();
       }));
  add_sync(table, "set_fullscreen", [this](const CommandCall& call) -> CommandResult {
    // The conditions run left to right, so the window is touched only when it exists. The answer
    // is false without a window, otherwise what `set_fullscreen` reports.
    return Json(f_.window && f_.window->exists() && f_.window->set_fullscreen(call.arg("value").get<bool>()));
  });
  // The table has already checked that `delta` fits 32 bits, so the conversion here cannot cut it
  // short.
  add_sync(table, "zoom", [this](const CommandCall& call) { return zoom(call.arg("delta").get<std::int32_t>()); });
  add_sync(table, "get_wsl_state", [](const CommandCall&) -> CommandResult {
    return Json{{"available", false}, {"distro", nullptr}, {"distros", Json::array()},
                {"enabled", false},   {"preflightError", nullptr}, {"wslOnly", false}};
  });
  add_sync(table, "set_theme", [this](const CommandCall& call) -> CommandResult {
    const bool dark = theme_is_dark(call.arg("theme"));
    if (f_.window && f_.window->exists()) f_.window->set_theme(dark);
    return Json(nullptr);
  });
}

// The dispatcher commands of the neighbouring hosts: the server exposure, SSH environments, preview tabs
// and the presence switch; the exposure commands without an exposure port answer that they are not available.
void DesktopCommands::register_hosts(CommandTable& table) {
  preview_.register_in(table);
  automation_.register_in(table);
  add_sync(table, "get_server_exposure_state", [this](const CommandCall& call) -> CommandResult {
    if (!exposure_) return reject(unavailable_text(call.spec->name));
    return exposure_->build_exposure_state();
  });
  // Turns a host's result into a command answer, with the error's text as the rejection. The
  // handlers below capture it by value because they outlive this function.
  const auto answer = [](support::Result<Json> result) -> CommandResult {
    if (!result) return reject(result.error().to_string());
    return std::move(*result);
  };
  add_async(table, "set_server_exposure_mode", [this, answer](CommandCall call, Responder respond) {
    // Returning here keeps to one answer per call: without it the handler would go on to use an
    // empty `exposure_` and respond again.
    if (!exposure_) return respond(reject(unavailable_text(call.spec->name)));
    respond(answer(exposure_->set_server_exposure_mode(call.arg("mode").get_ref<const std::string&>())));
  });
  add_async(table, "set_tailscale_serve_enabled", [this, answer](CommandCall call, Responder respond) {
    if (!exposure_) return respond(reject(unavailable_text(call.spec->name)));
    respond(answer(exposure_->set_tailscale_serve_enabled(call.arg("input"))));
  });
  add_async(table, "get_advertised_endpoints", [this](CommandCall call, Responder respond) {
    if (!exposure_) return respond(reject(unavailable_text(call.spec->name)));
    respond(exposure_->get_advertised_endpoints());
  });
  add_sync(table, "set_discord_presence_enabled", [this](const CommandCall& call) -> CommandResult {
    const bool enabled = call.arg("enabled").get<bool>();
    // The switch takes effect for this run even when the file cannot be written.
    presence::switch_presence(presence_, enabled);
    // A rejection means that the choice was not saved, not that the presence stayed as it was.
    if (auto written = replace_file(f_.store_dir, presence::kPresenceFileName, presence::presence_file_text(enabled)); !written)
      return reject(written.error().to_string());
    return Json(nullptr);
  });
  add_sync(table, "get_discord_presence_status", [this](const CommandCall&) -> CommandResult {
    return presence::presence_status(presence_);
  });
  ssh_.register_in(table);
}

}  // namespace kavri::desktop
