// One warning toast while any request has waited unusually long for its answer, with the waiting requests behind a
// disclosure. Renders nothing itself; the toast follows the list and closes when it empties.
import { createEffect, For, onCleanup, type JSX } from "solid-js";
import { createAtomValue } from "../../lib/atomRegistry.tsx";
import { slowRpcAckRequestsAtom } from "../../platform/connectionAtoms.ts";
import type { SlowRpcAckRequest } from "../../platform/slowRpcRequests.ts";
import { toastManager } from "../../ui/toast/toast.ts";
import type { ThreadToastData, ToastManager } from "../../ui/toast/toast.logic.ts";
import { describeSlowRequests, SLOW_REQUESTS_LABELS, SLOW_REQUESTS_TITLE, slowRequestLine } from "./slowRequests.logic.ts";

const formatLocalTime = (ms: number): string => new Date(ms).toLocaleTimeString();

function SlowRequestList(props: { readonly requests: ReadonlyArray<SlowRpcAckRequest> }): JSX.Element {
  return (
    <ul data-slot="slow-request-list" class="flex flex-col gap-1 text-xs">
      <For each={props.requests}>
        {(request) => {
          const line = slowRequestLine(request, formatLocalTime);
          return (
            <li class="flex justify-between gap-3">
              <span class="truncate font-medium">{line.tag}</span>
              <span class="shrink-0 text-muted-foreground">{line.started}</span>
            </li>
          );
        }}
      </For>
    </ul>
  );
}

/** Keeps the toast for a list of slow requests (the page's list by default) through a toast manager. */
export function followSlowRequests(
  requests: () => ReadonlyArray<SlowRpcAckRequest>,
  toasts: Pick<ToastManager<ThreadToastData>, "add" | "update" | "close"> = toastManager,
): void {
  let toastId: string | null = null;
  createEffect(() => {
    const list = requests();
    if (list.length === 0) {
      if (toastId !== null) toasts.close(toastId);
      toastId = null;
      return;
    }
    const options = {
      type: "warning",
      title: SLOW_REQUESTS_TITLE,
      description: describeSlowRequests(list),
      timeout: 0,
      data: {
        expandableContent: () => <SlowRequestList requests={list} />,
        expandableLabels: { ...SLOW_REQUESTS_LABELS },
        // the description itself opens the list
        expandableDescriptionTrigger: true,
        hideCopyButton: true,
      },
    } satisfies Parameters<typeof toasts.update>[1];
    if (toastId === null) toastId = toasts.add(options);
    else toasts.update(toastId, options);
  });
  onCleanup(() => {
    if (toastId !== null) toasts.close(toastId);
    toastId = null;
  });
}

export function SlowRpcRequestToasts(): JSX.Element {
  followSlowRequests(createAtomValue(slowRpcAckRequestsAtom));
  return null;
}
