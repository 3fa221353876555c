// The environments the platform itself provides: the primary server and any desktop-local secondary backends.
// Polled at start and 3 s after each poll; every poll emits the whole current list.
import type { DesktopEnvironmentBootstrap, ExecutionEnvironmentDescriptor } from "@kavri/contracts";
import {
  ConnectionTransientError,
  type BearerConnectionRegistration,
  type ClientPresentation,
  type ConnectionLogger,
  type PlatformConnectionRegistration,
  type PlatformConnectionSource,
  type PrimaryConnectionRegistration,
  type Scheduler,
} from "@kavri/client-runtime";
import { desktopLocalConnectionId, type BootstrapsResult } from "./desktopBridgeGlue.ts";
import type { PrimaryEnvironmentTarget } from "./primaryEnvironment.ts";

export const PLATFORM_POLL_INTERVAL_MS = 3_000;
const TOKEN_REFRESH_MARGIN_MS = 5_000;

interface CachedRegistration {
  readonly signature: string;
  readonly registration: PlatformConnectionRegistration;
  readonly expiresAtEpochMs?: number;
  readonly refreshAtEpochMs?: number;
}

export interface PlatformSourceDeps {
  readonly scheduler: Scheduler;
  readonly logger: ConnectionLogger;
  readonly presentation: ClientPresentation;
  readonly readPrimaryTarget: () => PrimaryEnvironmentTarget;
  /** The primary's descriptor through its authenticated HTTP access. */
  readonly fetchPrimaryDescriptor: (httpBaseUrl: string) => Promise<ExecutionEnvironmentDescriptor>;
  readonly readSecondaries: () => BootstrapsResult;
  /** A secondary's descriptor (no credential). */
  readonly fetchDescriptor: (httpBaseUrl: string) => Promise<ExecutionEnvironmentDescriptor>;
  readonly exchangeBootstrapToken: (input: {
    readonly httpBaseUrl: string;
    readonly credential: string;
    readonly scopes: ReadonlyArray<string>;
    readonly clientMetadata: ClientPresentation["metadata"];
  }) => Promise<{ readonly access_token: string; readonly expires_in: number }>;
}

const errorText = (error: unknown): string => (error instanceof Error ? error.message : String(error));

