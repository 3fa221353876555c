// Small pieces every section of the connections page shares: a ticking clock, a clipboard copy that reports its
// outcome, the remembered default endpoint, rows keyed by id, the environments this interface knows, and the
// stacked toasts the page raises.
import type { EnvironmentPresentation } from "@kavri/client-runtime";
import { createMemo, createSignal, For, onCleanup, type Accessor, type JSX } from "solid-js";
import { writeTextToClipboard } from "../../../lib/clipboard.ts";
import { uiStateStore } from "../../../state/uiStateStore.ts";
import { stackedThreadToast } from "../../../ui/toast/toast.logic.ts";
import { toastManager } from "../../../ui/toast/toast.ts";

/** The current time in epoch milliseconds, ticking at `intervalMs` while the owner lives. */
export function createNow(intervalMs = 1_000): Accessor<number> {
  const [now, setNow] = createSignal(Date.now());
  const timer = setInterval(() => setNow(Date.now()), intervalMs);
  onCleanup(() => clearInterval(timer));
  return now;
}

export async function copyToClipboard(
  value: string,
  options: { readonly target?: string; readonly onCopy?: () => void; readonly onError?: (error: unknown) => void } = {},
): Promise<void> {
  try {
    if (await writeTextToClipboard(value, options.target ?? "text")) options.onCopy?.();
  } catch (error) {
    console.warn(`Copying the ${options.target ?? "text"} failed.`, error);
    options.onError?.(error);
  }
}

export const createDefaultAdvertisedEndpointKey = (): Accessor<string | null> => {
  const store = uiStateStore();
  return () => store.state().defaultAdvertisedEndpointKey;
};

export const setDefaultAdvertisedEndpointKey = (key: string | null): void => uiStateStore().setDefaultAdvertisedEndpointKey(key);

/**
 * One row per key, in list order. Rows are matched by key, not object identity (every snapshot rebuilds the lists),
 * so a row keeps its local state across snapshots; a removed item's row shows its last item until it is disposed.
 */
export function KeyedFor<T>(props: { readonly each: ReadonlyArray<T>; readonly by: (item: T) => string; readonly children: (item: Accessor<T>) => JSX.Element }) {
  const latest = new Map<string, [Accessor<T>, (item: T) => void]>();
  const keys = createMemo(
    () => {
      const seen = new Set<string>();
      for (const item of props.each) {
        const key = props.by(item);
        seen.add(key);
        const existing = latest.get(key);
        if (existing) existing[1](item);
        else {
          const [read, write] = createSignal<T>(item);
          latest.set(key, [read, (next: T) => void write(() => next)]);
        }
      }
      // A row holds its accessor from its start, so a key that left is forgotten here rather than in the row's
      // cleanup: a cleanup that read this list could run it, and what owns it, again while the rows come down.
      for (const key of latest.keys()) if (!seen.has(key)) latest.delete(key);
      return props.each.map(props.by);
    },
    [],
    { equals: (a, b) => a.length === b.length && a.every((key, index) => key === b[index]) },
  );
  return (
    <For each={keys()}>
      {(key) => props.children(latest.get(key)![0])}
    </For>
  );
}

export const environmentLabel = (presentation: EnvironmentPresentation): string => presentation.entry.target.label;
export const isPrimaryPresentation = (presentation: EnvironmentPresentation): boolean => presentation.entry.target._tag === "PrimaryConnectionTarget";

export const toastError = (title: string, description: string): void => void toastManager.add(stackedThreadToast({ type: "error", title, description }));
export const toastSuccess = (title: string, description?: string): void =>
  void toastManager.add(stackedThreadToast({ type: "success", title, ...(description !== undefined ? { description } : {}) }));
