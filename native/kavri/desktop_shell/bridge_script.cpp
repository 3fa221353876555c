/*
 * Builds the text of two scripts, the desktop bridge and the splash screen, along with the values
 * and the page edit that go with them. The bridge is one function expression: constants written
 * from a BridgeValues come first, then a fixed body that reads them as soon as it runs. That body
 * takes its invoke and event facility from the page once at its start, so the facility has to be
 * there before the script. Nothing here keeps state between calls; window state, open password
 * prompts and listeners live in the script's closure, once per page load.
 */
#include "kavri/desktop_shell/bridge_script.hpp"

namespace kavri::desktop_shell {

namespace {

// The body after the injected constants CUSTOM_CONTROLS, BRANDING, BOOTSTRAPS, TOKEN and ROOT_CLASSES.
// `window.__KAVRI__` is the page-side invoke and event facility the shell adds to the page before this script.
constexpr std::string_view kBridgeBody = R"JS(
  // The view keeps no cache of resources: a module preload the page adds (before a lazy import) would only fetch and
  // compile the module that the import fetches and compiles again. The entry page's own come without them.
  {
    const preload = (node) => node instanceof HTMLLinkElement && node.rel === "modulepreload";
    const { appendChild, insertBefore } = Node.prototype;
    HTMLHeadElement.prototype.appendChild = function (node) {
      return preload(node) ? node : appendChild.call(this, node);
    };
    HTMLHeadElement.prototype.insertBefore = function (node, child) {
      return preload(node) ? node : insertBefore.call(this, node, child);
    };
  }
  const CONTROLS_WIDTH = 138;
  const TITLEBAR_HEIGHT = 40;
  const INTERACTIVE =
    "button, input, textarea, select, a, label, summary, [role=button], [role=link], [role=tab], [role=menuitem], " +
    "[role=checkbox], [role=radio], [role=switch], [role=option], [role=combobox], [role=slider], [role=textbox], " +
    "[contenteditable]";
  // What the interface keeps clickable in a title bar it marks as a browser shell's style would
  // (`-webkit-app-region: no-drag`), which this engine does not read: its class names say so.
  const NO_DRAG = '[class*="app-region:no-drag"]';
  const KEPT = INTERACTIVE + ", " + NO_DRAG;
  const DRAG_CLASS = "drag-region";
  const DRAG_ATTRIBUTE = "data-kavri-drag-region";
  const ipc = window.__KAVRI__;
  const invoke = (cmd, args) => ipc.invoke(cmd, args === undefined ? {} : args);
  const listen = (event, handler) => {
    let disposed = false;
    let unlisten = null;
    Promise.resolve(ipc.listen(event, (message) => {
      if (!disposed) handler(message ? message.payload : undefined);
    })).then((stop) => {
      if (disposed) stop();
      else unlisten = stop;
    }, () => {});
    return () => {
      if (disposed) return;
      disposed = true;
      if (unlisten) unlisten();
    };
  };

  // The shell's SSH password prompts that nobody has answered yet. The start-up reconnect can ask before the
  // page's prompt dialog has mounted; a listener that subscribes later is handed the open ones at once.
  const sshPrompts = new Map();
  const sshPromptListeners = new Set();
  listen("desktop:ssh-password-prompt", (payload) => {
    if (!payload || typeof payload.requestId !== "string") return;
    sshPrompts.set(payload.requestId, payload);
    for (const listener of [...sshPromptListeners]) listener(payload);
  });
  const openSshPrompts = () => {
    const now = Date.now();
    for (const [id, prompt] of sshPrompts) if (!(Date.parse(prompt.expiresAt) > now)) sshPrompts.delete(id);
    return [...sshPrompts.values()];
  };

  let fullscreen = false;
  let maximized = false;
  const fullscreenListeners = new Set();
  const maximizedListeners = new Set();
  const adder = (set) => (listener) => {
    set.add(listener);
    return () => set.delete(listener);
  };
  const setFullscreen = (value) => {
    fullscreen = !!value;
    for (const listener of [...fullscreenListeners]) listener(fullscreen);
  };

