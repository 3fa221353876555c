// Desktop state the settings read from the shell: network exposure with its advertised endpoints, discovered SSH
// hosts and WSL. Each loads on first read, stays alive, reloads when shown again after 30 s, and on demand.
import { Atom, type Registry, type Result } from "@effect-atom/atom";
import type { DesktopBridge } from "@kavri/contracts";
import { Data, Effect } from "effect";
import { getDesktopBridge } from "@kavri/contracts";

export class DesktopStateLoadError extends Data.TaggedError("DesktopStateLoadError")<{
  readonly message: string;
  readonly cause: unknown;
}> {}

export const DESKTOP_STATE_STALE_MS = 30_000;

const call = <A>(read: (bridge: DesktopBridge) => Promise<A>, message: string) =>
  Effect.tryPromise({
    try: () => {
      const bridge = getDesktopBridge();
      return bridge ? read(bridge) : Promise.reject(new Error("Local API not found"));
    },
    catch: (cause) => new DesktopStateLoadError({ message, cause }),
  });

export const loadDesktopNetworkAccessState = Effect.all(
  {
    exposure: call((bridge) => bridge.getServerExposureState(), "Failed to load desktop server exposure state."),
    endpoints: call((bridge) => bridge.getAdvertisedEndpoints(), "Failed to load advertised desktop endpoints."),
  },
  { concurrency: "unbounded" },
);
export const loadDesktopSshHosts = call((bridge) => bridge.discoverSshHosts(), "Failed to discover SSH hosts.");
export const loadDesktopWslState = call((bridge) => bridge.getWslState(), "Failed to load WSL state.");

/**
 * A desktop state value that stays alive once read, serves its last result, and is reloaded when it is mounted
 * again 30 s or more after its last load settled. `refresh` forces a reload.
 */
export const createStaleDesktopStateAtom = <A, E>(
  label: string,
  load: Effect.Effect<A, E>,
  now: () => number = Date.now,
): { readonly atom: Atom.Atom<Result.Result<A, E>>; readonly refresh: (registry: Registry.Registry) => void } => {
  let settledAt: number | undefined;
  const request = Atom.make(load.pipe(Effect.ensuring(Effect.sync(() => (settledAt = now()))))).pipe(
    Atom.keepAlive,
    Atom.withLabel(`${label}:request`),
  );
  // Dropped as soon as nothing reads it, so each new mount looks at the age of the kept result.
  const atom = Atom.readable((get) => {
    if (settledAt !== undefined && now() - settledAt >= DESKTOP_STATE_STALE_MS) {
      settledAt = undefined;
      get.refresh(request);
    }
    return get(request);
  }).pipe(Atom.withLabel(label));
  return { atom, refresh: (registry) => registry.refresh(request) };
};

const networkAccess = createStaleDesktopStateAtom("desktop:network-access", loadDesktopNetworkAccessState);
const sshHosts = createStaleDesktopStateAtom("desktop:ssh-hosts", loadDesktopSshHosts);
const wslState = createStaleDesktopStateAtom("desktop:wsl-state:load", loadDesktopWslState);

export const desktopNetworkAccessStateAtom = networkAccess.atom;
export const desktopSshHostsStateAtom = sshHosts.atom;
export const desktopWslStateAtom = wslState.atom;

export const refreshDesktopNetworkAccessState = (registry: Registry.Registry): void => networkAccess.refresh(registry);
export const refreshDesktopWslState = (registry: Registry.Registry): void => wslState.refresh(registry);
export const refreshDesktopSshHosts = (registry: Registry.Registry): void => sshHosts.refresh(registry);
