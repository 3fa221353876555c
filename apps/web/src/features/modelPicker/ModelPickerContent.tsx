// The model picker's panel: the instance rail on the left, the search field and the virtualised model list.
import type { ResolvedKeybindingRule } from "@kavri/contracts";
import ChevronRightIcon from "lucide-solid/icons/chevron-right";
import SearchIcon from "lucide-solid/icons/search";
import StarIcon from "lucide-solid/icons/star";
import { createComputed, createEffect, createMemo, createSignal, createUniqueId, For, on, onCleanup, onMount, Show, untrack, type JSX } from "solid-js";
import { delegateEvents } from "solid-js/web";
import { PROVIDER_BRAND_ICON_BY_DRIVER, ProviderInstanceIcon } from "../../ui/controls/brand-icons.tsx";
import { usePopupShown } from "../../ui/popups/popup.tsx";
import { VirtualList, type VirtualListHandle } from "../../ui/virtual/VirtualList.tsx";
import {
  FAVORITES_SELECTION,
  buildLockedDisabledInstanceIds,
  buildModelJumpCommandByKey,
  buildModelJumpLabelByKey,
  buildModelPickerFavoritesSet,
  buildModelPickerFilteredItemKeys,
  buildModelPickerLegacySection,
  buildModelPickerSidebarEntries,
  favoriteKeyOf,
  describeLockedInstance,
  filterModelPickerItems,
  initialExpandedLegacyInstances,
  initialModelPickerSelection,
  isModelPickerNewModel,
  lastOf,
  modelJumpShortcutContext,
  modelPickerItemsOf,
  modelPickerModelKey,
  parseModelPickerKey,
  resolveModelJumpTarget,
  resolveModelPickerSelection,
  toggleExpandedLegacyInstance,
  toggleModelPickerFavorite,
  visibleModelPickerItems,
  warmModelPickerSearch,
  type ModelDisabledReason,
  type ModelFavoriteRecord,
  type ModelOptionsByInstance,
  type ModelPickerItem,
  type ModelPickerLegacySection,
  type ModelPickerSelection,
} from "./modelPicker.logic.ts";
import { getDisplayModelName, describeUnavailableInstance } from "./modelPickerDisplay.ts";
import { fixedMarkup, fixedMarkupByKey } from "./fixedMarkup.ts";
import { ModelPickerTooltipHost } from "./ModelPickerTooltip.tsx";
import { isProviderInstancePickerReady, type ProviderInstanceEntry } from "./providerInstanceEntries.ts";

// A row's height as drawn (two lines and their padding): rows laid out at their estimate need no second pass once
// measured.
export const MODEL_PICKER_ROW_ESTIMATE_PX = 48;
export const MODEL_PICKER_DRAW_DISTANCE_PX = 480;
// The list's content padding (p-1, top and bottom).
const MODEL_PICKER_LIST_PADDING_PX = 8;
// The panel is at most 21.625 rem high; the search row above the list takes its padding, a line and a border.
const MODEL_PICKER_PANEL_REM = 21.625;
const MODEL_PICKER_SEARCH_ROW_PX = 37;
/** The list's height as the panel lays it out, known before it is laid out (the list corrects it once it is). */
const modelPickerListHeight = () => Math.min(MODEL_PICKER_PANEL_REM * 16, window.innerHeight) - MODEL_PICKER_SEARCH_ROW_PX;
// Chromium's classic scrollbar: the column the fades leave unmasked.
const SCROLLBAR_COLUMN_PX = 15;

/**
 * The scroll fades: the list's top or bottom 1.5 rem goes from transparent to opaque, the scrollbar column stays
 * whole. A mask, so the list beneath needs no layer of the panel's colour.
 */
function fadeMask(top: boolean, bottom: boolean): JSX.CSSProperties | undefined {
  if (!top && !bottom) return undefined;
  const rows = `linear-gradient(to bottom, ${top ? "transparent, #000 1.5rem" : "#000, #000"}, ${bottom ? "#000 calc(100% - 1.5rem), transparent" : "#000"})`;
  const layers = `${rows}, linear-gradient(#000, #000)`;
  const size = `calc(100% - ${SCROLLBAR_COLUMN_PX}px) 100%, ${SCROLLBAR_COLUMN_PX}px 100%`;
  return { "mask-image": layers, "mask-size": size, "mask-position": "left top, right top", "mask-repeat": "no-repeat" };
}

export interface ModelPickerContentProps {
  readonly activeInstanceId: string;
  readonly model: string;
  readonly lockedProvider: string | null;
  readonly lockedContinuationGroupKey?: string | null | undefined;
  readonly instanceEntries: readonly ProviderInstanceEntry[];
  readonly modelOptionsByInstance: ModelOptionsByInstance;
  readonly keybindings?: readonly ResolvedKeybindingRule[] | undefined;
  readonly getModelDisabledReason?: ModelDisabledReason | undefined;
  readonly onInstanceModelChange: (instanceId: string, slug: string) => void;
  readonly favorites: readonly ModelFavoriteRecord[];
  readonly onFavoritesChange: (next: ModelFavoriteRecord[]) => void;
  readonly terminalOpen?: boolean | undefined;
  readonly onRequestClose: () => void;
}

type ListRow = { readonly kind: "model"; readonly key: string; readonly item: ModelPickerItem } | { readonly kind: "legacy"; readonly key: string; readonly count: number; readonly expanded: boolean };

type PanelInputs = Pick<ModelPickerContentProps, "favorites" | "modelOptionsByInstance" | "instanceEntries" | "lockedProvider" | "lockedContinuationGroupKey">;

/**
 * What the panel lists for a search, rail choice and the legacy sections opened. Every step keeps its last answer
 * while its inputs are the same: reopening over unchanged models, favourites and order reuses the last rows, and a
 * keystroke redoes the steps from the filtering on.
 */
