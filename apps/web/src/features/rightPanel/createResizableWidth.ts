// The right panel's live width: read once from the synchronised setting or browser storage, held within the
// window's bounds as it resizes, and changed by dragging the frame's edge (written back only when the drag ends).
import { createEffect, createSignal, on, onCleanup, untrack, type Accessor } from "solid-js";
import { ASSUMED_VIEWPORT_WIDTH, clampPanelWidth, dragPanelWidth, type PanelWidthBounds } from "./panelWidth.logic.ts";

export interface ResizableWidthOptions {
  readonly storageKey: string;
  readonly defaultWidth: number;
  readonly minWidth: number;
  /** The largest width for a viewport width. */
  readonly maxWidth: (viewportWidth: number) => number;
  readonly edge: "left" | "right";
  /** The synchronised preference, or null when unset. */
  readonly value: Accessor<number | null>;
  readonly onCommit: (width: number) => void;
  readonly storage?: Pick<Storage, "getItem" | "setItem"> | undefined;
  readonly win?: Window | undefined;
}

export interface ResizableWidth {
  readonly width: Accessor<number>;
  readonly dragging: Accessor<boolean>;
  /** The handle's pointerdown listener. */
  readonly onPointerDown: (event: PointerEvent) => void;
}

const readStored = (storage: ResizableWidthOptions["storage"], key: string): unknown => {
  try {
    const text = storage?.getItem(key) ?? null;
    if (text === null || text.trim() === "") return null;
    return Number(text);
  } catch (error) {
    console.warn("Could not read persisted panel width.", error);
    return null;
  }
};

export function createResizableWidth(options: ResizableWidthOptions): ResizableWidth {
  const win = options.win ?? (typeof window === "undefined" ? undefined : window);
  const storage = options.storage ?? win?.localStorage;
  const [viewport, setViewport] = createSignal(win?.innerWidth ?? ASSUMED_VIEWPORT_WIDTH);
  const bounds = (): PanelWidthBounds => ({ min: options.minWidth, max: options.maxWidth(viewport()), fallback: options.defaultWidth });
  const initial = untrack(options.value) ?? readStored(storage, options.storageKey);
  const [raw, setRaw] = createSignal<unknown>(initial);
  const [dragging, setDragging] = createSignal(false);
  const width = () => clampPanelWidth(raw(), bounds());

  if (win) {
    let frame = 0;
    const onResize = () => {
      if (frame !== 0) return;
      frame = win.requestAnimationFrame(() => {
        frame = 0;
        setViewport(win.innerWidth);
      });
    };
    win.addEventListener("resize", onResize);
    onCleanup(() => {
      win.removeEventListener("resize", onResize);
      if (frame !== 0) win.cancelAnimationFrame(frame);
    });
  }

  // A later change of the synchronised setting replaces the width; the first value was read above.
  createEffect(
    on(
      options.value,
      (value) => {
        if (value !== null && !dragging()) setRaw(value);
      },
      { defer: true },
    ),
  );

  let abortDrag: (() => void) | null = null;
  const onPointerDown = (event: PointerEvent) => {
    if (event.button !== 0 || !win) return;
    const handle = event.currentTarget as HTMLElement | null;
    const startWidth = width();
    const startX = event.clientX;
    let pendingX: number | null = null;
    let frame = 0;
    event.preventDefault();
    handle?.setPointerCapture?.(event.pointerId);
    setDragging(true);
    const body = win.document.body;
    const previousCursor = body.style.cursor;
    const previousSelect = body.style.userSelect;
    body.style.cursor = "col-resize";
    body.style.userSelect = "none";

    const apply = () => {
      frame = 0;
      if (pendingX !== null) setRaw(clampPanelWidth(dragPanelWidth(startWidth, startX, pendingX, options.edge), bounds()));
    };
    const onMove = (move: PointerEvent) => {
      pendingX = move.clientX;
      if (frame === 0) frame = win.requestAnimationFrame(apply);
    };
    const finish = (commit: boolean, clientX: number) => {
      abortDrag = null;
      win.removeEventListener("pointermove", onMove);
      win.removeEventListener("pointerup", onUp);
      win.removeEventListener("pointercancel", onCancel);
      if (frame !== 0) win.cancelAnimationFrame(frame);
      frame = 0;
      body.style.cursor = previousCursor;
      body.style.userSelect = previousSelect;
      setDragging(false);
      if (!commit) {
        setRaw(startWidth);
        return;
      }
      const next = clampPanelWidth(dragPanelWidth(startWidth, startX, clientX, options.edge), bounds());
      setRaw(next);
      try {
        storage?.setItem(options.storageKey, String(next));
      } catch (error) {
        console.warn("Could not persist panel width.", error);
      }
      options.onCommit(next);
    };
    const onUp = (up: PointerEvent) => finish(true, up.clientX);
    const onCancel = () => finish(false, startX);
    win.addEventListener("pointermove", onMove);
    win.addEventListener("pointerup", onUp);
    win.addEventListener("pointercancel", onCancel);
    abortDrag = onCancel;
  };
  onCleanup(() => abortDrag?.());

  return { width, dragging, onPointerDown };
}
