// The account-pool chip of a thread card: which pooled account serves the thread (or is pinned to it). Nothing when
// the pool cannot say; a click opens the pool's accounts view.
import { Show } from "solid-js";
import type { QlixThreadAccountEntry } from "./ThreadRow.logic.ts";

export const OPEN_QLIX_ACCOUNTS_EVENT = "kavricode:open-qlix-accounts";

/** Opens the account pool's accounts view. */
export const openQlixAccounts = (): void => void window.dispatchEvent(new CustomEvent(OPEN_QLIX_ACCOUNTS_EVENT));

export function QlixThreadAccountBadge(props: {
  readonly entry: QlixThreadAccountEntry | null;
  readonly environmentId: string;
  /** The thread's own account choice, when it made one. */
  readonly pinned: { readonly accountId: string; readonly label?: string | null | undefined } | null | undefined;
  readonly supported: boolean;
  readonly threadId: string;
}) {
  const label = () => props.entry?.label || props.pinned?.label || null;
  const isPinned = () => props.entry?.source === "pinned" || (props.entry === null && props.pinned != null);
  return (
    <Show when={props.supported && label()}>
      {(text) => (
        <button
          type="button"
          data-slot="qlix-thread-account"
          data-source={props.entry?.source ?? "pinned"}
          aria-label={`Account ${text()}${isPinned() ? " (pinned to this thread)" : ""}`}
          title={isPinned() ? `${text()} (pinned to this thread)` : text()}
          class="inline-flex max-w-24 shrink-0 items-center rounded border border-border px-1 text-[10px] leading-4 text-muted-foreground hover:text-foreground"
          onClick={(event) => {
            event.stopPropagation();
            openQlixAccounts();
          }}
          onDblClick={(event) => event.stopPropagation()}
        >
          <span class="truncate">{text()}</span>
        </button>
      )}
    </Show>
  );
}
