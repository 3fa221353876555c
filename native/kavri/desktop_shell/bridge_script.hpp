// The script that gives the interface its `window.desktopBridge`: every member becomes a desktop command
// or a subscription to a "desktop:*" event, plus the title-bar emulation and the keyboard accelerators of an
// interface that draws its own window controls. The values it carries are fixed when the main window is
// made, each written as JSON.
#pragma once

#include <string>
#include <string_view>

#include "kavri/support/json.hpp"

namespace kavri::desktop_shell {

struct BridgeValues {
  bool custom_controls = true;
  support::Json branding;    // {"baseName","stageLabel","displayName"}
  support::Json bootstraps;  // one-element array
  std::string bearer_token;  // never logged
  std::string root_classes = "electron electron-linux";
};

// {"baseName":"KavriCode","stageLabel":"Stable","displayName":"KavriCode"}
support::Json default_branding();
// [{"id":"primary","label":host,"httpBaseUrl":"http://"+addr,"wsBaseUrl":"ws://"+addr}]
support::Json local_bootstraps(std::string_view host_label, std::string_view addr);

// The classes the bridge puts on the page's root element. Where the view is painted without compositing
// (gtk/uncomposited.hpp) the engine draws no backdrop filter, and "no-backdrop-filter" tells the interface's
// styles to draw its glass surfaces solid: unblurred, the page behind would read through them.
std::string interface_root_classes(bool painted_uncomposited);

// The interface's entry page without its module preloads (`<link rel="modulepreload" …>`). The view keeps no cache
// of resources (one page of the application's own, never navigated back to), so a preload only fetches and compiles
// a module that its import then fetches and compiles again; the bridge script drops the preloads the page adds
// later for the same reason.
std::string page_without_module_preloads(std::string_view page);

// The filled bridge script (runs in the top frame of the application's pages, before their own scripts).
std::string build_bridge_script(const BridgeValues& values);

// The splash page (a spinner over "Starting KavriCode") and the script that puts it in a blank document
// whether it runs before or after that document finished loading.
std::string_view splash_page();
std::string build_splash_script();

}  // namespace kavri::desktop_shell
