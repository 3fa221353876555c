// Mounted once at the root in the desktop: one hosted view per live preview session of every thread, so tabs (and
// agents working in them) survive route changes; the agent's pointer events go to the cursor store.
import { parseScopedThreadKey } from "@kavri/client-runtime";
import { createMemo, For, onCleanup, type JSX } from "solid-js";
import { createExternalStore } from "../../lib/reactive.ts";
import { browserPointerStore } from "./browserPointerStore.ts";
import { HostedBrowserWebview } from "./HostedBrowserWebview.tsx";
import { previewBridge } from "./previewBridge.ts";
import { createAnnotationThemeSync } from "./previewPicks.ts";
import { subscribeToThemePreferenceChanges } from "../../state/theme/theme.ts";
import type { DesktopPreviewAnnotationTheme } from "@kavri/contracts";
import { previewRuntimeTabId, snapshotUrl } from "./previewState.logic.ts";
import { previewStateStore } from "./previewStateStore.ts";

interface HostedSession {
  readonly threadKey: string;
  readonly serverTabId: string;
  readonly runtimeTabId: string;
}

/** Keeps the desktop's annotation overlay in the interface's colours for as long as the host lives. */
function syncAnnotationTheme(send: (theme: DesktopPreviewAnnotationTheme) => Promise<void>): void {
  const sync = createAnnotationThemeSync(send);
  // The appearance is applied to the root within the frame of its change, so it is read on the next one.
  let frame = 0;
  const afterAppearance = () => {
    cancelAnimationFrame(frame);
    frame = requestAnimationFrame(() => {
      sync.restart();
      sync.sync();
    });
  };
  afterAppearance();
  const stopTheme = subscribeToThemePreferenceChanges(afterAppearance);
  const observer = new MutationObserver(() => sync.sync());
  observer.observe(document.documentElement, { attributes: true, attributeFilter: ["class", "style"] });
  observer.observe(document.head, { childList: true, subtree: true, characterData: true, attributes: true });
  onCleanup(() => {
    cancelAnimationFrame(frame);
    stopTheme();
    observer.disconnect();
  });
}

export function BrowserHost(): JSX.Element {
  const bridge = previewBridge();
  if (bridge) onCleanup(bridge.onPointerEvent((event) => browserPointerStore.apply(event)));
  if (bridge) syncAnnotationTheme((theme) => bridge.setAnnotationTheme(theme));
  const records = createExternalStore(previewStateStore.subscribe, previewStateStore.getState);
  let last: ReadonlyArray<HostedSession> = [];
  // Compared id by id, so a state write that leaves every tab alone rebuilds no view.
  const hosted = createMemo(() => {
    const previous = new Map(last.map((item) => [item.runtimeTabId, item]));
    const next: HostedSession[] = [];
    for (const [threadKey, state] of Object.entries(records())) {
      const thread = parseScopedThreadKey(threadKey);
      if (!thread || state.serverEpoch === null) continue;
      for (const serverTabId of Object.keys(state.sessions)) {
        const runtimeTabId = previewRuntimeTabId(thread.environmentId, thread.threadId, state.serverEpoch, serverTabId);
        next.push(previous.get(runtimeTabId) ?? { threadKey, serverTabId, runtimeTabId });
      }
    }
    if (next.length === last.length && next.every((item, index) => item === last[index])) return last;
    last = next;
    return next;
  });
  return (
    <For each={bridge ? hosted() : []}>
      {(item) => {
        const state = () => records()[item.threadKey];
        const session = createMemo(() => state()?.sessions[item.serverTabId] ?? null);
        const overlay = createMemo(() => state()?.desktopByTabId[item.serverTabId] ?? null);
        const initialAddress = createMemo(() => {
          const current = session();
          return current ? snapshotUrl(current) : null;
        });
        const viewport = createMemo(() => session()?.viewport ?? ({ _tag: "fill" } as const), undefined, { equals: (a, b) => JSON.stringify(a) === JSON.stringify(b) });
        const zoom = createMemo(() => overlay()?.zoomFactor ?? 1);
        const controller = createMemo(() => overlay()?.controller ?? "none");
        return (
          <HostedBrowserWebview
            thread={parseScopedThreadKey(item.threadKey)!}
            serverTabId={item.serverTabId}
            runtimeTabId={item.runtimeTabId}
            initialAddress={initialAddress()}
            viewport={viewport()}
            zoomFactor={zoom()}
            controller={controller()}
          />
        );
      }}
    </For>
  );
}
