import { deriveWsBaseUrl, normalizeHttpBaseUrl, resolveRemotePairingTarget } from "@kavri/shared";
import { Either } from "effect";
import type { ClientPresentation, SshEnvironmentGateway } from "../connection/authorization.ts";
import {
  bootstrapRemoteBearerSession,
  fetchRemoteEnvironmentDescriptor,
  mapRemoteEnvironmentError,
  type EnvironmentHttpDeps,
} from "../connection/environmentHttp.ts";
import {
  ConnectionBlockedError,
  type BearerConnectionRegistration,
  type ConnectionCatalogEntry,
  type ConnectionCredential,
  type SshConnectionRegistration,
  type SshTarget,
} from "../connection/model.ts";

export interface PairingInput {
  readonly pairingUrl?: string;
  readonly host?: string;
  readonly pairingCode?: string;
}
export interface SshInput {
  readonly target: SshTarget;
  readonly label?: string;
}
export interface BearerUpdateInput {
  readonly environmentId: string;
  readonly label: string;
  readonly httpBaseUrl: string;
}

/** What onboarding needs of the registry. */
export interface OnboardingRegistry {
  readonly register: (registration: BearerConnectionRegistration | SshConnectionRegistration) => Promise<void>;
  readonly entry: (environmentId: string) => ConnectionCatalogEntry | undefined;
  readonly credential: (connectionId: string) => Promise<ConnectionCredential | undefined>;
}

/** What pairing tells the server: the client's metadata and the scopes it asks for (none: what the link grants). */
export interface PairingPresentation {
  readonly metadata: ClientPresentation["metadata"];
  readonly scopes?: ClientPresentation["scopes"];
}

export interface OnboardingDeps {
  readonly http: EnvironmentHttpDeps;
  readonly presentation: PairingPresentation;
  readonly ssh?: SshEnvironmentGateway;
  readonly registry: OnboardingRegistry;
}

const configuration = (detail: string) => new ConnectionBlockedError({ reason: "configuration", detail });

const mappedHttp = async <A>(run: () => Promise<A>): Promise<A> => {
  try {
    return await run();
  } catch (error) {
    throw mapRemoteEnvironmentError(error);
  }
};

export const preparePairingRegistration = async (
  deps: Omit<OnboardingDeps, "registry">,
  input: PairingInput,
): Promise<BearerConnectionRegistration> => {
  const resolved = resolveRemotePairingTarget(input);
  if (Either.isLeft(resolved)) throw configuration(resolved.left.message || "The pairing details are invalid.");
  const { credential, httpBaseUrl, wsBaseUrl } = resolved.right;
  const descriptor = await mappedHttp(() => fetchRemoteEnvironmentDescriptor(deps.http, httpBaseUrl));
  const token = await mappedHttp(() =>
    bootstrapRemoteBearerSession(deps.http, {
      httpBaseUrl,
      credential,
      scopes: deps.presentation.scopes,
      clientMetadata: deps.presentation.metadata,
    }),
  );
  const environmentId = descriptor.environmentId;
  const connectionId = `bearer:${environmentId}`;
  return {
    _tag: "BearerConnectionRegistration",
    target: { _tag: "BearerConnectionTarget", environmentId, label: descriptor.label, connectionId },
    profile: {
      _tag: "BearerConnectionProfile",
      connectionId,
      environmentId,
      label: descriptor.label,
      httpBaseUrl,
      wsBaseUrl,
    },
    credential: { _tag: "BearerConnectionCredential", token: token.access_token },
  };
};

export const prepareSshRegistration = async (
  deps: Pick<OnboardingDeps, "ssh">,
  input: SshInput,
): Promise<SshConnectionRegistration> => {
  if (!deps.ssh) throw new ConnectionBlockedError({ reason: "unsupported", detail: "SSH environments are unavailable here." });
  const provisioned = await deps.ssh.provision(input.target);
  const environmentId = provisioned.environmentId;
  const connectionId = `ssh:${environmentId}`;
  const label = input.label?.trim() || provisioned.label.trim() || provisioned.bootstrap.target.alias;
  return {
    _tag: "SshConnectionRegistration",
    target: { _tag: "SshConnectionTarget", environmentId, label, connectionId },
    profile: { _tag: "SshConnectionProfile", connectionId, environmentId, label, target: provisioned.bootstrap.target },
  };
};

export const prepareBearerConnectionUpdate = (
  input: BearerUpdateInput,
  entry: ConnectionCatalogEntry | undefined,
  credential: ConnectionCredential | undefined,
): BearerConnectionRegistration => {
  if (
    entry?.target._tag !== "BearerConnectionTarget" ||
    entry.profile?._tag !== "BearerConnectionProfile"
  ) {
    throw configuration("Only saved bearer environments can be edited.");
  }
  if (credential?._tag !== "BearerConnectionCredential") {
    throw new ConnectionBlockedError({ reason: "authentication", detail: "The saved bearer credential is unavailable." });
  }
  const label = input.label.trim();
  if (label === "") throw configuration("Environment label cannot be empty.");
  const httpBaseUrl = normalizeHttpBaseUrl(input.httpBaseUrl);
  if (Either.isLeft(httpBaseUrl)) throw configuration(httpBaseUrl.left.message || "The environment URL is invalid.");
  const wsBaseUrl = deriveWsBaseUrl(httpBaseUrl.right);
  if (Either.isLeft(wsBaseUrl)) throw configuration(wsBaseUrl.left.message || "The environment URL is invalid.");
  const connectionId = entry.target.connectionId;
  return {
    _tag: "BearerConnectionRegistration",
    target: { _tag: "BearerConnectionTarget", environmentId: input.environmentId, label, connectionId },
    profile: {
      _tag: "BearerConnectionProfile",
      connectionId,
      environmentId: input.environmentId,
      label,
      httpBaseUrl: httpBaseUrl.right,
      wsBaseUrl: wsBaseUrl.right,
    },
    credential,
  };
};

/** Adds saved connections: pairing, SSH, and edits of a saved bearer connection. */
export class ConnectionOnboarding {
  constructor(private readonly deps: OnboardingDeps) {}

  async registerPairing(input: PairingInput): Promise<string> {
    const registration = await preparePairingRegistration(this.deps, input);
    await this.deps.registry.register(registration);
    return registration.target.environmentId;
  }

  async registerSsh(input: SshInput): Promise<string> {
    const registration = await prepareSshRegistration(this.deps, input);
    await this.deps.registry.register(registration);
    return registration.target.environmentId;
  }

  async updateBearer(input: BearerUpdateInput): Promise<void> {
    const entry = this.deps.registry.entry(input.environmentId);
    const credential =
      entry?.target._tag === "BearerConnectionTarget"
        ? await this.deps.registry.credential(entry.target.connectionId)
        : undefined;
    await this.deps.registry.register(prepareBearerConnectionUpdate(input, entry, credential));
  }
}
