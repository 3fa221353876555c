// Pointer sorting of a vertical list: a press becomes a drag after a few pixels, the row follows the pointer inside
// its scroll container, the rows it passes make room, the container scrolls near its edges, and on release the
// caller learns which row lay under the dragged row's centre.
import { type Accessor, batch, createSignal, onCleanup } from "solid-js";

export const SIBLING_TRANSITION = "transform 200ms ease";
export const DROP_TRANSITION = "transform 0ms linear";
const AUTO_SCROLL_ZONE = 0.2;
const AUTO_SCROLL_ACCELERATION = 10;
const AUTO_SCROLL_STEP_MS = 5;
// a stall longer than this (a long task, a hidden tab) resumes at the normal speed instead of jumping
const AUTO_SCROLL_MAX_GAP_MS = 50;
// the release must not click the row it was dropped on
const CLICK_SWALLOW_MS = 50;

export interface RowBox {
  readonly top: number;
  readonly height: number;
}

export function translateY(y: number | undefined): string {
  return `translate3d(0px, ${y ? Math.round(y) : 0}px, 0)`;
}

/** The index of the box whose centre is nearest, the first on a tie; −1 without boxes. */
export function closestCenterIndex(boxes: ReadonlyArray<RowBox | undefined>, centre: number): number {
  let best = -1;
  let bestDistance = Infinity;
  boxes.forEach((box, index) => {
    if (!box) return;
    const distance = Math.abs(box.top + box.height / 2 - centre);
    if (distance < bestDistance) {
      best = index;
      bestDistance = distance;
    }
  });
  return best;
}

const gapBetween = (upper: RowBox | undefined, lower: RowBox | undefined) => (upper && lower ? lower.top - (upper.top + upper.height) : 0);

/** How far a row that is not dragged moves to make room for the dragged one. */
export function siblingOffset(boxes: ReadonlyArray<RowBox | undefined>, index: number, activeIndex: number, overIndex: number): number {
  const box = boxes[index];
  const active = boxes[activeIndex];
  if (!box || !active || index === activeIndex) return 0;
  const hasPrevious = index > 0;
  const hasNext = index < boxes.length - 1;
  let gap = 0;
  if (activeIndex < index) gap = hasPrevious ? gapBetween(boxes[index - 1], box) : hasNext ? gapBetween(box, boxes[index + 1]) : 0;
  else gap = hasNext ? gapBetween(box, boxes[index + 1]) : hasPrevious ? gapBetween(boxes[index - 1], box) : 0;
  if (index > activeIndex && index <= overIndex) return -(active.height + gap);
  if (index < activeIndex && index >= overIndex) return active.height + gap;
  return 0;
}

/**
 * How far the container scrolls in `elapsedMs` with the dragged row `depth` (0..1 and beyond) into an edge zone: the
 * speed is per millisecond, not per timer tick, so a busy page whose timer fires late scrolls as fast as an idle one.
 */
export function autoScrollDistance(depth: number, elapsedMs: number): number {
  const elapsed = Math.min(Math.max(elapsedMs, 0), AUTO_SCROLL_MAX_GAP_MS);
  return (AUTO_SCROLL_ACCELERATION * Math.abs(depth) * elapsed) / AUTO_SCROLL_STEP_MS;
}

/** Limits a vertical movement so the row stays within the bounds. */
export function clampToBounds(delta: number, rowTop: number, rowHeight: number, boundsTop: number, boundsHeight: number): number {
  if (rowTop + delta <= boundsTop) return boundsTop - rowTop;
  const boundsBottom = boundsTop + boundsHeight;
  if (rowTop + rowHeight + delta >= boundsBottom) return boundsBottom - (rowTop + rowHeight);
  return delta;
}

export interface SortableOptions {
  readonly items: Accessor<ReadonlyArray<string>>;
  readonly activationDistance?: number | undefined;
  readonly onDragEnd?: ((event: { activeId: string; overId: string | null }) => void) | undefined;
  readonly onDragStart?: ((activeId: string) => void) | undefined;
  readonly onDragCancel?: ((activeId: string) => void) | undefined;
}

export interface SortableItem {
  readonly ref: (element: HTMLElement) => void;
  readonly onPointerDown: (event: PointerEvent) => void;
  readonly isDragging: Accessor<boolean>;
  readonly style: Accessor<{ transform?: string; transition?: string }>;
}