  const preview = {
    hosted: "shell",
    createTab: (tabId) => invoke("preview_create_tab", { tabId }),
    closeTab: (tabId) => invoke("preview_close_tab", { tabId }),
    registerWebview: () => Promise.resolve(),
    setBounds: (tabId, bounds) => invoke("preview_set_bounds", { tabId, bounds: bounds ?? null }),
    navigate: (tabId, url) => invoke("preview_navigate", { tabId, url }),
    goBack: (tabId) => invoke("preview_go_back", { tabId }),
    goForward: (tabId) => invoke("preview_go_forward", { tabId }),
    refresh: (tabId) => invoke("preview_refresh", { tabId }),
    hardReload: (tabId) => invoke("preview_hard_reload", { tabId }),
    openDevTools: (tabId) => invoke("preview_open_devtools", { tabId }),
    zoomIn: (tabId) => invoke("preview_zoom", { tabId, delta: 1 }),
    zoomOut: (tabId) => invoke("preview_zoom", { tabId, delta: -1 }),
    resetZoom: (tabId) => invoke("preview_zoom", { tabId, delta: 0 }),
    setColorScheme: (tabId, colorScheme) => invoke("preview_set_color_scheme", { tabId, colorScheme }),
    clearCookies: () => invoke("preview_clear_browsing_data"),
    clearCache: () => invoke("preview_clear_browsing_data"),
    getPreviewConfig: () => invoke("preview_get_config"),
    setAnnotationTheme: (theme) => invoke("preview_set_annotation_theme", { theme }),
    pickElement: () => Promise.resolve(null),
    cancelPickElement: () => Promise.resolve(),
    pictureInPicture: {
      open: () => Promise.reject(new Error("Picture-in-picture is not available in this build.")),
      close: () => Promise.resolve(),
    },
    automation: {
      status: (tabId) => invoke("preview_automation", { tabId, operation: "status", input: {} }),
      snapshot: (tabId) => invoke("preview_automation", { tabId, operation: "snapshot", input: {} }),
      click: (tabId, input) => invoke("preview_automation", { tabId, operation: "click", input }),
      type: (tabId, input) => invoke("preview_automation", { tabId, operation: "type", input }),
      press: (tabId, input) => invoke("preview_automation", { tabId, operation: "press", input }),
      scroll: (tabId, input) => invoke("preview_automation", { tabId, operation: "scroll", input }),
      evaluate: (tabId, input) => invoke("preview_automation", { tabId, operation: "evaluate", input }),
      waitFor: (tabId, input) => invoke("preview_automation", { tabId, operation: "waitFor", input }),
    },
    onStateChange: (listener) => listen("desktop:preview-state", (payload) => listener(payload.tabId, payload.state)),
    onPointerEvent: (listener) => listen("desktop:preview-pointer", (payload) => listener(payload)),
    onKey: (listener) => listen("desktop:preview-key", (payload) => listener(payload.tabId, payload.action)),
  };