function panelView(props: PanelInputs, search: string, selection: ModelPickerSelection, expanded: ReadonlySet<string>) {
  const favorites = buildModelPickerFavoritesSet(props.favorites);
  const filtered = filterModelPickerItems({
    items: modelPickerItemsOf(props.modelOptionsByInstance, props.instanceEntries),
    searchText: search,
    lock: { lockedProvider: props.lockedProvider, lockedContinuationGroupKey: props.lockedContinuationGroupKey ?? null },
    selection,
    favorites,
    instanceOrder: props.instanceEntries.map((entry) => entry.instanceId),
  });
  const section = buildModelPickerLegacySection(filtered, search.trim() !== "", selection, expanded);
  const visible = visibleModelPickerItems(filtered, section);
  const keys = buildModelPickerFilteredItemKeys(visible, section);
  return { favorites, visible, keys, rows: listRowsOf(keys, visible, section) };
}

// A model's row object lives as long as its item: a keystroke builds only the list of them.
const modelRows = new WeakMap<ModelPickerItem, ListRow>();

// the same rows for the same keys, across openings too; the legacy section's row follows its section's models
const listRowsOf = lastOf((keys: readonly string[], visible: readonly ModelPickerItem[], section: ModelPickerLegacySection | null): readonly ListRow[] => {
  const legacyAt = section === null ? -1 : section.currentModels.length;
  return keys.map((key, index): ListRow => {
    if (index === legacyAt) return { kind: "legacy", key, count: section!.legacyModels.length, expanded: section!.isExpanded };
    const item = visible[legacyAt >= 0 && index > legacyAt ? index - 1 : index]!;
    let row = modelRows.get(item);
    if (row === undefined) modelRows.set(item, (row = { kind: "model", key, item }));
    return row;
  });
});

const readPanelInputs = (props: PanelInputs): PanelInputs => ({
  favorites: props.favorites,
  modelOptionsByInstance: props.modelOptionsByInstance,
  instanceEntries: props.instanceEntries,
  lockedProvider: props.lockedProvider,
  lockedContinuationGroupKey: props.lockedContinuationGroupKey,
});
const samePanelInputs = (a: PanelInputs, b: PanelInputs): boolean =>
  a.favorites === b.favorites &&
  a.modelOptionsByInstance === b.modelOptionsByInstance &&
  a.instanceEntries === b.instanceEntries &&
  a.lockedProvider === b.lockedProvider &&
  a.lockedContinuationGroupKey === b.lockedContinuationGroupKey;
const sameMembers = (a: ReadonlySet<string>, b: ReadonlySet<string>): boolean => a.size === b.size && [...a].every((value) => b.has(value));

