// The ref control at the end of the composer context strip: the ref the thread works on, and a searchable, paged
// list of the repository's refs to switch the checkout, create a ref from the typed text, or pick the ref a new
// worktree starts from. After a switch or a creation the thread's branch follows (server thread or draft).
import type { AtomCommandResult } from "@kavri/client-runtime";
import { createVirtualizer } from "@tanstack/solid-virtual";
import ChevronDownIcon from "lucide-solid/icons/chevron-down";
import GitBranchIcon from "lucide-solid/icons/git-branch";
import { createEffect, createMemo, createSignal, For, on, Show, untrack } from "solid-js";
import { getDesktopBridge, type VcsRef } from "@kavri/contracts";
import { dedupeRemoteBranchesWithLocalMatches } from "@kavri/shared/gitRefs";
import { shouldLoadNextBranchPageAfterScroll } from "../../../lib/branchPagination.ts";
import { cn } from "../../../lib/cn.ts";
import { readLocalApi } from "../../../platform/localApi.ts";
import { Switch } from "../../../ui/controls/switch.tsx";
import { Combobox, ComboboxEmpty, ComboboxInput, ComboboxItem, ComboboxListVirtualized, ComboboxPopup, ComboboxTrigger } from "../../../ui/popups/combobox.tsx";
import type { EnvMode } from "../chatSend.logic.ts";
import { COMPOSER_LABEL_CLASS } from "./branchToolbar.classes.ts";
import { commandOutcome } from "./commandOutcome.ts";
import { createPaginatedBranches, createSourceControlActions, createVcsStatus, sameScope, type SourceControlScope } from "./headerState.ts";
import {
  buildBranchPickerItems,
  CREATE_BRANCH_ITEM_PREFIX,
  filterBranchPickerItems,
  localBranchNameForRef,
  resolveBranchPickerBadge,
  resolveBranchPickerStatusText,
  resolveBranchSelectionTarget,
  resolveBranchToolbarValue,
  resolveBranchTriggerLabel,
} from "./refPicker.logic.ts";

const ROW_HEIGHT = 28;
const OVERSCAN_ROWS = 336 / ROW_HEIGHT;

export interface RefPickerServices {
  readonly switchRef: (cwd: string, refName: string) => Promise<{ readonly refName: string | null } | { readonly failure: string | null }>;
  readonly createRef: (cwd: string, refName: string) => Promise<{ readonly refName: string | null } | { readonly failure: string | null }>;
  /** Writes the thread's branch and worktree (a server thread's metadata, else the draft). */
  readonly setThreadBranch: (branch: string, worktreePath: string | null) => void;
  readonly toast: (type: "success" | "error", title: string, description?: string) => void;
  readonly copyText: (text: string) => Promise<void>;
}

export interface BranchToolbarBranchSelectorProps {
  readonly environmentId: string;
  readonly projectCwd: string | null;
  readonly activeWorktreePath: string | null;
  readonly envLocked: boolean;
  readonly effectiveEnvMode: EnvMode;
  readonly activeThreadBranch: string | null;
  readonly startFromOrigin: boolean;
  readonly onStartFromOriginChange: (value: boolean) => void;
  readonly onComposerFocusRequest?: () => void;
  readonly services: RefPickerServices;
  /** Shows only the icon while the strip is compact. */
  readonly compact?: boolean;
  readonly class?: string;
}

