// The thread header's pool account control: "Auto" or the pinned account, opening the account picker. Shown only on
// environments whose server pins threads and whose pool has at least one account.
import { Atom, Result } from "@effect-atom/atom";
import type { QlixUsageSnapshot, ScopedThreadRef } from "@kavri/contracts";
import PinIcon from "lucide-solid/icons/pin";
import { createMemo, Show } from "solid-js";
import { createAtomValue } from "../../lib/atomRegistry.tsx";
import type { AppAtomSets } from "../../state/appAtoms.ts";
import { useOptionalAppAtoms } from "../../state/appAtomsContext.tsx";
import { createServerConfig } from "../../state/environmentAccessors.ts";
import { QlixThreadAccountPicker } from "./QlixThreadAccountPicker.tsx";
import { qlixThreadAccountControlView, type QlixThreadPin } from "./threadAccount.logic.ts";

/** Nothing outside the started app (a kit page has no pool). */
export function QlixThreadAccountControl(props: { readonly environmentId: string; readonly threadId: string }) {
  const atoms = useOptionalAppAtoms();
  return <Show when={atoms}>{(present) => <Control atoms={present()} environmentId={props.environmentId} threadId={props.threadId} />}</Show>;
}

function Control(props: { readonly atoms: AppAtomSets; readonly environmentId: string; readonly threadId: string }) {
  const atoms = props.atoms;
  const config = createServerConfig(() => props.environmentId);
  const supported = createMemo(() => config()?.environment.capabilities?.threadQlixAccount === true);
  const usage = createAtomValue<Result.Result<QlixUsageSnapshot, unknown> | null>(() =>
    supported() ? atoms.qlixEnvironment.usage({ environmentId: props.environmentId, input: {} as Record<string, never> }) : NO_USAGE,
  );
  const hasAccounts = createMemo(() => {
    const result = usage();
    return result !== null && Result.isSuccess(result) && result.value.status === "ready" && result.value.accounts.length > 0;
  });
  const shell = createAtomValue(() =>
    atoms.environmentThreadShells.threadShellAtom({ environmentId: props.environmentId, threadId: props.threadId } as ScopedThreadRef),
  );
  const pin = createMemo(() => ((shell() as { readonly qlixAccount?: QlixThreadPin | null } | null)?.qlixAccount ?? null), undefined, {
    equals: (a, b) => a?.accountId === b?.accountId && a?.label === b?.label,
  });
  const view = createMemo(() => qlixThreadAccountControlView(pin()));
  return (
    <Show when={supported() && hasAccounts()}>
      <QlixThreadAccountPicker
        environmentId={props.environmentId}
        threadId={props.threadId}
        pinnedAccountId={view().pinnedAccountId}
        trigger={{
          type: "button",
          "aria-label": view().tooltip,
          title: view().tooltip,
          class:
            "inline-flex h-7 max-w-[8rem] shrink-0 items-center gap-1 rounded-md border border-border px-2 text-xs text-foreground hover:bg-accent [-webkit-app-region:no-drag]",
          "data-testid": "qlix-thread-account-control",
        } as never}
      >
        <Show when={view().pinned}>
          <PinIcon class="size-3 shrink-0" data-slot="qlix-pin" />
        </Show>
        <span class="truncate">{view().label}</span>
      </QlixThreadAccountPicker>
    </Show>
  );
}

const NO_USAGE = Atom.make<Result.Result<QlixUsageSnapshot, unknown> | null>(null);
