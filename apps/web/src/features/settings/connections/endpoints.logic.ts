// Which of the desktop's advertised addresses the page offers: the default one for sharing (remembered by kind,
// so a new LAN address keeps the choice), the Tailscale HTTPS address and the port Tailscale Serve answers on.
import type { AdvertisedEndpoint } from "@kavri/contracts";

export const DEFAULT_TAILSCALE_SERVE_PORT = 443;

// The desktop names its Tailscale Serve address "tailscale-https:<host>".
const TAILSCALE_HTTPS_PREFIX = "tailscale-https:";

export type EndpointLike = Pick<AdvertisedEndpoint, "id" | "label" | "httpBaseUrl" | "reachability" | "status"> & {
  readonly provider: { readonly id: string };
  readonly isDefault?: boolean | undefined;
};

export const isTailscaleHttpsEndpoint = (endpoint: Pick<EndpointLike, "id">): boolean => endpoint.id.startsWith(TAILSCALE_HTTPS_PREFIX);

const urlScheme = (url: string): string => {
  try {
    return new URL(url).protocol.replace(/:$/, "");
  } catch {
    return "unknown";
  }
};

/** The kind of endpoint a stored default names. */
export const endpointDefaultPreferenceKey = (endpoint: EndpointLike): string => {
  if (endpoint.id.startsWith("desktop-loopback:")) return "desktop-core:loopback:http";
  if (endpoint.id.startsWith("desktop-lan:")) return "desktop-core:lan:http";
  if (endpoint.id.startsWith("tailscale-ip:")) return "tailscale:ip:http";
  if (isTailscaleHttpsEndpoint(endpoint)) return "tailscale:magicdns:https";
  return [endpoint.provider.id, endpoint.reachability, urlScheme(endpoint.httpBaseUrl), endpoint.label].join(":");
};

/** The endpoint to share by default; a loopback one only when the stored key names it. */
export const selectPairingEndpoint = <E extends EndpointLike>(endpoints: ReadonlyArray<E>, preferenceKey?: string | null): E | null => {
  const usable = endpoints.filter((endpoint) => endpoint.status !== "unavailable");
  if (preferenceKey) {
    const preferred = usable.find((endpoint) => endpointDefaultPreferenceKey(endpoint) === preferenceKey);
    if (preferred) return preferred;
  }
  const privateNetwork = (endpoint: E) => endpoint.reachability === "private-network";
  return (
    usable.find((endpoint) => endpoint.isDefault === true && privateNetwork(endpoint)) ??
    usable.find(privateNetwork) ??
    usable.find((endpoint) => endpoint.isDefault === true) ??
    usable.find((endpoint) => endpoint.reachability !== "loopback") ??
    null
  );
};

export interface ResolvedDesktopEndpoints<E extends EndpointLike> {
  readonly tailscaleHttpsEndpoint: E | null;
  readonly networkEndpoints: ReadonlyArray<E>;
  readonly shareEndpoints: ReadonlyArray<E>;
  readonly defaultNetworkEndpoint: E | null;
  readonly defaultEndpointKey: string | null;
  readonly remotelyReachable: boolean;
}

export const resolveDesktopEndpoints = <E extends EndpointLike>(input: {
  readonly advertisedEndpoints: ReadonlyArray<E>;
  readonly networkAccessible: boolean;
  readonly defaultEndpointKey: string | null;
}): ResolvedDesktopEndpoints<E> => {
  const tailscaleHttpsEndpoint = input.advertisedEndpoints.find(isTailscaleHttpsEndpoint) ?? null;
  const networkEndpoints = input.networkAccessible ? input.advertisedEndpoints.filter((endpoint) => !isTailscaleHttpsEndpoint(endpoint)) : [];
  const shareEndpoints = tailscaleHttpsEndpoint ? [...networkEndpoints, tailscaleHttpsEndpoint] : networkEndpoints;
  const defaultNetworkEndpoint = selectPairingEndpoint(networkEndpoints, input.defaultEndpointKey);
  const fallback = defaultNetworkEndpoint ?? (tailscaleHttpsEndpoint ? selectPairingEndpoint([tailscaleHttpsEndpoint], input.defaultEndpointKey) : null);
  return {
    tailscaleHttpsEndpoint,
    networkEndpoints,
    shareEndpoints,
    defaultNetworkEndpoint,
    defaultEndpointKey: fallback ? endpointDefaultPreferenceKey(fallback) : null,
    remotelyReachable: input.networkAccessible || tailscaleHttpsEndpoint?.status === "available",
  };
};

/** A port typed by the user: decimal digits only, 1 to 65535. */
export const parseTailscaleServePort = (text: string): number | null => {
  const trimmed = text.trim();
  if (!/^\d+$/.test(trimmed)) return null;
  const port = Number(trimmed);
  return Number.isInteger(port) && port >= 1 && port <= 65_535 ? port : null;
};

/** The HTTPS address Tailscale Serve would answer on with this port. */
export const tailscaleServeBaseUrl = (endpoint: Pick<EndpointLike, "httpBaseUrl">, port: number | null): string => {
  if (port === null || port === DEFAULT_TAILSCALE_SERVE_PORT) return endpoint.httpBaseUrl;
  try {
    const url = new URL(endpoint.httpBaseUrl);
    url.port = String(port);
    return url.href.replace(/\/$/, "");
  } catch {
    return endpoint.httpBaseUrl;
  }
};

/** The summary under "Network access". */
export const networkAccessSummary = (input: {
  readonly loaded: boolean;
  readonly mode: "local-only" | "network-accessible" | null;
  readonly defaultUrl: string | null;
  readonly endpointUrl: string | null;
  readonly advertisedHost: string | null;
}): string => {
  if (!input.loaded || input.mode === null) return "Loading…";
  if (input.mode === "local-only") return "Limited to this machine.";
  if (input.defaultUrl) return `Reachable at ${input.defaultUrl}`;
  if (input.endpointUrl) return `Reachable at ${input.endpointUrl}`;
  if (input.advertisedHost) return `Exposed on all interfaces. Pairing links use ${input.advertisedHost}.`;
  return "Exposed on all interfaces.";
};

/** The Tailscale HTTPS row's description. */
export const tailscaleHttpsDescription = (endpoint: EndpointLike | null): string => {
  if (!endpoint) return "Start Tailscale to set up HTTPS access through MagicDNS.";
  if (endpoint.status === "available") return endpoint.httpBaseUrl;
  return "Use Tailscale Serve to expose this backend through a MagicDNS HTTPS URL.";
};

/**
 * A rejection's own message, else the page's fallback sentence. Desktop commands reject with their refusal as plain
 * text ("… is not available in this build yet"), which is shown as it is.
 */
export const rejectionMessage = (error: unknown, fallback: string): string => {
  if (error instanceof Error) return error.message.trim() !== "" ? error.message : fallback;
  return typeof error === "string" && error.trim() !== "" ? error : fallback;
};

/** The tooltip of the count beside the reachable address: what a click on it shows or hides. */
export const otherEndpointsHint = (extraCount: number, expanded: boolean): string =>
  expanded ? "Hide the other addresses" : `Show ${extraCount} more ${extraCount === 1 ? "address" : "addresses"}`;
