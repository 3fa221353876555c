import { Data } from "effect";

export type TransientReason =
  | "network"
  | "timeout"
  | "transport"
  | "endpoint-unavailable"
  | "relay-unavailable"
  | "remote-unavailable";
export type BlockedReason = "authentication" | "configuration" | "permission" | "unsupported";

/** Retried on the back-off ladder. */
export class ConnectionTransientError extends Data.TaggedError("ConnectionTransientError")<{
  readonly reason: TransientReason;
  readonly detail: string;
  readonly traceId?: string;
}> {
  override get message(): string {
    return this.detail;
  }
}

/** Waits for a user action, a network change or the page coming back before another try. */
export class ConnectionBlockedError extends Data.TaggedError("ConnectionBlockedError")<{
  readonly reason: BlockedReason;
  readonly detail: string;
  readonly traceId?: string;
  readonly replacedBy?: string;
}> {
  override get message(): string {
    return this.detail;
  }
}

export type ConnectionAttemptError = ConnectionTransientError | ConnectionBlockedError;

export const isConnectionAttemptError = (value: unknown): value is ConnectionAttemptError =>
  value instanceof ConnectionTransientError || value instanceof ConnectionBlockedError;

export interface PrimaryConnectionTarget {
  readonly _tag: "PrimaryConnectionTarget";
  readonly environmentId: string;
  readonly label: string;
  readonly httpBaseUrl: string;
  readonly wsBaseUrl: string;
}
export interface BearerConnectionTarget {
  readonly _tag: "BearerConnectionTarget";
  readonly environmentId: string;
  readonly label: string;
  readonly connectionId: string;
}
export interface RelayConnectionTarget {
  readonly _tag: "RelayConnectionTarget";
  readonly environmentId: string;
  readonly label: string;
}
export interface SshConnectionTarget {
  readonly _tag: "SshConnectionTarget";
  readonly environmentId: string;
  readonly label: string;
  readonly connectionId: string;
}
export type PersistedConnectionTarget = BearerConnectionTarget | RelayConnectionTarget | SshConnectionTarget;
export type ConnectionTarget = PrimaryConnectionTarget | PersistedConnectionTarget;

export interface SshTarget {
  readonly alias: string;
  readonly hostname: string;
  readonly username: string | null;
  readonly port: number | null;
}

export interface BearerConnectionProfile {
  readonly _tag: "BearerConnectionProfile";
  readonly connectionId: string;
  readonly environmentId: string;
  readonly label: string;
  readonly httpBaseUrl: string;
  readonly wsBaseUrl: string;
}
export interface SshConnectionProfile {
  readonly _tag: "SshConnectionProfile";
  readonly connectionId: string;
  readonly environmentId: string;
  readonly label: string;
  readonly target: SshTarget;
}
export type ConnectionProfile = BearerConnectionProfile | SshConnectionProfile;

export interface BearerConnectionCredential {
  readonly _tag: "BearerConnectionCredential";
  readonly token: string;
}
export type ConnectionCredential = BearerConnectionCredential;

export interface ConnectionCatalogEntry {
  readonly target: ConnectionTarget;
  readonly profile?: ConnectionProfile;
}

export interface PrimaryConnectionRegistration {
  readonly _tag: "PrimaryConnectionRegistration";
  readonly target: PrimaryConnectionTarget;
}
export interface RelayConnectionRegistration {
  readonly _tag: "RelayConnectionRegistration";
  readonly target: RelayConnectionTarget;
}
export interface BearerConnectionRegistration {
  readonly _tag: "BearerConnectionRegistration";
  readonly target: BearerConnectionTarget;
  readonly profile: BearerConnectionProfile;
  readonly credential: BearerConnectionCredential;
}
export interface SshConnectionRegistration {
  readonly _tag: "SshConnectionRegistration";
  readonly target: SshConnectionTarget;
  readonly profile: SshConnectionProfile;
}
export type ConnectionRegistration = RelayConnectionRegistration | BearerConnectionRegistration | SshConnectionRegistration;
export type PlatformConnectionRegistration = PrimaryConnectionRegistration | BearerConnectionRegistration;

export interface PreparedHttpAuthorization {
  readonly _tag: "PreparedHttpAuthorization";
  readonly kind: "Bearer";
  readonly token: string;
}