export function ModelPickerContent(props: ModelPickerContentProps): JSX.Element {
  // In a kept popup, the panel stays built while closed, hidden: each opening shows what a panel built for
  // it would, from the state it is given back while closed.
  const shown = usePopupShown();
  // The lists the panel shows: followed at once while it is shown, and in the next idle moment while it is closed,
  // so that changes meanwhile rewrite the rows ahead of the opening, not in the middle of the change that made them.
  const [inputs, setInputs] = createSignal(untrack(() => readPanelInputs(props)), { equals: samePanelInputs });
  let refresh: number | undefined;
  const cancelRefresh = () => {
    if (refresh !== undefined) cancelIdleCallback(refresh);
    refresh = undefined;
  };
  onCleanup(cancelRefresh);
  createComputed(() => {
    const next = readPanelInputs(props);
    cancelRefresh();
    if (shown() || typeof requestIdleCallback !== "function") setInputs(next);
    else
      refresh = requestIdleCallback(() => {
        refresh = undefined;
        setInputs(next);
      });
  });
  const lock = () => ({ lockedProvider: inputs().lockedProvider, lockedContinuationGroupKey: inputs().lockedContinuationGroupKey ?? null });
  const openingSelection = () => initialModelPickerSelection(inputs().lockedProvider, inputs().favorites.length, props.activeInstanceId);
  const openingExpanded = () => initialExpandedLegacyInstances(inputs().modelOptionsByInstance, props.activeInstanceId, props.model);
  const [search, setSearch] = createSignal("");
  const [selection, setSelection] = createSignal(untrack(openingSelection));
  const [expanded, setExpanded] = createSignal(untrack(openingExpanded), { equals: sameMembers });
  const [highlighted, setHighlighted] = createSignal<string | null>(null);
  const [fades, setFades] = createSignal({ top: false, bottom: false }, { equals: (a, b) => a.top === b.top && a.bottom === b.bottom });
  let input: HTMLInputElement | undefined;
  let panel!: HTMLDivElement;
  // The panel's element ids: several kept panels (one per picker) stay in the page, hidden, while closed.
  const idPrefix = `model-picker-${createUniqueId()}-`;
  let list: VirtualListHandle<ListRow> | undefined;
  // the list's offset and height as of its last scroll event, where reading them costs no layout
  const viewport = { scroll: 0, height: modelPickerListHeight() };

  const view = createMemo(() => panelView(inputs(), search(), selection(), expanded()));
  const favoritesSet = createMemo(() => view().favorites);
  const searching = () => search().trim() !== "";
  const visible = createMemo(() => view().visible);
  const keys = createMemo(() => view().keys);
  const rows = createMemo(() => view().rows);
  const jumpCommands = createMemo(() => buildModelJumpCommandByKey(visible(), props.getModelDisabledReason));
  const shortcutContext = () => modelJumpShortcutContext(props.terminalOpen ?? false);
  const jumpLabels = createMemo(() => buildModelJumpLabelByKey(props.keybindings ?? [], jumpCommands(), shortcutContext()));
  const railEntries = createMemo(() => buildModelPickerSidebarEntries(inputs().instanceEntries, lock()));
  const ruledOut = createMemo(() => buildLockedDisabledInstanceIds(inputs().instanceEntries, lock()));
  const hasRail = () => inputs().instanceEntries.some((entry) => entry.enabled);
  // read by every row drawn: the key is built once per choice
  const selectedKey = createMemo(() => modelPickerModelKey(props.activeInstanceId, props.model));

  const disabledReason = (item: ModelPickerItem) => {
    const reason = props.getModelDisabledReason?.(item.instanceId, item.slug);
    return reason != null && reason !== "" ? reason : null;
  };

  const handleKey = (key: string) => {
    const parsed = parseModelPickerKey(key);
    if (parsed === null) return;
    if (parsed.kind === "legacy") {
      setExpanded((current) => toggleExpandedLegacyInstance(current, parsed.instanceId));
      return;
    }
    const slug = resolveModelPickerSelection(parsed.instanceId, parsed.slug, props.instanceEntries, props.modelOptionsByInstance, props.getModelDisabledReason);
    if (slug !== null) props.onInstanceModelChange(parsed.instanceId, slug);
  };

  const rowState = (row: ListRow): ModelPickerRowState =>
    row.kind === "legacy"
      ? { kind: "legacy", key: row.key, count: row.count, expanded: row.expanded, highlighted: highlighted() === row.key }
      : {
          kind: "model",
          key: row.key,
          item: row.item,
          selected: row.key === selectedKey(),
          highlighted: highlighted() === row.key,
          favorite: favoritesSet().has(favoriteKeyOf(row.item)),
          preferShortName: inputs().lockedProvider === null,
          isNew: isModelPickerNewModel(row.item.driverKind, row.item.slug),
          jumpLabel: jumpLabels().get(row.key) ?? null,
          disabledReason: disabledReason(row.item),
        };
  const rowActions: ModelPickerRowActions = {
    onHover: (row) => setHighlighted(row.key),
    onChoose: (row) => handleKey(row.key),
    onToggleFavorite: (row) => {
      props.onFavoritesChange(toggleModelPickerFavorite(props.favorites, row.item.instanceId, row.item.slug));
      // a star reached with Tab hands the keys back to the search field as well, for the same reason
      input?.focus({ preventScroll: true });
    },
  };

  const moveHighlight = (step: 1 | -1) => {
    const all = keys();
    if (all.length === 0) return;
    const at = all.indexOf(highlighted() ?? "");
    const next = at < 0 ? (step === 1 ? 0 : all.length - 1) : (at + step + all.length) % all.length;
    setHighlighted(all[next]!);
    void list?.scrollIndexIntoView({ index: next, animated: false });
  };

  // The rows' heights are their estimate: the fades follow from the row count and the offset kept, with no layout
  // of the page; a scroll (the offset clamped to fewer rows included) measures them again.
  const estimateFades = (all: readonly string[]) => {
    const below = all.length * MODEL_PICKER_ROW_ESTIMATE_PX + MODEL_PICKER_LIST_PADDING_PX - viewport.height - viewport.scroll;
    setFades({ top: viewport.scroll > 1, bottom: all.length > 5 && below > 1 });
  };
  const openingHighlight = (all: readonly string[]) => (all.includes(selectedKey()) ? selectedKey() : (all[0] ?? null));

  // Typing a query highlights the first row; the highlight otherwise starts on the chosen model. Set as the keys
  // change, before the rows are drawn: the rows are built highlighted, rather than built and then restyled (which,
  // on opening, made the search field's focus lay the page's styles out a second time).
  createComputed(
    on(keys, (all) => {
      const current = highlighted();
      if (searching()) setHighlighted(all[0] ?? null);
      else if (current === null || !all.includes(current)) setHighlighted(openingHighlight(all));
      estimateFades(all);
    }),
  );

  // Closed (hidden), the panel is given back the state an opening starts from, and keeps it as what it
  // starts from changes: no search, the rail on the chosen instance, the list at its top.
  createComputed(() => {
    if (shown()) return;
    const nextSelection = openingSelection();
    const nextExpanded = openingExpanded();
    untrack(() => {
      setSearch("");
      setSelection(nextSelection);
      setExpanded(nextExpanded);
      viewport.scroll = 0;
      const all = keys();
      setHighlighted(openingHighlight(all));
      estimateFades(all);
    });
  });

  // A keystroke rewrites the rows in view in its own frame and the rest of the draw distance in the next one. The
  // rows are drawn at their estimate, so where they stand follows from their index, the row count and the offset kept
  // (clamped as the browser clamps it to fewer rows), with no layout read. A row next to the view counts as in it.
  const rowWrites = createNextFrameWrites();
  const rowOffView = (index: number) => {
    const content = untrack(rows).length * MODEL_PICKER_ROW_ESTIMATE_PX + MODEL_PICKER_LIST_PADDING_PX;
    const scroll = Math.min(viewport.scroll, Math.max(0, content - viewport.height));
    const top = MODEL_PICKER_LIST_PADDING_PX / 2 + index * MODEL_PICKER_ROW_ESTIMATE_PX;
    return top + 2 * MODEL_PICKER_ROW_ESTIMATE_PX <= scroll || top >= scroll + viewport.height + MODEL_PICKER_ROW_ESTIMATE_PX;
  };

  // A search hides the rail and clearing it shows the rail again: the list's width changes in that frame.
  const railHidden = createMemo(searching);
  let resizing = false;
  createComputed(
    on(
      railHidden,
      () => {
        resizing = true;
        rowWrites.later(() => (resizing = false));
      },
      { defer: true },
    ),
  );

  const measureFades = (event: Event) => {
    const node = event.currentTarget as HTMLElement;
    viewport.scroll = node.scrollTop;
    viewport.height = node.clientHeight;
    setFades({ top: node.scrollTop > 1, bottom: node.scrollHeight - node.clientHeight - node.scrollTop > 1 });
  };

  // Each opening (the panel put in the page). One channel for the panel's life tells it that an opening's frame has
  // been painted.
  let painted: MessageChannel | undefined;
  onCleanup(() => painted?.port1.close());
  createEffect(() => {
    if (!shown()) return;
    untrack(whileShown);
  });
  const whileShown = () => {
    // Focusing brings the page's styles up to date: done while the panel is being built, it styled the new panel on
    // its own before the frame did. The field takes focus once the first frame is painted, or as soon as a key comes
    // (focus moved by a keydown takes that key's text), unless a press in the panel has put focus there first.
    let pending = true;
    const focus = () => {
      if (!pending) return;
      pending = false;
      window.removeEventListener("keydown", focus, true);
      const popup = panel.closest('[data-slot="popover-popup"]') ?? panel;
      if (input !== undefined && panel.isConnected && !popup.contains(document.activeElement)) input.focus({ preventScroll: true });
    };
    window.addEventListener("keydown", focus, true);
    // Once the opening is painted, the page's first idle moment runs what the first keystroke will: the search, and
    // the copy of each provider's mark a row may be given. Typed later, that key runs compiled code.
    let warm: number | undefined;
    let closed = false;
    const warmSearch = () => {
      warm = undefined;
      if (untrack(search).trim() !== "") return;
      const items = modelPickerItemsOf(untrack(inputs).modelOptionsByInstance, untrack(inputs).instanceEntries);
      warmModelPickerSearch(items);
      for (const driverKind of new Set(items.map((item) => item.driverKind))) if (PROVIDER_BRAND_ICON_BY_DRIVER[driverKind] !== undefined) rowBrandMark(driverKind);
    };
    // after the opening's task: opened from a frame's callbacks (a shortcut's frame, the composer's), once it is painted
    painted ??= new MessageChannel();
    painted.port1.onmessage = () => {
      focus();
      if (!closed && warm === undefined && typeof requestIdleCallback === "function") warm = requestIdleCallback(warmSearch);
    };
    painted.port2.postMessage(null);
    const onJump = (event: KeyboardEvent) => {
      if (event.defaultPrevented || event.repeat) return;
      const target = resolveModelJumpTarget(event, props.keybindings ?? [], shortcutContext(), undefined, [...jumpCommands().keys()]);
      if (target === null) return;
      event.preventDefault();
      event.stopPropagation();
      handleKey(modelPickerModelKey(target.instanceId, target.slug));
    };
    window.addEventListener("keydown", onJump, true);
    onCleanup(() => {
      pending = false;
      closed = true;
      if (warm !== undefined) cancelIdleCallback(warm);
      window.removeEventListener("keydown", focus, true);
      window.removeEventListener("keydown", onJump, true);
    });
  };

  const onSearchKeyDown = (event: KeyboardEvent) => {
    if (event.key === "Escape") {
      event.preventDefault();
      event.stopPropagation();
      props.onRequestClose();
      return;
    }
    event.stopPropagation();
    if (event.key === "Enter") {
      const key = highlighted();
      if (key === null) return;
      event.preventDefault();
      handleKey(key);
    } else if (event.key === "ArrowDown" || event.key === "ArrowUp") {
      event.preventDefault();
      moveHighlight(event.key === "ArrowDown" ? 1 : -1);
    }
  };

  const chooseRail = (id: string) => {
    setSelection(id);
    requestAnimationFrame(() => input?.focus({ preventScroll: true }));
  };

  return (
    <ModelPickerTooltipHost>
    {/* Marked only while shown: a kept panel, hidden in the page while closed, is no open picker to the page. */}
    <div ref={panel} data-model-picker-content={shown() ? "" : undefined} class="flex h-[min(21.625rem,100vh)] w-[min(22.5rem,100vw)] flex-row-reverse overflow-hidden">
      {/* The list column comes first so the search field is the first stop of focus; the rail draws on the left. */}
      <div class="flex min-w-0 flex-1 flex-col">
        <label class="flex items-center gap-2 border-b border-border/70 px-3 py-2">
          {searchIcon()}
          <input
            ref={input}
            type="text"
            role="combobox"
            aria-expanded="true"
            aria-controls={`${idPrefix}list`}
            aria-activedescendant={highlighted() === null ? undefined : idPrefix + highlighted()}
            aria-label="Search models"
            placeholder="Search models..."
            value={search()}
            class="min-w-0 flex-1 bg-transparent text-sm outline-none placeholder:text-muted-foreground"
            onInput={(event) => setSearch(event.currentTarget.value)}
            onKeyDown={onSearchKeyDown}
            onMouseDown={(event) => event.stopPropagation()}
            onTouchStart={(event) => event.stopPropagation()}
            data-testid="model-picker-search"
          />
        </label>
        <div
          id={`${idPrefix}list`}
          role="listbox"
          aria-label="Models"
          // sized by the column alone: what the rows do inside never lays out or repaints the rest of the panel
          // the classes never conflict: joined as they are rather than merged (the opening's first merge of them was cold)
          class={`relative min-h-0 flex-1 [contain:strict]${fades().top ? " model-picker-fade-top" : ""}${fades().bottom ? " model-picker-fade-bottom" : ""}`}
          style={fadeMask(fades().top, fades().bottom)}
        >
          <Show when={rows().length > 0} fallback={<p class="px-3 py-6 text-center text-sm text-muted-foreground">No models found</p>}>
            <VirtualList
              data={rows()}
              estimatedItemSize={MODEL_PICKER_ROW_ESTIMATE_PX}
              rowsDrawnAtEstimate
              drawDistance={MODEL_PICKER_DRAW_DISTANCE_PX}
              class="h-full overscroll-contain [scrollbar-gutter:stable]"
              contentContainerClass="flex flex-col gap-0.5 p-1"
              ref={(handle) => (list = handle)}
              fixedViewportHeight={viewport.height}
              parked={!shown()}
              onScroll={measureFades}
              // Rows are kept by place, not by model: a keystroke rewrites the texts and classes of the rows in view
              // rather than building rows for the models that came into view.
              renderItem={(entry) => (
                <ModelPickerRow state={() => rowState(entry.item)} actions={rowActions} idPrefix={idPrefix} offView={() => rowOffView(entry.index)} writes={rowWrites} resizing={() => resizing} />
              )}
            />
          </Show>
        </div>
      </div>
      {/* A search hides the rail rather than removing it: the first keystroke and clearing the field rebuild nothing. */}
      <Show when={hasRail()}>
        <ModelPickerSidebar
          hidden={searching()}
          selection={selection()}
          onSelect={chooseRail}
          entries={railEntries()}
          ruledOut={ruledOut()}
        />
      </Show>
    </div>
    </ModelPickerTooltipHost>
  );
}

