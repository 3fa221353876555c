// The shell-bound services (dialogs, links, context menus, client settings) other parts of the interface use.
import { OPEN_EXTERNAL_FAILED_MESSAGE, type LocalApi } from "@kavri/contracts";
import { readDesktopHost, type DesktopHost } from "./desktopHost.ts";

const EXTERNAL_PROTOCOLS = new Set(["http:", "https:", "mailto:"]);

export class ExternalLinkRefusedError extends Error {
  override readonly name = "ExternalLinkRefusedError";
  constructor(readonly protocol: string | null) {
    super(
      protocol === null
        ? "Refusing to open a link that is not a valid URL."
        : `Refusing to open a ${protocol} link: only http, https and mailto links open outside KavriCode.`,
    );
  }
}

/** Agent text can carry file: or custom-scheme links; only web and mail links leave the application. */
export const checkExternalUrl = (url: string): void => {
  let protocol: string;
  try {
    protocol = new URL(url).protocol;
  } catch {
    throw new ExternalLinkRefusedError(null);
  }
  if (!EXTERNAL_PROTOCOLS.has(protocol)) throw new ExternalLinkRefusedError(protocol);
};

export const createLocalApi = (host: DesktopHost): LocalApi => ({
  dialogs: {
    pickFolder: (options) => host.pickFolder(options),
    confirm: (message) => host.confirm(message),
  },
  shell: {
    openExternal: async (url) => {
      checkExternalUrl(url);
      if (!(await host.openExternal(url))) throw new Error(OPEN_EXTERNAL_FAILED_MESSAGE);
    },
  },
  contextMenu: { show: (items, position) => host.showContextMenu(items, position) },
  persistence: {
    getClientSettings: () => host.getClientSettings(),
    setClientSettings: (settings) => host.setClientSettings(settings),
  },
});

let instance: LocalApi | undefined;

/** The one local API, created on first use; nothing where there is no window. */
export const readLocalApi = (): LocalApi | undefined => {
  if (instance) return instance;
  const host = readDesktopHost();
  return host ? (instance = createLocalApi(host)) : undefined;
};

export const ensureLocalApi = (): LocalApi => {
  const api = readLocalApi();
  if (!api) throw new Error("Local API not found");
  return api;
};
