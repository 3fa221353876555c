// The started interface: the app registry, the atom sets over the page's connection runtime, and the routes.
// In a plain browser with nothing catalogued, the workspace offers to pair with a server.
import { createEnvironmentSessionAtoms, createServerEnvironmentAtoms, runAtomCommand } from "@kavri/client-runtime";
import { createSignal, onMount, Show } from "solid-js";
import { environmentCatalogOf } from "../platform/connectionAtoms.ts";
import { connectionRuntime, connectPairing, type ConnectionRuntime } from "../platform/connectionRuntime.ts";
import { isDesktopShell } from "../platform/desktopHost.ts";
import { AppRoutes } from "./AppRoutes.tsx";
import { createAppAtomSets, type AppAtomSets } from "../state/appAtoms.ts";
import { AppAtomsProvider } from "../state/appAtomsContext.tsx";
import { createAssetUrl, type AssetResource } from "../state/environmentAccessors.ts";
import { ProjectFaviconUrlContext, type ProjectFaviconUrlSource } from "../ui/controls/brand-icons.tsx";
import { AppAtomRegistryProvider, appAtomRegistry } from "../lib/atomRegistry.tsx";
import { toastManager } from "../ui/toast/toast.ts";
import { ConnectForm, reportPairingLinkFailure, takePairingLinkFromAddress } from "../app/ConnectForm.tsx";

/** A project's icon as its environment serves it: a signed asset address of the project's folder. */
const projectFaviconUrl: ProjectFaviconUrlSource = (environmentId, cwd) =>
  createAssetUrl(environmentId, () => (cwd() === "" ? null : ({ _tag: "project-favicon", cwd: cwd() } as AssetResource)));

const atomsByRuntime = new WeakMap<ConnectionRuntime, AppAtomSets>();
export const appAtomSetsFor = (runtime: ConnectionRuntime): AppAtomSets => {
  let atoms = atomsByRuntime.get(runtime);
  if (!atoms) {
    const catalog = environmentCatalogOf(runtime);
    const session = createEnvironmentSessionAtoms(runtime.state);
    const server = createServerEnvironmentAtoms(runtime.state, {
      initialConfigValueAtom: session.initialConfigValueAtom,
      // The update's reconnects join the catalog's lane like every other retry.
      retryNow: (environmentId) => runAtomCommand(runtime.state.atoms, catalog.retryNow, environmentId, { reportFailure: false }).then(() => undefined),
    });
    atoms = createAppAtomSets({
      runtime: runtime.state,
      serverConfigValueAtom: server.configValueAtom,
      serverEnvironment: server,
      configProjectionAtom: server.configProjection,
      welcomeAtom: (environmentId) => server.welcome({ environmentId, input: {} }),
      environmentCatalog: catalog,
      environmentSession: session,
      catalogValueAtom: catalog.catalogValueAtom,
      connectionStateAtom: catalog.stateAtom,
      desktopManaged: isDesktopShell(),
    });
    atomsByRuntime.set(runtime, atoms);
  }
  return atoms;
};

export function AppRoot() {
  const [atoms, setAtoms] = createSignal<AppAtomSets | undefined>();
  const [failure, setFailure] = createSignal<string | undefined>();
  const [linkFailure, setLinkFailure] = createSignal<string | undefined>();
  onMount(() => {
    const link = takePairingLinkFromAddress();
    connectionRuntime().then(
      (runtime) => {
        const started = appAtomSetsFor(runtime);
        // The routes render a task later, and the catalogued environments' shells are followed from now on: the
        // connection's first requests (its socket ticket, the shell snapshot) go out first and travel while the
        // routes render, instead of after them. The routes hold the shells themselves once rendered.
        const followShells = appAtomRegistry.mount(started.knownEnvironmentsLoadedAtom);
        setTimeout(() => {
          setAtoms(started);
          followShells();
        }, 0);
        // the link is gone from the address by now: the form (or, past it, a toast) says why it did not pair
        if (link)
          connectPairing({ pairingUrl: link }).catch((error: unknown) => {
            const catalog = appAtomRegistry.get(started.catalogValueAtom);
            reportPairingLinkFailure(error, catalog.entries.size > 0, { form: setLinkFailure, toast: (toast) => toastManager.add(toast) });
          });
      },
      (error: unknown) => setFailure(error instanceof Error ? error.message : String(error)),
    );
  });
  const connect = (input: { pairingUrl?: string; host?: string; pairingCode?: string }) => connectPairing(input);
  return (
    <AppAtomRegistryProvider>
      <Show when={failure()}>{(message) => <p role="alert" class="p-8">{message()}</p>}</Show>
      <Show when={atoms()}>
        {(started) => (
          <AppAtomsProvider atoms={started()}>
            <ProjectFaviconUrlContext.Provider value={projectFaviconUrl}>
              <AppRoutes connectForm={isDesktopShell() ? undefined : <ConnectForm connect={connect} linkFailure={linkFailure()} />} />
            </ProjectFaviconUrlContext.Provider>
          </AppAtomsProvider>
        )}
      </Show>
    </AppAtomRegistryProvider>
  );
}