/** What one row of the list shows: a model, or the legacy section's header. */
export type ModelPickerRowState =
  | {
      readonly kind: "model";
      readonly key: string;
      readonly item: ModelPickerItem;
      readonly selected: boolean;
      readonly highlighted: boolean;
      readonly favorite: boolean;
      readonly preferShortName: boolean;
      readonly isNew: boolean;
      readonly jumpLabel: string | null;
      readonly disabledReason: string | null;
    }
  | { readonly kind: "legacy"; readonly key: string; readonly count: number; readonly expanded: boolean; readonly highlighted: boolean };

type ModelRowState = Extract<ModelPickerRowState, { kind: "model" }>;
type LegacyRowState = Extract<ModelPickerRowState, { kind: "legacy" }>;

/** What a row's presses do, given what the row shows at the time. */
export interface ModelPickerRowActions {
  readonly onHover: (state: ModelRowState) => void;
  readonly onChoose: (state: ModelPickerRowState) => void;
  readonly onToggleFavorite: (state: ModelRowState) => void;
}

const ROW_CLASS = "flex cursor-default items-center gap-2 rounded-md px-2 py-1.5";

// The row's mark of its provider (none for drivers without one), copied from one drawing per driver.
const rowBrandMark = fixedMarkupByKey(
  (driverKind: string) => {
    const Mark = PROVIDER_BRAND_ICON_BY_DRIVER[driverKind]!;
    return <Mark aria-hidden="true" class="size-3" />;
  },
  (driverKind) => driverKind,
);

