// The values views read about connections and the desktop: the environment catalog and each environment's
// connection state on the page's connection runtime, the slow-request list, and the shell's update state.
import { Atom } from "@effect-atom/atom";
import {
  AVAILABLE_CONNECTION_STATE,
  sourceAtom,
  withEnvironmentDisplayLabels,
  type BearerUpdateInput,
  type ConnectionCatalogEntry,
  type ConnectionRegistration,
  type SupervisorConnectionState,
} from "@kavri/client-runtime";
import type { DesktopUpdateState } from "@kavri/contracts";
import { connectionRuntime, type ConnectionRuntime } from "./connectionRuntime.ts";
import { followDesktopUpdateState } from "./desktopBridgeGlue.ts";
import { readDesktopHost } from "./desktopHost.ts";
import { slowRpcRequests, type SlowRpcAckRequest } from "./slowRpcRequests.ts";

export const slowRpcAckRequestsAtom = sourceAtom<ReadonlyArray<SlowRpcAckRequest>>(
  slowRpcRequests.getSlowRpcAckRequests(),
  (set) => slowRpcRequests.subscribe(set),
).pipe(Atom.keepAlive, Atom.withLabel("slow-rpc-ack-requests"));

export const desktopUpdateStateAtom = sourceAtom<DesktopUpdateState | null>(null, (set) => {
  const host = readDesktopHost();
  return host ? followDesktopUpdateState(host, set) : () => undefined;
}).pipe(Atom.keepAlive, Atom.withLabel("desktop:update-state"));

export interface EnvironmentCatalogValue {
  readonly isReady: boolean;
  readonly entries: ReadonlyMap<string, ConnectionCatalogEntry>;
}

/** Follows the runtime once it has started; a runtime that cannot start leaves the catalog not ready. */
const withRuntime = (start: (runtime: ConnectionRuntime) => () => void): (() => void) => {
  let stop: (() => void) | undefined;
  let active = true;
  connectionRuntime().then(
    (runtime) => {
      if (active) stop = start(runtime);
    },
    (error: unknown) => console.warn("The connection runtime did not start.", { error }),
  );
  return () => {
    active = false;
    stop?.();
  };
};

// Views read the entries with their display labels (two servers of one host name told apart); the registry keeps
// the saved ones.
const catalogValueAtom = sourceAtom<EnvironmentCatalogValue>({ isReady: false, entries: new Map() }, (set) =>
  withRuntime((runtime) => {
    const read = () => set({ isReady: true, entries: withEnvironmentDisplayLabels(runtime.registry.entries) });
    read();
    return runtime.registry.onEntriesChanged(read);
  }),
).pipe(Atom.keepAlive, Atom.withLabel("environment-catalog"));

const stateAtom = Atom.family((environmentId: string) =>
  sourceAtom<SupervisorConnectionState>(AVAILABLE_CONNECTION_STATE, (set) =>
    withRuntime((runtime) => runtime.registry.stateChanges(environmentId, set)),
  ).pipe(Atom.withLabel(`environment-state:${environmentId}`)),
);

// Catalog commands run one after another.
let serial: Promise<unknown> = Promise.resolve();
const serially = <A>(run: (runtime: ConnectionRuntime) => Promise<A>): Promise<A> => {
  const next = serial.then(
    () => connectionRuntime().then(run),
    () => connectionRuntime().then(run),
  );
  serial = next.catch(() => undefined);
  return next;
};

export const environmentCatalog = {
  catalogValueAtom,
  stateAtom,
  register: (registration: ConnectionRegistration) => serially((runtime) => runtime.registry.register(registration)),
  remove: (environmentId: string) => serially((runtime) => runtime.registry.remove(environmentId)),
  removeRelayEnvironments: () => serially((runtime) => runtime.registry.removeRelayEnvironments()),
  retryNow: (environmentId: string) => serially((runtime) => runtime.registry.retryNow(environmentId)),
  /** A saved bearer connection under a new label or address; its credential stays, and it reconnects there. */
  updateBearer: (input: BearerUpdateInput) => serially((runtime) => runtime.onboarding.updateBearer(input)),
};
