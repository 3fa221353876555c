// What an empty preview tab offers (listening local ports, the project's configured preview addresses, the thread's
// recent addresses, merged) and how a failed page explains its network error.
import type { DiscoveredLocalServer, PreviewSessionSnapshot } from "@kavri/contracts";
import { isLoopbackHost } from "@kavri/shared/preview";

export type PreviewableServerSource = "configured" | "scanner" | "recent";

export interface PreviewableServer {
  readonly host: string;
  readonly port: number;
  readonly url: string;
  readonly processName: string | null;
  readonly pid: number | null;
  readonly terminal: DiscoveredLocalServer["terminal"];
  readonly source: PreviewableServerSource;
  readonly listening: boolean;
}

export const shouldShowPreviewEmptyState = (snapshot: PreviewSessionSnapshot | null): boolean => snapshot === null || snapshot.navStatus._tag === "Idle";

export const getConfiguredPreviewUrls = (scripts: ReadonlyArray<{ readonly previewUrl?: string | undefined }> | null | undefined): ReadonlyArray<string> =>
  (scripts ?? []).flatMap((script) => (script.previewUrl ? [script.previewUrl] : []));

interface LocalAddress {
  readonly host: string;
  readonly port: number;
  readonly key: string;
}

export function readLocalServerAddress(address: string): LocalAddress | null {
  let url: URL;
  try {
    url = new URL(address);
  } catch {
    return null;
  }
  if (url.protocol !== "http:" && url.protocol !== "https:") return null;
  const host = url.hostname.toLowerCase();
  if (!isLoopbackHost(host)) return null;
  const port = url.port === "" ? (url.protocol === "https:" ? 443 : 80) : Number(url.port);
  return { host, port, key: `${host}:${port}` };
}

const SOURCE_ORDER: Record<PreviewableServerSource, number> = { configured: 0, scanner: 1, recent: 2 };

export function mergeServers(
  scanned: ReadonlyArray<DiscoveredLocalServer>,
  configured: ReadonlyArray<string>,
  recent: ReadonlyArray<string>,
): ReadonlyArray<PreviewableServer> {
  const entries: Array<PreviewableServer> = [];
  const byKey = new Map<string, number>();
  const addAddress = (address: string, source: PreviewableServerSource) => {
    const local = readLocalServerAddress(address);
    if (!local || byKey.has(local.key)) return;
    byKey.set(local.key, entries.length);
    entries.push({ host: local.host, port: local.port, url: address, processName: null, pid: null, terminal: null, source, listening: false });
  };
  for (const address of configured) addAddress(address, "configured");
  for (const server of scanned) {
    const key = `${server.host.toLowerCase()}:${server.port}`;
    const index = byKey.get(key);
    if (index !== undefined) {
      const entry = entries[index]!;
      entries[index] = {
        ...entry,
        processName: server.processName ?? entry.processName,
        pid: server.pid ?? entry.pid,
        terminal: server.terminal ?? entry.terminal,
        listening: true,
      };
      continue;
    }
    byKey.set(key, entries.length);
    entries.push({ ...server, source: "scanner", listening: true });
  }
  for (const address of recent) addAddress(address, "recent");
  // Array.prototype.sort is stable: ties keep their order.
  return entries.sort((a, b) => SOURCE_ORDER[a.source] - SOURCE_ORDER[b.source] || a.port - b.port);
}

const serverKey = (server: Pick<PreviewableServer, "host" | "port">): string => `${server.host.toLowerCase()}:${server.port}`;

/**
 * The list as it is drawn while the pointer is over it, so that a click lands on the row aimed at: the rows drawn
 * keep their places with what the latest scan says of them (one that has gone stays, as not listening, until the
 * pointer leaves), and new ones come last.
 */
export function holdServerOrder(shown: ReadonlyArray<PreviewableServer>, latest: ReadonlyArray<PreviewableServer>): ReadonlyArray<PreviewableServer> {
  const byKey = new Map(latest.map((server) => [serverKey(server), server]));
  const held = shown.map((server) => byKey.get(serverKey(server)) ?? (server.listening ? { ...server, listening: false } : server));
  const heldKeys = new Set(shown.map(serverKey));
  return [...held, ...latest.filter((server) => !heldKeys.has(serverKey(server)))];
}

export const previewableServerTitle = (server: PreviewableServer): string =>
  server.processName ?? (server.listening ? "Listening" : server.source === "configured" ? "Configured" : "Recently seen");

export const PREVIEW_ERROR_CODE_MESSAGES: Readonly<Record<string, string>> = {
  ERR_NAME_NOT_RESOLVED: "DNS address could not be found",
  ERR_NAME_RESOLUTION_FAILED: "DNS address could not be found",
  ERR_CONNECTION_REFUSED: "Connection refused",
  ERR_CONNECTION_RESET: "Connection was reset",
  ERR_CONNECTION_CLOSED: "Connection was closed",
  ERR_CONNECTION_TIMED_OUT: "Connection timed out",
  ERR_INTERNET_DISCONNECTED: "No internet connection",
  ERR_TIMED_OUT: "Connection timed out",
  ERR_CERT_AUTHORITY_INVALID: "Certificate authority is not trusted",
  ERR_CERT_COMMON_NAME_INVALID: "Certificate hostname mismatch",
  ERR_CERT_DATE_INVALID: "Certificate is expired or not yet valid",
  ERR_TOO_MANY_REDIRECTS: "Too many redirects",
};

export const describePreviewError = (errorName: string): string =>
  (Object.hasOwn(PREVIEW_ERROR_CODE_MESSAGES, errorName) ? PREVIEW_ERROR_CODE_MESSAGES[errorName] : undefined) ?? (errorName !== "" ? errorName : "Network error");

export const previewErrorLabel = (errorName: string, code: number): string =>
  errorName !== "" ? errorName : code === 0 ? "ERR_FAILED" : `ERR_${Math.abs(code)}`;

/** Host and port of the address, or the whole address when it does not parse. */
export const unreachableHost = (address: string): string => {
  try {
    return new URL(address).host || address;
  } catch {
    return address;
  }
};

/** A workspace file a browser can show by itself. */
export const isBrowserPreviewFile = (path: string): boolean => {
  const cut = path.split(/[?#]/, 1)[0]!.toLowerCase();
  return cut.endsWith(".htm") || cut.endsWith(".html") || cut.endsWith(".pdf");
};