const STAR_PATH =
  "M11.525 2.295a.53.53 0 0 1 .95 0l2.31 4.679a2.123 2.123 0 0 0 1.595 1.16l5.166.756a.53.53 0 0 1 .294.904l-3.736 3.638a2.123 2.123 0 0 0-.611 1.878l.882 5.14a.53.53 0 0 1-.771.56l-4.618-2.428a2.122 2.122 0 0 0-1.973 0L6.396 21.01a.53.53 0 0 1-.77-.56l.881-5.139a2.122 2.122 0 0 0-.611-1.879L2.16 9.795a.53.53 0 0 1 .294-.906l5.165-.755a2.122 2.122 0 0 0 1.597-1.16z";

// A model row as the list first draws it (neither chosen, highlighted, disabled, new nor a favourite): copied, then
// written field by field. The star is drawn as the icon set's star, without the icon component's reactive spreads.
const modelRowMarkup = fixedMarkup(() => (
  <div role="option" data-tooltip-side="left" class={ROW_CLASS} aria-selected="false">
    <div class="min-w-0 flex-1">
      <div class="truncate text-sm font-medium" />
      <div class="flex items-center gap-1 text-xs text-muted-foreground">
        <span class="truncate" />
      </div>
    </div>
    <button
      data-tooltip="Add to favorites"
      data-tooltip-side="top"
      type="button"
      aria-label="Add to favorites"
      class="rounded p-0.5 text-muted-foreground hover:text-foreground disabled:pointer-events-none"
    >
      <svg
        aria-hidden="true"
        xmlns="http://www.w3.org/2000/svg"
        width="24"
        height="24"
        viewBox="0 0 24 24"
        fill="none"
        stroke="currentColor"
        stroke-width="2"
        stroke-linecap="round"
        stroke-linejoin="round"
        class="lucide lucide-star size-3.5"
      >
        <path d={STAR_PATH} />
      </svg>
    </button>
  </div>
));
// With the New chip the name needs a line of its own around it; without, the name's element is the line.
const newNameMarkup = fixedMarkup(() => (
  <div class="flex items-center gap-1.5">
    <span class="truncate text-sm font-medium" />
    <span aria-label="New model" class="rounded-full bg-primary/15 px-1.5 text-[10px] font-semibold text-primary">
      New
    </span>
  </div>
));
const plainNameMarkup = fixedMarkup(() => <div class="truncate text-sm font-medium" />);
const jumpKeyMarkup = fixedMarkup(() => <kbd class="rounded border border-border px-1 font-mono text-[10px] text-muted-foreground" />);
const legacyRowMarkup = fixedMarkup(() => (
  <div role="option" aria-selected="false" class={ROW_CLASS}>
    <div class="min-w-0 flex-1">
      <div class="text-sm font-medium">Legacy models</div>
      <div class="text-xs text-muted-foreground" />
    </div>
    <ChevronRightIcon aria-hidden="true" class="size-4 text-muted-foreground transition-transform" />
  </div>
));

// The rows' presses go through the page's delegated listeners, as the panel's own elements' do: a row built is
// given handlers, not listeners.
delegateEvents(["click", "pointermove", "keydown"]);
type Delegated = { $$click?: (event: MouseEvent) => void; $$pointermove?: () => void; $$keydown?: (event: KeyboardEvent) => void };

const setAttribute = (element: Element, name: string, value: string | null) => {
  if (value === null) element.removeAttribute(name);
  else element.setAttribute(name, value);
};

/**
 * A model row's element and its writer: the row is copied once and each update writes only what differs from what
 * it shows, so a row the list keeps for another model (a keystroke keeps the rows in place and changes what they
 * show) is rewritten, not rebuilt.
 */
