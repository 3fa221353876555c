// The values views read about connections and the desktop: the environment catalog atom set over the page's
// connection runtime (its catalog, network status, connection states and serial catalog commands), the slow-request
// list, and the shell's update state.
import { Atom } from "@effect-atom/atom";
import {
  createEnvironmentCatalogAtoms,
  runAtomCommand,
  sourceAtom,
  squashAtomCommandFailure,
  type AtomCommand,
  type BearerUpdateInput,
  type ConnectionRegistration,
} from "@kavri/client-runtime";
import type { DesktopUpdateState } from "@kavri/contracts";
import { Exit } from "effect";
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

export type EnvironmentCatalogAtoms = ReturnType<typeof createEnvironmentCatalogAtoms>;

const catalogs = new WeakMap<ConnectionRuntime, EnvironmentCatalogAtoms>();

/** The runtime's one catalog atom set: the registry's entries, network status and connection states, and its commands. */
export const environmentCatalogOf = (runtime: ConnectionRuntime): EnvironmentCatalogAtoms => {
  let catalog = catalogs.get(runtime);
  if (!catalog) {
    const registry = runtime.registry;
    catalog = createEnvironmentCatalogAtoms(runtime.state, {
      register: (registration) => registry.register(registration),
      remove: (environmentId) => registry.remove(environmentId),
      removeRelayEnvironments: () => registry.removeRelayEnvironments(),
      retryNow: (environmentId) => registry.retryNow(environmentId),
      updateBearer: (input) => runtime.onboarding.updateBearer(input),
      networkStatus: registry.networkStatus,
    });
    catalogs.set(runtime, catalog);
  }
  return catalog;
};

/** Runs one of the catalog's commands on the page's runtime; a failure rejects with its error. */
const runCatalogCommand = async <I,>(pick: (catalog: EnvironmentCatalogAtoms) => AtomCommand<I, void, unknown>, input: I): Promise<void> => {
  const runtime = await connectionRuntime();
  const result = await runAtomCommand(runtime.state.atoms, pick(environmentCatalogOf(runtime)), input, { reportFailure: false });
  if (Exit.isFailure(result)) throw squashAtomCommandFailure(result.cause);
};

/** The catalog commands for code outside the atom sets (settings sections, dialogs): one lane, one at a time. */
export const environmentCatalog = {
  register: (registration: ConnectionRegistration) => runCatalogCommand((catalog) => catalog.register, registration),
  remove: (environmentId: string) => runCatalogCommand((catalog) => catalog.remove, environmentId),
  removeRelayEnvironments: () => runCatalogCommand((catalog) => catalog.removeRelayEnvironments, undefined),
  retryNow: (environmentId: string) => runCatalogCommand((catalog) => catalog.retryNow, environmentId),
  /** A saved bearer connection under a new label or address; its credential stays, and it reconnects there. */
  updateBearer: (input: BearerUpdateInput) => runCatalogCommand((catalog) => catalog.updateBearer, input),
};