export const createPlatformConnectionSource = (deps: PlatformSourceDeps) => {
  let cache = new Map<string, CachedRegistration>();
  const usable = (entry: CachedRegistration | undefined, signature: string, now: number) =>
    entry !== undefined && entry.signature === signature && (entry.refreshAtEpochMs === undefined || now < entry.refreshAtEpochMs);

  const buildSecondary = async (bootstrap: DesktopEnvironmentBootstrap, signature: string): Promise<CachedRegistration> => {
    if (!bootstrap.httpBaseUrl || !bootstrap.wsBaseUrl || !bootstrap.bootstrapToken) {
      throw new ConnectionTransientError({
        reason: "endpoint-unavailable",
        detail: `Desktop-local backend ${bootstrap.id} is not ready yet.`,
      });
    }
    const descriptor = await deps.fetchDescriptor(bootstrap.httpBaseUrl);
    const issuedAt = deps.scheduler.now();
    const token = await deps.exchangeBootstrapToken({
      httpBaseUrl: bootstrap.httpBaseUrl,
      credential: bootstrap.bootstrapToken,
      scopes: deps.presentation.scopes,
      clientMetadata: deps.presentation.metadata,
    });
    const expiresAtEpochMs = issuedAt + Math.max(0, token.expires_in * 1000);
    const connectionId = desktopLocalConnectionId(bootstrap.id);
    const label = bootstrap.label !== "" ? bootstrap.label : descriptor.label;
    const registration: BearerConnectionRegistration = {
      _tag: "BearerConnectionRegistration",
      target: { _tag: "BearerConnectionTarget", environmentId: descriptor.environmentId, label, connectionId },
      profile: {
        _tag: "BearerConnectionProfile",
        connectionId,
        environmentId: descriptor.environmentId,
        label,
        httpBaseUrl: bootstrap.httpBaseUrl,
        wsBaseUrl: bootstrap.wsBaseUrl,
      },
      credential: { _tag: "BearerConnectionCredential", token: token.access_token },
    };
    return {
      signature,
      registration,
      expiresAtEpochMs,
      refreshAtEpochMs: Math.max(issuedAt, expiresAtEpochMs - TOKEN_REFRESH_MARGIN_MS),
    };
  };

  /** One poll: the complete list of platform registrations (primary first). */
  const poll = async (): Promise<ReadonlyArray<PlatformConnectionRegistration>> => {
    const next = new Map<string, CachedRegistration>();
    const now = deps.scheduler.now();
    let target: PrimaryEnvironmentTarget | undefined;
    try {
      target = deps.readPrimaryTarget();
    } catch (cause) {
      const previous = cache.get("primary");
      if (previous) next.set("primary", previous);
      deps.logger.warn("Could not read the primary environment topology.", { cause: errorText(cause) });
    }
    if (target) {
      const { httpBaseUrl, wsBaseUrl } = target.target;
      const signature = `primary|${httpBaseUrl}|${wsBaseUrl}`;
      const previous = cache.get("primary");
      if (usable(previous, signature, now)) next.set("primary", previous!);
      else {
        try {
          const descriptor = await deps.fetchPrimaryDescriptor(httpBaseUrl);
          const registration: PrimaryConnectionRegistration = {
            _tag: "PrimaryConnectionRegistration",
            target: {
              _tag: "PrimaryConnectionTarget",
              environmentId: descriptor.environmentId,
              label: descriptor.label,
              httpBaseUrl,
              wsBaseUrl,
            },
          };
          next.set("primary", { signature, registration });
        } catch (error) {
          deps.logger.warn("Could not discover the primary environment.", { error: errorText(error) });
        }
      }
    }
    const secondaries = deps.readSecondaries();
    const order: Array<string> = [];
    if (!secondaries.ok) {
      deps.logger.warn("Could not read the desktop-local backend topology.", { cause: errorText(secondaries.cause) });
      for (const [id, entry] of cache) {
        if (id === "primary") continue;
        if (entry.expiresAtEpochMs !== undefined && entry.expiresAtEpochMs > now) {
          next.set(id, entry);
          order.push(id);
        }
      }
    } else {
      for (const bootstrap of secondaries.bootstraps) {
        const signature = `${bootstrap.httpBaseUrl ?? ""}|${bootstrap.wsBaseUrl ?? ""}|${bootstrap.bootstrapToken ?? ""}`;
        const previous = cache.get(bootstrap.id);
        if (usable(previous, signature, now)) {
          next.set(bootstrap.id, previous!);
          order.push(bootstrap.id);
          continue;
        }
        try {
          next.set(bootstrap.id, await buildSecondary(bootstrap, signature));
          order.push(bootstrap.id);
        } catch (error) {
          deps.logger.warn("Could not connect a desktop-local backend.", { id: bootstrap.id, error: errorText(error) });
          if (previous && previous.signature === signature && (previous.expiresAtEpochMs ?? 0) > deps.scheduler.now()) {
            next.set(bootstrap.id, previous);
            order.push(bootstrap.id);
          }
        }
      }
    }
    cache = next;
    const primary = next.get("primary");
    return [...(primary ? [primary.registration] : []), ...order.map((id) => next.get(id)!.registration)];
  };

  const source: PlatformConnectionSource = {
    subscribe: (listener) => {
      let active = true;
      let cancelTimer: (() => void) | undefined;
      const run = async () => {
        if (!active) return;
        const registrations = await poll();
        if (!active) return;
        listener(registrations);
        cancelTimer = deps.scheduler.setTimer(PLATFORM_POLL_INTERVAL_MS, () => void run());
      };
      void run();
      return () => {
        active = false;
        cancelTimer?.();
      };
    },
  };
  return { poll, source };
};