function modelRowView(actions: ModelPickerRowActions, idPrefix: string) {
  const root = modelRowMarkup() as HTMLDivElement & Delegated;
  const text = root.firstChild as HTMLDivElement;
  const line = text.lastChild as HTMLDivElement;
  const provider = line.firstChild as HTMLSpanElement;
  const star = root.lastChild as HTMLButtonElement & Delegated;
  const starIcon = star.firstChild as SVGSVGElement;
  const nameText = text.firstChild!.appendChild(document.createTextNode(""));
  const providerText = provider.appendChild(document.createTextNode(""));
  let name = text.firstChild as HTMLElement;
  let brand: Node | null = null;
  // a row that a search moves between providers' models keeps the marks it has drawn rather than copying them again
  const marks = new Map<string, Node>();
  const brandMark = (driverKind: string): Node => {
    let mark = marks.get(driverKind);
    if (mark === undefined) marks.set(driverKind, (mark = rowBrandMark(driverKind)));
    return mark;
  };
  let jumpKey: HTMLElement | undefined;
  // what the row shows, starting from its markup
  const drawn = { key: "", rowClass: ROW_CLASS, selected: false, disabledReason: null as string | null, isNew: false, name: "", provider: "", driverKind: "", jumpLabel: null as string | null, favorite: false };
  let shown: ModelRowState | undefined;
  root.$$pointermove = () => shown && actions.onHover(shown);
  root.$$click = () => {
    if (shown !== undefined && shown.disabledReason === null) actions.onChoose(shown);
  };
  star.$$click = (event) => {
    event.stopPropagation();
    if (shown !== undefined) actions.onToggleFavorite(shown);
  };
  star.$$keydown = (event) => event.stopPropagation();
  // A press on the star leaves the focus in the search field: the list re-sorts on the toggle and this row's
  // element then shows another model, whose star a focused button would silently become.
  star.addEventListener("mousedown", (event) => event.preventDefault());

  return (next: ModelRowState): HTMLDivElement => {
    const was = shown;
    shown = next;
    const item = next.item;
    if (drawn.key !== next.key) {
      root.id = idPrefix + (drawn.key = next.key);
      root.setAttribute("data-model-picker-row", next.key);
    }
    // the classes never conflict: joined as they are rather than merged
    const rowClass = ROW_CLASS + (next.highlighted ? " bg-accent" : "") + (next.selected ? " ring-1 ring-border" : "") + (next.disabledReason !== null ? " opacity-50" : "");
    if (drawn.rowClass !== rowClass) root.className = drawn.rowClass = rowClass;
    if (drawn.selected !== next.selected) root.setAttribute("aria-selected", (drawn.selected = next.selected) ? "true" : "false");
    if (drawn.disabledReason !== next.disabledReason) {
      drawn.disabledReason = next.disabledReason;
      // a disabled row keeps its pointer events: its reason shows beside it
      setAttribute(root, "data-tooltip", next.disabledReason);
      setAttribute(root, "aria-disabled", next.disabledReason !== null ? "true" : null);
      star.disabled = next.disabledReason !== null;
    }
    if (drawn.isNew !== next.isNew) {
      const fresh = ((drawn.isNew = next.isNew) ? newNameMarkup() : plainNameMarkup()) as HTMLElement;
      (next.isNew ? fresh.firstChild! : fresh).appendChild(nameText);
      name.replaceWith(fresh);
      name = fresh;
    }
    if (was?.item !== item || was.preferShortName !== next.preferShortName) {
      const shownName = getDisplayModelName(item, next.preferShortName);
      if (drawn.name !== shownName) nameText.data = drawn.name = shownName;
      const providerLine = item.subProvider ? `${item.instanceDisplayName} · ${item.subProvider}` : item.instanceDisplayName;
      if (drawn.provider !== providerLine) providerText.data = drawn.provider = providerLine;
    }
    if (drawn.driverKind !== item.driverKind) {
      drawn.driverKind = item.driverKind;
      brand?.parentNode?.removeChild(brand);
      brand = PROVIDER_BRAND_ICON_BY_DRIVER[item.driverKind] === undefined ? null : line.insertBefore(brandMark(item.driverKind), provider);
    }
    if (drawn.jumpLabel !== next.jumpLabel) {
      drawn.jumpLabel = next.jumpLabel;
      if (next.jumpLabel === null) jumpKey?.remove();
      else {
        jumpKey ??= jumpKeyMarkup() as HTMLElement;
        jumpKey.textContent = next.jumpLabel;
        if (jumpKey.parentNode !== root) root.insertBefore(jumpKey, star);
      }
    }
    if (drawn.favorite !== next.favorite) {
      const label = (drawn.favorite = next.favorite) ? "Remove from favorites" : "Add to favorites";
      star.setAttribute("data-tooltip", label);
      star.setAttribute("aria-label", label);
      starIcon.setAttribute("class", `lucide lucide-star ${next.favorite ? "size-3.5 fill-yellow-400 text-yellow-400" : "size-3.5"}`);
    }
    return root;
  };
}

/** The legacy section's header row: its element and its writer. */
function legacyRowView(actions: ModelPickerRowActions, idPrefix: string) {
  const root = legacyRowMarkup() as HTMLDivElement & Delegated;
  const count = (root.firstChild as HTMLElement).lastChild!.appendChild(document.createTextNode(""));
  const chevron = root.lastChild as SVGSVGElement;
  const drawn = { key: "", rowClass: ROW_CLASS, expanded: null as boolean | null, count: "" };
  let shown: LegacyRowState | undefined;
  root.$$click = () => shown && actions.onChoose(shown);
  return (next: LegacyRowState): HTMLDivElement => {
    shown = next;
    if (drawn.key !== next.key) root.id = idPrefix + (drawn.key = next.key);
    const rowClass = ROW_CLASS + (next.highlighted ? " bg-accent" : "");
    if (drawn.rowClass !== rowClass) root.className = drawn.rowClass = rowClass;
    if (drawn.expanded !== next.expanded) {
      root.setAttribute("aria-expanded", (drawn.expanded = next.expanded) ? "true" : "false");
      chevron.classList.toggle("rotate-90", next.expanded);
    }
    const models = `${next.count} models`;
    if (drawn.count !== models) count.data = drawn.count = models;
    return root;
  };
}

