// The preview tabs' web views on WebKitGTK: each a WebKitWebView in a GtkFixed laid over the main web view
// (the main window's GtkOverlay), in a WebKitWebContext of their own whose one data manager keeps cookies,
// storage and caches in `preview-partition` under the user's data folder, apart from the main window's
// store and without the application's scheme. A page may post to the message handler `kavriPreview`; the
// call goes through the command authority like any page's, as the preview view it comes from.
// Main thread only.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "kavri/desktop/commands/command_table.hpp"
#include "kavri/desktop/preview/preview_view_host.hpp"

namespace kavri::desktop_shell {

struct GtkPreviewSetup {
  // The folder of the shared store, `<user data folder>/<application identifier>/preview-partition`.
  std::filesystem::path data_dir;
  // A preview page's command: the authority, then the command table.
  std::function<void(desktop::Invocation, desktop::Responder)> route;
  // Test builds: where each finished page's snapshot goes as `<label>.png`; empty: none.
  std::filesystem::path snapshot_dir = {};
};

// `<g_get_user_data_dir()>/<identifier>/preview-partition`.
std::filesystem::path preview_data_dir(const std::string& identifier);

std::unique_ptr<desktop::preview::PreviewViewHost> make_gtk_preview_host(GtkPreviewSetup setup);

// Test builds: the folder named by KAVRI_DESKTOP_PREVIEW_SNAPSHOTS; otherwise none.
std::filesystem::path preview_snapshot_dir();

}  // namespace kavri::desktop_shell
