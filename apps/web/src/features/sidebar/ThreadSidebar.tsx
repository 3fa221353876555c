// The thread inbox: pinned cards, every active thread newest first, then the snoozed shelf and the settled tail, under
// a title search, the new-thread button and a project scope menu. Lifecycle commands go through the shell's thread
// actions so that failures read the same everywhere.
import type { Atom } from "@effect-atom/atom";
import { Exit } from "effect";
import EllipsisIcon from "lucide-solid/icons/ellipsis";
import FolderIcon from "lucide-solid/icons/folder";
import FolderPlusIcon from "lucide-solid/icons/folder-plus";
import SquarePenIcon from "lucide-solid/icons/square-pen";
import {
  isAtomCommandInterrupted,
  runAtomCommand,
  scopedThreadKey,
  type AtomCommand,
  snoozeWakeLabel,
  threadWokeAt,
  type EnvironmentThreadShell,
  type ScopedThreadRef,
} from "@kavri/client-runtime";
import { DEFAULT_SIDEBAR_AUTO_SETTLE_AFTER_DAYS, type ProjectId } from "@kavri/contracts";
import { batch, createEffect, createMemo, createSelector, createSignal, For, getOwner, on, onCleanup, runWithOwner, Show, untrack, type JSX } from "solid-js";
import { createAtomValue, useAtomRegistry } from "../../lib/atomRegistry.tsx";
import { Menu, MenuItem, MenuPopup, MenuRadioGroup, MenuRadioItem, MenuTrigger } from "../../ui/popups/menu.tsx";
import { ProjectFavicon } from "../../ui/controls/brand-icons.tsx";
import { readConfirmDialog, readContextMenu } from "../../ui/popups/pageActionDialogs.tsx";
import { useAppAtoms } from "../../state/appAtomsContext.tsx";
import { createClientSetting } from "../../state/settingsAccessors.ts";
import { type SnoozePreset, snoozeWakeDescription, useShellThreadServices } from "../thread/index.ts";
import { uiStateStore } from "../../state/uiStateStore.ts";
import { toastManager } from "../../ui/toast/toast.ts";
import { stackedThreadToast } from "../../ui/toast/toast.logic.ts";
import { isTrailingDoubleClick, planPinnedReorder, prepareSidebarTitleSearch, searchSidebarThreadsByTitle } from "./Sidebar.logic.ts";
import { planPinnedMove, type PinOrderWrite } from "@kavri/client-runtime";
import { createSortableList } from "../../ui/virtual/sortable.ts";
import { buildSidebarProjectSnapshots, type SidebarProjectSnapshot } from "../projects/index.ts";
import {
  displayedPinnedOrder,
  emptyThreadListText,
  highlightAfterResults,
  nextWake,
  orderedThreadListKeys,
  partitionThreadList,
  planForwardAfterParking,
  prepareThreadListSlice,
  reorderAfterDrop,
  SETTLED_PAGE_START,
  sameItems,
  sameShelfView,
  settledShelfView,
  shelfHeaderLabel,
  shouldDropOptimisticPinOrder,
  snoozedShelfView,
  sortThreadListAhead,
  threadListKey,
  writePinOrderKeys,
  type OptimisticPinOrder,
  type SnoozeOutcome,
  type ThreadListCapability,
  type ThreadListSections,
} from "./threadList.logic.ts";
import { useSidebarBridges } from "./sidebarBridges.tsx";
import { createProjectActions, openAddProject, ProjectSettingsDialog, type ProjectGroup } from "./ProjectActions.tsx";
import { createSelectionMenu } from "./SidebarSelectionMenu.ts";
import { createListMotion } from "./listMotion.ts";
import { createNowMinute, createShortcutModifierState } from "./clocks.tsx";
import { setPinDragActive } from "./rowInteractions.ts";
import {
  resolveShortcutCommand,
  shortcutLabelForCommand,
  shouldShowThreadJumpHintsForModifiers,
  THREAD_JUMP_COUNT,
  threadJumpCommandForIndex,
} from "@kavri/shared/keybindings";
import { threadShortcutTarget } from "./threadJump.logic.ts";
import { isPlainLeftClick, SidebarContent, useOptionalSidebar } from "../../ui/sidebar/sidebarLayout.tsx";
import { Tooltip, TooltipPopup, TooltipTrigger } from "../../ui/popups/tooltip.tsx";
import { openCommandPalette } from "../../state/commandPaletteState.logic.ts";
import { newThreadButtonAction, newThreadButtonTooltip } from "./newThreadButton.logic.ts";
import { SearchResultRow, ThreadRow, type ThreadRowHandlers } from "./ThreadRow.tsx";
import { SidebarAgentRows } from "./SidebarAgentRows.tsx";
import { warmUpThreadRowsWhenIdle } from "./rowWarmUp.tsx";
import { afterFrameInTurn, listJobOrder, SidebarWindow, type SidebarWindowHandle } from "./SidebarWindow.tsx";
import { rowIcon } from "./rowIcons.ts";
import { createThreadRowFeeds, ThreadRowFeedsProvider } from "./threadRowFeeds.tsx";
import { isLiveAgentStatus, parentThreadEffort } from "./SidebarAgentRows.logic.ts";
import {
  buildThreadListEntries,
  estimateThreadListEntry,
  threadEntryKey,
  type ThreadListEntry,
} from "./threadListWindow.logic.ts";
import { getTerminalFocusOwner } from "../terminal/index.ts";
import { afterNextLayout } from "../../lib/afterLayout.ts";

const FolderPlusGlyph = rowIcon(FolderPlusIcon);
const FolderGlyph = rowIcon(FolderIcon);
const CAPABILITIES: ReadonlyArray<ThreadListCapability> = ["threadSettlement", "threadSnooze", "threadPinning", "threadPinReorder"];
const DRAG_ACTIVATION_PX = 6;
const SEARCH_RESULT_HEIGHT_PX = 33;
// Script time a turn gives to reading the threads ahead of the list's first sort (the turns that read them build
// nothing else).
const PREPARE_BUDGET_MS = 6;
const UNSEEN = { unseen: true } as const;
// The list until its first build has sorted it (see `listStage`).
const NO_SECTIONS: ThreadListSections<never> = { pinned: [], active: [], snoozed: [], settled: [], reorderablePinnedKeys: new Set(), snoozeNow: "" };
type Section = "pinned" | "active" | "snoozed" | "settled";

warmUpThreadRowsWhenIdle();
type Outcome = Exit.Exit<unknown, unknown>;

const refOf = (thread: EnvironmentThreadShell): ScopedThreadRef => ({ environmentId: thread.environmentId, threadId: thread.id }) as ScopedThreadRef;
const failed = (result: Outcome) => Exit.isFailure(result) && !isAtomCommandInterrupted(result as never);
const errorOf = (result: Outcome): unknown => (Exit.isFailure(result) ? (result.cause as { error?: unknown }).error ?? result.cause : undefined);