/**
 * Writes put off until the next frame's callbacks, before its style pass: done there, they are painted in that frame,
 * as any change made in its callbacks is. Each writer runs once however often it was put off.
 */
export function createNextFrameWrites(): { readonly later: (write: () => void) => void; readonly now: () => void } {
  const pending = new Set<() => void>();
  let frame = 0;
  const now = () => {
    if (frame !== 0) cancelAnimationFrame(frame);
    frame = 0;
    const writes = [...pending];
    pending.clear();
    for (const write of writes) write();
  };
  onCleanup(() => {
    if (frame !== 0) cancelAnimationFrame(frame);
    pending.clear();
  });
  return {
    later: (write) => {
      pending.add(write);
      if (frame === 0) frame = requestAnimationFrame(now);
    },
    now,
  };
}

// A row's contents are a text line and a small one (20 and 16 px): skipped, the row keeps its height of 48 px.
const skipContents = (row: HTMLElement, skip: boolean) => {
  row.style.contentVisibility = skip ? "hidden" : "";
  row.style.containIntrinsicBlockSize = skip ? "36px" : "";
};

/**
 * One place of the list: the row drawn there follows `state` (one computation per row), a model row or the legacy
 * header, each built the first time it is needed there and kept. Its element id is its key after `idPrefix`.
 * Given `offView` and `writes`, a row already drawn that is out of view when its state changes takes the new state in
 * the next frame (the frame that could scroll it into view), not in the frame of the change.
 */
export function ModelPickerRow(props: {
  readonly state: () => ModelPickerRowState;
  readonly actions: ModelPickerRowActions;
  readonly idPrefix?: string | undefined;
  readonly offView?: (() => boolean) | undefined;
  readonly writes?: ReturnType<typeof createNextFrameWrites> | undefined;
  /** Whether the list changes width in this frame (its rows are laid out again whatever they show). */
  readonly resizing?: (() => boolean) | undefined;
}): JSX.Element {
  let model: ReturnType<typeof modelRowView> | undefined;
  let legacy: ReturnType<typeof legacyRowView> | undefined;
  let drawn: { readonly kind: ModelPickerRowState["kind"]; readonly element: HTMLDivElement } | undefined;
  let waiting: ModelPickerRowState | undefined;
  const draw = (state: ModelPickerRowState): HTMLDivElement => {
    if (waiting !== undefined) skipContents(drawn!.element, false);
    waiting = undefined;
    const element =
      state.kind === "model" ? (model ??= modelRowView(props.actions, props.idPrefix ?? ""))(state) : (legacy ??= legacyRowView(props.actions, props.idPrefix ?? ""))(state);
    drawn = { kind: state.kind, element };
    return element;
  };
  const drawWaiting = () => {
    if (waiting !== undefined) draw(waiting);
  };
  return (() => {
    const state = props.state();
    // the same kind of row keeps its element, so the one in the page takes the state when it comes
    if (drawn !== undefined && drawn.kind === state.kind && props.writes !== undefined && untrack(() => props.offView?.() === true)) {
      // As the list changes width, the waiting row's contents, out of date, are not laid out and painted again
      // meanwhile, only once with its state.
      if (waiting === undefined && untrack(() => props.resizing?.() === true)) skipContents(drawn.element, true);
      waiting = state;
      props.writes.later(drawWaiting);
      return drawn.element;
    }
    return draw(state);
  }) as unknown as JSX.Element;
}

const searchIcon = fixedMarkup(() => <SearchIcon aria-hidden="true" class="size-4 shrink-0 text-muted-foreground" />);
const railStarIcon = fixedMarkup(() => <StarIcon aria-hidden="true" class="size-4" />);
// An instance is told apart by a badge when it has an accent colour or shares its driver with another on the rail.
const railBadge = (entries: readonly ProviderInstanceEntry[], entry: ProviderInstanceEntry): boolean =>
  entry.accentColor !== undefined || entries.some((other) => other !== entry && other.driverKind === entry.driverKind);
// An instance's mark on the rail depends only on these inputs: one drawing per distinct set, copied.
const railInstanceIcon = fixedMarkupByKey(
  ({ entry, showBadge }: { readonly entry: ProviderInstanceEntry; readonly showBadge: boolean }) => (
    <ProviderInstanceIcon driverKind={entry.driverKind} displayName={entry.displayName} accentColor={entry.accentColor} showBadge={showBadge} iconClass="size-4" />
  ),
  ({ entry, showBadge }) => JSON.stringify([entry.driverKind, entry.displayName, entry.accentColor ?? null, showBadge]),
);