  const bridge = {
    getAppBranding: () => BRANDING,
    getLocalEnvironmentBootstraps: () => JSON.parse(JSON.stringify(BOOTSTRAPS)),
    getLocalEnvironmentBearerToken: () => Promise.resolve(TOKEN),
    getClientSettings: () => invoke("get_client_settings"),
    setClientSettings: (settings) => invoke("set_client_settings", { settings }),
    getConnectionCatalog: () => invoke("get_connection_catalog"),
    setConnectionCatalog: (catalog) => invoke("set_connection_catalog", { catalog }),
    clearConnectionCatalog: () => invoke("clear_connection_catalog"),
    getAccountSession: () => invoke("get_account_session"),
    setAccountSession: (token) => invoke("set_account_session", { token }),
    clearAccountSession: () => invoke("clear_account_session"),
    discoverSshHosts: () => invoke("discover_ssh_hosts"),
    ensureSshEnvironment: (target, options) => invoke("ensure_ssh_environment", { target, options: options ?? null }),
    disconnectSshEnvironment: (target) => invoke("disconnect_ssh_environment", { target }),
    fetchSshEnvironmentDescriptor: (httpBaseUrl) => invoke("fetch_ssh_environment_descriptor", { httpBaseUrl }),
    bootstrapSshBearerSession: (httpBaseUrl, credential) =>
      invoke("bootstrap_ssh_bearer_session", { httpBaseUrl, credential }),
    fetchSshSessionState: (httpBaseUrl, bearerToken) => invoke("fetch_ssh_session_state", { httpBaseUrl, bearerToken }),
    issueSshWebSocketTicket: (httpBaseUrl, bearerToken) =>
      invoke("issue_ssh_websocket_ticket", { httpBaseUrl, bearerToken }),
    onSshPasswordPrompt: (listener) => {
      sshPromptListeners.add(listener);
      for (const prompt of openSshPrompts()) listener(prompt);
      return () => sshPromptListeners.delete(listener);
    },
    resolveSshPasswordPrompt: (requestId, password) => {
      sshPrompts.delete(requestId);
      return invoke("resolve_ssh_password_prompt", { requestId, password: password ?? null });
    },
    getServerExposureState: () => invoke("get_server_exposure_state"),
    setServerExposureMode: (mode) => invoke("set_server_exposure_mode", { mode }),
    setTailscaleServeEnabled: (input) => invoke("set_tailscale_serve_enabled", { input }),
    getAdvertisedEndpoints: () => invoke("get_advertised_endpoints"),
    setDiscordPresenceEnabled: (enabled) => invoke("set_discord_presence_enabled", { enabled }),
    getDiscordPresenceStatus: () => invoke("get_discord_presence_status"),
    getWslState: () => invoke("get_wsl_state"),
    setWslBackendEnabled: () => invoke("get_wsl_state"),
    setWslDistro: () => invoke("get_wsl_state"),
    setWslOnly: () => invoke("get_wsl_state"),
    pickFolder: (options) => invoke("pick_folder", { options: options ?? null }),
    confirm: (message) => invoke("confirm", { message }),
    setTheme: (theme) => invoke("set_theme", { theme }),
    showContextMenu: (items, position) => invoke("show_context_menu", { items, position: position ?? null }),
    openExternal: (url) => invoke("open_external", { url }),
    onMenuAction: (listener) => listen("desktop:menu-action", (action) => listener(action)),
    getWindowFullscreenState: () => fullscreen,
    onWindowFullscreenStateChange: adder(fullscreenListeners),
    getUpdateState: () => invoke("get_update_state"),
    setUpdateChannel: () => invoke("get_update_state"),
    checkForUpdate: () => invoke("check_for_update"),
    downloadUpdate: () => invoke("download_update"),
    installUpdate: () => invoke("install_update"),
    onUpdateState: (listener) => listen("desktop:update-state", (state) => listener(state)),
    pickThemeFiles: () => invoke("pick_theme_files"),
    preview,
    windowControls: CUSTOM_CONTROLS
      ? {
          minimize: () => invoke("window_minimize"),
          toggleMaximize: () => invoke("window_toggle_maximize"),
          close: () => invoke("window_close"),
          isMaximized: () => maximized,
          onMaximizedChange: adder(maximizedListeners),
        }
      : undefined,
  };

  Object.defineProperty(window, "desktopBridge", { value: bridge, writable: false, configurable: false, enumerable: true });
  window.__kavriSetFullscreen = setFullscreen;

  listen("desktop:window-state", (payload) => {
    if (!payload) return;
    if (typeof payload.fullscreen === "boolean") window.__kavriSetFullscreen(payload.fullscreen);
    if (typeof payload.maximized === "boolean" && payload.maximized !== maximized) {
      maximized = payload.maximized;
      for (const listener of [...maximizedListeners]) listener(maximized);
    }
  });
  invoke("window_state").then((state) => {
    fullscreen = !!(state && state.fullscreen);
    maximized = !!(state && state.maximized);
  }, () => {});

  const onReady = (run) => {
    if (document.readyState === "loading") document.addEventListener("DOMContentLoaded", run);
    else run();
  };

  if (CUSTOM_CONTROLS) {
    try {
      Object.defineProperty(navigator, "windowControlsOverlay", {
        configurable: true,
        value: {
          visible: true,
          getTitlebarAreaRect: () => new DOMRect(0, 0, Math.max(0, window.innerWidth - CONTROLS_WIDTH), TITLEBAR_HEIGHT),
          addEventListener: () => {},
          removeEventListener: () => {},
        },
      });
    } catch {}
    const setInsets = () => {
      const root = document.documentElement;
      if (!root) return;
      root.style.setProperty("--workspace-topbar-height", TITLEBAR_HEIGHT + "px");
      root.style.setProperty("--workspace-controls-top", "0px");
      root.style.setProperty("--workspace-controls-left", "0.75rem");
      root.style.setProperty("--workspace-controls-right", "calc(" + CONTROLS_WIDTH + "px + 0.75rem)");
      root.style.setProperty("--workspace-native-controls-inset", "calc(" + CONTROLS_WIDTH + "px + 0.75rem)");
    };
    setInsets();
    document.addEventListener("DOMContentLoaded", setInsets);
  }

