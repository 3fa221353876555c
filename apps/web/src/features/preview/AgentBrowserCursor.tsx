// The agent's pointer drawn over its tab: bright for a moment after each event, then faint; a ring on a click.
import MousePointerIcon from "lucide-solid/icons/mouse-pointer-2";
import { createMemo, createSignal, onCleanup, Show, type JSX } from "solid-js";
import { createStoreSelector } from "../../lib/reactive.ts";
import { prefersReducedMotion } from "../../ui/effects/preferences.ts";
import { browserPointerStore } from "./browserPointerStore.ts";
import { AGENT_CURSOR_ACTIVE_MS, AGENT_CURSOR_EASE_MS, agentBrowserCursorOpacity } from "./previewMirror.logic.ts";
import type { BrowserController } from "./previewState.logic.ts";

export function AgentBrowserCursor(props: { readonly tabId: string; readonly zoomFactor: number; readonly scale: number; readonly controller: BrowserController }): JSX.Element {
  const event = createStoreSelector(browserPointerStore, (pointers) => pointers[props.tabId] ?? null);
  const [active, setActive] = createSignal(false);
  let timer: ReturnType<typeof setTimeout> | undefined;
  createMemo(() => {
    if (!event()) return;
    setActive(true);
    clearTimeout(timer);
    timer = setTimeout(() => setActive(false), AGENT_CURSOR_ACTIVE_MS);
  });
  onCleanup(() => clearTimeout(timer));
  const ease = () => (prefersReducedMotion() ? "none" : `transform ${AGENT_CURSOR_EASE_MS}ms ease-out, opacity ${AGENT_CURSOR_EASE_MS}ms ease-out`);
  return (
    <Show when={event()}>
      {(pointer) => (
        <div
          class="pointer-events-none absolute start-0 top-0 z-20"
          aria-hidden="true"
          data-agent-browser-cursor=""
          style={{
            transform: `translate(${pointer().x * props.zoomFactor * props.scale}px, ${pointer().y * props.zoomFactor * props.scale}px)`,
            opacity: agentBrowserCursorOpacity(active(), props.controller),
            transition: ease(),
          }}
        >
          <Show when={pointer().phase === "click"}>
            <span class="absolute -start-2 -top-2 size-4 animate-ping rounded-full border-2 border-primary" />
          </Show>
          <MousePointerIcon class="size-5 fill-primary text-primary-foreground drop-shadow" />
        </div>
      )}
    </Show>
  );
}
