// The sidebar's windowed list: only the entries near the viewport of the enclosing scroll area are in the document,
// each placed at its offset and measured once it renders (entries never rendered count with their estimate). An
// entry keeps its elements while its key stays in the list, wherever it moves. Kept keys (the focused row, a dragged
// pin, a row being renamed) stay mounted off screen, and Tab past the last rendered row brings the next one in.
import { createComputed, createEffect, createMemo, createSignal, For, on, onCleanup, onMount, untrack, type JSX } from "solid-js";
import { entryOffsets, revealScrollTop, windowIndices } from "../../components/sidebar/threadListWindow.logic.ts";

const DEFAULT_OVERSCAN_PX = 240;
const TABBABLE = "button:not([disabled]), a[href], input:not([disabled]), [tabindex]:not([tabindex='-1'])";

export interface SidebarWindowHandle {
  /** Scrolls the entry into view (nearest edge); false when the key is not listed. */
  readonly reveal: (key: string) => boolean;
  /** The enclosing scroll element, once mounted. */
  readonly scrollElement: () => HTMLElement | null;
}

export interface SidebarWindowProps {
  readonly keys: ReadonlyArray<string>;
  /** Height of an entry that has not rendered yet. */
  readonly estimate: (key: string) => number;
  readonly renderEntry: (key: string) => JSX.Element;
  /** Keys rendered wherever they are. */
  readonly keep?: ReadonlyArray<string> | undefined;
  /** Entries that Tab moves into when they are not rendered yet. */
  readonly focusable?: ((key: string) => boolean) | undefined;
  readonly overscan?: number | undefined;
  readonly ref?: ((handle: SidebarWindowHandle) => void) | undefined;
  readonly class?: string | undefined;
  readonly "data-testid"?: string | undefined;
}

const sameKeys = (a: ReadonlyArray<string>, b: ReadonlyArray<string>) => a.length === b.length && a.every((key, index) => key === b[index]);

const scrollParentOf = (element: HTMLElement): HTMLElement | null => {
  const area = element.closest<HTMLElement>("[data-slot='scroll-area-viewport']");
  if (area) return area;
  for (let node = element.parentElement; node; node = node.parentElement) {
    const overflow = getComputedStyle(node).overflowY;
    if (overflow === "auto" || overflow === "scroll") return node;
  }
  return null;
};