export function ModelPickerSidebar(props: {
  readonly selection: string;
  readonly onSelect: (id: string) => void;
  readonly entries: readonly ProviderInstanceEntry[];
  readonly ruledOut: ReadonlySet<string> | null;
  readonly showFavorites?: boolean;
  /** Hidden (display: none), the rail keeps its items; shown again, its resize report places the bar. */
  readonly hidden?: boolean | undefined;
}): JSX.Element {
  let rail!: HTMLDivElement;
  const items = new Map<string, HTMLElement>();
  const shown = usePopupShown();
  // The bar's top, centred on the chosen item; it slides only once it has been placed.
  const [barTop, setBarTop] = createSignal<number | null>(null);
  const [sliding, setSliding] = createSignal(false);
  // Each item's bar top as the rail was last laid out, and for which items: closed (the panel hidden in the page),
  // the rail is not read, and a choice made meanwhile (the rail turned back to the chosen instance) takes its top
  // from these while the items are the same. Placed ahead so, the bar stays still as the panel is shown.
  let tops = new Map<string, number>();
  let topsFor: readonly unknown[] = [];
  const itemsKey = () => [props.entries, props.showFavorites];
  let placeWhenShown = false;
  // hidden, the bar moves without sliding; it slides again from the frame after the panel is shown
  createComputed(() => {
    if (!shown() || props.hidden === true) setSliding(false);
  });
  const place = () => {
    // hidden, its items have no place to read
    if (!rail.isConnected || props.hidden === true) return;
    if (!shown()) {
      const key = itemsKey();
      const top = key.every((part, at) => part === topsFor[at]) ? tops.get(props.selection) : undefined;
      if (top !== undefined) setBarTop(top);
      else placeWhenShown = true;
      return;
    }
    const railTop = rail.getBoundingClientRect().top - rail.scrollTop;
    tops = new Map();
    topsFor = itemsKey();
    for (const [id, item] of items) if (item.isConnected) tops.set(id, item.getBoundingClientRect().top - railTop + item.offsetHeight / 2 - 10);
    setBarTop(tops.get(props.selection) ?? null);
    if (!sliding()) requestAnimationFrame(() => setSliding(true));
  };
  // The bar is first placed from the rail's first resize report, after the opening's layout and before its paint:
  // placed while the panel is built, its reads laid the page out inside the opening. Later choices place it at once.
  let laidOut = false;
  createEffect(
    on([() => props.entries, () => props.selection, () => props.showFavorites], () => {
      if (laidOut) place();
    }),
  );
  // Shown again, the rail reports no size (it kept its own): the frame after, the bar slides again, or is placed
  // then if its items changed while hidden.
  createEffect(
    on(
      shown,
      (isShown) => {
        if (!isShown || !laidOut) return;
        const again = placeWhenShown;
        placeWhenShown = false;
        requestAnimationFrame(() => {
          if (!untrack(shown)) return;
          if (again) place();
          else if (untrack(barTop) !== null) setSliding(true);
        });
      },
      { defer: true },
    ),
  );
  onMount(() => {
    const observer = new ResizeObserver(() => {
      laidOut = true;
      placeWhenShown = false;
      place();
    });
    observer.observe(rail);
    onCleanup(() => observer.disconnect());
  });
  const register = (id: string) => (element: HTMLElement) => {
    items.set(id, element);
    onCleanup(() => {
      if (items.get(id) === element) items.delete(id);
    });
  };
  return (
    <div ref={rail} data-model-picker-sidebar="" hidden={props.hidden === true} class="relative flex w-11 shrink-0 flex-col items-center gap-1 border-e border-border/70 py-2">
      <Show when={props.showFavorites !== false}>
        <RailButton ref={register(FAVORITES_SELECTION)} id={FAVORITES_SELECTION} selected={props.selection === FAVORITES_SELECTION} label="Favorites" disabled={false} onSelect={props.onSelect}>
          {railStarIcon()}
        </RailButton>
        <div aria-hidden="true" class="my-0.5 h-px w-6 bg-border" />
      </Show>
      <For each={props.entries}>
        {(entry) => {
          const ruledOut = () => props.ruledOut?.has(entry.instanceId) === true;
          const unavailable = () => !isProviderInstancePickerReady(entry);
          const label = () => (ruledOut() ? describeLockedInstance(entry) : unavailable() ? describeUnavailableInstance(entry) : entry.displayName);
          return (
            <RailButton ref={register(entry.instanceId)} id={entry.instanceId} selected={props.selection === entry.instanceId} label={label()} disabled={ruledOut() || unavailable()} onSelect={props.onSelect}>
              {railInstanceIcon({ entry, showBadge: railBadge(props.entries, entry) })}
            </RailButton>
          );
        }}
      </For>
      <Show when={barTop() !== null}>
        <span
          data-model-picker-selected-indicator=""
          aria-hidden="true"
          class={`absolute end-0 h-5 w-0.5 rounded-full bg-foreground${sliding() ? " transition-[top] duration-200 ease-out" : ""}`}
          style={{ top: `${barTop()}px` }}
        />
      </Show>
    </div>
  );
}

function RailButton(props: {
  readonly ref: (element: HTMLElement) => void;
  readonly id: string;
  readonly selected: boolean;
  readonly label: string;
  readonly disabled: boolean;
  readonly onSelect: (id: string) => void;
  readonly children: JSX.Element;
}): JSX.Element {
  const [hovered, setHovered] = createSignal(false);
  // a pointer that was over it as the panel left the page is not over it when the panel comes back
  const shown = usePopupShown();
  createComputed(() => {
    if (!shown()) setHovered(false);
  });
  // The tooltip sits on the wrapper, so a disabled button still shows it; hover is the wrapper's too.
  return (
    <span
      ref={props.ref}
      class="relative inline-flex"
      data-tooltip={props.label}
      data-tooltip-side="left"
      data-tooltip-offset="8"
      onPointerEnter={() => setHovered(true)}
      onPointerLeave={() => setHovered(false)}
      onFocusIn={() => setHovered(true)}
      onFocusOut={() => setHovered(false)}
    >
      <button
        type="button"
        data-model-picker-provider={props.id}
        data-hovered={hovered() && !props.disabled ? "" : undefined}
        aria-label={props.label}
        aria-pressed={props.selected ? "true" : "false"}
        disabled={props.disabled}
        // the classes never conflict: joined as they are rather than merged
        class={`flex size-8 items-center justify-center rounded-lg disabled:opacity-40 ${
          hovered() && !props.disabled ? "bg-muted" : props.selected ? "bg-background shadow-xs ring-1 ring-border" : "bg-muted/30"
        }`}
        onClick={() => props.onSelect(props.id)}
      >
        {props.children}
      </button>
    </span>
  );
}
