// The rules of the "Authorized clients" section: the permission checklist, which endpoint a pairing link is shared
// through (and whether a QR code of it makes sense), and the texts of link and client rows.
import { setPairingTokenOnUrl } from "@kavri/shared/remotePairing";
import { formatDateTime, formatElapsedDurationLabel, formatExpiresInLabel, type TimestampFormat } from "../../../lib/timestampFormat.ts";
import { endpointDefaultPreferenceKey, selectPairingEndpoint, type EndpointLike } from "./endpoints.logic.ts";

// Every scope a link can be given from this checklist has a box, the standard client's relay scope too: a link
// carries what is ticked, and its scope count matches what the dialog showed.
export const PAIRING_SCOPE_OPTIONS = [
  { scope: "orchestration:read", title: "View environment", description: "Read threads, status, diffs, and configuration." },
  { scope: "orchestration:operate", title: "Operate tasks", description: "Start tasks and perform changes in the environment." },
  { scope: "terminal:operate", title: "Use terminals", description: "Create terminals and send input to running shells." },
  { scope: "review:write", title: "Write reviews", description: "Create comments while reviewing changes." },
  { scope: "relay:read", title: "Use a relay", description: "Reach this environment through a managed relay connection." },
  { scope: "access:read", title: "View access", description: "Inspect pairing links and authorized clients." },
  { scope: "access:write", title: "Manage access", description: "Issue and revoke credentials for other clients." },
] as const;

export const STANDARD_PAIRING_SCOPES: ReadonlyArray<string> = [
  "orchestration:read",
  "orchestration:operate",
  "terminal:operate",
  "review:write",
  "relay:read",
];
export const READ_ONLY_PAIRING_SCOPES: ReadonlyArray<string> = ["orchestration:read"];

/** Checking appends at the end, unchecking removes. */
export const toggleScope = (selection: ReadonlyArray<string>, scope: string, checked: boolean): string[] =>
  checked ? (selection.includes(scope) ? [...selection] : [...selection, scope]) : selection.filter((entry) => entry !== scope);

export interface PairingLinkRecord {
  readonly id: string;
  readonly credential: string;
  readonly scopes: ReadonlyArray<string>;
  readonly label?: string | undefined;
  readonly createdAt: string;
  readonly expiresAt: string;
}

export interface ClientSessionRecord {
  readonly sessionId: string;
  readonly subject: string;
  readonly scopes: ReadonlyArray<string>;
  readonly client: {
    readonly label?: string | undefined;
    readonly deviceType?: string | undefined;
    readonly os?: string | undefined;
    readonly browser?: string | undefined;
    readonly ipAddress?: string | undefined;
  };
  readonly issuedAt: string;
  readonly lastConnectedAt: string | null;
  readonly connected: boolean;
  readonly current: boolean;
}

/** The link another client opens or pastes to pair: the endpoint's /pair with the token in the fragment. */
export const resolveDesktopPairingUrl = (endpointUrl: string, credential: string): string | null => {
  try {
    const url = new URL(endpointUrl);
    url.pathname = "/pair";
    return setPairingTokenOnUrl(url, credential).href;
  } catch {
    return null;
  }
};

export const resolveShareablePairingUrl = <E extends EndpointLike>(input: {
  readonly credential: string;
  readonly endpoints: ReadonlyArray<E>;
  readonly defaultEndpointKey: string | null;
  readonly endpointUrl: string | null;
}): string | null => {
  const endpoint = selectPairingEndpoint(input.endpoints, input.defaultEndpointKey);
  if (endpoint) return resolveDesktopPairingUrl(endpoint.httpBaseUrl, input.credential);
  if (input.endpointUrl && input.endpointUrl.trim() !== "") return resolveDesktopPairingUrl(input.endpointUrl, input.credential);
  return null;
};

/** A loopback link scanned on another device would dial that device itself. */
export const isQrShareableEndpoint = (endpoint: Pick<EndpointLike, "status" | "reachability">): boolean =>
  endpoint.status !== "unavailable" && endpoint.reachability !== "loopback";

const REACHABILITY_DETAIL: Readonly<Record<string, string>> = {
  lan: "Devices on the same network",
  "private-network": "Devices on your private network",
  public: "Reachable from anywhere",
  loopback: "Clients on this machine",
};

export interface PairingEndpointOption {
  readonly id: string;
  readonly preferenceKey: string;
  readonly label: string;
  readonly url: string;
  readonly detail: string;
  readonly qrShareable: boolean;
}

export const pairingEndpointOptions = (endpoints: ReadonlyArray<EndpointLike>, credential: string): PairingEndpointOption[] => {
  const options: PairingEndpointOption[] = [];
  for (const endpoint of endpoints) {
    if (endpoint.status === "unavailable") continue;
    const url = resolveDesktopPairingUrl(endpoint.httpBaseUrl, credential);
    if (url === null) continue;
    options.push({
      id: endpoint.id,
      preferenceKey: endpointDefaultPreferenceKey(endpoint),
      label: endpoint.label,
      url,
      detail: REACHABILITY_DETAIL[endpoint.reachability] ?? "",
      qrShareable: isQrShareableEndpoint(endpoint),
    });
  }
  return options;
};

