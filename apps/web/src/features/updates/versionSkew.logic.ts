// Version skew between this interface and a server: whether they differ, which side is behind, whether a server
// update should be offered and how, and the key under which the user dismissed the notice.
import type { ServerSelfUpdateCapability } from "@kavri/contracts";
import { compareSemverVersions, parseSemver } from "@kavri/shared";

export interface VersionMismatch {
  readonly clientVersion: string;
  readonly serverVersion: string;
  readonly latestVersion: string | null;
  readonly outdated: "client" | "server" | "unknown";
  readonly hint: string;
}

export const VERSION_MISMATCH_HINT = "Version mismatch. Try syncing the client and server to the same KavriCode version.";
export const SERVER_UPDATE_DESKTOP_MANAGED_TEXT = "Update the desktop app on that machine to update this server.";

/** The part of a server configuration the skew reads. */
export interface SkewServerConfig {
  readonly environment?: {
    readonly serverVersion?: string | null;
    readonly capabilities?: { readonly serverSelfUpdate?: ServerSelfUpdateCapability | null } | null;
  } | null;
}

export function resolveVersionMismatch(clientVersion: string | null | undefined, serverVersion: string | null | undefined): VersionMismatch | null {
  const client = (clientVersion ?? "").trim();
  const server = (serverVersion ?? "").trim();
  if (client === "" || server === "" || client === server) return null;
  if (!parseSemver(client) || !parseSemver(server)) {
    return { clientVersion: client, serverVersion: server, latestVersion: null, outdated: "unknown", hint: VERSION_MISMATCH_HINT };
  }
  // equal versions written differently ("v1.4.0") count as the client's side to move
  const serverBehind = compareSemverVersions(client, server) > 0;
  return {
    clientVersion: client,
    serverVersion: server,
    latestVersion: serverBehind ? client : server,
    outdated: serverBehind ? "server" : "client",
    hint: VERSION_MISMATCH_HINT,
  };
}

export const resolveServerConfigVersionMismatch = (clientVersion: string, config: SkewServerConfig | null | undefined): VersionMismatch | null =>
  config ? resolveVersionMismatch(clientVersion, config.environment?.serverVersion ?? null) : null;

export const resolveServerSelfUpdateCapability = (config: SkewServerConfig | null | undefined): ServerSelfUpdateCapability | null =>
  config?.environment?.capabilities?.serverSelfUpdate ?? null;

/** A mismatch worth offering a server update for; none for the desktop's own server, which the desktop updates. */
export function resolveActionableServerUpdate(
  clientVersion: string,
  config: SkewServerConfig | null | undefined,
  isDesktopManagedLocal: boolean,
): VersionMismatch | null {
  const mismatch = resolveServerConfigVersionMismatch(clientVersion, config);
  if (!mismatch || mismatch.outdated !== "server") return null;
  if (isDesktopManagedLocal && resolveServerSelfUpdateCapability(config) === "desktop-managed") return null;
  return mismatch;
}

export const manualServerUpdateCommand = (targetVersion: string): string => `npx kavricode@${targetVersion}`;

export function serverUpdateGuidance(capability: ServerSelfUpdateCapability | null, serverLabel: string): string {
  if (capability === "boot-service" || capability === "respawn") return `Update and restart the ${serverLabel} so they stay in sync.`;
  if (capability === "desktop-managed") return `The ${serverLabel} is run by the KavriCode desktop app on its machine. Update the desktop app there to sync them.`;
  return `Relaunch the ${serverLabel} with the copied command to sync them.`;
}

export const buildVersionMismatchDismissalKey = (environmentId: string, mismatch: Pick<VersionMismatch, "clientVersion" | "serverVersion">): string =>
  `${environmentId}:${mismatch.clientVersion}:${mismatch.serverVersion}`;

/** The list with the key appended, or null when there is nothing to add. */
export function appendDismissalKey(keys: ReadonlyArray<string>, key: string): ReadonlyArray<string> | null {
  const trimmed = key.trim();
  if (trimmed === "" || keys.includes(trimmed)) return null;
  return [...keys, trimmed];
}
