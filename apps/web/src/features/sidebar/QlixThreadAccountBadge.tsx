// The account-pool chip of a thread card: the account pinned to the thread, or the one the pool serves it on.
// Nothing when the pool cannot say; a click opens the account picker for that thread without opening the thread.
import PinIcon from "lucide-solid/icons/pin";
import { createMemo, Show } from "solid-js";
import { openQlixAccounts, OPEN_QLIX_ACCOUNTS_EVENT, QlixThreadAccountPicker, resolveThreadAccountBadge, type QlixThreadPin } from "../qlix/index.ts";
import type { QlixThreadAccountEntry } from "./ThreadRow.logic.ts";

export { openQlixAccounts, OPEN_QLIX_ACCOUNTS_EVENT };

export function QlixThreadAccountBadge(props: {
  readonly entry: QlixThreadAccountEntry | null;
  readonly environmentId: string;
  /** The thread's own account choice, when it made one. */
  readonly pinned: QlixThreadPin | null | undefined;
  readonly supported: boolean;
  readonly threadId: string;
}) {
  const model = createMemo(() => (props.supported ? resolveThreadAccountBadge({ pinned: props.pinned, entry: props.entry }) : null));
  const stop = (event: Event) => event.stopPropagation();
  return (
    <Show when={model()}>
      {(chip) => (
        <span onClick={stop} onDblClick={stop} onKeyDown={(event) => (event.key === "Enter" || event.key === " ") && stop(event)}>
          <QlixThreadAccountPicker
            environmentId={props.environmentId}
            threadId={props.threadId}
            pinnedAccountId={props.pinned?.accountId ?? null}
            side="bottom"
            trigger={{
              type: "button",
              "aria-label": chip().tooltip,
              title: chip().tooltip,
              class: `inline-flex max-w-24 shrink-0 items-center gap-0.5 rounded border px-1 text-[10px] leading-4 hover:text-foreground ${
                chip().pinned ? "border-foreground/40 text-foreground" : "border-border text-muted-foreground"
              }`,
              "data-testid": "qlix-thread-account",
              "data-source": chip().source,
            } as never}
          >
            <Show when={chip().pinned}>
              <PinIcon class="size-2.5 shrink-0" data-slot="qlix-pin" />
            </Show>
            <span class="truncate">{chip().shortLabel}</span>
          </QlixThreadAccountPicker>
        </span>
      )}
    </Show>
  );
}
