// The sidebar's windowed list: only the entries near the viewport of the enclosing scroll area are in the document,
// each placed at its offset and measured once it renders (entries never rendered count with their estimate). An
// entry keeps its elements while its key stays in the list, wherever it moves. Kept keys (the focused row, a dragged
// pin, a row being renamed) stay mounted off screen, and Tab past the last rendered row brings the next one in.
import { batch, createComputed, createEffect, createMemo, createSignal, For, on, onCleanup, onMount, untrack, type JSX } from "solid-js";
import { entryOffsets, revealScrollTop, windowIndices } from "./threadListWindow.logic.ts";
import type { ListPlacement } from "./listMotion.ts";

const DEFAULT_OVERSCAN_PX = 240;
const TABBABLE = "button:not([disabled]), a[href], input:not([disabled]), [tabindex]:not([tabindex='-1'])";

export interface SidebarWindowHandle {
  /** Scrolls the entry into view (nearest edge); false when the key is not listed. */
  readonly reveal: (key: string) => boolean;
  /** The enclosing scroll element, once mounted. */
  readonly scrollElement: () => HTMLElement | null;
  /** Entry tops as last laid out and in the key list being applied (for list motion without reading layout). */
  readonly placement: ListPlacement;
  /** The list's view (its scroll position relative to its own top, and the viewport's height) as last read. */
  readonly view: () => { readonly scrollTop: number; readonly height: number };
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
  /**
   * The list is out of sight but keeps its styles and layout (an ancestor skips its content): it neither reads
   * the view nor measures entries, and reads the view again once shown.
   */
  readonly hidden?: boolean | undefined;
  /**
   * The view to build the first entries for, until the list reads its own (a list shown in place of another that
   * knows the view): without it the first screenful of the window's height is built.
   */
  readonly initialView?: { readonly scrollTop: number; readonly height: number } | null | undefined;
  /**
   * The first build is spread over frames: the on-screen entries join a few per frame from the top down, as many as
   * the frame budget holds (a first frame that builds a whole screenful of heavy rows misses its refresh), and the
   * entries around the screen the same way once the page is idle after the screen is built. Unbuilt entries lie
   * below the built ones, so they move none of them. Later changes of the keys build what is on screen at once (an
   * entry that joins the list is built with the change, during the staged first build too).
   */
  readonly staged?: boolean | undefined;
  /**
   * A staged first build starts a frame after the list itself: its first frame lays out the list's box alone (its
   * height, where the rows will go) and the on-screen entries join from the next. For a list whose first frame
   * already holds much else (the list's own first build on a cold page).
   */
  readonly entriesAfterFirstFrame?: boolean | undefined;
  readonly ref?: ((handle: SidebarWindowHandle) => void) | undefined;
  readonly class?: string | undefined;
  readonly "data-testid"?: string | undefined;
}

// Script time a staged window spends building entries in one frame (their render effects included); the frame's
// style and layout of those entries come on top. The cost of an entry is learnt from the frames built so far, one
// figure for every window, so a loaded machine builds fewer per frame. Until a build has been timed a frame builds
// one entry: the page's first build runs the rows' code for the first time (compiled as it goes, several times
// slower than later builds), and on a loaded machine a first frame of two such rows missed its refresh.
const STAGE_BUDGET_MS = 3;
const MIN_STAGED_PER_FRAME = 2;
const MAX_STAGED_PER_FRAME = 8;
let entryCostMs: number | null = null;
const stagedPerFrame = () =>
  entryCostMs === null ? 1 : Math.min(MAX_STAGED_PER_FRAME, Math.max(MIN_STAGED_PER_FRAME, Math.floor(STAGE_BUDGET_MS / entryCostMs)));
const learnEntryCost = (ms: number) => {
  entryCostMs = entryCostMs === null ? Math.min(ms, 10) : 0.7 * entryCostMs + 0.3 * Math.min(ms, 10);
};

/**
 * Runs `run` in a task after the next frame has been produced (not in that frame's animation callbacks, which run
 * before its style and layout); answers a cancel. Work done there is laid out by the frame after.
 */
export const afterNextFrame = (run: () => void): (() => void) => {
  let timer: ReturnType<typeof setTimeout> | undefined;
  const frame = requestAnimationFrame(() => (timer = setTimeout(run, 0)));
  return () => {
    cancelAnimationFrame(frame);
    clearTimeout(timer);
  };
};

