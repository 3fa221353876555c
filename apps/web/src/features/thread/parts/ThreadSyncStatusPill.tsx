// "Loading messages..." or "Syncing messages..." above the composer while a thread's messages load or catch up.
import type { JSX } from "solid-js";
import { Spinner } from "../../../ui/controls/status-marks.tsx";
import { threadSyncLabel, type ThreadSyncPhase } from "../threadViewParts.logic.ts";

export const THREAD_SYNC_PILL_CLASS =
  "mx-auto inline-flex items-center gap-1.5 rounded-full border bg-popover/90 px-2.5 py-1 text-xs text-muted-foreground shadow-xs";
export const THREAD_SYNC_PILL_SPINNER_CLASS = "size-3 shrink-0";
export const THREAD_SYNC_PILL_LABEL_CLASS = "truncate";

export function ThreadSyncStatusPill(props: { readonly phase: ThreadSyncPhase }): JSX.Element {
  return (
    <div role="status" aria-label={threadSyncLabel(props.phase)} class={THREAD_SYNC_PILL_CLASS} data-slot="thread-sync-pill">
      <Spinner class={THREAD_SYNC_PILL_SPINNER_CLASS} label={null} />
      <span class={THREAD_SYNC_PILL_LABEL_CLASS}>{threadSyncLabel(props.phase)}</span>
    </div>
  );
}
