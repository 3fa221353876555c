// The one record the desktop program is built from: identity, permission catalogue with the command
// authority, the embedded interface files and the page scripts that give pages their native interface.
//
// How the shell calls it, once, early in start-up (before any window):
//
//   desktop::ApplicationContext context =
//       desktop::run_context_builder(desktop::embedded_ui_assets());
//
// `run_context_builder` builds on its own thread with an 8 MiB stack and waits for it; when the build
// fails (a built-in pattern or version that does not parse) it writes one line to standard error and ends
// the process with exit code 101. Then:
//   - every page message goes through `context.authority.admit` (commands/router.hpp does it all);
//   - `context.page_api_scripts` are added, in order, as user scripts of every web view that shows one of
//     the application's pages (the core script first: it defines `window.__KAVRI__`);
//   - `context.assets` serves the application scheme.
#pragma once

#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kavri/desktop/context/authority.hpp"
#include "kavri/desktop/context/identity.hpp"
#include "kavri/desktop/context/manifests.hpp"
#include "kavri/desktop/context/ui_assets.hpp"
#include "kavri/support/error.hpp"

namespace kavri::desktop {

// The authority as the platform keeps it: the catalogue, the resolved tables and the state stores the
// platform fills as it runs (empty at start).
struct AuthorityState {
  ManifestCatalogue manifests;
  CommandAuthority tables;
  std::map<std::uint64_t, std::shared_ptr<std::mutex>> scope_state_by_id;  // one per scope id: none here
  std::shared_ptr<std::mutex> module_scope_state = std::make_shared<std::mutex>();

  std::expected<Admission, std::string> admit(const Caller& caller, std::string_view command) const {
    return tables.admit(caller, command);
  }
};

struct ApplicationContext {
  ApplicationConfig config;
  PackageIdentity package;
  std::optional<WindowIcon> app_icon;  // absent
  std::optional<WindowIcon> default_window_icon;
  AuthorityState authority;
  std::unique_ptr<UiAssets> assets;
  // core, dialog, opener, updater: static texts
  std::optional<std::vector<std::string_view>> page_api_scripts;
};

// The built-in data the builder reads; tests replace single texts to see the failures.
struct ContextSources {
  IdentitySources identity;
  std::string_view catalogue_json;  // empty: built-in
  std::string_view grants_json;     // empty: built-in
};

// Builds the context; fails with the error of the text that did not parse.
support::Result<ApplicationContext> build_application_context(UiAssetTable assets,
                                                              const ContextSources& sources = {});

// Builds on a thread named "kavri-context" with an 8 MiB stack and waits for it. A failed build writes
// "generated context panicked during creation: <error> (<source file>)" to standard error and exits with code 101; a thread
// that cannot be created stops the process with "unable to create thread with 8MiB stack: <system error>".
ApplicationContext run_context_builder(UiAssetTable assets, const ContextSources& sources = {});

// The page scripts, in order.
std::string_view core_page_script();
std::string_view dialog_page_script();
std::string_view opener_page_script();
std::string_view updater_page_script();

}  // namespace kavri::desktop
