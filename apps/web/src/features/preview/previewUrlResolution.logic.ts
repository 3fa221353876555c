// An address an agent (or a local-server card) asks the preview to open is written from the environment's machine:
// "localhost:5173" there is not this machine when the environment is remote. These rules turn it into the address
// the desktop's tab should load.
import type { BrowserNavigationTarget, PreviewUrlResolution } from "@kavri/contracts";
import { isLoopbackHost, normalizePreviewUrl } from "@kavri/shared/preview";
import { Either } from "effect";

/** Tailscale's MagicDNS names; a tailnet is a private network. */
export const MAGIC_DNS_SUFFIX = ".ts.net";

export const PREVIEW_GATEWAY_REQUIRED_MESSAGE =
  "This environment port needs the planned authenticated preview gateway; its server address is not directly private-network reachable.";

const stripBrackets = (host: string): string => {
  const lower = host.toLowerCase();
  return lower.startsWith("[") && lower.endsWith("]") ? lower.slice(1, -1) : lower;
};

const ipv4Parts = (host: string): ReadonlyArray<number> | null => {
  const parts = host.split(".");
  if (parts.length !== 4) return null;
  const numbers = parts.map((part) => (/^\d{1,3}$/.test(part) ? Number(part) : Number.NaN));
  return numbers.every((value) => Number.isInteger(value) && value >= 0 && value <= 255) ? numbers : null;
};

export const isLocalLoopbackHost = (raw: string): boolean => {
  const host = stripBrackets(raw);
  if (host === "localhost" || host === "::1") return true;
  return ipv4Parts(host)?.[0] === 127;
};

export const isPrivateNetworkHost = (raw: string): boolean => {
  const host = stripBrackets(raw);
  if (isLocalLoopbackHost(host)) return true;
  if (host.endsWith(".local") || host.endsWith(MAGIC_DNS_SUFFIX)) return true;
  const v4 = ipv4Parts(host);
  if (v4) {
    const [a, b] = v4 as [number, number, number, number];
    return a === 10 || (a === 100 && b >= 64 && b <= 127) || (a === 172 && b >= 16 && b <= 31) || (a === 192 && b === 168) || (a === 169 && b === 254);
  }
  if (!host.includes(":")) return false;
  const first = host.split(":", 1)[0]!;
  if (!/^[0-9a-f]{1,4}$/.test(first)) return false;
  const group = Number.parseInt(first.padStart(4, "0"), 16);
  return (group & 0xfe00) === 0xfc00 || (group & 0xffc0) === 0xfe80;
};

interface PortTarget {
  readonly port: number;
  readonly protocol?: "http" | "https" | undefined;
  readonly path?: string | undefined;
}

function resolveEnvironmentPort(
  environmentId: string,
  target: PortTarget,
  environmentAddress: string,
  from?: { readonly requestedUrl: string; readonly parsed: URL },
): PreviewUrlResolution {
  const base = new URL(environmentAddress);
  const hostName = stripBrackets(base.hostname);
  if (!isPrivateNetworkHost(hostName)) throw new Error(PREVIEW_GATEWAY_REQUIRED_MESSAGE);
  const protocol = target.protocol ?? "http";
  const path = target.path === undefined || target.path === "" ? "" : target.path.startsWith("/") ? target.path : `/${target.path}`;
  const host = hostName.includes(":") ? `[${hostName}]` : hostName;
  let resolvedUrl: string;
  if (from) {
    const url = new URL(from.parsed.href);
    url.hostname = host;
    url.port = String(target.port);
    resolvedUrl = url.href;
  } else {
    resolvedUrl = new URL(path === "" ? "/" : path, `${protocol}://${host}:${target.port}`).href;
  }
  return {
    requestedUrl: from?.requestedUrl ?? `${protocol}://localhost:${target.port}${path}`,
    resolvedUrl,
    resolutionKind: isLocalLoopbackHost(hostName) ? "direct" : "direct-private-network",
    environmentId: environmentId as PreviewUrlResolution["environmentId"],
  };
}

/** Reads an environment's HTTP base address; null when the environment has no prepared connection. */
export type EnvironmentAddressReader = (environmentId: string) => string | null;

export function resolveBrowserNavigationTarget(
  environmentId: string,
  target: BrowserNavigationTarget,
  readAddress: EnvironmentAddressReader,
): PreviewUrlResolution {
  const address = (): string => {
    const value = readAddress(environmentId);
    if (value === null) throw new Error(`Environment ${environmentId} is not connected.`);
    return value;
  };
  if (target.kind === "environment-port") {
    return resolveEnvironmentPort(environmentId, { port: target.port, protocol: target.protocol, path: target.path }, address());
  }
  let parsed: URL | null = null;
  const normalized = normalizePreviewUrl(target.url);
  if (Either.isRight(normalized)) {
    try {
      parsed = new URL(normalized.right);
    } catch {
      parsed = null;
    }
  }
  if (parsed && isLoopbackHost(parsed.hostname)) {
    const environmentAddress = address();
    const environmentHost = new URL(environmentAddress).hostname;
    if (parsed.hostname === "0.0.0.0" || !isLocalLoopbackHost(environmentHost)) {
      const https = parsed.protocol === "https:";
      return resolveEnvironmentPort(
        environmentId,
        {
          port: parsed.port === "" ? (https ? 443 : 80) : Number(parsed.port),
          protocol: https ? "https" : "http",
          path: `${parsed.pathname}${parsed.search}${parsed.hash}`,
        },
        environmentAddress,
        { requestedUrl: target.url, parsed },
      );
    }
  }
  return { requestedUrl: target.url, resolvedUrl: target.url, resolutionKind: "direct", environmentId: environmentId as PreviewUrlResolution["environmentId"] };
}

/** A discovered server's address as this machine reaches it; the raw address when it cannot be resolved. */
export function resolveDiscoveredServerUrl(environmentId: string, rawUrl: string, readAddress: EnvironmentAddressReader): string {
  const normalized = normalizePreviewUrl(rawUrl);
  if (Either.isLeft(normalized)) return rawUrl;
  try {
    return resolveBrowserNavigationTarget(environmentId, { kind: "url", url: normalized.right }, readAddress).resolvedUrl;
  } catch {
    return rawUrl;
  }
}
