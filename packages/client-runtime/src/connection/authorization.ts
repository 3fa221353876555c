import type { AuthClientPresentationMetadata, ExecutionEnvironmentDescriptor } from "@kavri/contracts";
import {
  fetchRemoteEnvironmentDescriptor,
  mapRemoteEnvironmentError,
  resolveRemoteWebSocketConnectionUrl,
  type EnvironmentHttpDeps,
} from "./environmentHttp.ts";
import {
  ConnectionBlockedError,
  credentialMissingError,
  environmentMismatchError,
  environmentReplacedError,
  profileMissingError,
  type ConnectionAttemptError,
  type ConnectionCatalogEntry,
  type ConnectionCredentialStore,
  type ConnectionProfileStore,
  type PreparedConnection,
  type PreparedHttpAccess,
  type SshTarget,
} from "./model.ts";

const DESCRIPTOR_REUSE_MS = 10_000;

export interface ClientPresentation {
  readonly metadata: AuthClientPresentationMetadata;
  readonly scopes: ReadonlyArray<string>;
}

export interface PrimaryEnvironmentAuth {
  /** Rejects with a `ConnectionAttemptError`. */
  readonly bearerToken: () => Promise<string>;
}

export interface SshEnvironmentBootstrap {
  readonly target: SshTarget;
  readonly httpBaseUrl: string;
  readonly wsBaseUrl: string;
  readonly pairingToken: string;
}

/** Platform side of SSH environments; every method rejects with a `ConnectionAttemptError`. */
export interface SshEnvironmentGateway {
  readonly provision: (target: SshTarget) => Promise<{
    readonly bootstrap: SshEnvironmentBootstrap;
    readonly bearerToken: string;
    readonly environmentId: string;
    readonly label: string;
  }>;
  readonly prepare: (input: {
    readonly connectionId: string;
    readonly environmentId: string;
    readonly target: SshTarget;
    /** Told true while a password prompt for this target waits on the user, false once it is answered. */
    readonly onPasswordPrompt?: (waiting: boolean) => void;
  }) => Promise<{ readonly bootstrap: SshEnvironmentBootstrap; readonly bearerToken: string }>;
  readonly disconnect: (target: SshTarget) => Promise<void>;
}

export interface AuthorizedRemoteEnvironment extends PreparedHttpAccess {
  readonly label: string;
  readonly socketUrl: string;
}

/** Told once the address is confirmed to serve the expected environment, before its socket ticket is asked for. */
export type OnHttpAccess = (access: PreparedHttpAccess) => void;

interface CachedDescriptor {
  readonly httpBaseUrl: string;
  readonly descriptor: ExecutionEnvironmentDescriptor;
  readonly validatedAtEpochMs: number;
}

const mapped = async <A>(run: () => Promise<A>): Promise<A> => {
  try {
    return await run();
  } catch (error) {
    throw mapRemoteEnvironmentError(error);
  }
};

/** Confirms an address still serves the expected environment and gets a fresh socket ticket for it. */
export class RemoteEnvironmentAuthorization {
  private cache: ReadonlyMap<string, CachedDescriptor> = new Map();

  constructor(private readonly deps: EnvironmentHttpDeps) {}

  /**
   * Notes a descriptor just fetched from `httpBaseUrl` elsewhere (the platform's discovery of its primary), so that
   * authorizing that environment within the reuse window does not ask the address again.
   */
  remember(httpBaseUrl: string, descriptor: ExecutionEnvironmentDescriptor): void {
    const next = new Map(this.cache);
    next.set(descriptor.environmentId, { httpBaseUrl, descriptor, validatedAtEpochMs: this.deps.scheduler.now() });
    this.cache = next;
  }

  async authorizeBearer(input: {
    readonly environmentId: string;
    readonly httpBaseUrl: string;
    readonly wsBaseUrl: string;
    readonly bearerToken: string;
  }, onHttpAccess?: OnHttpAccess): Promise<AuthorizedRemoteEnvironment> {
    const cached = this.cache.get(input.environmentId);
    const reusable =
      cached !== undefined &&
      cached.httpBaseUrl === input.httpBaseUrl &&
      this.deps.scheduler.now() - cached.validatedAtEpochMs < DESCRIPTOR_REUSE_MS;
    const descriptor = reusable
      ? cached.descriptor
      : await mapped(() => fetchRemoteEnvironmentDescriptor(this.deps, input.httpBaseUrl));
    if (descriptor.environmentId !== input.environmentId) {
      throw environmentReplacedError(input.environmentId, descriptor.environmentId);
    }
    if (!reusable) this.remember(input.httpBaseUrl, descriptor);
    const httpAuthorization = { _tag: "PreparedHttpAuthorization", kind: "Bearer", token: input.bearerToken } as const;
    // The environment's HTTP answers need only the bearer token: whoever waits for them asks now, beside the ticket.
    onHttpAccess?.({ environmentId: descriptor.environmentId, httpBaseUrl: input.httpBaseUrl, httpAuthorization });
    const socketUrl = await mapped(() =>
      resolveRemoteWebSocketConnectionUrl(this.deps, {
        wsBaseUrl: input.wsBaseUrl,
        httpBaseUrl: input.httpBaseUrl,
        bearerToken: input.bearerToken,
      }),
    );
    return {
      environmentId: descriptor.environmentId,
      label: descriptor.label,
      httpBaseUrl: input.httpBaseUrl,
      socketUrl,
      httpAuthorization,
    };
  }
}

