// What the interface reads from the shell beyond the local API: the desktop-local backends, the primary bearer
// token, the update state and Discord presence; plus the WSL path helpers of the add-project flow.
import {
  PRIMARY_LOCAL_ENVIRONMENT_ID,
  type DesktopEnvironmentBootstrap,
  type DesktopUpdateState,
  type DesktopDiscordPresenceStatus,
} from "@kavri/contracts";
import type { ConnectionTarget } from "@kavri/client-runtime";
import { readDesktopHost, type DesktopHost } from "./desktopHost.ts";

export const DESKTOP_LOCAL_CONNECTION_PREFIX = "local:";

export const desktopLocalConnectionId = (backendId: string): string => `${DESKTOP_LOCAL_CONNECTION_PREFIX}${backendId}`;

export const isDesktopLocalConnectionTarget = (target: ConnectionTarget): boolean =>
  target._tag === "BearerConnectionTarget" && target.connectionId.startsWith(DESKTOP_LOCAL_CONNECTION_PREFIX);

export const desktopLocalBackendId = (target: ConnectionTarget): string | null =>
  isDesktopLocalConnectionTarget(target) && target._tag === "BearerConnectionTarget"
    ? target.connectionId.slice(DESKTOP_LOCAL_CONNECTION_PREFIX.length)
    : null;

export type BootstrapsResult =
  | { readonly ok: true; readonly bootstraps: ReadonlyArray<DesktopEnvironmentBootstrap> }
  | { readonly ok: false; readonly cause: unknown };

/** Reads the desktop-local secondary backends and keeps the last good list, so views agree with the registrations. */
export const createSecondaryBootstrapsReader = (host: () => DesktopHost | undefined) => {
  let kept: ReadonlyArray<DesktopEnvironmentBootstrap> = [];
  const result = (): BootstrapsResult => {
    try {
      const all = host()?.getLocalEnvironmentBootstraps() ?? [];
      kept = all.filter((bootstrap) => bootstrap.id !== PRIMARY_LOCAL_ENVIRONMENT_ID);
      return { ok: true, bootstraps: kept };
    } catch (cause) {
      return { ok: false, cause };
    }
  };
  return {
    result,
    latest: (): ReadonlyArray<DesktopEnvironmentBootstrap> => {
      result();
      return kept;
    },
  };
};

const secondaryReader = createSecondaryBootstrapsReader(readDesktopHost);
export const readDesktopSecondaryBootstrapsResult = secondaryReader.result;
export const readDesktopSecondaryBootstraps = secondaryReader.latest;

/** Every caller shares one request; a failure is not kept, so the next caller asks again. */
export const createSharedTokenReader = (read: () => Promise<string>) => {
  let shared: Promise<string> | undefined;
  return (): Promise<string> => {
    if (shared) return shared;
    const request = read();
    shared = request;
    request.catch(() => {
      if (shared === request) shared = undefined;
    });
    return request;
  };
};

export const readDesktopPrimaryBearerToken = createSharedTokenReader(() => {
  const host = readDesktopHost();
  return host ? host.getLocalEnvironmentBearerToken() : Promise.reject(new Error("Local API not found"));
});

export const UPDATE_STATE_READ_ATTEMPTS = 3;

/**
 * Follows the shell's update state: pushes first, then one read (up to three tries) that counts only when no push
 * came in meanwhile. Returns the stop function.
 */
export const followDesktopUpdateState = (
  host: DesktopHost,
  emit: (state: DesktopUpdateState) => void,
  log: (message: string, fields: Record<string, unknown>) => void = (message, fields) => console.error(message, fields),
): (() => void) => {
  let pushed = false;
  let active = true;
  const stop = host.onUpdateState?.((state) => {
    pushed = true;
    if (active) emit(state);
  });
  void (async () => {
    if (!host.getUpdateState) return;
    let lastError: unknown;
    for (let attempt = 1; attempt <= UPDATE_STATE_READ_ATTEMPTS; attempt += 1) {
      try {
        const state = await host.getUpdateState();
        if (active && !pushed && state !== null) emit(state);
        return;
      } catch (error) {
        lastError = error;
      }
    }
    log(`Failed to read the initial desktop update state after ${UPDATE_STATE_READ_ATTEMPTS} attempts.`, {
      error: lastError instanceof Error ? lastError.message : String(lastError),
      errorTag: (lastError as { _tag?: unknown } | null)?._tag ?? null,
      attemptCount: UPDATE_STATE_READ_ATTEMPTS,
    });
  })();
  return () => {
    active = false;
    stop?.();
  };
};

