// What the palette reads beyond the app's shared atoms: each environment as the add-project flow sees it (label,
// connection, configuration) and the message search merged over the connected environments. Made once per app atom
// set, so every opening of the palette shares their caches.
import { Atom, Result } from "@effect-atom/atom";
import {
  canCreateProjectInEnvironment,
  connectionStatusText,
  createThreadSearchResultsAtomFamily,
  presentEnvironmentConnection,
  type ConnectionTarget,
} from "@kavri/client-runtime";
import type { ServerConfig, TerminalSummary } from "@kavri/contracts";
import type { AppAtomSets } from "../../state/appAtoms.ts";
import { desktopLocalBackendId, readDesktopSecondaryBootstraps } from "../../platform/desktopBridgeGlue.ts";
import { resolveEnvironmentOptionLabel, type AddProjectEnvironmentOption } from "./addProject.logic.ts";

export interface PaletteEnvironment extends AddProjectEnvironmentOption {
  readonly target: ConnectionTarget;
  readonly config: ServerConfig | null;
  /** For a desktop-local backend the shell is running, its id with the shell: the native picker opens there. */
  readonly desktopInstanceId: string | null;
}

/** The shell's id of a desktop-local backend it reports running; null for every other environment. */
export const desktopInstanceIdOf = (target: ConnectionTarget): string | null => {
  const backendId = desktopLocalBackendId(target);
  return backendId !== null && readDesktopSecondaryBootstraps().some((bootstrap) => bootstrap.id === backendId) ? backendId : null;
};

const build = (atoms: AppAtomSets) => {
  const environmentsAtom = Atom.readable((get): ReadonlyArray<PaletteEnvironment> => {
    const catalog = get(atoms.catalogValueAtom);
    const primaryId = get(atoms.primaryEnvironmentIdAtom);
    const out: PaletteEnvironment[] = [];
    for (const [environmentId, entry] of catalog.entries) {
      const presented = presentEnvironmentConnection(get(atoms.connectionStateAtom(environmentId)));
      const isPrimary = environmentId === primaryId;
      out.push({
        environmentId,
        label: resolveEnvironmentOptionLabel({ isPrimary, environmentId, label: entry.target.label }),
        isPrimary,
        isConnected: canCreateProjectInEnvironment(presented.phase),
        statusText: connectionStatusText(presented.phase, presented.error),
        target: entry.target,
        config: get(atoms.serverConfigValueAtom(environmentId)),
        desktopInstanceId: desktopInstanceIdOf(entry.target),
      });
    }
    return out;
  }).pipe(Atom.withLabel("command-palette-environments"));
  // Threads with a terminal whose subprocess runs, from each connected environment's terminal metadata stream.
  const runningTerminalThreadsAtom = Atom.readable((get): ReadonlySet<string> => {
    const keys = new Set<string>();
    for (const environment of get(environmentsAtom)) {
      if (!environment.isConnected) continue;
      const result = get(atoms.terminalEnvironment.metadata({ environmentId: environment.environmentId, input: {} }));
      if (!Result.isSuccess(result)) continue;
      for (const summary of result.value as ReadonlyArray<TerminalSummary>) {
        if (summary.hasRunningSubprocess) keys.add(runningTerminalThreadKey(environment.environmentId, summary.threadId));
      }
    }
    return keys;
  }).pipe(Atom.withLabel("command-palette-running-terminals"));
  const threadSearchResults = createThreadSearchResultsAtomFamily({
    search: (target) => atoms.orchestrationEnvironment.threadSearch(target),
    labelPrefix: "command-palette",
  });
  return { environmentsAtom, runningTerminalThreadsAtom, threadSearchResults };
};

export const runningTerminalThreadKey = (environmentId: string, threadId: string): string => JSON.stringify([environmentId, threadId]);

const byAtoms = new WeakMap<AppAtomSets, ReturnType<typeof build>>();
export const paletteSourcesFor = (atoms: AppAtomSets): ReturnType<typeof build> => {
  let sources = byAtoms.get(atoms);
  if (!sources) byAtoms.set(atoms, (sources = build(atoms)));
  return sources;
};