export interface ConnectionResolverDeps {
  readonly authorization: RemoteEnvironmentAuthorization;
  readonly credentials: ConnectionCredentialStore;
  readonly profiles: ConnectionProfileStore;
  readonly primaryAuth?: PrimaryEnvironmentAuth;
  readonly ssh?: SshEnvironmentGateway;
}

const configurationError = (detail: string) => new ConnectionBlockedError({ reason: "configuration", detail });

export const RETIRED_RELAY_DETAIL =
  "This saved environment used the retired managed relay. Pair it directly with KavriCode to reconnect.";

/** Turns a catalog entry into a prepared connection; rejects with a `ConnectionAttemptError`. */
export const prepareConnection = async (
  deps: ConnectionResolverDeps,
  entry: ConnectionCatalogEntry,
  onPasswordPrompt?: (waiting: boolean) => void,
  onHttpAccess?: OnHttpAccess,
): Promise<PreparedConnection> => {
  const target = entry.target;
  const finish = (authorized: AuthorizedRemoteEnvironment): PreparedConnection => ({ ...authorized, target });
  switch (target._tag) {
    case "PrimaryConnectionTarget": {
      if (!deps.primaryAuth) {
        throw new ConnectionBlockedError({ reason: "unsupported", detail: "The primary environment is unavailable." });
      }
      const bearerToken = await deps.primaryAuth.bearerToken();
      return finish(
        await deps.authorization.authorizeBearer({
          environmentId: target.environmentId,
          httpBaseUrl: target.httpBaseUrl,
          wsBaseUrl: target.wsBaseUrl,
          bearerToken,
        }, onHttpAccess),
      );
    }
    case "RelayConnectionTarget":
      throw configurationError(RETIRED_RELAY_DETAIL);
    case "BearerConnectionTarget": {
      const profile = entry.profile;
      if (!profile) throw profileMissingError(target.connectionId);
      if (profile._tag !== "BearerConnectionProfile") {
        throw configurationError(`Connection profile ${target.connectionId} is not a bearer connection.`);
      }
      if (profile.environmentId !== target.environmentId) {
        throw environmentMismatchError(target.environmentId, profile.environmentId);
      }
      const credential = await deps.credentials.get(target.connectionId);
      if (credential?._tag !== "BearerConnectionCredential") throw credentialMissingError(target.connectionId);
      return finish(
        await deps.authorization.authorizeBearer({
          environmentId: target.environmentId,
          httpBaseUrl: profile.httpBaseUrl,
          wsBaseUrl: profile.wsBaseUrl,
          bearerToken: credential.token,
        }, onHttpAccess),
      );
    }
    case "SshConnectionTarget": {
      const profile = entry.profile;
      if (!profile) throw profileMissingError(target.connectionId);
      if (profile._tag !== "SshConnectionProfile") {
        throw configurationError(`Connection profile ${target.connectionId} is not an SSH connection.`);
      }
      if (profile.environmentId !== target.environmentId) {
        throw environmentMismatchError(target.environmentId, profile.environmentId);
      }
      if (!deps.ssh) {
        throw new ConnectionBlockedError({ reason: "unsupported", detail: "SSH environments are unavailable here." });
      }
      const prepared = await deps.ssh.prepare({
        connectionId: target.connectionId,
        environmentId: target.environmentId,
        target: profile.target,
        ...(onPasswordPrompt ? { onPasswordPrompt } : {}),
      });
      await deps.profiles.put({ ...profile, target: prepared.bootstrap.target });
      return finish(
        await deps.authorization.authorizeBearer({
          environmentId: target.environmentId,
          httpBaseUrl: prepared.bootstrap.httpBaseUrl,
          wsBaseUrl: prepared.bootstrap.wsBaseUrl,
          bearerToken: prepared.bearerToken,
        }, onHttpAccess),
      );
    }
  }
};

export type { ConnectionAttemptError };