/** What the environment's HTTP answers need: known before the socket's ticket. */
export interface PreparedHttpAccess {
  readonly environmentId: string;
  readonly httpBaseUrl: string;
  readonly httpAuthorization: PreparedHttpAuthorization;
}

export interface PreparedConnection extends PreparedHttpAccess {
  readonly label: string;
  readonly socketUrl: string;
  readonly target: ConnectionTarget;
}

export interface StoredConnectionCredential {
  readonly connectionId: string;
  readonly credential: BearerConnectionCredential;
}

export interface ConnectionCatalogDocument {
  readonly schemaVersion: 1;
  readonly targets: ReadonlyArray<PersistedConnectionTarget>;
  readonly profiles: ReadonlyArray<ConnectionProfile>;
  readonly credentials: ReadonlyArray<StoredConnectionCredential>;
}

export const EMPTY_CONNECTION_CATALOG_DOCUMENT: ConnectionCatalogDocument = {
  schemaVersion: 1,
  targets: [],
  profiles: [],
  credentials: [],
};

export interface ConnectionCredentialStore {
  readonly get: (connectionId: string) => Promise<ConnectionCredential | undefined>;
  readonly put: (connectionId: string, credential: ConnectionCredential) => Promise<void>;
  readonly remove: (connectionId: string) => Promise<void>;
}
export interface ConnectionProfileStore {
  readonly get: (connectionId: string) => Promise<ConnectionProfile | undefined>;
  readonly put: (profile: ConnectionProfile) => Promise<void>;
  readonly remove: (connectionId: string) => Promise<void>;
}

export const connectionRegistrationCatalogEntry = (
  registration: ConnectionRegistration | PlatformConnectionRegistration,
): ConnectionCatalogEntry =>
  registration._tag === "BearerConnectionRegistration" || registration._tag === "SshConnectionRegistration"
    ? { target: registration.target, profile: registration.profile }
    : { target: registration.target };

export const replaceCatalogValue = <A, K>(list: ReadonlyArray<A>, key: (value: A) => K, value: A): Array<A> => [
  ...list.filter((item) => key(item) !== key(value)),
  value,
];

export const removeCatalogValue = <A, K>(list: ReadonlyArray<A>, key: (value: A) => K, dropped: K): Array<A> =>
  list.filter((item) => key(item) !== dropped);

const connectionIdOf = (target: ConnectionTarget): string | undefined =>
  target._tag === "BearerConnectionTarget" || target._tag === "SshConnectionTarget" ? target.connectionId : undefined;

export const removeConnectionFromCatalog = (
  document: ConnectionCatalogDocument,
  target: ConnectionTarget,
): ConnectionCatalogDocument => {
  const old = document.targets.find((item) => item.environmentId === target.environmentId);
  const targets = removeCatalogValue(document.targets, (item) => item.environmentId, target.environmentId);
  const connectionId = old === undefined ? undefined : connectionIdOf(old);
  if (connectionId === undefined) return { ...document, targets };
  return {
    ...document,
    targets,
    profiles: removeCatalogValue(document.profiles, (item) => item.connectionId, connectionId),
    credentials: removeCatalogValue(document.credentials, (item) => item.connectionId, connectionId),
  };
};

export const registerConnectionInCatalog = (
  document: ConnectionCatalogDocument,
  registration: ConnectionRegistration,
): ConnectionCatalogDocument => {
  const cleared = removeConnectionFromCatalog(document, registration.target);
  const targets = replaceCatalogValue<PersistedConnectionTarget, string>(
    cleared.targets,
    (item) => item.environmentId,
    registration.target,
  );
  switch (registration._tag) {
    case "RelayConnectionRegistration":
      return { ...cleared, targets };
    case "BearerConnectionRegistration":
      return {
        ...cleared,
        targets,
        profiles: replaceCatalogValue(cleared.profiles, (item) => item.connectionId, registration.profile),
        credentials: replaceCatalogValue(cleared.credentials, (item) => item.connectionId, {
          connectionId: registration.profile.connectionId,
          credential: registration.credential,
        }),
      };
    case "SshConnectionRegistration":
      return {
        ...cleared,
        targets,
        profiles: replaceCatalogValue(cleared.profiles, (item) => item.connectionId, registration.profile),
      };
  }
};

