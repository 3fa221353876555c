// The thread view's warning before a Claude turn that the pool's active account cannot serve: readiness read from
// the environment's usage snapshot, and a switch to the account with the most headroom for that model.
import { Result } from "@effect-atom/atom";
import { runAtomCommand, squashAtomCommandFailure } from "@kavri/client-runtime";
import type { QlixUsageSnapshot } from "@kavri/contracts";
import { Exit } from "effect";
import { createMemo, createSignal, untrack, type Accessor } from "solid-js";
import { createAtomValue, useAtomRegistry } from "../../lib/atomRegistry.tsx";
import { useAppAtoms } from "../../state/appAtomsContext.tsx";
import { createClientSetting } from "../../state/settingsAccessors.ts";
import { showQlixNotice } from "./QlixWorkspace.tsx";
import { evaluateQlixModelReadiness, type QlixModelGuard } from "./readiness.logic.ts";
import { switchFailedNotice } from "./tracker.logic.ts";

const EMPTY = {} as Record<string, never>;

export function createQlixModelGuard(environmentId: Accessor<string>, claudeModel: Accessor<string | null>): Accessor<QlixModelGuard | null> {
  const atoms = useAppAtoms();
  const registry = useAtomRegistry();
  const enabled = createClientSetting((settings) => settings.qlixStatusBarEnabled);
  const resetOverage = createClientSetting((settings) => settings.qlixResetClaudeOverageCacheOnSwitch);
  // Read only while the pool's bar is on, so a user without the pool starts no polling here.
  const idle = atoms.qlixEnvironment.usage({ environmentId: "", input: EMPTY });
  const usageAtom = createMemo(() => (enabled() ? atoms.qlixEnvironment.usage({ environmentId: environmentId(), input: EMPTY }) : null));
  const usage = createAtomValue<Result.Result<QlixUsageSnapshot, unknown>>(() => usageAtom() ?? idle);
  const [switching, setSwitching] = createSignal(false);
  const readiness = createMemo(() => {
    const model = claudeModel();
    const current = usage();
    if (usageAtom() === null || model === null || !Result.isSuccess(current) || current.value.status !== "ready") return null;
    const result = evaluateQlixModelReadiness(current.value.accounts, model);
    return result && result.state !== "ok" ? result : null;
  });
  const switchToAlternative = () => {
    const alternative = untrack(readiness)?.alternative;
    if (!alternative || untrack(switching)) return;
    setSwitching(true);
    void runAtomCommand(
      registry,
      atoms.qlixEnvironment.activateAccount,
      { environmentId: untrack(environmentId), input: { accountId: alternative.id, resetClaudeOverageCache: untrack(resetOverage) } },
      { reportFailure: false },
    ).then((result) => {
      setSwitching(false);
      if (Exit.isFailure(result)) {
        const error = squashAtomCommandFailure(result.cause);
        showQlixNotice(switchFailedNotice(error instanceof Error ? error.message : null));
        return;
      }
      const atom = untrack(usageAtom);
      if (atom) registry.refresh(atom);
    });
  };
  return createMemo(() => {
    const current = readiness();
    return current ? { readiness: current, switching: switching(), switchToAlternative } : null;
  });
}