export function BranchToolbarBranchSelector(props: BranchToolbarBranchSelectorProps) {
  const refDirectory = () => props.activeWorktreePath ?? props.projectCwd;
  const scope = createMemo<SourceControlScope>(() => ({ environmentId: props.environmentId, cwd: refDirectory() }), { environmentId: null, cwd: null }, {
    equals: sameScope,
  });
  const status = createVcsStatus(scope);
  const actions = createSourceControlActions(scope);
  const [open, setOpen] = createSignal(false);
  const [query, setQuery] = createSignal("");
  const [pending, setPending] = createSignal(false);
  const [optimistic, setOptimistic] = createSignal<string | null>(null);
  const pages = createPaginatedBranches(() => ({ environmentId: props.environmentId, cwd: refDirectory(), query: query() }));

  const checkedOut = () => status()?.refName ?? pages.refs().find((ref) => ref.current)?.name ?? null;
  const canonical = () =>
    resolveBranchToolbarValue({
      envMode: props.effectiveEnvMode,
      activeWorktreePath: props.activeWorktreePath,
      activeThreadBranch: props.activeThreadBranch,
      currentGitBranch: checkedOut(),
    });
  const shownBranch = () => (pending() ? optimistic() : canonical());
  // The shown branch is looked up on its own when the loaded pages do not list it.
  const lookup = createPaginatedBranches(() => ({ environmentId: props.environmentId, cwd: refDirectory(), query: shownBranch() ?? "" }));
  const shownIsRemote = () => {
    const name = shownBranch();
    if (!name) return null;
    const ref = pages.refs().find((candidate) => candidate.name === name) ?? lookup.refs().find((candidate) => candidate.name === name);
    return ref ? (ref.isRemote ?? false) : null;
  };
  const choosingWorktreeBase = () => props.effectiveEnvMode === "worktree" && !props.envLocked && !props.activeWorktreePath;
  const triggerLabel = () =>
    resolveBranchTriggerLabel({
      activeWorktreePath: props.activeWorktreePath,
      effectiveEnvMode: props.effectiveEnvMode,
      resolvedActiveBranch: shownBranch(),
      resolvedActiveBranchIsRemote: shownIsRemote(),
      startFromOrigin: props.startFromOrigin,
    });
  const initialLoad = () => pages.isPending() && pages.data() === null;

  const refsByName = createMemo(() => new Map(pages.refs().map((ref) => [ref.name, ref] as const)));
  const trimmedQuery = () => query().trim();
  const items = createMemo(() =>
    buildBranchPickerItems({
      // a remote branch that has a local one of the same name is that branch: it is listed once, as the local one
      branchNames: dedupeRemoteBranchesWithLocalMatches(pages.refs()).map((ref) => ref.name),
      trimmedQuery: trimmedQuery(),
      isSelectingWorktreeBase: choosingWorktreeBase(),
    }),
  );
  const createValue = () => (!choosingWorktreeBase() && trimmedQuery() !== "" ? `${CREATE_BRANCH_ITEM_PREFIX}${trimmedQuery()}` : null);
  const filtered = createMemo(() => filterBranchPickerItems({ items: items(), normalizedQuery: trimmedQuery().toLowerCase(), createBranchItemValue: createValue() }));
  const statusText = () =>
    resolveBranchPickerStatusText({
      isInitialLoad: initialLoad(),
      isFetchingNextPage: pages.isFetchingNextPage(),
      hasNextPage: (pages.data()?.nextCursor ?? null) !== null,
      shown: pages.refs().length,
      total: pages.data()?.totalCount ?? 0,
    });

  const close = () => {
    setOpen(false);
    setQuery("");
    props.onComposerFocusRequest?.();
  };

  // Default worktree base: a new worktree with no branch yet starts from the default ref.
  createEffect(() => {
    if (props.effectiveEnvMode !== "worktree" || props.activeWorktreePath || props.activeThreadBranch || initialLoad()) return;
    const base = pages.refs().find((ref) => ref.isDefault && !ref.isRemote)?.name ?? checkedOut();
    if (base) untrack(() => props.services.setThreadBranch(base, null));
  });

  const settle = () => {
    setPending(false);
    pages.refresh();
    actions.refreshStatus();
  };

  const chooseRef = async (ref: VcsRef) => {
    const projectCwd = props.projectCwd;
    if (!refDirectory() || !projectCwd || pending()) return;
    if (choosingWorktreeBase()) {
      props.services.setThreadBranch(ref.name, null);
      return close();
    }
    const target = resolveBranchSelectionTarget({ activeProjectCwd: projectCwd, activeWorktreePath: props.activeWorktreePath, refName: ref });
    if (target.reuseExistingWorktree) {
      props.services.setThreadBranch(ref.name, target.nextWorktreePath);
      return close();
    }
    const localName = localBranchNameForRef(ref);
    close();
    const previous = shownBranch();
    setOptimistic(localName);
    setPending(true);
    const answer = await props.services.switchRef(target.checkoutCwd, ref.name);
    if ("failure" in answer) {
      setOptimistic(previous);
      if (answer.failure !== null) props.services.toast("error", "Failed to switch ref.", answer.failure);
    } else {
      const branch = ref.isRemote ? (answer.refName ?? localName) : localName;
      setOptimistic(branch);
      props.services.setThreadBranch(branch, target.nextWorktreePath);
    }
    settle();
  };

  const createFromQuery = async () => {
    const name = trimmedQuery();
    const cwd = refDirectory();
    if (!name || !cwd || pending()) return;
    close();
    const previous = shownBranch();
    setOptimistic(name);
    setPending(true);
    const answer = await props.services.createRef(cwd, name);
    if ("failure" in answer) {
      setOptimistic(previous);
      if (answer.failure !== null) props.services.toast("error", "Failed to create and switch ref.", answer.failure);
    } else {
      const branch = answer.refName ?? name;
      setOptimistic(branch);
      props.services.setThreadBranch(branch, props.activeWorktreePath);
    }
    settle();
  };

  const copyMenu = async (event: MouseEvent, name: string | null) => {
    const bridge = getDesktopBridge();
    if (!name || typeof bridge?.showContextMenu !== "function") return;
    const api = readLocalApi();
    if (!api) return;
    event.preventDefault();
    const picked = await api.contextMenu.show([{ id: "copy-branch-name", label: "Copy branch name", icon: "copy" }] as never, { x: event.clientX, y: event.clientY });
    if (picked !== "copy-branch-name") return;
    try {
      await props.services.copyText(name);
      props.services.toast("success", "Branch name copied", name);
    } catch (error) {
      props.services.toast("error", "Failed to copy branch name", error instanceof Error ? error.message : String(error));
    }
  };

  return (
    <div class={cn("flex min-w-0 items-center", props.class)} onContextMenu={(event) => void copyMenu(event, shownBranch())} data-testid="ref-picker">
      <Combobox
        items={items()}
        filteredItems={filtered()}
        virtualized
        autoHighlight
        open={open()}
        onOpenChange={(next) => {
          if (next) setOpen(true);
          else close();
        }}
        inputValue={query()}
        onInputValueChange={(value) => {
          setQuery(value);
        }}
        value={null}
        onValueChange={(value) => {
          if (typeof value !== "string") return;
          if (value.startsWith(CREATE_BRANCH_ITEM_PREFIX)) void createFromQuery();
          else {
            const ref = refsByName().get(value);
            if (ref) void chooseRef(ref);
          }
        }}
        disabled={initialLoad() || pending()}
      >
        <ComboboxTrigger
          class="inline-flex h-7 min-w-0 items-center gap-1.5 rounded-md px-2 text-muted-foreground text-xs hover:bg-accent hover:text-foreground disabled:opacity-64 data-disabled:opacity-64 [&_svg]:size-3.5 [&_svg]:shrink-0"
          aria-label="Ref"
          data-testid="ref-picker-trigger"
        >
          <GitBranchIcon />
          <span class={COMPOSER_LABEL_CLASS} data-composer-label data-compact={props.compact ? "true" : "false"} data-testid="ref-picker-label">
            {triggerLabel()}
          </span>
          <ChevronDownIcon />
        </ComboboxTrigger>
        <ComboboxPopup side="top" align="end" class="w-80" data-testid="ref-picker-popup">
          <div class="border-b p-1">
            <ComboboxInput size="sm" placeholder="Search refs..." showTrigger={false} data-testid="ref-picker-search" />
          </div>
          <ComboboxEmpty>No refs found.</ComboboxEmpty>
          <RefRows
            items={filtered()}
            open={open()}
            query={query()}
            refsByName={refsByName()}
            projectCwd={props.projectCwd}
            canLoadMore={(pages.data()?.nextCursor ?? null) !== null && !pages.isFetchingNextPage() && !pages.isPending()}
            loadMore={() => pages.loadNext()}
            onRowContextMenu={(event, name) => void copyMenu(event, name)}
          />
          <Show when={choosingWorktreeBase()}>
            <label
              class="flex items-center justify-between gap-2 border-t px-3 py-2 text-xs"
              title="Creates the worktree from the latest matching branch on origin instead of your local branch."
            >
              Start from origin
              <Switch aria-label="Start worktree from origin" checked={props.startFromOrigin} onCheckedChange={(checked) => props.onStartFromOriginChange(checked)} />
            </label>
          </Show>
          <Show when={statusText()}>
            {(text) => (
              <div class="border-t px-3 py-1.5 text-muted-foreground text-xs" data-testid="ref-picker-status">
                {text()}
              </div>
            )}
          </Show>
        </ComboboxPopup>
      </Combobox>
    </div>
  );
}

