// The one seam to the host the interface runs in: the desktop shell's bridge when it injected one, otherwise the
// plain browser page (settings and saved connections in localStorage, dialogs through the page, no folder picker,
// no native menus, no primary server handed over).
import type { ClientSettings, DesktopBridge, DesktopEnvironmentBootstrap } from "@kavri/contracts";
// The bridge lookup alone, without loading every schema of the contracts (the theme store reads it before the app).
import { getDesktopBridge } from "@kavri/contracts/desktopBridgeApi";

/** The bridge members the app shell calls; the browser host answers the same calls. */
export type DesktopHost = Pick<
  DesktopBridge,
  | "getAppBranding"
  | "getLocalEnvironmentBootstraps"
  | "getLocalEnvironmentBearerToken"
  | "getClientSettings"
  | "setClientSettings"
  | "getConnectionCatalog"
  | "setConnectionCatalog"
  | "pickFolder"
  | "confirm"
  | "setTheme"
  | "showContextMenu"
  | "openExternal"
  | "ensureSshEnvironment"
  | "fetchSshEnvironmentDescriptor"
  | "bootstrapSshBearerSession"
  | "disconnectSshEnvironment"
> &
  Partial<
    Pick<DesktopBridge, "getUpdateState" | "onUpdateState" | "setDiscordPresenceEnabled" | "getDiscordPresenceStatus" | "preview" | "onSshPasswordPrompt">
  >;

export const BROWSER_CLIENT_SETTINGS_KEY = "kavricode:client-settings";
export const BROWSER_CONNECTION_CATALOG_KEY = "kavricode:connection-catalog";

const unavailable = (what: string) => () => Promise.reject(new Error(`${what} is unavailable in a browser page.`));

/** The host of a plain browser page, over the given window (the page's by default). */
export const createBrowserHost = (target: Window = window): DesktopHost => {
  const storage = () => target.localStorage;
  return {
    getAppBranding: () => null,
    getLocalEnvironmentBootstraps: (): ReadonlyArray<DesktopEnvironmentBootstrap> => [],
    getLocalEnvironmentBearerToken: unavailable("The local server credential"),
    getClientSettings: async () => {
      const text = storage().getItem(BROWSER_CLIENT_SETTINGS_KEY);
      return text ? (JSON.parse(text) as ClientSettings) : null;
    },
    setClientSettings: async (settings) => storage().setItem(BROWSER_CLIENT_SETTINGS_KEY, JSON.stringify(settings)),
    getConnectionCatalog: async () => storage().getItem(BROWSER_CONNECTION_CATALOG_KEY),
    setConnectionCatalog: async (text) => {
      try {
        storage().setItem(BROWSER_CONNECTION_CATALOG_KEY, text);
        return true;
      } catch {
        return false;
      }
    },
    pickFolder: async () => null,
    confirm: async (message) => target.confirm(message),
    // A page has no window chrome of its own to recolour.
    setTheme: async () => undefined,
    showContextMenu: async () => null,
    // "noopener" would make open() answer null even on success, so the opener link is cut by hand.
    openExternal: async (url) => {
      const opened = target.open(url, "_blank");
      if (!opened) return false;
      opened.opener = null;
      return true;
    },
    ensureSshEnvironment: unavailable("SSH environments"),
    fetchSshEnvironmentDescriptor: unavailable("SSH environments"),
    bootstrapSshBearerSession: unavailable("SSH environments"),
    disconnectSshEnvironment: unavailable("SSH environments"),
  };
};

let browserHost: DesktopHost | undefined;

/** The bridge when the shell injected one, else the browser host; nothing where there is no window. */
export const readDesktopHost = (): DesktopHost | undefined => {
  const bridge = getDesktopBridge();
  if (bridge) return bridge;
  if (typeof window === "undefined") return undefined;
  return (browserHost ??= createBrowserHost(window));
};

export const isDesktopShell = (): boolean => getDesktopBridge() !== undefined;