interface DragRecord {
  readonly ids: ReadonlyArray<string>;
  readonly boxes: ReadonlyArray<RowBox | undefined>;
  readonly activeIndex: number;
  readonly container: Element;
  readonly isDocument: boolean;
  /** The container's client area on screen, read once: it does not move while a drag runs (a resize cancels it). */
  readonly bounds: { readonly top: number; readonly height: number };
  readonly scrollAtStart: number;
  readonly rowTop: number;
  readonly rowHeight: number;
  readonly pressY: number;
}

const scrollContainerOf = (element: Element): { container: Element; isDocument: boolean } => {
  for (let node = element.parentElement; node; node = node.parentElement) {
    const overflow = getComputedStyle(node).overflowY;
    if ((overflow === "auto" || overflow === "scroll" || overflow === "overlay") && node.scrollHeight > node.clientHeight) {
      return { container: node, isDocument: false };
    }
  }
  return { container: document.scrollingElement ?? document.documentElement, isDocument: true };
};

const measureBounds = (record: Pick<DragRecord, "container" | "isDocument">) => {
  if (record.isDocument) return { top: 0, height: window.innerHeight };
  // the client area: inside the container's border
  const rect = record.container.getBoundingClientRect();
  return { top: rect.top + record.container.clientTop, height: record.container.clientHeight };
};

