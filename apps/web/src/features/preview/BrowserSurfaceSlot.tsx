// An empty place in the layout that shows a desktop tab: it claims the tab's surface and reports where it is on
// screen whenever that may have changed. The tab's hosted view draws the page over it.
import { createEffect, on, onCleanup, type JSX } from "solid-js";
import { acquireBrowserSurface } from "./browserSurfaceStore.ts";

export interface BrowserSurfaceSlotProps {
  readonly runtimeTabId: string;
  readonly visible: boolean;
  readonly cornerRadius?: number | undefined;
  /** Changes when the surroundings moved without the slot resizing. */
  readonly layoutVersion?: number | string | undefined;
  readonly class?: string | undefined;
  /** The page keeps its size and is scaled into the slot. */
  readonly fit?: boolean | undefined;
}

export function BrowserSurfaceSlot(props: BrowserSurfaceSlotProps): JSX.Element {
  let element: HTMLDivElement | undefined;
  createEffect(
    on([() => props.runtimeTabId, () => props.fit ?? false], ([tabId, fit]) => {
      let lease = acquireBrowserSurface(tabId, fit);
      const present = () => {
        if (!element) return;
        const box = element.getBoundingClientRect();
        const rect = { x: Math.round(box.x), y: Math.round(box.y), width: Math.max(1, Math.round(box.width)), height: Math.max(1, Math.round(box.height)) };
        const visible = props.visible && box.width > 0 && box.height > 0;
        if (lease.present(rect, visible, props.cornerRadius ?? 0) || !props.visible) return;
        // Another slot took the tab; one that wants to show it takes it back.
        lease.release();
        lease = acquireBrowserSurface(tabId, fit);
        lease.present(rect, visible, props.cornerRadius ?? 0);
      };
      const observer = new ResizeObserver(present);
      if (element) observer.observe(element);
      window.addEventListener("resize", present);
      window.addEventListener("scroll", present, true);
      createEffect(on([() => props.visible, () => props.cornerRadius, () => props.layoutVersion], present));
      onCleanup(() => {
        observer.disconnect();
        window.removeEventListener("resize", present);
        window.removeEventListener("scroll", present, true);
        lease.release();
      });
    }),
  );
  return <div ref={element} class={props.class ?? "absolute inset-0"} data-browser-surface-slot={props.runtimeTabId} />;
}