// Work queued in turn (see `afterFrameInTurn`), and the cancel of the task that runs its next job.
type Turn = { readonly run: (spentMs: number) => void; readonly alone: boolean; readonly unseen: boolean; cancelled: boolean };
const turns: Array<Turn> = [];
// Jobs that wait until nothing else is queued: chrome the first screen can do without (the sidebar's footer and rail)
// comes after the list's own first build.
const laterTurns: Array<Turn> = [];
let cancelTurn: (() => void) | null = null;
// A turn goes on with the next job while its jobs have run for less than this: a small workspace's whole first build
// (a dozen jobs of a fraction of a millisecond each) then takes a frame or two instead of one frame a job, and a job
// that runs long (a cold page, thousands of threads) still ends its turn.
const TURN_SHARE_MS = 4;
let turnRunning = false;
const dropCancelled = () => {
  while (turns[0]?.cancelled) turns.shift();
  while (turns.length === 0 && laterTurns[0]?.cancelled) laterTurns.shift();
};
// The next job, or none when it needs a turn of its own and this one has run something already.
const nextJob = (first: boolean) => {
  dropCancelled();
  const queue = turns.length > 0 ? turns : laterTurns;
  return queue[0] && (first || !queue[0].alone) ? queue.shift() : undefined;
};
const runTurn = () => {
  cancelTurn = null;
  turnRunning = true;
  const started = performance.now();
  let ended = false;
  try {
    for (let job = nextJob(true); job; job = ended ? undefined : nextJob(false)) {
      job.run(performance.now() - started);
      ended = performance.now() - started >= TURN_SHARE_MS;
    }
  } finally {
    turnRunning = false;
    // what is left (a job queued by one that ran, or after one that failed) waits for the next turn
    dropCancelled();
    const next = turns[0] ?? laterTurns[0];
    if (next) cancelTurn ??= next.unseen ? afterTask(runTurn) : afterNextFrame(runTurn);
  }
};

// A task of its own, soon: between two tasks the page still handles input and draws a frame that is due, but it
// waits for no frame.
const afterTask = (run: () => void): (() => void) => {
  const timer = setTimeout(run, 0);
  return () => clearTimeout(timer);
};

// Above this many threads a job whose cost grows with the list takes a turn of its own (see `afterFrameInTurn`).
const SHARED_TURN_MAX_THREADS = 200;
/** How a first-build job whose cost grows with the list is queued, for a list of `threads`. */
export const listJobOrder = (threads: number): "first" | "alone" => (threads > SHARED_TURN_MAX_THREADS ? "alone" : "first");

/**
 * Runs `run` in a task after a frame, as `afterNextFrame` does, in the order the jobs were queued, a frame's share at
 * a time: pieces of a first build that would each fit a frame but not together (a part of the chrome, a slice of the
 * list's first reading) take turns, and cheap ones share one. `run` is told what its turn has already run (a job that
 * portions its work by time takes that from its share). A job queued "after" waits until no other job is queued; one
 * queued "alone" (its cost grows with a large list, which a cheap job before it cannot tell) starts a turn of its
 * own. A job that changes nothing on screen (`unseen`: reading and sorting the threads) needs no frame before it: when
 * it comes next, the turn that runs it starts in the task after the one before, so a first build's reading of a large
 * list does not wait for a refresh per slice (on a loaded machine, often two). Answers a cancel.
 */
export const afterFrameInTurn = (
  run: (spentMs: number) => void,
  order: "first" | "after" | "alone" = "first",
  { unseen = false }: { readonly unseen?: boolean } = {},
): (() => void) => {
  const job = { run, alone: order === "alone", unseen, cancelled: false };
  (order === "after" ? laterTurns : turns).push(job);
  if (!turnRunning) cancelTurn ??= afterNextFrame(runTurn);
  return () => {
    job.cancelled = true;
  };
};