export function RefRows(props: {
  readonly items: ReadonlyArray<string>;
  readonly open: boolean;
  readonly query: string;
  readonly refsByName: ReadonlyMap<string, VcsRef>;
  readonly projectCwd: string | null;
  readonly canLoadMore: boolean;
  readonly loadMore: () => void;
  readonly onRowContextMenu: (event: MouseEvent, name: string) => void;
}) {
  let scroller: HTMLDivElement | undefined;
  const [fades, setFades] = createSignal({ top: false, bottom: false });
  const virtualizer = createVirtualizer({
    get count() {
      return props.items.length;
    },
    getScrollElement: () => scroller ?? null,
    estimateSize: () => ROW_HEIGHT,
    overscan: OVERSCAN_ROWS,
  });
  const measureFades = () => {
    if (!scroller) return;
    const below = scroller.scrollHeight - scroller.scrollTop - scroller.clientHeight;
    setFades({ top: scroller.scrollTop > 1, bottom: below > 1 });
  };
  // Where the last scroll left the list: the next page loads only on a scroll further down near the end.
  let previousScrollTop: number | null = null;
  // Opening the list or changing the query starts at the top (a page loaded while scrolling keeps the place).
  createEffect(
    on([() => props.open, () => props.query], () => {
      scroller?.scrollTo({ top: 0 });
      previousScrollTop = scroller ? scroller.scrollTop : null;
    }),
  );
  // The fades are guessed at once and measured once the rows are laid out.
  createEffect(
    on([() => props.open, () => props.query, () => props.items.length], () => {
      setFades({ top: false, bottom: props.items.length > 8 });
      requestAnimationFrame(() => {
        measureFades();
        requestAnimationFrame(measureFades);
      });
    }),
  );
  const onScroll = () => {
    measureFades();
    if (!scroller) return;
    const previous = previousScrollTop;
    previousScrollTop = scroller.scrollTop;
    if (!props.open || !props.canLoadMore) return;
    if (shouldLoadNextBranchPageAfterScroll(previous, scroller.scrollTop, scroller.scrollHeight, scroller.clientHeight)) props.loadMore();
  };
  return (
    <div class="relative min-h-0">
      <ComboboxListVirtualized ref={(element: HTMLDivElement) => (scroller = element)} class="max-h-56 overflow-y-auto p-1" onScroll={onScroll} data-testid="ref-picker-list">
        <div class="relative w-full" style={{ height: `${virtualizer.getTotalSize()}px` }}>
          <For each={virtualizer.getVirtualItems()}>
            {(row) => {
              const value = () => props.items[row.index] ?? "";
              const ref = () => props.refsByName.get(value());
              const badge = () => {
                const current = ref();
                return current ? resolveBranchPickerBadge(current, props.projectCwd) : null;
              };
              return (
                <ComboboxItem
                  value={value()}
                  index={row.index}
                  class="absolute inset-x-0 top-0"
                  style={{ height: `${ROW_HEIGHT}px`, transform: `translateY(${row.start}px)` }}
                  data-ref={value()}
                  onContextMenu={(event: MouseEvent) => {
                    if (ref()) props.onRowContextMenu(event, value());
                  }}
                >
                  <Show
                    when={!value().startsWith(CREATE_BRANCH_ITEM_PREFIX)}
                    fallback={<span>Create new ref "{value().slice(CREATE_BRANCH_ITEM_PREFIX.length)}"</span>}
                  >
                    <span class="flex items-center justify-between gap-2">
                      <span class="truncate">{value()}</span>
                      <Show when={badge()}>{(text) => <span class="shrink-0 text-[10px] text-muted-foreground">{text()}</span>}</Show>
                    </span>
                  </Show>
                </ComboboxItem>
              );
            }}
          </For>
        </div>
      </ComboboxListVirtualized>
      <div class="pointer-events-none absolute inset-x-0 top-0 h-4 bg-linear-to-b from-popover transition-opacity" classList={{ "opacity-0": !fades().top }} />
      <div class="pointer-events-none absolute inset-x-0 bottom-0 h-4 bg-linear-to-t from-popover transition-opacity" classList={{ "opacity-0": !fades().bottom }} />
    </div>
  );
}

/** The ref commands with their outcomes as the picker reads them: an interrupted command has no failure text. */
export const refCommandAnswer = (result: AtomCommandResult<unknown, unknown>): { readonly refName: string | null } | { readonly failure: string | null } => {
  const outcome = commandOutcome(result);
  if (outcome.kind === "ok") {
    const refName = (outcome.value as { readonly refName?: unknown } | null)?.refName;
    return { refName: typeof refName === "string" ? refName : null };
  }
  if (outcome.kind === "interrupted") return { failure: null };
  return { failure: outcome.message };
};
