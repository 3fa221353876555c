// The menu that pins a thread to a pool account or lets it follow the pool, opened from the sidebar chip and the
// thread header. Its items exist only while it is open, so a screen full of pickers asks the pool nothing.
import { Result } from "@effect-atom/atom";
import { runAtomCommand, squashAtomCommandFailure } from "@kavri/client-runtime";
import type { QlixUsageSnapshot } from "@kavri/contracts";
import CheckIcon from "lucide-solid/icons/check";
import LoaderIcon from "lucide-solid/icons/loader-circle";
import PinIcon from "lucide-solid/icons/pin";
import { Exit } from "effect";
import { createMemo, createSignal, For, Show, type JSX } from "solid-js";
import { createAtomValue, useAtomRegistry } from "../../lib/atomRegistry.tsx";
import { useAppAtoms } from "../../state/appAtomsContext.tsx";
import { Menu, MenuGroup, MenuGroupLabel, MenuItem, MenuPopup, MenuSeparator, MenuTrigger } from "../../ui/popups/menu.tsx";
import { toastManager } from "../../ui/toast/toast.ts";
import { optionDetail, threadAccountOptions, type QlixThreadAccountOption } from "./threadAccount.logic.ts";

const AUTO_LABEL = "Auto (follow the pool)";

export interface QlixThreadAccountPickerProps {
  readonly environmentId: string;
  readonly threadId: string;
  readonly pinnedAccountId: string | null;
  readonly align?: "start" | "center" | "end";
  readonly side?: "top" | "bottom";
  /** The trigger's own props and look. */
  readonly trigger: JSX.ButtonHTMLAttributes<HTMLButtonElement>;
  readonly children: JSX.Element;
}

function PickerItems(props: {
  readonly environmentId: string;
  readonly threadId: string;
  readonly pinnedAccountId: string | null;
  readonly close: () => void;
}) {
  const atoms = useAppAtoms();
  const registry = useAtomRegistry();
  const usage = createAtomValue<Result.Result<QlixUsageSnapshot, unknown>>(() =>
    atoms.qlixEnvironment.usage({ environmentId: props.environmentId, input: {} as Record<string, never> }),
  );
  const options = createMemo(() => {
    const result = usage();
    return Result.isSuccess(result) && result.value.status === "ready" ? threadAccountOptions(result.value.accounts) : [];
  });
  const [pending, setPending] = createSignal<string | null>(null);
  const choose = async (option: QlixThreadAccountOption | null) => {
    setPending(option?.accountId ?? "auto");
    const result = await runAtomCommand(
      registry,
      atoms.threadEnvironment.setQlixAccount,
      {
        environmentId: props.environmentId,
        input: { threadId: props.threadId, account: option ? { accountId: option.accountId, label: option.label } : null } as never,
      },
      { reportFailure: false },
    );
    setPending(null);
    if (Exit.isSuccess(result)) return props.close();
    const error = squashAtomCommandFailure(result.cause);
    const message = error instanceof Error && error.message.trim() !== "" ? error.message : null;
    toastManager.add({
      type: "error",
      title: "Could not change the thread account",
      description: message ?? `${option?.label ?? AUTO_LABEL} could not be applied to this thread.`,
    });
  };
  const mark = (selected: boolean, id: string) => (
    <span class="flex size-4 shrink-0 items-center justify-center">
      <Show when={pending() === id} fallback={<CheckIcon class="size-3.5" classList={{ invisible: !selected }} />}>
        <LoaderIcon class="size-3.5 animate-spin" />
      </Show>
    </span>
  );
  return (
    <MenuGroup>
      <MenuGroupLabel>Account for this thread</MenuGroupLabel>
      <MenuItem closeOnClick={false} onClick={() => void choose(null)} data-qlix-option="auto">
        {mark(props.pinnedAccountId === null, "auto")}
        <span>{AUTO_LABEL}</span>
      </MenuItem>
      <Show
        when={options().length > 0}
        fallback={
          <div class="px-2 py-1.5 text-xs text-muted-foreground">
            {usage().waiting || Result.isInitial(usage()) ? "Reading the pool..." : "No pool accounts are available on this environment."}
          </div>
        }
      >
        <MenuSeparator />
        <For each={options()}>
          {(option) => (
            <MenuItem closeOnClick={false} onClick={() => void choose(option)} data-qlix-option={option.accountId}>
              {mark(props.pinnedAccountId === option.accountId, option.accountId)}
              <span class="flex min-w-0 flex-1 flex-col">
                <span class="flex items-center gap-1.5">
                  <span class="truncate">{option.label}</span>
                  <Show when={option.active}>
                    <span class="rounded bg-muted px-1 text-[10px] text-muted-foreground">Pool active</span>
                  </Show>
                  <Show when={props.pinnedAccountId === option.accountId}>
                    <PinIcon class="size-3 shrink-0" />
                  </Show>
                </span>
                <span class="truncate text-xs text-muted-foreground">{optionDetail(option)}</span>
              </span>
            </MenuItem>
          )}
        </For>
      </Show>
    </MenuGroup>
  );
}

export function QlixThreadAccountPicker(props: QlixThreadAccountPickerProps) {
  const [open, setOpen] = createSignal(false);
  return (
    <Menu open={open()} onOpenChange={setOpen}>
      <MenuTrigger {...props.trigger}>{props.children}</MenuTrigger>
      <MenuPopup side={props.side ?? "bottom"} align={props.align ?? "end"} class="min-w-64" data-slot="qlix-thread-account-picker">
        <Show when={open()}>
          <PickerItems
            environmentId={props.environmentId}
            threadId={props.threadId}
            pinnedAccountId={props.pinnedAccountId}
            close={() => setOpen(false)}
          />
        </Show>
      </MenuPopup>
    </Menu>
  );
}