/** Runs `run` once the page is idle after the next frame; answers a cancel. */
const whenIdle = (run: () => void): (() => void) => {
  let idle: number | undefined;
  let timer: ReturnType<typeof setTimeout> | undefined;
  const frame = requestAnimationFrame(() => {
    if (typeof requestIdleCallback === "function") idle = requestIdleCallback(run, { timeout: 200 });
    else timer = setTimeout(run, 0);
  });
  return () => {
    cancelAnimationFrame(frame);
    if (idle !== undefined) cancelIdleCallback(idle);
    clearTimeout(timer);
  };
};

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
    untrack(() => props.initialView) ?? { scrollTop: 0, height: typeof window === "undefined" ? 800 : window.innerHeight },
    { equals: (a, b) => a.scrollTop === b.scrollTop && a.height === b.height },
  );
  const measured = new Map<string, number>();
  const [version, setVersion] = createSignal(0);
  const [focusedKey, setFocusedKey] = createSignal<string | null>(null);
  const [pendingFocusKey, setPendingFocusKey] = createSignal<string | null>(null);
  // After the list first shows and after every change of its keys (a search keystroke), only what is on screen is
  // built at once; the rows around it follow when the page is idle. Rows already built stay while within reach.
  const keysChange = createMemo(on(() => props.keys, () => ({})));
  const [settledChange, setSettledChange] = createSignal<object | null>(null);
  const lean = () => keysChange() !== settledChange();
  // Staging of the first build: how many entries the current frame has built, and whether entries wait for a later
  // frame (the rows around the screen follow only once the screen is built).
  let staging = untrack(() => props.staged) ?? false;
  // The screen is built and the page was idle: the entries around it join too, a share a frame.
  let stagingAround = false;
  const [frameTick, setFrameTick] = createSignal(0);
  // A list whose entries wait for its second frame starts with its first frame's share spent.
  let builtThisFrame = staging && untrack(() => props.entriesAfterFirstFrame) ? MAX_STAGED_PER_FRAME : 0;
  let stagePending = false;
  // The entries the last staged build added, timed until its effects have run.
  let stageBatch: { readonly started: number; readonly count: number } | null = null;
  // Once the next frame is out the count starts over, and entries that wait are given their share: built in a task
  // after that frame rather than in its animation callbacks, so each frame lays out only one share, the one built
  // before it.
  let cancelStage: (() => void) | null = null;
  const nextFrame = () => {
    cancelStage ??= afterNextFrame(() => {
      cancelStage = null;
      builtThisFrame = 0;
      if (stagePending) setFrameTick((tick) => tick + 1);
    });
  };
  onCleanup(() => cancelStage?.());
  createEffect(
    on(keysChange, (change) => {
      let cancel = () => {};
      const settle = () => {
        if (stagePending) return void (cancel = whenIdle(settle));
        if (staging && !stagingAround) {
          stagingAround = true;
          // from the next frame on: the page may be idle before the frame that shows the screen's last share is out,
          // and the rows around must not join that frame
          builtThisFrame = MAX_STAGED_PER_FRAME;
          setFrameTick((tick) => tick + 1);
          return void (cancel = whenIdle(settle));
        }
        staging = false;
        stagingAround = false;
        setSettledChange(change);
      };
      cancel = whenIdle(settle);
      onCleanup(() => cancel());
    }),
  );

  const indexByKey = createMemo(() => new Map(props.keys.map((key, index) => [key, index] as const)));
  // The keys that joined the list with its last change (none in the first list). One on screen is built with the
  // change even while the first build is still staged: a row that joins must show, and start its motion, as it joins.
  const joined = createMemo(
    (last: { readonly keys: ReadonlyArray<string> | null; readonly joined: ReadonlySet<string> }) => {
      const keys = props.keys;
      if (last.keys === null) return { keys, joined: new Set<string>() };
      const before = new Set(last.keys);
      return { keys, joined: new Set(keys.filter((key) => !before.has(key))) };
    },
    { keys: null, joined: new Set<string>() },
  );
  const offsets = createMemo(() => {
    version();
    const estimate = props.estimate;
    return entryOffsets(props.keys.map((key) => measured.get(key) ?? estimate(key)));
  });
  // The arithmetic the entries were last placed with; an effect, so it changes only once the DOM has followed.
  let laidOut: { readonly keys: ReadonlyArray<string>; readonly index: ReadonlyMap<string, number>; readonly offsets: Float64Array } = {
    keys: [],
    index: new Map(),
    offsets: new Float64Array(1),
  };
  createEffect(() => {
    laidOut = { keys: props.keys, index: indexByKey(), offsets: offsets() };
  });
  const placement: ListPlacement = {
    shown: (key) => {
      const at = laidOut.index.get(key);
      return at === undefined ? undefined : laidOut.offsets[at];
    },
    next: (key) => {
      const at = untrack(indexByKey).get(key);
      return at === undefined ? undefined : untrack(offsets)[at];
    },
  };
  const total = () => {
    const all = offsets();
    return all[all.length - 1]!;
  };
  const rendered = createMemo(
    (previous: ReadonlyArray<string>) => {
      const index = indexByKey();
      const keep = [...(props.keep ?? []), focusedKey(), pendingFocusKey()]
        .map((key) => (key === null ? undefined : index.get(key)))
        .filter((at): at is number => at !== undefined);
      const { scrollTop, height } = view();
      const keys = props.keys;
      const all = offsets();
      const near = windowIndices({ offsets: all, scrollTop, viewportHeight: height, overscan: props.overscan ?? DEFAULT_OVERSCAN_PX, keep }).map((at) => keys[at]!);
      if (!lean()) return near;
      const onScreen = new Set(windowIndices({ offsets: all, scrollTop, viewportHeight: height, overscan: 0, keep }).map((at) => keys[at]!));
      const built = new Set(previous);
      if (!staging) return near.filter((key) => onScreen.has(key) || built.has(key));
      frameTick();
      // Top down: the kept entries always, the built ones while in reach, then the frame's share of the others (those
      // on screen, and once it is built those around it).
      const kept = new Set(keep.map((at) => keys[at]!));
      const joinedNow = joined().joined;
      let room = Math.max(0, stagedPerFrame() - builtThisFrame);
      let waiting = false;
      let staged = 0;
      const shown = near.filter((key) => {
        if (built.has(key) || kept.has(key)) return true;
        if (joinedNow.has(key) && onScreen.has(key)) return true;
        if (!onScreen.has(key) && !stagingAround) return false;
        if (room > 0) {
          room -= 1;
          staged += 1;
          return true;
        }
        waiting = true;
        return false;
      });
      builtThisFrame += staged;
      if (staged > 0) stageBatch = { started: performance.now(), count: staged };
      stagePending = waiting;
      if (staged > 0 || waiting) nextFrame();
      return shown;
    },
    [],
    { equals: sameKeys },
  );

  // Moving rendered entries into list order can take the focused element out of the document for a moment, which
  // drops its focus: it is given back (the blur that came with the move does not release the kept row).
  let focusedElement: HTMLElement | null = null;
  let hadFocus = false;
  // An entry that leaves the list while it holds the focus (a row settled, snoozed or deleted) would drop the focus
  // on the page: it goes to the entry that takes its place, else the last one before it. Where it stood is read from
  // the keys before the change.
  let leftAt: number | null = null;
  createComputed(
    on(
      () => props.keys,
      (keys, previous) => {
        const key = untrack(focusedKey);
        if (key === null || previous === undefined || keys.includes(key) || !container?.contains(document.activeElement)) return;
        const at = previous.indexOf(key);
        if (at >= 0) leftAt = at;
      },
    ),
  );
  createComputed(
    on(rendered, () => {
      hadFocus = container !== undefined && container.contains(document.activeElement);
    }),
  );
  const focusInPlaceOf = (at: number) => {
    if (document.activeElement !== null && document.activeElement !== document.body) return;
    const keys = props.keys;
    const key = [...keys.slice(at), ...keys.slice(0, at).reverse()].find((candidate) => !props.focusable || props.focusable(candidate));
    if (key === undefined) return;
    setPendingFocusKey(key);
    reveal(key);
    container.querySelector(`[data-window-key="${CSS.escape(key)}"]`)?.querySelector<HTMLElement>(TABBABLE)?.focus({ preventScroll: true });
    setPendingFocusKey(null);
  };
  createEffect(
    on(rendered, () => {
      if (stageBatch) learnEntryCost((performance.now() - stageBatch.started) / stageBatch.count);
      stageBatch = null;
      const active = document.activeElement;
      if (hadFocus && focusedElement?.isConnected && !container.contains(active)) focusedElement.focus({ preventScroll: true });
      else if (leftAt !== null) {
        // after this update, so that the entry asked for is built at once
        const at = leftAt;
        queueMicrotask(() => focusInPlaceOf(at));
      }
      leftAt = null;
    }),
  );

  // A hidden list (display none, or told so) keeps its last view and sizes: it shows again as it was. Whether a
  // list under display none is shown is known from the size observer (a hidden list reports no size), so a scroll
  // does not ask the page for it.
  const isShown = () => !props.hidden && container.getClientRects().length > 0;
  let shownState: boolean | null = null;
  // Shown again after being told it was hidden, until its view has been put back.
  let showing = false;
  const shown = () => !props.hidden && !showing && (shownState ?? isShown());
  const currentView = () => {
    if (!viewport || !shown()) return null;
    const listTop = container.getBoundingClientRect().top;
    const areaTop = viewport.getBoundingClientRect().top;
    return { scrollTop: areaTop - listTop, height: viewport.clientHeight };
  };
  const readView = () => {
    const next = currentView();
    if (next) setView(next);
  };

  // One observer for the entries' sizes, the viewport and the list itself. A report first reads everything it
  // needs and only then changes the window: a change between two reads would force a layout of the page.
  const sizes = new ResizeObserver((records) => {
    let changed = false;
    let viewChanged = false;
    for (const record of records) {
      if (record.target !== container) continue;
      const box = record.borderBoxSize?.[0];
      shownState = box ? box.inlineSize > 0 || box.blockSize > 0 : record.contentRect.width > 0 || record.contentRect.height > 0;
    }
    const listShown = shown();
    for (const record of records) {
      const element = record.target as HTMLElement;
      const key = element.dataset.windowKey;
      if (key === undefined) {
        viewChanged = true;
        continue;
      }
      if (!listShown || !element.isConnected) continue;
      const size = Math.round(record.borderBoxSize?.[0]?.blockSize ?? element.getBoundingClientRect().height);
      // An entry first measured at its estimate moves nothing: the offsets of the whole list are worked out again
      // only for a size they were not laid out with (the first report of a list's rows came in the frame that
      // built them, and most rows are as tall as estimated).
      const laidOutWith = measured.get(key) ?? props.estimate(key);
      measured.set(key, size);
      if (laidOutWith === size) continue;
      changed = true;
    }
    const next = viewChanged ? currentView() : null;
    batch(() => {
      if (changed) setVersion((n) => n + 1);
      if (next) setView(next);
    });
  });
  onCleanup(() => sizes.disconnect());
  // A list whose content was skipped reports no size change when shown again. It scrolls back to the view it was
  // hidden with (what stood in for it may have scrolled or shortened the area) and reads its view a frame later:
  // the edit that cleared a search field scrolls its caret into view after the input has been handled.
  createEffect(
    on(
      () => props.hidden ?? false,
      (hidden) => {
        if (hidden || !viewport) return;
        const target = viewport;
        showing = true;
        const frame = requestAnimationFrame(() => {
          showing = false;
          const was = untrack(view).scrollTop;
          const now = currentView();
          if (now && now.scrollTop !== was) target.scrollTop += was - now.scrollTop;
          readView();
        });
        onCleanup(() => {
          showing = false;
          cancelAnimationFrame(frame);
        });
      },
      { defer: true },
    ),
  );

  onMount(() => {
    viewport = scrollParentOf(container);
    if (!viewport) return;
    const target = viewport;
    // No reading of the view here (that would force a layout of the page being built): the size observer's first
    // report, after the frame's layout, reads it.
    const onScroll = () => readView();
    target.addEventListener("scroll", onScroll, { passive: true });
    sizes.observe(target);
    // also when the list itself is shown again after being hidden
    sizes.observe(container);
    onCleanup(() => {
      target.removeEventListener("scroll", onScroll);
      sizes.unobserve(target);
    });
  });

  const reveal = (key: string): boolean => {
    const index = indexByKey().get(key);
    if (index === undefined) return false;
    if (!viewport || !isShown()) return true;
    shownState = true;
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
  props.ref?.({ reveal, scrollElement: () => viewport, placement, view: () => untrack(view) });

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
      // set once the entries around the screen are built too (after a first build spread over frames, or a change)
      data-window-built={lean() ? undefined : ""}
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
          // Built once while the key stays listed: what the entry shows follows its own reads, and whatever the
          // builder reads to start with must not rebuild it (every row again on any change of the list).
          const content = untrack(() => props.renderEntry(key));
          return (
            <div
              ref={(element) => {
                sizes.observe(element);
                onCleanup(() => sizes.unobserve(element));
              }}
              data-window-key={key}
              // fixed placement as a class: only the offset is written per entry
              class="absolute inset-x-0 top-0"
              style={{ transform: `translateY(${top()}px)` }}
            >
              {content}
            </div>
          );
        }}
      </For>
    </div>
  );
}