  // A region moves the window from everything in it but its controls: each control, and whatever lies in one, is
  // marked "false", so that a press within a control's box moves nothing, also where the press goes through it (a
  // disabled button that takes no pointer events) to the region behind.
  const stampRegion = (region) => {
    region.setAttribute(DRAG_ATTRIBUTE, "");
    for (const element of region.querySelectorAll("*")) {
      const control = element.closest(KEPT);
      const kept = control && control !== region && region.contains(control);
      element.setAttribute(DRAG_ATTRIBUTE, kept ? "false" : "");
    }
  };
  const stamp = (root) => {
    if (!(root instanceof Element)) return;
    if (root.classList.contains(DRAG_CLASS)) stampRegion(root);
    for (const region of root.querySelectorAll("." + DRAG_CLASS)) stampRegion(region);
  };
  // The outermost region around an element, which stamping again covers whatever changed in it.
  const regionAround = (element) => {
    let found = null;
    for (let at = element; at; at = at.parentElement ? at.parentElement.closest("." + DRAG_CLASS) : null) {
      if (at.classList.contains(DRAG_CLASS)) found = at;
    }
    return found;
  };
  // An element that loses the class (a panel's tab strip that stops being a title bar) stops moving the window,
  // apart from what lies in a region of its own.
  const unstamp = (region) => {
    if (region.parentElement && region.parentElement.closest("." + DRAG_CLASS)) return;
    for (const element of [region, ...region.querySelectorAll("[" + DRAG_ATTRIBUTE + "]")]) {
      if (!element.closest("." + DRAG_CLASS)) element.removeAttribute(DRAG_ATTRIBUTE);
    }
  };
  onReady(() => {
    stamp(document.documentElement);
    new MutationObserver((records) => {
      // Each region something changed in is stamped once for all its records: an element added to it, or one whose
      // classes changed (a control that came or went, a region within it), changes what moves the window.
      const changed = new Set();
      for (const record of records) {
        const target = record.target instanceof Element ? record.target : null;
        if (!target) continue;
        const around = regionAround(target);
        if (around) changed.add(around);
        else if (record.type === "attributes") {
          if (target.hasAttribute(DRAG_ATTRIBUTE)) unstamp(target);
        } else {
          for (const node of record.addedNodes) stamp(node);
        }
      }
      for (const region of changed) if (region.isConnected) stamp(region);
    }).observe(document.documentElement, { childList: true, subtree: true, attributes: true, attributeFilter: ["class"] });
  });

  if (CUSTOM_CONTROLS) {
    // The window's keys, as a menu's accelerators: the page has each key first, and one that something in it
    // took (its default prevented: Ctrl+R in a terminal's shell, the in-app browser's own reload and zoom keys, a
    // shortcut being recorded) is not the window's as well.
    const windowKey = (event) => {
      const key = event.key;
      if (!((event.ctrlKey && !event.altKey) || key === "F11")) return null;
      if (key === ",") return () => ipc.emit("desktop:menu-action", "open-settings").catch(() => {});
      if (key === "=" || key === "+") return () => invoke("zoom", { delta: 1 }).catch(() => {});
      if (key === "-") return () => invoke("zoom", { delta: -1 }).catch(() => {});
      if (key === "0") return () => invoke("zoom", { delta: 0 }).catch(() => {});
      if (key === "F11") return () => invoke("set_fullscreen", { value: !fullscreen }).catch(() => {});
      if (event.shiftKey && (key === "I" || key === "i")) return () => invoke("open_devtools").catch(() => {});
      if (key === "R" || key === "r") return () => location.reload();
      if (key === "q" && !event.shiftKey) return () => invoke("window_close").catch(() => {});
      return null;
    };
    window.addEventListener(
      "keydown",
      (event) => {
        const act = windowKey(event);
        // Decided once the page has seen the key: the listener runs first, in the capture phase.
        if (act) setTimeout(() => {
          if (!event.defaultPrevented) act();
        }, 0);
      },
      true,
    );
  }

  document.addEventListener("DOMContentLoaded", () => {
    for (const name of ROOT_CLASSES.split(" ")) if (name) document.documentElement.classList.add(name);
  });
})();
)JS";