export function SidebarWindow(props: SidebarWindowProps): JSX.Element {
  let container!: HTMLDivElement;
  let viewport: HTMLElement | null = null;
  // Until the scroll area is known, the first screenful renders (so the first frame already shows rows).
  const [view, setView] = createSignal(
    { scrollTop: 0, height: typeof window === "undefined" ? 800 : window.innerHeight },
    { equals: (a, b) => a.scrollTop === b.scrollTop && a.height === b.height },
  );
  const measured = new Map<string, number>();
  const [version, setVersion] = createSignal(0);
  const [focusedKey, setFocusedKey] = createSignal<string | null>(null);
  const [pendingFocusKey, setPendingFocusKey] = createSignal<string | null>(null);
  // The first frame builds only what is on screen; the rows around it follow a frame later.
  const [overscanOn, setOverscanOn] = createSignal(false);

  const indexByKey = createMemo(() => new Map(props.keys.map((key, index) => [key, index] as const)));
  const offsets = createMemo(() => {
    version();
    return entryOffsets(props.keys.map((key) => measured.get(key) ?? props.estimate(key)));
  });
  const total = () => {
    const all = offsets();
    return all[all.length - 1]!;
  };
  const rendered = createMemo(
    () => {
      const index = indexByKey();
      const keep = [...(props.keep ?? []), focusedKey(), pendingFocusKey()]
        .map((key) => (key === null ? undefined : index.get(key)))
        .filter((at): at is number => at !== undefined);
      const { scrollTop, height } = view();
      const keys = props.keys;
      return windowIndices({ offsets: offsets(), scrollTop, viewportHeight: height, overscan: overscanOn() ? (props.overscan ?? DEFAULT_OVERSCAN_PX) : 0, keep }).map(
        (at) => keys[at]!,
      );
    },
    [],
    { equals: sameKeys },
  );

  // Moving rendered entries into list order can take the focused element out of the document for a moment, which
  // drops its focus: it is given back (the blur that came with the move does not release the kept row).
  let focusedElement: HTMLElement | null = null;
  let hadFocus = false;
  createComputed(
    on(rendered, () => {
      hadFocus = container !== undefined && container.contains(document.activeElement);
    }),
  );
  createEffect(
    on(rendered, () => {
      if (hadFocus && focusedElement?.isConnected && !container.contains(document.activeElement)) focusedElement.focus({ preventScroll: true });
    }),
  );

  // A hidden list (display none) keeps its last view and sizes: it shows again as it was.
  const isShown = () => container.getClientRects().length > 0;
  const readView = () => {
    if (!viewport || !isShown()) return;
    const listTop = container.getBoundingClientRect().top - viewport.getBoundingClientRect().top;
    setView({ scrollTop: -listTop, height: viewport.clientHeight });
  };

  const resizes = new ResizeObserver((records) => {
    let changed = false;
    for (const record of records) {
      const element = record.target as HTMLElement;
      const key = element.dataset.windowKey;
      if (key === undefined || !element.isConnected || element.getClientRects().length === 0) continue;
      const size = Math.round(record.borderBoxSize?.[0]?.blockSize ?? element.getBoundingClientRect().height);
      if (measured.get(key) === size) continue;
      measured.set(key, size);
      changed = true;
    }
    if (changed) setVersion((n) => n + 1);
  });
  onCleanup(() => resizes.disconnect());

  onMount(() => {
    let frame = requestAnimationFrame(() => {
      frame = requestAnimationFrame(() => setOverscanOn(true));
    });
    onCleanup(() => cancelAnimationFrame(frame));
    viewport = scrollParentOf(container);
    if (!viewport) return;
    const target = viewport;
    readView();
    const onScroll = () => readView();
    target.addEventListener("scroll", onScroll, { passive: true });
    const viewportSize = new ResizeObserver(() => readView());
    viewportSize.observe(target);
    // also when the list itself is shown again after being hidden
    viewportSize.observe(container);
    onCleanup(() => {
      target.removeEventListener("scroll", onScroll);
      viewportSize.disconnect();
    });
  });

  const reveal = (key: string): boolean => {
    const index = indexByKey().get(key);
    if (index === undefined) return false;
    if (!viewport || !isShown()) return true;
    readView();
    const all = offsets();
    const { scrollTop, height } = untrack(view);
    const next = revealScrollTop({ start: all[index]!, size: all[index + 1]! - all[index]!, scrollTop, viewportHeight: height });
    if (next !== null) {
      viewport.scrollTop += next - scrollTop;
      readView();
    }
    return true;
  };
  props.ref?.({ reveal, scrollElement: () => viewport });

  const entryOf = (element: Element | null): string | null =>
    element?.closest<HTMLElement>("[data-window-key]")?.dataset.windowKey ?? null;

  // Tab past the last rendered entry (or Shift+Tab before the first) continues with the next focusable entry.
  const onKeyDown = (event: KeyboardEvent) => {
    if (event.key !== "Tab" || event.defaultPrevented || event.altKey || event.ctrlKey || event.metaKey) return;
    const tabbables = [...container.querySelectorAll<HTMLElement>(TABBABLE)].filter((element) => element.tabIndex >= 0 && element.getClientRects().length > 0);
    const active = document.activeElement;
    const atEdge = event.shiftKey ? tabbables[0] === active : tabbables[tabbables.length - 1] === active;
    const from = entryOf(active);
    if (!atEdge || from === null) return;
    const keys = props.keys;
    const step = event.shiftKey ? -1 : 1;
    for (let index = (indexByKey().get(from) ?? -1) + step; index >= 0 && index < keys.length; index += step) {
      const key = keys[index]!;
      if (props.focusable && !props.focusable(key)) continue;
      event.preventDefault();
      setPendingFocusKey(key);
      reveal(key);
      const element = container.querySelector<HTMLElement>(`[data-window-key="${CSS.escape(key)}"]`);
      element?.querySelector<HTMLElement>(TABBABLE)?.focus();
      setPendingFocusKey(null);
      return;
    }
  };

  return (
    <div
      ref={container}
      class={props.class}
      data-window=""
      data-testid={props["data-testid"]}
      style={{ position: "relative", height: `${total()}px` }}
      onKeyDown={onKeyDown}
      onFocusIn={(event) => {
        focusedElement = event.target as HTMLElement;
        setFocusedKey(entryOf(focusedElement));
      }}
      onFocusOut={(event) => {
        if (container.contains(event.relatedTarget as Node | null)) return;
        queueMicrotask(() => {
          if (container.contains(document.activeElement)) return;
          focusedElement = null;
          setFocusedKey(null);
        });
      }}
    >
      <For each={rendered()}>
        {(key) => {
          const top = () => {
            const index = indexByKey().get(key);
            return index === undefined ? 0 : offsets()[index]!;
          };
          return (
            <div
              ref={(element) => {
                resizes.observe(element);
                onCleanup(() => resizes.unobserve(element));
              }}
              data-window-key={key}
              style={{ position: "absolute", left: "0", right: "0", top: "0", transform: `translateY(${top()}px)` }}
            >
              {props.renderEntry(key)}
            </div>
          );
        }}
      </For>
    </div>
  );
}