/**
 * Whether a server supports a capability, read reactively: one reader per server and capability (a server whose
 * configuration has not arrived supports nothing). Each lives as long as the caller's owner, not as long as the
 * computation that first asks (whose next run would end its subscription while the cache kept it), and may be asked
 * for outside any (the list's first sort runs in a task).
 */
export const createCapabilityReaders = (
  supportsAtom: (environmentId: string, capability: ThreadListCapability) => Atom.Atom<boolean>,
): ((environmentId: string, capability: ThreadListCapability) => boolean) => {
  const owner = getOwner();
  const readers = new Map<string, () => boolean>();
  return (environmentId, capability) => {
    const key = `${environmentId}\u0000${capability}`;
    let read = readers.get(key);
    if (!read) {
      read = runWithOwner(owner, () => createAtomValue(supportsAtom(environmentId, capability)))!;
      readers.set(key, read);
    }
    return read();
  };
};

export function ThreadSidebar() {
  const bridges = useSidebarBridges();
  const layout = useOptionalSidebar();
  const lifecycle = useShellThreadServices().threadLifecycle;
  const atoms = useAppAtoms();
  const ui = uiStateStore();
  const nowMinute = createNowMinute();
  const groupingMode = createClientSetting((settings) => settings.sidebarProjectGroupingMode);
  const groupingOverrides = createClientSetting((settings) => settings.sidebarProjectGroupingOverrides);
  const autoSettleAfterDays = createClientSetting((settings) => settings.sidebarAutoSettleAfterDays ?? DEFAULT_SIDEBAR_AUTO_SETTLE_AFTER_DAYS);
  const confirmThreadDelete = createClientSetting((settings) => settings.confirmThreadDelete);
  const registry = useAtomRegistry();

  const supports = createCapabilityReaders(atoms.environmentSupportsAtom);

  const [scopeKey, setScopeKey] = createSignal<string | null>(null);
  const [query, setQueryNow] = createSignal("");
  // Whether the field holds a search, as typed: the list hides with the key that starts a search (its place is
  // kept as it was then) and shows with the key that clears it.
  const [searching, setSearching] = createSignal(false);
  // Typed text reaches the results at the start of the next frame: the filtering and the rows it builds then run
  // just before that frame's style and layout, not wherever in a frame the key came (a key late in a frame pushed
  // the frame past its refresh). Keys typed within one frame filter once; a key that acts on the results applies
  // the text first.
  let typedFrame = 0;
  const setQuery = (value: string) => {
    cancelAnimationFrame(typedFrame);
    typedFrame = 0;
    batch(() => {
      setSearching(value.trim() !== "");
      setQueryNow(value);
    });
  };
  const typed = () => {
    setSearching(searchField.value.trim() !== "");
    if (typedFrame === 0) typedFrame = requestAnimationFrame(() => setQuery(searchField.value));
  };
  const applyTyped = () => {
    if (typedFrame !== 0) setQuery(searchField.value);
  };
  onCleanup(() => cancelAnimationFrame(typedFrame));
  const [highlight, setHighlight] = createSignal(0);
  const [settledCount, setSettledCount] = createSignal(SETTLED_PAGE_START);
  // The wake time of the last wake timer that fired: classification reads no earlier time than it.
  const [wokeAtMs, setWokeAtMs] = createSignal(0, { equals: false });
  const [renaming, setRenaming] = createSignal<{ key: string; title: string } | null>(null);
  const [optimisticPins, setOptimisticPins] = createSignal<OptimisticPinOrder | null>(null);
  const [scopeMenuOpen, setScopeMenuOpen] = createSignal(false);
  const [scopeRow, setScopeRow] = createSignal<HTMLDivElement>();
  // The menu's entries (one per project group) are built on its first opening, not with the list.
  const [selectedKeys, setSelectedKeys] = createSignal<ReadonlySet<string>>(lifecycle?.threadSelection.getState().selectedThreadKeys ?? new Set());
  if (lifecycle) onCleanup(lifecycle.threadSelection.subscribe((state) => setSelectedKeys(state.selectedThreadKeys)));
  const inFlight = { settle: new Set<string>(), snooze: new Set<string>() };

  // The projects are grouped in a frame of their own after the first (see `listStage`), or at once when a command
  // needs the groups before then; until then the scope row waits.
  const [grouped, setGrouped] = createSignal(false);
  const projectGroups = createMemo(() =>
    grouped()
      ? buildSidebarProjectSnapshots({
          projects: bridges.data.projects(),
          settings: { sidebarProjectGroupingMode: groupingMode(), sidebarProjectGroupingOverrides: groupingOverrides() },
          primaryEnvironmentId: bridges.data.primaryEnvironmentId(),
          resolveEnvironmentLabel: () => null,
        })
      : [],
  );
  const scopedGroup = createMemo(() => projectGroups().find((group) => group.projectKey === scopeKey()) ?? null);
  // A scope whose group went away (removed or regrouped) falls back to every project.
  createEffect(() => {
    if (scopeKey() !== null && scopedGroup() === null) setScopeKey(null);
  });
  createEffect(
    on(scopeKey, () => {
      setSettledCount(SETTLED_PAGE_START);
      lifecycle?.threadSelection.clearSelection();
    }),
  );
  const projectByKey = createMemo(() => new Map(bridges.data.projects().map((project) => [`${project.environmentId}:${project.id}`, project])));
  const groupNameByProjectKey = createMemo(() => {
    const names = new Map<string, string>();
    for (const group of projectGroups()) for (const ref of group.memberProjectRefs) names.set(`${ref.environmentId}:${ref.projectId}`, group.displayName);
    return names;
  });

  // A first build shows the chrome in its first frame; from the next on it groups the projects and reads the
  // threads' settling and sort times in slices (a few milliseconds a frame: the first pass over thousands of shells
  // runs cold code), then sorts them once ahead, partitions them (the sorts found already done) and builds the list's
  // rows, each a turn of its own: any two of these in one frame would make a large list miss its refresh (a small
  // one's turns are cheap enough to share a frame).
  const [listStage, setListStage] = createSignal<"none" | "sorted" | "built">("none");
  {
    let from = 0;
    let cancel = () => {};
    // `spentMs`: what the slice's turn has already run (its share of the budget is what is left)
    const prepare = (spentMs = 0) => {
      const threads = untrack(bridges.data.threads);
      from = prepareThreadListSlice({
        threads,
        from,
        minuteNow: `${untrack(nowMinute)}:00.000Z`,
        autoSettleAfterDays: untrack(autoSettleAfterDays),
        budgetMs: Math.max(0, PREPARE_BUDGET_MS - spentMs),
      });
      // the sorts, the partition and the rows' first build each take a turn of their own after the last slice; all
      // but the rows' build show nothing, so they wait for no frame
      cancel = from < threads.length ? afterFrameInTurn(prepare, "first", UNSEEN) : afterFrameInTurn(sortAhead, listOrder(), UNSEEN);
    };
    const listOrder = () => listJobOrder(untrack(bridges.data.threads).length);
    // The partition keeps each section's last sort, and the same shells in the same order sort the same: sorted
    // here (the live sections in one frame, the settled one in the next), the partition's own frame only classifies
    // the shells and builds what the list derives from them.
    const sortAhead = () => {
      const sortSettled = sortThreadListAhead(untrack(partitionInput));
      cancel = afterFrameInTurn(() => {
        sortSettled();
        cancel = afterFrameInTurn(sort, listOrder(), UNSEEN);
      }, listOrder(), UNSEEN);
    };
    // the partition: nothing reads it on screen before the rows' build
    const sort = () => {
      setListStage("sorted");
      cancel = afterFrameInTurn(() => setListStage("built"), listOrder());
    };
    // the grouping (a few milliseconds, more on a cold page) and the first slice share a frame and its budget
    cancel = afterFrameInTurn((spentMs) => {
      const started = performance.now();
      setGrouped(true);
      prepare(spentMs + performance.now() - started);
    });
    onCleanup(() => cancel());
  }
  const partitionInput = () => {
    const group = scopedGroup();
    return {
      threads: bridges.data.threads(),
      scopeProjectKeys: group ? new Set(group.memberProjectRefs.map((ref) => `${ref.environmentId}:${ref.projectId}`)) : null,
      supports,
      minuteNow: `${nowMinute()}:00.000Z`,
      snoozeNow: new Date(Math.max(Date.now(), wokeAtMs())).toISOString(),
      autoSettleAfterDays: autoSettleAfterDays(),
    };
  };
  // Read through a memo of its own: the stage moving from sorted to built must not partition the shells again in
  // the frame that builds the rows.
  const sorted = createMemo(() => listStage() !== "none");
  const sections = createMemo(
    (): ThreadListSections<EnvironmentThreadShell> => (sorted() ? partitionThreadList(partitionInput()) : NO_SECTIONS),
  );

  // One timer for the soonest wake: the thread comes back the moment its snooze ends.
  createEffect(
    on(
      () => sections().snoozed,
      (snoozed) => {
        const wake = nextWake(snoozed, Date.now());
        if (wake === null) return;
        const timer = setTimeout(() => setWokeAtMs(wake.wakeMs), wake.delayMs);
        onCleanup(() => clearTimeout(timer));
      },
    ),
  );

  const routeKey = createMemo(() => {
    const ref = bridges.thread.routeThreadRef();
    return ref ? scopedThreadKey(ref) : null;
  });
  // A route change touches the two rows it moves between, not every row of the list.
  const isRouteKey = createSelector(routeKey);
  const settledExpanded = () => ui.state().sidebarSettledShelfExpanded;
  const snoozedExpanded = () => ui.state().sidebarSnoozedShelfExpanded;
  const reorderable = createMemo(() => sections().pinned.filter((thread) => sections().reorderablePinnedKeys.has(threadListKey(thread))));
  createEffect(() => {
    const pending = optimisticPins();
    if (pending && shouldDropOptimisticPinOrder(reorderable(), pending)) setOptimisticPins(null);
  });
  const pinned = createMemo(() => displayedPinnedOrder(sections().pinned, optimisticPins()));
  // A collapsed shelf shows the route's thread only: a route change between two other threads leaves it as it was.
  const shownSnoozed = createMemo(() => snoozedShelfView({ snoozed: sections().snoozed, expanded: snoozedExpanded(), routeKey: routeKey() }), [], {
    equals: sameItems,
  });
  const settledView = createMemo(
    () => settledShelfView({ settled: sections().settled, count: settledCount(), expanded: settledExpanded(), routeKey: routeKey() }),
    undefined,
    { equals: sameShelfView },
  );
  const orderedKeys = createMemo(() =>
    orderedThreadListKeys({ pinned: sections().pinned, active: sections().active, shownSnoozed: shownSnoozed(), shownSettled: settledView().shown }),
  );
  const sectionByKey = createMemo(() => {
    const map = new Map<string, { thread: EnvironmentThreadShell; section: Section }>();
    const s = sections();
    for (const section of ["pinned", "active", "snoozed", "settled"] as const) for (const thread of s[section]) map.set(threadListKey(thread), { thread, section });
    return map;
  });
  // Every thread in list order, joined on the first search after a change of the list rather than on each keystroke.
  let listedFor: ReturnType<typeof sections> | null = null;
  let listed: ReadonlyArray<EnvironmentThreadShell> = [];
  const listedThreads = (s: ReturnType<typeof sections>) => {
    if (listedFor !== s) {
      listed = [...s.pinned, ...s.active, ...s.snoozed, ...s.settled];
      listedFor = s;
    }
    return listed;
  };
  const searchResults = createMemo((previous: ReadonlyArray<EnvironmentThreadShell>) => {
    const s = sections();
    if (!searching()) return previous.length === 0 ? previous : [];
    return searchSidebarThreadsByTitle(listedThreads(s), query());
  }, []);
  const searchResultKeys = createMemo(() => searchResults().map(threadListKey));
  // The list a search would scan is joined and lower-cased while the page is idle, not on the first keystroke: a
  // share per idle moment, as long as it lasts (the first list's build leaves only short moments between its frames,
  // and the whole list at once on a cold page pushed one of them past its refresh).
  createEffect(
    on(sections, (s) => {
      if (typeof requestIdleCallback !== "function") return;
      let from = 0;
      const prepare = (deadline: IdleDeadline) => {
        const threads = listedThreads(s);
        from = prepareSidebarTitleSearch(threads, from, () => deadline.didTimeout || deadline.timeRemaining() > 1);
        if (from < threads.length) idle = requestIdleCallback(prepare, { timeout: 2_000 });
      };
      let idle = requestIdleCallback(prepare, { timeout: 2_000 });
      onCleanup(() => cancelIdleCallback(idle));
    }),
  );
  let resultsQuery = "";
  createEffect(
    on(searchResults, (_results, previous) => {
      const q = query();
      setHighlight((highlighted) => {
        const reached = previous?.[highlighted];
        return highlightAfterResults({
          sameQuery: previous !== undefined && q === resultsQuery,
          highlightedKey: reached === undefined ? undefined : threadListKey(reached),
          nextKeys: searchResultKeys(),
        });
      });
      resultsQuery = q;
    }),
  );

  // The list as keyed entries; only those near the viewport are built (see SidebarWindow).
  const entries = createMemo(() => {
    const s = sections();
    const settled = settledView();
    return buildThreadListEntries({
      pinned: pinned().map(threadListKey),
      active: s.active.map(threadListKey),
      snoozedTotal: s.snoozed.length,
      shownSnoozed: shownSnoozed().map(threadListKey),
      settledTotal: s.settled.length,
      shownSettled: settled.shown.map(threadListKey),
      showMore: settledExpanded() && settled.showMoreCount > 0,
    });
  });
  const entryByKey = createMemo(() => new Map(entries().map((entry) => [entry.key, entry] as const)));
  const entryKeys = createMemo(() => entries().map((entry) => entry.key), [], { equals: sameItems });
  // Entries that join, leave or move animate; the rows of the first list stay still.
  let listElement: HTMLElement | undefined;
  const motion = createListMotion({ keys: entryKeys, container: () => listElement, placement: () => listWindow?.placement });
  const entryKeyOfThread = (threadKey: string): string | null => {
    const section = sectionByKey().get(threadKey)?.section;
    return section ? threadEntryKey(threadKey, section) : null;
  };
  // One plain function per list state: the window sizes every entry with it, and reading the lists once here keeps
  // that computation from subscribing to them once per entry (thousands of times).
  const estimateEntry = createMemo(() => {
    const entriesByKey = entryByKey();
    const threadsByKey = sectionByKey();
    return (key: string): number => {
      const entry = entriesByKey.get(key);
      if (!entry) return 0;
      const agents = entry.kind === "thread" ? threadsByKey.get(entry.threadKey)?.thread.agents : undefined;
      return estimateThreadListEntry(entry, agents?.length ? agents.filter((agent) => isLiveAgentStatus(agent.status)).length : 0);
    };
  });
  // Jump labels show while the held modifiers are exactly those of a jump binding; the window's shortcuts open the
  // row at a jump position, or the previous or next row from the route's thread (no wrap-around).
  const keybindings = createAtomValue(() => atoms.primaryServerKeybindingsAtom);
  const heldModifiers = createShortcutModifierState();
  const platform = typeof navigator === "undefined" ? "" : navigator.platform;
  const jumpLabelByKey = createMemo(() => {
    const labels = new Map<string, string>();
    // only rows show them: nothing to work out before the list's first build
    if (listStage() !== "built") return labels;
    const bindings = keybindings() ?? [];
    if (!shouldShowThreadJumpHintsForModifiers(heldModifiers(), bindings, { platform })) return labels;
    orderedKeys()
      .slice(0, THREAD_JUMP_COUNT)
      .forEach((key, index) => {
        const label = shortcutLabelForCommand(bindings, threadJumpCommandForIndex(index)!, { platform });
        if (label !== null) labels.set(key, label);
      });
    return labels;
  });
  const onWindowKeyDown = (event: KeyboardEvent) => {
    if (event.defaultPrevented || event.repeat) return;
    const command = resolveShortcutCommand(event, keybindings() ?? [], {
      platform,
      context: { terminalFocus: getTerminalFocusOwner() !== null, terminalOpen: false, modelPickerOpen: false },
    });
    const target = threadShortcutTarget({ command, orderedKeys: orderedKeys(), routeKey: routeKey() });
    const thread = target === null ? undefined : sectionByKey().get(target)?.thread;
    if (!thread) return;
    event.preventDefault();
    event.stopPropagation();
    open(refOf(thread));
  };
  window.addEventListener("keydown", onWindowKeyDown);
  onCleanup(() => window.removeEventListener("keydown", onWindowKeyDown));

  // Rows read their terminals, branch, provider and pooled account through these (absent without a live runtime).
  const rowFeeds = "vcsEnvironment" in atoms && atoms.vcsEnvironment && atoms.terminalEnvironment ? createThreadRowFeeds(atoms) : null;
  let listWindow: SidebarWindowHandle | undefined;
  let searchWindow: SidebarWindowHandle | undefined;
  // The route's row comes into view when the route moves to it (keyboard traversal may land far down the list),
  // once the frame that shows the route is laid out: the list reads where it is.
  createEffect(
    on(routeKey, (key) => {
      const entryKey = key === null ? null : entryKeyOfThread(key);
      if (entryKey !== null) onCleanup(afterNextLayout(() => listWindow?.reveal(entryKey)));
    }),
  );
  // The hits take the list's place, so the list's last view says which of them are on screen: the first keystroke
  // builds those only (the window would otherwise build a screenful from its top before reading where it is).
  const searchStartView = () => listWindow?.view() ?? null;
  const searchIndexByKey = createMemo(() => new Map(searchResultKeys().map((key, index) => [key, index] as const)));
  createEffect(
    on(highlight, (index) => {
      const key = searchResultKeys()[index];
      if (key !== undefined) searchWindow?.reveal(key);
    }),
  );

  const failure = (title: string, result: Outcome, environmentId: string | null) => {
    if (failed(result)) lifecycle?.threadActionToasts.toastThreadActionFailure(title, errorOf(result), environmentId);
  };
  const open = (ref: ScopedThreadRef) => {
    const selection = lifecycle?.threadSelection;
    if (selection?.hasSelection()) selection.clearSelection();
    selection?.setAnchor(scopedThreadKey(ref));
    bridges.router.navigate({ to: bridges.thread.threadPath(ref) });
  };
  const moveForward = async (key: string, batch: ReadonlySet<string>, run: () => Promise<Outcome>) => {
    const entry = sectionByKey().get(key);
    const plan =
      routeKey() === key
        ? planForwardAfterParking({
            orderedKeys: orderedKeys(),
            parkedKey: key,
            parkedBatch: batch,
            settledKeys: new Set(sections().settled.map(threadListKey)),
            snoozedKeys: new Set(sections().snoozed.map(threadListKey)),
            threadKnown: entry !== undefined,
          })
        : null;
    const result = await run();
    if (Exit.isFailure(result) || plan === null || routeKey() !== key) return result;
    if (plan.kind === "open") open(refOf(sectionByKey().get(plan.key)?.thread ?? entry!.thread));
    else if (plan.kind === "new-draft" && entry && lifecycle)
      void lifecycle.handleNewThread({ environmentId: entry.thread.environmentId, projectId: entry.thread.projectId as ProjectId } as never);
    else bridges.router.navigate({ to: "/" });
    return result;
  };
  const settle = async (ref: ScopedThreadRef, batch: ReadonlySet<string> = new Set()) => {
    const key = scopedThreadKey(ref);
    if (!lifecycle || inFlight.settle.has(key)) return;
    inFlight.settle.add(key);
    try {
      const result = await moveForward(key, batch, () => lifecycle.threadActions.settleThread(ref));
      failure("Failed to settle thread", result, ref.environmentId);
    } finally {
      inFlight.settle.delete(key);
    }
  };
  // One snooze, answering what happened; a snooze of a key already in flight is skipped.
  const snoozeOne = async (ref: ScopedThreadRef, preset: SnoozePreset, batch: ReadonlySet<string>): Promise<SnoozeOutcome> => {
    const key = scopedThreadKey(ref);
    if (!lifecycle || inFlight.snooze.has(key)) return { kind: "skipped" };
    inFlight.snooze.add(key);
    try {
      const result = await moveForward(key, batch, () => lifecycle.threadActions.snoozeThread(ref, preset.snoozedUntil));
      if (failed(result)) return { kind: "failure", error: errorOf(result) };
      return Exit.isFailure(result) ? { kind: "interrupted" } : { kind: "snoozed" };
    } finally {
      inFlight.snooze.delete(key);
    }
  };
  const snooze = async (ref: ScopedThreadRef, preset: SnoozePreset) => {
    const outcome = await snoozeOne(ref, preset, new Set());
    if (outcome.kind === "failure") return lifecycle?.threadActionToasts.toastThreadActionFailure("Failed to snooze thread", outcome.error, ref.environmentId);
    if (outcome.kind !== "snoozed" || !lifecycle) return;
    toastManager.add(
        stackedThreadToast({
          type: "success",
          title: `Snoozed until ${snoozeWakeDescription(preset.snoozedUntil, new Date(), bridges.data.timestampFormat())}`,
          timeout: 5_000,
          actionProps: {
            children: "Undo",
            onClick: () => void lifecycle.threadActions.unsnoozeThread(ref).then((woken) => failure("Failed to wake thread", woken, ref.environmentId)),
          },
        }),
      );
  };

  // A right click inside a multi-selection opens the selection's menu over the selected rows on screen.
  const selectionMenu = lifecycle
    ? createSelectionMenu({
        actionableThreads: () => {
          const selected = selectedKeys();
          return orderedKeys()
            .filter((key) => selected.has(key))
            .map((key) => sectionByKey().get(key)!.thread);
        },
        supports: (environmentId, capability) =>
          capability === "threadSnooze" ? supports(environmentId, capability) : registry.get(atoms.environmentSupportsAtom(environmentId, capability)),
        selection: lifecycle.threadSelection,
        actions: lifecycle.threadActions,
        settle,
        snooze: snoozeOne,
        regenerateTitle: (ref) =>
          runAtomCommand(
            registry,
            atoms.threadEnvironment.updateMetadata as AtomCommand<never, unknown>,
            { environmentId: ref.environmentId, input: { threadId: ref.threadId, regenerateTitle: true } } as never,
            { reportFailure: false },
          ),
        markThreadUnread: (key, completedAt) => ui.markThreadUnread(key, completedAt),
        confirmThreadDelete,
        timestampFormat: bridges.data.timestampFormat,
        contextMenu: readContextMenu,
        confirmDialog: readConfirmDialog,
        addToast: (options) => void toastManager.add(options),
        failureToast: lifecycle.threadActionToasts.toastThreadActionFailure,
      })
    : null;

  // Project settings and removal; the dialog opens for a group picked in the scope menu.
  const [settingsGroup, setSettingsGroup] = createSignal<ProjectGroup | null>(null);
  // Built when first asked for, and kept (so it can animate out and open again at once).
  const settingsDialogBuilt = createMemo<boolean>((built) => built || settingsGroup() !== null, false);
  const projectActions = createProjectActions({
    threads: bridges.data.threads,
    pathname: bridges.router.pathname,
    navigateHome: () => bridges.router.navigate({ to: "/" }),
    reportFailure: (title, error) => lifecycle?.threadActionToasts.toastThreadActionFailure(title, error, null),
  });
  const openProjectSettings = (event: MouseEvent, group: SidebarProjectSnapshot) => {
    event.stopPropagation();
    event.preventDefault();
    setScopeMenuOpen(false);
    // The pressed item goes with the menu: the menu's trigger holds the focus until the dialog takes it.
    focusScopeTrigger();
    requestAnimationFrame(() => setSettingsGroup(group as ProjectGroup));
  };
  const focusScopeTrigger = () => scopeRow()?.querySelector<HTMLElement>('[data-slot="menu-trigger"]')?.focus({ preventScroll: true });
  // The dialog's content goes as it closes, the focus with it: it goes back to the menu's trigger, unless it already
  // went somewhere else.
  const closeProjectSettings = () => {
    const refocus = () => {
      if (document.activeElement === null || document.activeElement === document.body) focusScopeTrigger();
    };
    setSettingsGroup(null);
    // at once too, so a confirmation the dialog asks while closing (a removal) returns there as well
    refocus();
    queueMicrotask(refocus);
  };

  const handlers: ThreadRowHandlers = {
    onThreadClick: (event, ref) => {
      const selection = lifecycle?.threadSelection;
      const key = scopedThreadKey(ref);
      if (selection && (event.metaKey || event.ctrlKey)) return selection.toggleThread(key);
      if (selection && event.shiftKey) return selection.rangeSelectTo(key, orderedKeys());
      // The second click of a double click renames; it must not open the thread again.
      if (!isPlainLeftClick(event) || isTrailingDoubleClick(event.detail)) return;
      open(ref);
    },
    onThreadActivate: open,
    onStartRename: (ref, title) => setRenaming({ key: scopedThreadKey(ref), title }),
    onRenameTitleChange: (title) => setRenaming((current) => (current ? { ...current, title } : current)),
    onCommitRename: (ref, title, originalTitle) => {
      setRenaming(null);
      const next = title.trim();
      if (next.length === 0) return void toastManager.add(stackedThreadToast({ type: "warning", title: "Thread title cannot be empty" }));
      if (next === originalTitle) return;
      void Promise.resolve(bridges.thread.actions.renameThread(ref, next)).then((result) => {
        if (Exit.isExit(result)) failure("Failed to rename thread", result, null);
      });
    },
    onCancelRename: () => setRenaming(null),
    onContextMenu: (ref, position) => {
      const entry = sectionByKey().get(scopedThreadKey(ref));
      if (!lifecycle || !entry) return;
      if (selectedKeys().size > 0 && selectedKeys().has(scopedThreadKey(ref))) return void selectionMenu?.open(position);
      const project = projectByKey().get(`${entry.thread.environmentId}:${entry.thread.projectId}`);
      void lifecycle.openThreadActionMenu(
        { threadRef: ref, projectCwd: entry.thread.worktreePath ?? project?.workspaceRoot ?? null, onStartRename: () => handlers.onStartRename(ref, entry.thread.title) },
        position,
      );
    },
    onSettle: (ref) => void settle(ref),
    onUnsettle: (ref) => void lifecycle?.threadActions.unsettleThread(ref).then((result) => failure("Failed to un-settle thread", result, ref.environmentId)),
    onSnooze: (ref, preset) => void snooze(ref, preset),
    onUnsnooze: (ref) => void lifecycle?.threadActions.unsnoozeThread(ref).then((result) => failure("Failed to wake thread", result, ref.environmentId)),
    onUnpin: (ref) => void lifecycle?.threadActions.unpinThread(ref).then((result) => failure("Failed to unpin thread", result, ref.environmentId)),
    onAcknowledgeWoke: (ref, visitedAt) => bridges.visits.markThreadVisited(scopedThreadKey(ref), visitedAt),
  };

  // Pins are reordered by dragging a reorderable card onto another (the sortable list: the card follows the pointer
  // and the cards it passes make room), or moved one place up or down with Alt+ArrowUp / Alt+ArrowDown. Either way
  // the planned keys are written one after another, the order shown at once.
  const reorderablePinKeys = createMemo(
    () => pinned().filter((thread) => sections().reorderablePinnedKeys.has(threadListKey(thread))).map(threadListKey),
    [],
    { equals: (a, b) => a.length === b.length && a.every((key, index) => key === b[index]) },
  );
  const pinKeysNow = () => new Map(pinned().map((thread) => [threadListKey(thread), thread.pinOrderKey ?? null] as const));
  const sortable = createSortableList({
    items: reorderablePinKeys,
    activationDistance: DRAG_ACTIVATION_PX,
    onDragStart: () => setPinDragActive(true),
    onDragCancel: () => setPinDragActive(false),
    onDragEnd: ({ activeId, overId }) => {
      setPinDragActive(false);
      if (overId === null || overId === activeId) return;
      const order = reorderAfterDrop(reorderablePinKeys(), activeId, overId);
      if (!order) return;
      const keysAtDrop = pinKeysNow();
      void writePinOrder(order, keysAtDrop, planPinnedReorder({ orderedIds: order, keysById: keysAtDrop, movedId: activeId }));
    },
  });
  const pinDragging = createMemo(() => sortable.activeId() !== null);
  const movePin = (key: string, direction: "up" | "down") => {
    const order = reorderablePinKeys();
    const index = order.indexOf(key);
    const keysAtMove = pinKeysNow();
    const writes = planPinnedMove({ orderedIds: order, keysById: keysAtMove, movedId: key, direction });
    const neighbour = order[direction === "up" ? index - 1 : index + 1];
    if (writes === null || neighbour === undefined) return;
    void writePinOrder(reorderAfterDrop(order, key, neighbour)!, keysAtMove, writes);
  };
  const writePinOrder = async (order: ReadonlyArray<string>, keysAtDrop: ReadonlyMap<string, string | null>, writes: ReadonlyArray<PinOrderWrite>) => {
    if (!lifecycle || writes.length === 0) return;
    setOptimisticPins({ order, keysAtDrop });
    const byKey = sectionByKey();
    const outcome = await writePinOrderKeys(writes, async (write) => {
      const thread = byKey.get(write.id)!.thread;
      const result = await lifecycle.threadActions.reorderPinnedThread(refOf(thread), write.orderKey);
      return Exit.isSuccess(result) ? { ok: true } : { ok: false, interrupted: !failed(result), error: errorOf(result) };
    });
    if (outcome.failure && !outcome.failure.ok && !outcome.failure.interrupted) {
      setOptimisticPins(null);
      lifecycle.threadActionToasts.toastThreadActionFailure("Failed to reorder pinned threads", outcome.failure.error, null);
    }
  };

  // A row reads its thread by key, so a republished shell updates it in place; a key that has just left the list
  // keeps its last thread until the row goes.
  // A row is built once for its entry: its section (a card is pinned or active, a slim row snoozed or settled) is
  // read by key too.
  const row = (key: string, entryKey: string, firstSection: Section, motionRef: (element: HTMLElement) => void): JSX.Element => {
    let last = sectionByKey().get(key)!.thread;
    const current = () => {
      const entry = sectionByKey().get(key);
      if (entry) last = entry.thread;
      return last;
    };
    let lastSection = firstSection;
    const section = (): Section => {
      const entry = entryByKey().get(entryKey);
      if (entry?.kind === "thread") lastSection = entry.section;
      return lastSection;
    };
    const project = () => projectByKey().get(`${current().environmentId}:${current().projectId}`);
    const slim = firstSection === "snoozed" || firstSection === "settled";
    const draggable = () => section() === "pinned" && sections().reorderablePinnedKeys.has(key);
    const sortItem = sortable.item(() => key);
    return (
      <div
        data-thread-key={key}
        data-section={section()}
        data-dragging={sortItem.isDragging() ? "" : undefined}
        class="sidebar-list-entry mb-px rounded-md data-[dragging]:relative data-[dragging]:z-10 data-[dragging]:bg-card data-[dragging]:shadow-lg data-[dragging]:ring-1 data-[dragging]:ring-border"
        style={sortItem.style()}
        onPointerDown={(event) => {
          if (draggable()) sortItem.onPointerDown(event);
        }}
        onKeyDown={(event) => {
          if (!draggable() || !event.altKey || event.ctrlKey || event.metaKey || event.shiftKey) return;
          if (event.key !== "ArrowUp" && event.key !== "ArrowDown") return;
          event.preventDefault();
          movePin(key, event.key === "ArrowUp" ? "up" : "down");
        }}
        ref={(element) => {
          motionRef(element);
          sortItem.ref(element);
        }}
      >
        <ul class="contents">
          <ThreadRow
            thread={current()}
            variant={slim ? "slim" : "card"}
            variantAction={section() === "snoozed" ? "unsnooze" : section() === "settled" ? "unsettle" : "settle"}
            settlementSupported={supports(current().environmentId, "threadSettlement")}
            snoozeSupported={supports(current().environmentId, "threadSnooze")}
            pinningSupported={supports(current().environmentId, "threadPinning")}
            isPinned={section() === "pinned"}
            snoozeWakeLabelText={section() === "snoozed" && current().snoozedUntil ? snoozeWakeLabel(current().snoozedUntil!, { now: sections().snoozeNow }) : null}
            wokeAt={threadWokeAt(current(), { now: sections().snoozeNow })}
            lastVisitedAt={bridges.visits.lastVisitedAt(key)}
            isSelected={selectedKeys().has(key)}
            isActive={isRouteKey(key)}
            jumpLabel={jumpLabelByKey().get(key) ?? null}
            currentEnvironmentId={bridges.data.primaryEnvironmentId()}
            environmentLabel={null}
            projectCwd={current().worktreePath ?? project()?.workspaceRoot ?? null}
            projectTitle={groupNameByProjectKey().get(`${current().environmentId}:${current().projectId}`) ?? project()?.title ?? null}
            timestampFormat={bridges.data.timestampFormat()}
            nowMinute={nowMinute()}
            isRenaming={renaming()?.key === key}
            renamingTitle={renaming()?.key === key ? renaming()!.title : ""}
            handlers={handlers}
          >
            <Show when={!slim && (current().agents?.length ?? 0) > 0}>
              <SidebarAgentRows
                environmentId={current().environmentId}
                threadId={current().id}
                threadKey={key}
                agents={current().agents ?? []}
                activeTaskId={isRouteKey(key) ? bridges.thread.routeAgentTaskId() : null}
                providerModels={bridges.data.providerModels?.(current().environmentId, current().session?.providerInstanceId ?? current().modelSelection.instanceId) ?? []}
                parentEffort={parentThreadEffort(current().modelSelection)}
                preferences={bridges.agents}
                onOpenAgent={(_environmentId, _threadId, taskId) => bridges.router.navigate({ to: bridges.thread.agentPath(refOf(current()), taskId) })}
              />
            </Show>
          </ThreadRow>
        </ul>
      </div>
    );
  };

  const searchRow = (key: string): JSX.Element => {
    let last = sectionByKey().get(key)!.thread;
    const current = () => {
      const entry = sectionByKey().get(key);
      if (entry) last = entry.thread;
      return last;
    };
    const index = () => searchIndexByKey().get(key) ?? -1;
    const project = () => projectByKey().get(`${current().environmentId}:${current().projectId}`);
    return (
      <SearchResultRow
        thread={current()}
        projectCwd={current().worktreePath ?? project()?.workspaceRoot ?? null}
        projectTitle={groupNameByProjectKey().get(`${current().environmentId}:${current().projectId}`) ?? project()?.title ?? null}
        environmentLabel={null}
        isHighlighted={highlight() === index()}
        isRouteActive={isRouteKey(key)}
        resultId={`sidebar-thread-search-result-${index()}`}
        nowMinute={nowMinute()}
        onHighlight={() => setHighlight(index())}
        onSelect={() => chooseResult(current())}
      />
    );
  };

  // Each entry adds the 1 px gap below itself, so measured heights include it (a placed entry holds its content's
  // margins: the gap is a margin on the entry's own element rather than one more wrapper).
  const listEntry = (entry: ThreadListEntry): JSX.Element => {
    switch (entry.kind) {
      case "thread":
        return row(entry.threadKey, entry.key, entry.section, motion.entry(entry.key));
      case "divider":
        return <div data-testid="pinned-divider" class="mx-2 my-1 h-px bg-border" />;
      case "shelf":
        return entry.shelf === "snoozed" ? (
          <div class="pb-px">
            {shelfHeader("Snoozed", sections().snoozed.length, snoozedExpanded(), () => ui.setSidebarShelfExpanded("snoozed", !snoozedExpanded()))}
          </div>
        ) : (
          <div class="pb-px">
            {shelfHeader("Settled", sections().settled.length, settledExpanded(), () => ui.setSidebarShelfExpanded("settled", !settledExpanded()))}
          </div>
        );
      case "show-more":
        return (
          <button
            type="button"
            class="block px-2 py-1 text-left text-xs text-muted-foreground hover:text-foreground"
            onClick={() => setSettledCount((count) => count + 25)}
          >
            + Show {settledView().showMoreCount} more
          </button>
        );
    }
  };

  const shelfHeader = (word: "Snoozed" | "Settled", total: number, expanded: boolean, flip: () => void) => (
    <button
      type="button"
      aria-expanded={expanded}
      data-testid={`${word.toLowerCase()}-shelf-header`}
      class={`mt-2 flex w-full items-center gap-2 px-2 py-1 text-xs font-medium ${word === "Snoozed" ? "text-sky-500" : "text-muted-foreground"}`}
      onClick={flip}
    >
      <span>{shelfHeaderLabel(word, total, expanded)}</span>
      <span class="h-px flex-1 bg-border" />
      <span aria-hidden="true" class={expanded ? "rotate-180" : ""}>
        ▾
      </span>
    </button>
  );

  const searchKeyDown = (event: KeyboardEvent) => {
    if (event.isComposing || event.keyCode === 229) return;
    applyTyped();
    const results = searchResults();
    if (event.key === "Escape" && searching()) {
      event.preventDefault();
      event.stopPropagation();
      return setQuery("");
    }
    if (results.length === 0) return;
    if (event.key === "ArrowDown") {
      event.preventDefault();
      setHighlight((index) => (index + 1) % results.length);
    } else if (event.key === "ArrowUp") {
      event.preventDefault();
      setHighlight((index) => (index - 1 + results.length) % results.length);
    } else if (event.key === "Enter") {
      event.preventDefault();
      chooseResult(results[highlight()]!);
    }
  };
  const chooseResult = (thread: EnvironmentThreadShell) => {
    setQuery("");
    open(refOf(thread));
  };
  let searchField!: HTMLInputElement;

  const scopeLabel = () => scopedGroup()?.displayName ?? "All projects";
  const chooseScope = (group: SidebarProjectSnapshot | null) => {
    setScopeMenuOpen(false);
    setScopeKey(group?.projectKey ?? null);
  };
  // The narrow window's sheet closes; a scoped sidebar starts the thread in its project, one showing several project
  // groups has the palette ask which, else the thread starts in the open thread's project (or the top one).
  const newThread = () => {
    setGrouped(true);
    layout?.setOpenMobile(false);
    const scoped = scopedGroup();
    const action = newThreadButtonAction(projectGroups().length, scoped !== null);
    if (action === "in-scope" && scoped && lifecycle)
      void lifecycle.handleNewThread({ environmentId: scoped.environmentId, projectId: scoped.id as ProjectId });
    else if (action === "pick-project") openCommandPalette({ open: "new-thread-in" });
    else void bridges.thread.startNewThreadFromContext?.();
  };
  const newThreadTooltip = () => newThreadButtonTooltip(keybindings() ?? [], platform);
  const isEmpty = () => {
    const s = sections();
    return s.pinned.length + s.active.length + s.snoozed.length + s.settled.length === 0;
  };

  return (
    <ThreadRowFeedsProvider feeds={rowFeeds}>
      <SidebarContent class="gap-2 px-2 pt-2 pb-3" data-testid="project-list">
        <div class="flex flex-col gap-2">
          <div class="flex items-center gap-1">
            <div class="relative flex-1">
              <input
                ref={searchField}
                type="text"
                role="combobox"
                aria-label="Search threads"
                aria-controls="sidebar-thread-search-results"
                aria-expanded={query().trim() !== ""}
                aria-activedescendant={query().trim() !== "" && searchResults().length > 0 ? `sidebar-thread-search-result-${highlight()}` : undefined}
                placeholder="Search"
                class="h-8 w-full rounded-md border border-input bg-transparent px-2 pr-7 text-sm outline-none focus-visible:ring-1 focus-visible:ring-ring"
                value={query()}
                onInput={typed}
                onKeyDown={searchKeyDown}
              />
              <Show when={query() !== ""}>
                <button
                  type="button"
                  aria-label="Clear thread search"
                  class="absolute top-1/2 right-1 -translate-y-1/2 rounded px-1 text-muted-foreground hover:text-foreground"
                  onClick={() => {
                    setQuery("");
                    searchField.focus();
                  }}
                >
                  ×
                </button>
              </Show>
            </div>
            <Tooltip>
              <TooltipTrigger
                render={(trigger) => (
                  <button
                    {...trigger}
                    type="button"
                    aria-label="New thread"
                    // every project is in a group: the button is not disabled for the frame before the grouping
                    disabled={bridges.data.projects().length === 0}
                    class="inline-flex size-8 items-center justify-center rounded-md text-muted-foreground hover:bg-accent hover:text-foreground disabled:opacity-50"
                    onClick={newThread}
                  />
                )}
              >
                <SquarePenIcon class="size-4" aria-hidden="true" />
              </TooltipTrigger>
              <TooltipPopup side="bottom">{newThreadTooltip()}</TooltipPopup>
            </Tooltip>
          </div>
          <Show when={projectGroups().length > 0}>
            <div class="flex items-center gap-1" ref={setScopeRow}>
              {/* The kit's menu: Escape and a press outside close it. It opens beside the sidebar, level with this
                  row, so it lies over none of the list's rows. */}
              <Menu open={scopeMenuOpen()} onOpenChange={setScopeMenuOpen}>
                <MenuTrigger
                  aria-label="Filter threads by project"
                  class="flex h-7 min-w-0 flex-1 items-center gap-2 rounded-md px-2 text-left text-xs font-medium text-secondary-label hover:bg-accent"
                >
                  <Show when={scopedGroup()} keyed fallback={<FolderGlyph class="size-4 shrink-0" />}>
                    {(group) => <ProjectFavicon environmentId={group.environmentId} cwd={group.workspaceRoot} class="size-4 shrink-0" />}
                  </Show>
                  <span class="truncate" data-testid="project-scope-label">
                    {scopeLabel()}
                  </span>
                </MenuTrigger>
                <MenuPopup side="inline-end" align="start" sideOffset={10} anchor={scopeRow()} class="min-w-52 max-w-72" data-testid="project-scope-menu">
                  <MenuRadioGroup value={scopeKey()}>
                    <MenuRadioItem value={null} closeOnClick onClick={() => chooseScope(null)}>
                      All projects
                    </MenuRadioItem>
                    <For each={projectGroups()}>
                      {(group) => (
                        <div role="none" class="group/scope flex items-center rounded">
                          <MenuRadioItem
                            value={group.projectKey}
                            closeOnClick
                            data-project-key={group.projectKey}
                            class="min-w-0 flex-1 truncate"
                            onClick={() => chooseScope(group)}
                          >
                            <ProjectFavicon environmentId={group.environmentId} cwd={group.workspaceRoot} class="size-4 shrink-0" />
                            <span class="truncate">{group.displayName}</span>
                          </MenuRadioItem>
                          {/* An item of the menu itself, so the arrow keys reach it right after its project. */}
                          <MenuItem
                            aria-label={`Project actions for ${group.displayName}`}
                            title={`Project actions for ${group.displayName}`}
                            class="mr-1 inline-flex size-5 min-h-0 w-5 shrink-0 justify-center rounded p-0 text-muted-foreground opacity-0 group-hover/scope:opacity-100 hover:bg-background hover:text-foreground data-highlighted:opacity-100 sm:min-h-0 [&_svg]:size-3.5 sm:[&_svg]:size-3.5"
                            onClick={(event) => openProjectSettings(event, group)}
                          >
                            <EllipsisIcon class="size-3.5" />
                          </MenuItem>
                        </div>
                      )}
                    </For>
                  </MenuRadioGroup>
                </MenuPopup>
              </Menu>
              <button
                type="button"
                aria-label="New project"
                title="New project"
                class="inline-flex size-7 shrink-0 items-center justify-center rounded-md text-muted-foreground hover:bg-accent hover:text-foreground"
                onClick={openAddProject}
              >
                <FolderPlusGlyph class="size-4" />
              </button>
            </div>
          </Show>
        </div>
        <Show when={query().trim() !== ""}>
          <Show when={searchResults().length > 0} fallback={<p role="status" class="px-2 text-sm text-muted-foreground">No threads found</p>}>
            <div role="listbox" id="sidebar-thread-search-results" aria-label="Thread search results">
              <SidebarWindow
                keys={searchResultKeys()}
                estimate={() => SEARCH_RESULT_HEIGHT_PX}
                initialView={untrack(searchStartView)}
                // the first keystroke builds the top hits at once and the rest of the screen a few per frame after
                staged
                ref={(handle) => (searchWindow = handle)}
                renderEntry={(key) => searchRow(key)}
              />
            </div>
          </Show>
        </Show>
        {/* The list stays while searching, its content skipped but its styles and layout kept, so neither the first
            keystroke nor clearing the search restyles or rebuilds it. */}
        <div class={searching() ? "[content-visibility:hidden]" : undefined}>
          <Show when={listStage() === "built"}>
            <Show
              when={!isEmpty()}
              fallback={
                <div class="flex flex-col items-center gap-2 py-6 text-center text-xs text-muted-foreground" data-testid="thread-list-empty">
                  <p>{emptyThreadListText({ projectCount: bridges.data.projects().length, scopeDisplayName: scopedGroup()?.displayName ?? null })}</p>
                  <Show when={bridges.data.projects().length === 0}>
                    <button type="button" class="rounded-md border px-2 py-1 text-xs text-foreground hover:bg-accent" onClick={openAddProject}>
                      Add project
                    </button>
                  </Show>
                </div>
              }
            >
              <nav aria-label="Threads" data-testid="thread-list" data-pin-dragging={pinDragging() ? "" : undefined} class="relative data-[pin-dragging]:select-none"
                ref={(element) => (listElement = element)}
              >
                <SidebarWindow
                  keys={entryKeys()}
                  estimate={estimateEntry()}
                  hidden={searching()}
                  staged
                  entriesAfterFirstFrame
                  keep={[sortable.activeId(), renaming()?.key ?? null].flatMap((key) => {
                    const entryKey = key === null ? null : entryKeyOfThread(key);
                    return entryKey === null ? [] : [entryKey];
                  })}
                  focusable={(key) => entryByKey().get(key)?.kind !== "divider"}
                  ref={(handle) => (listWindow = handle)}
                  renderEntry={(key) => listEntry(entryByKey().get(key)!)}
                />
              </nav>
            </Show>
          </Show>
        </div>
        <Show when={settingsDialogBuilt()}>
          <ProjectSettingsDialog group={settingsGroup()} onClose={closeProjectSettings} actions={projectActions} />
        </Show>
      </SidebarContent>
    </ThreadRowFeedsProvider>
  );
}
