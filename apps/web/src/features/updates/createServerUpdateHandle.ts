// One environment's server self-update as a view reads it: the update state of the client state's command (the
// lifecycle lives there, so the view may go away during the restart) and the services the update offers run on.
import { Atom } from "@effect-atom/atom";
import type { ServerUpdateState } from "@kavri/client-runtime";
import type { ServerSelfUpdateCapability } from "@kavri/contracts";
import { createMemo, type Accessor } from "solid-js";
import { writeTextToClipboard } from "../../lib/clipboard.ts";
import { createAtomValue, useAtomRegistry } from "../../lib/atomRegistry.tsx";
import { useAppAtoms, useOptionalAppAtoms } from "../../state/appAtomsContext.tsx";
import { createServerConfig } from "../../state/environmentAccessors.ts";
import { toastManager } from "../../ui/toast/toast.ts";
import { stackedThreadToast } from "../../ui/toast/toast.logic.ts";
import { serverSelfUpdateOutcomeOf, type ServerUpdateServices } from "./serverUpdate.logic.ts";

const IDLE: Atom.Atom<ServerUpdateState> = Atom.make<ServerUpdateState>({ status: "idle" });

export interface ServerUpdateHandle {
  readonly state: Accessor<"idle" | "running" | "failed">;
  /** The whole state, with the stage and the failure's message. */
  readonly update: Accessor<ServerUpdateState>;
  readonly capability: Accessor<ServerSelfUpdateCapability | null>;
  readonly services: ServerUpdateServices;
}

/** The client state's update command, the clipboard and the toast stack. Must run under the app's atoms. */
export function createServerUpdateServices(): ServerUpdateServices {
  const atoms = useAppAtoms();
  const registry = useAtomRegistry();
  return {
    updateServer: async (id, targetVersion) => {
      const command = atoms.serverEnvironment?.updateServer;
      if (!command) return { kind: "failure", message: null };
      return serverSelfUpdateOutcomeOf(await command.run(registry, { environmentId: id, input: { targetVersion } }));
    },
    copyText: (text) => writeTextToClipboard(text, "update command"),
    toast: (toast) => void toastManager.add(stackedThreadToast({ type: toast.type, title: toast.title, description: toast.description })),
  };
}

/** The live update state of an environment; idle without one, or outside the started app. */
export function createServerUpdateState(environmentId: Accessor<string | null>): Accessor<ServerUpdateState> {
  const server = useOptionalAppAtoms()?.serverEnvironment;
  return createAtomValue(() => {
    const id = environmentId();
    return id !== null ? (server?.updateStateAtom?.(id) ?? IDLE) : IDLE;
  });
}

/** Must run inside a reactive owner under the app's atoms. */
export function createServerUpdateHandle(environmentId: Accessor<string>): ServerUpdateHandle {
  const atoms = useAppAtoms();
  const update = createServerUpdateState(environmentId);
  const config = createServerConfig(environmentId);
  return {
    state: createMemo(() => update().status),
    update,
    capability: () => config()?.environment.capabilities?.serverSelfUpdate ?? null,
    services: createServerUpdateServices(),
  };
}
