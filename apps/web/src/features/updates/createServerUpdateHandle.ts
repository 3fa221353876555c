// One environment's server self-update as a view reads it: the update state of the client state's command (the
// lifecycle lives there, so the view may go away during the restart) and the services the version notice runs.
import { Atom } from "@effect-atom/atom";
import type { ServerSelfUpdateCapability } from "@kavri/contracts";
import { createMemo, type Accessor } from "solid-js";
import { writeTextToClipboard } from "../../lib/clipboard.ts";
import { createAtomValue, useAtomRegistry } from "../../lib/atomRegistry.tsx";
import { useAppAtoms } from "../../state/appAtomsContext.tsx";
import { toastManager } from "../../ui/toast/toast.ts";
import { stackedThreadToast } from "../../ui/toast/toast.logic.ts";
import { serverSelfUpdateOutcomeOf, type ServerSelfUpdateOutcome, type UpdateToast } from "./serverUpdate.logic.ts";

const IDLE = Atom.make({ status: "idle" as const });

export interface ServerUpdateHandle {
  readonly state: Accessor<"idle" | "running" | "failed">;
  readonly capability: Accessor<ServerSelfUpdateCapability | null>;
  readonly services: {
    readonly updateServer: (environmentId: string, targetVersion: string) => Promise<ServerSelfUpdateOutcome>;
    readonly copyText: (text: string) => Promise<unknown>;
    readonly toast: (toast: UpdateToast) => void;
  };
}

/** Must run inside a reactive owner under the app's atoms. */
export function createServerUpdateHandle(environmentId: Accessor<string>): ServerUpdateHandle {
  const atoms = useAppAtoms();
  const registry = useAtomRegistry();
  const server = atoms.serverEnvironment;
  const state = createAtomValue(() => server?.updateStateAtom?.(environmentId()) ?? IDLE);
  const config = createAtomValue(() => atoms.serverConfigValueAtom(environmentId()));
  return {
    state: createMemo(() => state().status),
    capability: () => config()?.environment.capabilities?.serverSelfUpdate ?? null,
    services: {
      updateServer: async (id, targetVersion) => {
        const command = server?.updateServer;
        if (!command) return { kind: "failure", message: null };
        return serverSelfUpdateOutcomeOf(await command.run(registry, { environmentId: id, input: { targetVersion } }));
      },
      copyText: (text) => writeTextToClipboard(text, "update command"),
      toast: (toast) => void toastManager.add(stackedThreadToast({ type: toast.type, title: toast.title, description: toast.description })),
    },
  };
}