/** The server-side preference is the durable one; a failed toggle here is silent. */
export const setDesktopDiscordPresenceEnabled = async (enabled: boolean): Promise<void> => {
  try {
    await readDesktopHost()?.setDiscordPresenceEnabled?.(enabled);
  } catch {
    // The shell reads the preference again at its next launch.
  }
};

export type DiscordPresenceState =
  | { readonly _tag: "loading" }
  | { readonly _tag: "ready"; readonly status: DesktopDiscordPresenceStatus };
export const DISCORD_PRESENCE_POLL_MS = 10_000;

export const describeDiscordPresence = (state: DiscordPresenceState): string => {
  if (state._tag === "loading") return "Checking Discord";
  if (!state.status.enabled) return "Not publishing";
  if (!state.status.connected) return "Discord not connected";
  if (state.status.activity) return `Showing ${state.status.activity.project}`;
  return "Connected to Discord";
};

// WSL paths --------------------------------------------------------------------------------------------------------

export interface WslPath {
  readonly distro: string;
  readonly linuxPath: string;
}

export const parseWslUncPath = (text: string): WslPath | null => {
  const path = text.trim().replaceAll("/", "\\");
  const lower = path.toLowerCase();
  const prefix = ["\\\\wsl.localhost\\", "\\\\wsl$\\"].find((candidate) => lower.startsWith(candidate));
  if (!prefix) return null;
  const segments = path.slice(prefix.length).split("\\").filter((segment) => segment !== "");
  const distro = segments[0];
  if (!distro || !/^[A-Za-z0-9._-]+$/.test(distro)) return null;
  return { distro, linuxPath: `/${segments.slice(1).join("/")}` };
};

export interface WslCandidate {
  readonly environmentId: string;
  readonly backendId: string;
  readonly runningDistro: string | null;
}

export const resolveWslProjectSelection = (
  text: string,
  candidates: ReadonlyArray<WslCandidate>,
): { readonly environmentId: string; readonly path: string } | null => {
  const parsed = parseWslUncPath(text);
  if (!parsed) return null;
  const wanted = parsed.distro.toLowerCase();
  const match = candidates.find((candidate) => {
    if (!candidate.backendId.startsWith("wsl:")) return false;
    let distro = candidate.runningDistro;
    if (distro === null) {
      const named = candidate.backendId.slice("wsl:".length);
      if (named === "" || named === "default") return false;
      distro = named;
    }
    return distro.toLowerCase() === wanted;
  });
  return match ? { environmentId: match.environmentId, path: parsed.linuxPath } : null;
};

export interface WslConfiguration {
  readonly enabled: boolean;
  readonly wslOnly: boolean;
  readonly distro: string | null;
  readonly distros: ReadonlyArray<{ readonly name: string; readonly isDefault: boolean }>;
}

/** The WSL backend the configuration asks for: its backend id and the distro it runs (null: the default one). */
export const configuredWslBackend = (
  configuration: WslConfiguration | null | undefined,
): { readonly backendId: string; readonly runningDistro: string | null } | null => {
  if (!configuration) return null;
  if (configuration.distro === null) return { backendId: "wsl:default", runningDistro: null };
  if (configuration.distro.trim() === "") return null;
  const wanted = configuration.distro.toLowerCase();
  const name = configuration.distros.find((distro) => distro.name.toLowerCase() === wanted)?.name ?? configuration.distro;
  return { backendId: `wsl:${name}`, runningDistro: name };
};

export const resolveProjectPickerTarget = (
  browseEnvironmentId: string | null,
  primaryEnvironmentId: string | null,
  desktopInstanceId: string | null,
  configuration: WslConfiguration | null | undefined,
): string | null => {
  if (desktopInstanceId) return desktopInstanceId;
  const backend = configuredWslBackend(configuration);
  if (
    backend &&
    configuration?.enabled &&
    configuration.wslOnly &&
    browseEnvironmentId !== null &&
    browseEnvironmentId === primaryEnvironmentId
  ) {
    return backend.backendId;
  }
  return null;
};

export const applyWslEnvironmentConfiguration = (
  candidates: ReadonlyArray<WslCandidate>,
  primaryEnvironmentId: string | null,
  configuration: WslConfiguration | null | undefined,
  primaryRunningDistro: string | null,
): ReadonlyArray<WslCandidate> => {
  const backend = configuredWslBackend(configuration);
  if (
    !backend ||
    !configuration?.enabled ||
    !configuration.wslOnly ||
    primaryEnvironmentId === null ||
    candidates.some((candidate) => candidate.environmentId === primaryEnvironmentId)
  ) {
    return candidates;
  }
  return [
    ...candidates,
    {
      environmentId: primaryEnvironmentId,
      backendId: backend.backendId,
      runningDistro: primaryRunningDistro ?? backend.runningDistro,
    },
  ];
};
