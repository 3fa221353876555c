// The pool's account actions, each one command on the selected environment. The server holds the master token and
// talks to the pool, so nothing secret passes through here; a failure is a toast naming the action.
import { runAtomCommand, squashAtomCommandFailure, type AtomCommand } from "@kavri/client-runtime";
import type { QlixAccount } from "@kavri/contracts";
import { Exit } from "effect";
import type { Accessor } from "solid-js";
import { useAtomRegistry } from "../../lib/atomRegistry.tsx";
import { useAppAtoms } from "../../state/appAtomsContext.tsx";
import { readConfirmDialog } from "../../ui/popups/pageActionDialogs.tsx";
import { toastManager } from "../../ui/toast/toast.ts";
import { accountLabelInput, removeAccountConfirmMessage } from "./accounts.logic.ts";
import { errorMessageOr } from "./settings.logic.ts";

type Account = Pick<QlixAccount, "id" | "label">;

export interface QlixPoolActions {
  readonly ready: () => boolean;
  readonly renameAccount: (account: Account, label: string) => Promise<boolean>;
  readonly removeAccount: (account: Account) => Promise<boolean>;
  readonly setAutoswitch: (enabled: boolean) => Promise<boolean>;
  readonly beginLogin: () => Promise<{ readonly url: string; readonly state: string } | null>;
  readonly completeLogin: (code: string, label: string) => Promise<boolean>;
  readonly snapshotLocal: (label: string) => Promise<boolean>;
}

export function createQlixPoolActions(environmentId: Accessor<string | null>, onChanged: () => void): QlixPoolActions {
  const atoms = useAppAtoms();
  const registry = useAtomRegistry();
  const pool = atoms.qlixEnvironment;

  /** Runs one command; a failure toasts under `title` and answers null. */
  const run = async <I, A, E>(
    command: AtomCommand<{ readonly environmentId: string; readonly input: I }, A, E>,
    input: I,
    title: string,
  ): Promise<A | null> => {
    const id = environmentId();
    if (id === null) return null;
    const result = await runAtomCommand(registry, command, { environmentId: id, input }, { reportFailure: false });
    if (Exit.isSuccess(result)) return result.value;
    toastManager.add({ type: "error", title, description: errorMessageOr(squashAtomCommandFailure(result.cause), "QLIX refused the request.") });
    return null;
  };
  const changed = <A>(value: A | null): boolean => {
    if (value === null) return false;
    onChanged();
    return true;
  };

  return {
    ready: () => environmentId() !== null,
    renameAccount: async (account, label) =>
      changed(await run(pool.renameAccount, { accountId: account.id, label }, "Could not rename the account")),
    removeAccount: async (account) => {
      if (environmentId() === null) return false;
      if (!(await readConfirmDialog()(removeAccountConfirmMessage(account.label)))) return false;
      return changed(await run(pool.removeAccount, { accountId: account.id }, "Could not remove the account"));
    },
    setAutoswitch: async (enabled) => changed(await run(pool.setAutoswitch, { enabled }, "Could not change autoswitch")),
    beginLogin: async () => {
      const begun = await run(pool.beginAccountLogin, {}, "Could not start the Claude sign-in");
      return begun === null ? null : { url: begun.url, state: begun.state };
    },
    completeLogin: async (code, label) =>
      changed(await run(pool.completeAccountLogin, { code, ...accountLabelInput(label) }, "Could not add the account")),
    snapshotLocal: async (label) => changed(await run(pool.snapshotLocalAccount, accountLabelInput(label), "Could not add this machine's login")),
  };
}
