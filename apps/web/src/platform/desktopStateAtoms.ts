// Desktop state the settings read from the shell: network exposure with its advertised endpoints, discovered SSH
// hosts and WSL. Each loads on first read, stays alive, and reloads on demand.
import { Atom, type Registry } from "@effect-atom/atom";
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

export const desktopNetworkAccessStateAtom = Atom.make(loadDesktopNetworkAccessState).pipe(
  Atom.keepAlive,
  Atom.withLabel("desktop:network-access"),
);
export const desktopSshHostsStateAtom = Atom.make(loadDesktopSshHosts).pipe(Atom.keepAlive, Atom.withLabel("desktop:ssh-hosts"));
export const desktopWslStateAtom = Atom.make(loadDesktopWslState).pipe(Atom.keepAlive, Atom.withLabel("desktop:wsl-state:load"));

export const refreshDesktopNetworkAccessState = (registry: Registry.Registry): void =>
  registry.refresh(desktopNetworkAccessStateAtom);
export const refreshDesktopWslState = (registry: Registry.Registry): void => registry.refresh(desktopWslStateAtom);