// This is what goes inside the html element, so it starts at the head and has no doctype or html
// tag. It is put in place through innerHTML, which applies style elements but does not run script
// elements, so the spinner has to turn by CSS alone. The raw string ends at the first closing
// parenthesis followed directly by a double quote, so that pair must not appear in the markup.
constexpr std::string_view kSplashPage =
    R"(<head><meta charset="utf-8"><style>html,body{margin:0;height:100%}body{background:#000000;color:#f8fafc;font-family:system-ui,-apple-system,'Segoe UI',sans-serif;display:flex;flex-direction:column;align-items:center;justify-content:center;gap:18px;user-select:none}.spinner{width:26px;height:26px;border:3px solid #27272a;border-top-color:#f8fafc;border-radius:50%;animation:spin .8s linear infinite}.label{font-size:13px}@keyframes spin{to{transform:rotate(360deg)}}</style></head><body><div class="spinner"></div><div class="label">Starting KavriCode</div></body>)";

// The result is pasted into the script as an expression, which works because JSON text is also a
// valid JavaScript literal.
std::string json_text(const support::Json& value) { return support::to_json_text(value); }

// Turns arbitrary text into one quoted literal that can stand directly after an equals sign in the
// script. Quotes, backslashes and line breaks in the text come out as escapes, so they can't end
// the literal early. A token containing a double quote, for example, stays one string.
std::string json_string(std::string_view text) {
  std::string out;
  // This appends to its target, so it has to start from an empty string for the result to be the
  // literal alone.
  support::append_json_string(out, text);
  return out;
}

}  // namespace

// The page receives this object from the bridge's getAppBranding, so the three keys are a contract
// with the interface: renaming one here leaves the page reading undefined. A caller stores the
// result in BridgeValues::branding, since build_bridge_script does not fall back to it.
support::Json default_branding() {
  support::Json branding = support::Json::object();
  branding["baseName"] = "KavriCode";
  branding["stageLabel"] = "Stable";
  branding["displayName"] = "KavriCode";
  return branding;
}

support::Json local_bootstraps(std::string_view host_label, std::string_view addr) {
  support::Json primary = support::Json::object();
  primary["id"] = "primary";
  // Copied into an owned string, so the result doesn't depend on how long the caller's view stays
  // valid.
  primary["label"] = std::string(host_label);
  // The view has to become a string first, as a literal and a string_view are not joined by +
  // here. Both base URLs come from the same address, so HTTP and WebSocket traffic go to one port.
  primary["httpBaseUrl"] = "http://" + std::string(addr);
  primary["wsBaseUrl"] = "ws://" + std::string(addr);
  support::Json list = support::Json::array();
  // The entry must be complete by now: it is moved into the list, and later changes to primary
  // would not reach the list.
  list.push_back(std::move(primary));
  return list;
}

// Returns one space-separated string, the form the bridge script splits again once the document is
// parsed. build_bridge_script uses just what is in BridgeValues::root_classes, so a caller must
// store this result there for the extra class to reach the page.
std::string interface_root_classes(bool painted_uncomposited) {
  // Starting from the struct's own default keeps the base classes defined in one place: a change
  // to that default shows up here as well.
  std::string classes = BridgeValues{}.root_classes;
  // The leading space separates the class from the ones before it. With true, the result is
  // "electron electron-linux no-backdrop-filter", which the script adds as three classes; without
  // the space the last two would merge into one unknown name.
  if (painted_uncomposited) classes += " no-backdrop-filter";
  return classes;
}