export const selectQrEndpointOption = (
  options: ReadonlyArray<PairingEndpointOption>,
  pickedId: string | null,
  defaultKey: string | null,
): PairingEndpointOption | null =>
  (pickedId !== null ? options.find((option) => option.id === pickedId) : undefined) ??
  (defaultKey !== null ? options.find((option) => option.preferenceKey === defaultKey) : undefined) ??
  options.find((option) => option.qrShareable) ??
  options[0] ??
  null;

const TEN_YEARS_MS = 10 * 365 * 86_400_000;

export const pairingLinkExpiryLabel = (expiresAt: string, now: number): string => {
  const at = Date.parse(expiresAt);
  if (!Number.isNaN(at) && at - now > TEN_YEARS_MS) return "Valid until used or revoked";
  return formatExpiresInLabel(expiresAt, now);
};

export const scopeCountLabel = (scopes: ReadonlyArray<string>): string => `${scopes.length} ${scopes.length === 1 ? "scope" : "scopes"}`;

const ACCESS_DATE_TIME: Intl.DateTimeFormatOptions = { dateStyle: "medium", timeStyle: "short" };

/** A link's or a client's time: medium date, short time on the user's clock; a text that is not a time as it is. */
export const formatAccessTimestamp = (iso: string, format: TimestampFormat = "locale"): string => formatDateTime(iso, format, ACCESS_DATE_TIME) ?? iso;

export const describeClientSession = (
  record: ClientSessionRecord,
  now: number,
  format: TimestampFormat = "locale",
): { readonly isLive: boolean; readonly statusTooltip: string; readonly deviceInfo: string | null; readonly primaryLabel: string } => {
  const isLive = record.current || record.connected;
  const since = record.lastConnectedAt;
  const statusTooltip = isLive
    ? since
      ? `Connected for ${formatElapsedDurationLabel(since, now)}`
      : "Connected"
    : since
      ? `Last connected at ${formatAccessTimestamp(since, format)}`
      : "Not connected yet.";
  const { deviceType, os, browser, ipAddress, label } = record.client;
  const device = deviceType && deviceType !== "unknown" ? deviceType.charAt(0).toUpperCase() + deviceType.slice(1) : undefined;
  const parts = [device, os, browser, ipAddress].filter((part): part is string => Boolean(part));
  const osBrowser = [os, browser].filter((part): part is string => Boolean(part)).join(" · ");
  return {
    isLive,
    statusTooltip,
    deviceInfo: parts.length > 0 ? parts.join(" · ") : null,
    primaryLabel: label || osBrowser || record.subject,
  };
};

export type PairingCopyKind = "link" | "code";

export const pairingCopySuccessToast = (kind: PairingCopyKind): { readonly title: string; readonly description: string } =>
  kind === "link"
    ? { title: "Pairing URL copied", description: "Open it in the client you want to pair to this environment." }
    : { title: "Pairing code copied", description: "Paste it into another client to finish pairing." };

export const pairingCopyFailureTitle = (kind: PairingCopyKind, clipboardUsable: boolean): string =>
  !clipboardUsable ? "Clipboard copy unavailable" : kind === "link" ? "Could not copy pairing URL" : "Could not copy pairing code";

/** The reveal dialog's texts for the value it shows. */
export const pairingRevealCopy = (value: string, credential: string): { readonly kind: PairingCopyKind; readonly title: string; readonly description: string; readonly rows: number } =>
  value === credential
    ? { kind: "code", title: "Pairing code", description: "Clipboard copy is unavailable here. Manually copy this code into another client.", rows: 3 }
    : {
        kind: "link",
        title: "Pairing link",
        description: "Clipboard copy is unavailable here. Manually copy this full pairing URL into the client you want to connect.",
        rows: 4,
      };

const time = (iso: string): number => {
  const at = Date.parse(iso);
  return Number.isNaN(at) ? 0 : at;
};

export const sortDesktopPairingLinks = <L extends Pick<PairingLinkRecord, "createdAt">>(links: ReadonlyArray<L>): L[] =>
  [...links].sort((a, b) => time(b.createdAt) - time(a.createdAt));

export const sortDesktopClientSessions = <S extends Pick<ClientSessionRecord, "current" | "connected" | "issuedAt">>(sessions: ReadonlyArray<S>): S[] =>
  [...sessions].sort((a, b) => Number(b.current) - Number(a.current) || Number(b.connected) - Number(a.connected) || time(b.issuedAt) - time(a.issuedAt));

export const revokedOthersTitle = (count: number): string => (count === 1 ? "Revoked 1 other client" : `Revoked ${count} clients`);

/** "Revoke others" has someone to revoke only when a listed session is not this device's. */
export const hasOtherClientSessions = (sessions: ReadonlyArray<Pick<ClientSessionRecord, "current">>): boolean => sessions.some((session) => !session.current);