export const profileMissingError = (connectionId: string) =>
  new ConnectionBlockedError({
    reason: "configuration",
    detail: `Connection profile ${connectionId} is unavailable.`,
  });
export const credentialMissingError = (connectionId: string) =>
  new ConnectionBlockedError({
    reason: "authentication",
    detail: `Connection credential ${connectionId} is unavailable.`,
  });
export const environmentMismatchError = (expected: string, actual: string) =>
  new ConnectionBlockedError({
    reason: "configuration",
    detail: `Connected environment ${actual} does not match ${expected}.`,
  });
export const environmentReplacedError = (_expected: string, actual: string) =>
  new ConnectionBlockedError({
    reason: "configuration",
    replacedBy: actual,
    detail: `This address now serves a different environment (${actual}). The machine was reset or re-enrolled; remove this one and pair it again.`,
  });

export const replacingEnvironmentId = (state: {
  readonly phase: string;
  readonly lastFailure: ConnectionAttemptError | null;
}): string | undefined =>
  state.phase === "blocked" && state.lastFailure instanceof ConnectionBlockedError
    ? state.lastFailure.replacedBy
    : undefined;

/**
 * The HTTP address an environment's paths resolve against: the primary target carries it, a paired (bearer) connection
 * keeps it in its profile, its target naming only the connection. A relay or SSH connection has no fixed one.
 */
export const connectionCatalogHttpBaseUrl = (entry: ConnectionCatalogEntry): string | undefined => {
  if (entry.target._tag === "PrimaryConnectionTarget") return entry.target.httpBaseUrl;
  return entry.target._tag === "BearerConnectionTarget" && entry.profile?._tag === "BearerConnectionProfile" ? entry.profile.httpBaseUrl : undefined;
};

export const connectionCatalogDisplayUrl = (entry: ConnectionCatalogEntry): string | undefined => {
  switch (entry.target._tag) {
    case "PrimaryConnectionTarget":
    case "BearerConnectionTarget":
      return connectionCatalogHttpBaseUrl(entry);
    case "RelayConnectionTarget":
      return undefined;
    case "SshConnectionTarget": {
      if (entry.profile?._tag !== "SshConnectionProfile") return undefined;
      const { username, hostname } = entry.profile.target;
      return username ? `${username}@${hostname}` : hostname;
    }
  }
};

export const connectionEntriesEqual = (a: ConnectionCatalogEntry, b: ConnectionCatalogEntry): boolean =>
  JSON.stringify(canonical(a)) === JSON.stringify(canonical(b));

const canonical = (value: unknown): unknown => {
  if (Array.isArray(value)) return value.map(canonical);
  if (value !== null && typeof value === "object") {
    return Object.fromEntries(
      Object.keys(value)
        .sort()
        .map((key) => [key, canonical((value as Record<string, unknown>)[key])]),
    );
  }
  return value;
};

export interface ScopedProjectRef {
  readonly environmentId: string;
  readonly projectId: string;
}
export interface ScopedThreadRef {
  readonly environmentId: string;
  readonly threadId: string;
}
export const scopeProjectRef = (environmentId: string, projectId: string): ScopedProjectRef => ({
  environmentId,
  projectId,
});
export const scopeThreadRef = (environmentId: string, threadId: string): ScopedThreadRef => ({ environmentId, threadId });
export const scopedRefKey = (environmentId: string, localId: string): string => `${environmentId}:${localId}`;
export const scopedProjectKey = (ref: ScopedProjectRef): string => scopedRefKey(ref.environmentId, ref.projectId);
export const scopedThreadKey = (ref: ScopedThreadRef): string => scopedRefKey(ref.environmentId, ref.threadId);

const parseScopedKey = (key: string): readonly [string, string] | undefined => {
  const colon = key.indexOf(":");
  if (colon <= 0 || colon === key.length - 1) return undefined;
  return [key.slice(0, colon), key.slice(colon + 1)];
};
export const parseScopedProjectKey = (key: string): ScopedProjectRef | undefined => {
  const parts = parseScopedKey(key);
  return parts && scopeProjectRef(parts[0], parts[1]);
};
export const parseScopedThreadKey = (key: string): ScopedThreadRef | undefined => {
  const parts = parseScopedKey(key);
  return parts && scopeThreadRef(parts[0], parts[1]);
};