export function createSortableList(options: SortableOptions): {
  activeId: Accessor<string | null>;
  overId: Accessor<string | null>;
  item: (id: Accessor<string>) => SortableItem;
} {
  const elements = new Map<string, HTMLElement>();
  const [activeId, setActiveId] = createSignal<string | null>(null);
  const [overId, setOverId] = createSignal<string | null>(null);
  const [offset, setOffset] = createSignal(0);
  const [dropping, setDropping] = createSignal(false);
  const [record, setRecord] = createSignal<DragRecord | null>(null);
  let detach: (() => void) | undefined;
  let lingering: (() => void) | undefined;
  let lastPointerY = 0;
  let lastAutoScrollAt = 0;

  const pointerOffset = (drag: DragRecord) => {
    const bounds = drag.bounds;
    return clampToBounds(lastPointerY - drag.pressY, drag.rowTop, drag.rowHeight, bounds.top, bounds.height);
  };

  const update = () => {
    const drag = record();
    if (!drag) return;
    const rowOffset = pointerOffset(drag) + (drag.container.scrollTop - drag.scrollAtStart);
    const active = drag.boxes[drag.activeIndex]!;
    const over = closestCenterIndex(drag.boxes, active.top + rowOffset + active.height / 2);
    batch(() => {
      setOffset(rowOffset);
      setOverId(over >= 0 ? drag.ids[over]! : null);
    });
  };

  const autoScrollStep = () => {
    const drag = record();
    if (!drag) return;
    const now = performance.now();
    const elapsed = now - lastAutoScrollAt;
    lastAutoScrollAt = now;
    const bounds = drag.bounds;
    const zone = AUTO_SCROLL_ZONE * bounds.height;
    if (zone <= 0) return;
    const top = drag.rowTop + pointerOffset(drag);
    const bottom = top + drag.rowHeight;
    const container = drag.container;
    const topLine = bounds.top + zone;
    const bottomLine = bounds.top + bounds.height - zone;
    let step = 0;
    if (top < topLine && container.scrollTop > 0) step = -autoScrollDistance((topLine - top) / zone, elapsed);
    else if (bottom > bottomLine && container.scrollTop < container.scrollHeight - container.clientHeight - 0.5) {
      step = autoScrollDistance((bottom - bottomLine) / zone, elapsed);
    }
    if (step === 0) return;
    container.scrollTop += step;
    update();
  };

  const begin = (id: string, pressY: number): boolean => {
    const ids = options.items();
    const activeIndex = ids.indexOf(id);
    const element = elements.get(id);
    if (activeIndex < 0 || !element) return false;
    const { container, isDocument } = scrollContainerOf(element);
    const containerTop = isDocument ? 0 : container.getBoundingClientRect().top;
    const scrollAtStart = container.scrollTop;
    const boxes = ids.map((rowId) => {
      const row = elements.get(rowId);
      if (!row) return undefined;
      const rect = row.getBoundingClientRect();
      return { top: rect.top - containerTop + scrollAtStart, height: rect.height };
    });
    const rect = element.getBoundingClientRect();
    batch(() => {
      setRecord({
        ids,
        boxes,
        activeIndex,
        container,
        isDocument,
        bounds: measureBounds({ container, isDocument }),
        scrollAtStart,
        rowTop: rect.top,
        rowHeight: rect.height,
        pressY,
      });
      setActiveId(id);
      setOverId(id);
      setOffset(0);
    });
    options.onDragStart?.(id);
    return true;
  };

  const finish = (kind: "end" | "cancel") => {
    detach?.();
    detach = undefined;
    const drag = record();
    if (!drag) return;
    const active = activeId();
    const over = overId();
    batch(() => {
      setRecord(null);
      setDropping(true);
      setActiveId(null);
      setOverId(null);
      setOffset(0);
    });
    if (active !== null) {
      if (kind === "cancel") options.onDragCancel?.(active);
      else options.onDragEnd?.({ activeId: active, overId: over });
    }
    requestAnimationFrame(() => setDropping(false));
  };

  const press = (id: string, event: PointerEvent) => {
    if (!event.isPrimary || event.button !== 0 || record()) return;
    detach?.();
    lingering?.();
    const startX = event.clientX;
    const startY = event.clientY;
    lastPointerY = startY;
    let activated = false;
    let timer: ReturnType<typeof setInterval> | undefined;
    const swallowClick = (click: MouseEvent) => {
      click.preventDefault();
      click.stopPropagation();
    };
    const clearSelection = () => window.getSelection()?.removeAllRanges();
    const onMove = (move: PointerEvent) => {
      lastPointerY = move.clientY;
      if (!activated) {
        if (Math.hypot(move.clientX - startX, move.clientY - startY) <= (options.activationDistance ?? 6)) return;
        if (!begin(id, startY)) return;
        activated = true;
        document.addEventListener("click", swallowClick, true);
        clearSelection();
        document.addEventListener("selectionchange", clearSelection);
        lastAutoScrollAt = performance.now();
        timer = setInterval(autoScrollStep, AUTO_SCROLL_STEP_MS);
      }
      if (move.cancelable) move.preventDefault();
      update();
    };
    const onUp = () => finish("end");
    const onCancel = () => finish("cancel");
    const onKey = (key: KeyboardEvent) => {
      if (key.keyCode === 27 || key.key === "Escape") finish("cancel");
    };
    const onScroll = () => update();
    const prevent = (other: Event) => other.preventDefault();
    const listeners: Array<[EventTarget, string, EventListener, AddEventListenerOptions | boolean]> = [
      [document, "pointermove", onMove as EventListener, false],
      [document, "pointerup", onUp, false],
      [document, "pointercancel", onCancel, false],
      [document, "keydown", onKey as EventListener, false],
      [document, "scroll", onScroll, { capture: true, passive: true }],
      [window, "resize", onCancel, false],
      [window, "dragstart", prevent, false],
      [window, "visibilitychange", onCancel, false],
      [window, "contextmenu", prevent, false],
    ];
    for (const [target, type, listener, opts] of listeners) target.addEventListener(type, listener, opts);
    detach = () => {
      for (const [target, type, listener, opts] of listeners) target.removeEventListener(type, listener, opts);
      clearInterval(timer);
      if (!activated) return;
      const release = () => {
        document.removeEventListener("click", swallowClick, true);
        document.removeEventListener("selectionchange", clearSelection);
        clearTimeout(lingerTimer);
        if (lingering === release) lingering = undefined;
      };
      const lingerTimer = setTimeout(release, CLICK_SWALLOW_MS);
      lingering = release;
    };
  };

  onCleanup(() => {
    finish("cancel");
    detach?.();
    lingering?.();
  });

  return {
    activeId,
    overId,
    item: (id) => ({
      ref: (element) => {
        const key = id();
        elements.set(key, element);
        onCleanup(() => {
          if (elements.get(key) === element) elements.delete(key);
        });
      },
      onPointerDown: (event) => press(id(), event),
      isDragging: () => activeId() === id(),
      style: () => {
        if (dropping()) return { transition: DROP_TRANSITION };
        const drag = record();
        if (!drag) return {};
        const rowId = id();
        if (rowId === activeId()) return { transform: translateY(offset()) };
        const index = drag.ids.indexOf(rowId);
        if (index < 0) return {};
        const over = overId();
        const overIndex = over === null ? drag.activeIndex : drag.ids.indexOf(over);
        return { transform: translateY(siblingOffset(drag.boxes, index, drag.activeIndex, overIndex)), transition: SIBLING_TRANSITION };
      },
    }),
  };
}