// Makes one pass over the text, without parsing HTML. `from` marks the first byte not yet dealt
// with: everything before it has been either copied or dropped. In `<p>a</p><link
// rel="modulepreload" href="/x.js"><p>b</p>` the tag spans bytes 8 to 46, so bytes 0 to 7 are
// copied, `from` becomes 47, and the final append adds `<p>b</p>`.
std::string page_without_module_preloads(std::string_view page) {
  std::string out;
  // Text is only ever left out, so the input's size is an upper bound and the appends never have
  // to reallocate.
  out.reserve(page.size());
  std::size_t from = 0;
  // Each search restarts at `from`, which the body has moved past the previous tag, so the loop
  // advances on every turn and no tag is looked at twice. When nothing is left, find returns npos
  // even with `from` at the very end of the page.
  for (std::size_t at = page.find("<link", from); at != std::string_view::npos; at = page.find("<link", from)) {
    // The tag is taken to end at the first closing angle bracket, so the entry page must not have
    // one inside a link's attribute values.
    const std::size_t end = page.find('>', at);
    // An unfinished tag can't be judged, so the loop stops without moving `from`, and the last
    // append copies the tag as it stands together with the text before it.
    if (end == std::string_view::npos) break;
    const std::string_view tag = page.substr(at, end + 1 - at);
    // The comparison is on exact text: lower case, double quotes and no other word in the
    // attribute. A link written in another way counts as an ordinary one and is kept, so the entry
    // page has to use this form for its preloads to be dropped.
    const bool preload = tag.find("rel=\"modulepreload\"") != std::string_view::npos;
    // One append serves both cases. For a preload the copy stops just before the tag; for another
    // link it runs through the closing bracket, so the tag goes along with the text in front of
    // it.
    out.append(page.substr(from, (preload ? at : end + 1) - from));
    // Kept or dropped, the tag is finished with. This must come after the append, which still
    // needs the old start.
    from = end + 1;
    // the tag's own line goes with it
    if (preload && from < page.size() && page[from] == '\n') ++from;
  }
  // Copies what follows the last finished tag, or the whole page if it had no link. `from` is at
  // most the page's size, where substr gives an empty view and does not throw, so an empty page or
  // one ending in a tag needs no special case.
  out.append(page.substr(from));
  return out;
}

// Only the constants differ from call to call, and they are baked into the text: changing the
// BridgeValues afterwards has no effect on a script already built. The returned text contains the
// bearer token in readable form, so the rule that the token is never logged holds for the whole
// script.
std::string build_bridge_script(const BridgeValues& values) {
  // Opens the function that the last line of the body closes and calls, which keeps the constants,
  // the token among them, out of the page's global scope. "use strict" counts as a directive only
  // as the function's first statement, so the constants have to follow it.
  std::string script = "(() => {\n  \"use strict\";\n";

  // Decides three things in the body: whether the bridge offers windowControls or leaves it
  // undefined, whether the overlay rectangle and the top-bar insets are set up, and whether the
  // window's keys are listened for. Marking of drag regions runs either way.
  script += "  const CUSTOM_CONTROLS = " + std::string(values.custom_controls ? "true" : "false") + ";\n";
  script += "  const BRANDING = " + json_text(values.branding) + ";\n";
  // The page never gets this array itself: the bridge hands out a fresh copy on each call by way
  // of a JSON round trip, so a caller changing its copy does not affect the next one.
  script += "  const BOOTSTRAPS = " + json_text(values.bootstraps) + ";\n";
  // The page reads it through a promise that is already resolved, with no command sent to the
  // shell.
  script += "  const TOKEN = " + json_string(values.bearer_token) + ";\n";
  // The body splits this on single spaces and skips empty pieces, so an empty value or a doubled
  // space adds no class. It does so on DOMContentLoaded, which means the script has to run before
  // that event for the classes to appear.
  script += "  const ROOT_CLASSES = " + json_string(values.root_classes) + ";\n";
  // The body comes last because it reads the constants while it runs, for instance when it builds
  // the bridge object, and a const can't be read before its declaration. It also holds the closing
  // of the function opened above, so nothing may be appended after it that relies on these names.
  script += kBridgeBody;
  return script;
}

// The view points at a string literal, so it stays valid for the life of the program and the
// caller has nothing to free.
std::string_view splash_page() { return kSplashPage; }

// Covers both timings in one script. While the document is still loading, only the listener acts,
// once parsing is done; after loading, the event has passed and only the direct assignment acts.
// In the short stretch where readyState is "interactive" but the event is still to come, both run
// and the same content is written twice.
std::string build_splash_script() {
  // The markup contains double quotes as well as single ones, around the font name, so it can't
  // simply be wrapped in either kind and has to be escaped into a literal. It is made once and
  // used in both branches, which keeps them identical.
  const std::string page = json_string(kSplashPage);
  return "document.addEventListener('DOMContentLoaded', () => { document.documentElement.innerHTML = " + page +
         "; }); if (document.readyState !== 'loading') document.documentElement.innerHTML = " + page + ";";
}

}  // namespace kavri::desktop_shell
