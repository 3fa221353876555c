// The workspace tree: a listing of the checkout with a search box that hides rows that do not match, the first level
// open, single-directory chains on one row, rows drawn only where the list is scrolled to, and rows dragged into
// the composer as file mentions; a row's context menu copies its mention or adds it to the prompt.
import ChevronRightIcon from "lucide-solid/icons/chevron-right";
import FolderIcon from "lucide-solid/icons/folder";
import RefreshCwIcon from "lucide-solid/icons/refresh-cw";
import { createEffect, createMemo, createSignal, For, on, onCleanup, onMount, Show, type JSX } from "solid-js";
import { writeTextToClipboard } from "../../lib/clipboard.ts";
import { cn } from "../../lib/cn.ts";
import { readContextMenu } from "../../ui/popups/pageActionDialogs.tsx";
import { toastManager } from "../../ui/toast/toast.ts";
import { COMPOSER_MENTION_DRAG_TYPE, composerMentionFromTreePath } from "../composer/index.ts";
import { FileTypeIcon } from "../../ui/fileIcons/FileTypeIcon.tsx";
import { resolvedAppearance } from "../../ui/effects/preferences.ts";
import { FILE_TREE_MENU_ITEMS, fileTreeMenuPosition, runFileTreeMenuAction, type FileTreeMenuDeps, type MenuPoint } from "./fileTreeMenu.logic.ts";
import { buildFileTree, expandForPath, initialExpandedPaths, visibleFileTreeRows, type FileTreeEntry, type FileTreeRow } from "./fileTree.logic.ts";

const ROW_HEIGHT = 24;
const OVERSCAN = 12;

/** What the tree remembers per checkout, so a remount of the panel (a thread switch, a reload of its surface) keeps it. */
interface TreeUiState {
  readonly search: ReturnType<typeof createSignal<string>>;
  readonly expanded: ReturnType<typeof createSignal<ReadonlySet<string>>>;
  readonly handled: Set<string>;
  openedHere: string | null;
}
const treeStates = new Map<string, TreeUiState>();
const treeState = (key: string): TreeUiState => {
  let state = treeStates.get(key);
  if (!state) {
    state = { search: createSignal(""), expanded: createSignal<ReadonlySet<string>>(new Set()), handled: new Set(), openedHere: null };
    treeStates.set(key, state);
  }
  return state;
};

export interface FileBrowserPanelProps {
  /** The checkout the tree shows (environment and folder): its search, open folders and handled reveals live under it. */
  readonly stateKey: string;
  readonly projectName: string;
  readonly entries: ReadonlyArray<FileTreeEntry> | undefined;
  readonly error: string | null;
  readonly loading: boolean;
  readonly onRefresh: () => void;
  readonly selectedPath: string | null;
  readonly selectedPathRevealId: number;
  readonly onOpenFile: (relativePath: string) => void;
  /** The thread's composer for "Add to chat", or null when none is open. */
  readonly composer?: FileTreeMenuDeps["composer"] | undefined;
}

export function FileBrowserPanel(props: FileBrowserPanelProps): JSX.Element {
  const ui = treeState(props.stateKey);
  const tree = createMemo(() => buildFileTree(props.entries ?? []));
  const [expanded, setExpanded] = ui.expanded;
  createEffect(on(tree, (nodes) => setExpanded((current) => (current.size === 0 ? initialExpandedPaths(nodes) : current))));
  const [search, setSearch] = ui.search;
  const rows = createMemo(() => visibleFileTreeRows(tree(), expanded(), search()));
  const [scrollTop, setScrollTop] = createSignal(0);
  const [viewport, setViewport] = createSignal(600);
  let scroller!: HTMLDivElement;
  onMount(() => {
    if (!scroller) return;
    const observer = new ResizeObserver(() => setViewport(scroller.clientHeight || 600));
    observer.observe(scroller);
    onCleanup(() => observer.disconnect());
  });
  const windowed = createMemo(() => {
    const all = rows();
    const first = Math.max(0, Math.floor(scrollTop() / ROW_HEIGHT) - OVERSCAN);
    const last = Math.min(all.length, Math.ceil((scrollTop() + viewport()) / ROW_HEIGHT) + OVERSCAN);
    return { first, items: all.slice(first, last) };
  });

  // An open from elsewhere (picker, link, search) shows its row: ancestors opened, search closed, row centred.
  const handled = ui.handled;
  createEffect(() => {
    const path = props.selectedPath;
    const key = `${path}:${props.selectedPathRevealId}`;
    if (!path || handled.has(key) || props.entries === undefined) return;
    handled.add(key);
    // the tree's own click: its row is already in view, and a running search stays open
    if (path === ui.openedHere) {
      ui.openedHere = null;
      return;
    }
    setSearch("");
    setExpanded((current) => expandForPath(current, tree(), path));
    requestAnimationFrame(() => {
      const index = rows().findIndex((row) => row.node.path === path);
      if (index === -1) return;
      scroller.scrollTop = Math.max(0, index * ROW_HEIGHT - (scroller.clientHeight - ROW_HEIGHT) / 2);
      setScrollTop(scroller.scrollTop);
    });
  });

  const toggle = (row: FileTreeRow) =>
    setExpanded((current) => {
      const next = new Set(current);
      if (next.has(row.node.path)) next.delete(row.node.path);
      else next.add(row.node.path);
      return next;
    });

  // The composer takes such a drag as a move; a drag that allows any other effect would have its drop cancelled.
  const onDragStart = (event: DragEvent, row: FileTreeRow) => {
    const mention = composerMentionFromTreePath(row.node.path);
    if (!event.dataTransfer || mention === null) return;
    event.dataTransfer.setData(COMPOSER_MENTION_DRAG_TYPE, mention);
    event.dataTransfer.setData("text/plain", row.node.path.replace(/\/$/, ""));
    event.dataTransfer.effectAllowed = "move";
  };

  let lastRightClick: { at: number; point: MenuPoint } | null = null;
  const openRowMenu = (event: MouseEvent, row: FileTreeRow) => {
    event.preventDefault();
    const rect = (event.currentTarget as HTMLElement).getBoundingClientRect();
    const position = fileTreeMenuPosition(lastRightClick, performance.now(), rect);
    lastRightClick = null;
    void readContextMenu()(FILE_TREE_MENU_ITEMS, position).then((picked) =>
      runFileTreeMenuAction(picked, row.node.path, {
        copy: (text) => writeTextToClipboard(text, "mention"),
        composer: () => props.composer?.() ?? null,
        toast: (toast) => toastManager.add(toast as never),
      }),
    );
  };

  return (
    <div class="flex min-h-0 flex-1 flex-col" data-testid="file-browser">
      <div class="flex items-center gap-1 border-b border-border px-2 py-1.5">
        <input
          type="search"
          class="h-7 min-w-0 flex-1 rounded-md border border-input bg-background px-2 text-sm outline-none focus-visible:ring-2 focus-visible:ring-ring"
          placeholder="Search files"
          aria-label={`Search ${props.projectName} files`}
          value={search()}
          onInput={(event) => setSearch(event.currentTarget.value.trim() === "" ? "" : event.currentTarget.value)}
          onKeyDown={(event) => {
            if (event.key !== "Escape") return;
            event.preventDefault();
            event.stopPropagation();
            setSearch("");
            event.currentTarget.blur();
          }}
        />
        <button
          type="button"
          class="inline-flex size-7 items-center justify-center rounded-md text-muted-foreground hover:bg-accent hover:text-foreground"
          aria-label="Refresh workspace files"
          title={props.loading ? "Refreshing…" : "Refresh files"}
          onClick={() => props.onRefresh()}
        >
          <RefreshCwIcon class={cn("size-3.5", props.loading && "animate-spin")} />
        </button>
      </div>
      <Show when={!(props.error && props.entries === undefined)} fallback={<p class="p-3 text-destructive text-sm">{props.error}</p>}>
        <div
          ref={scroller}
          role="tree"
          aria-label={`${props.projectName} files`}
          class="relative min-h-0 flex-1 overflow-auto py-1"
          onScroll={(event) => setScrollTop(event.currentTarget.scrollTop)}
        >
          <div style={{ height: `${rows().length * ROW_HEIGHT}px`, position: "relative" }}>
            <For each={windowed().items}>
              {(row, index) => {
                const top = () => (windowed().first + index()) * ROW_HEIGHT;
                const selected = () => row.node.path === props.selectedPath;
                return (
                  <div
                    role="treeitem"
                    aria-level={row.depth + 1}
                    aria-expanded={row.node.kind === "directory" ? row.expanded : undefined}
                    aria-selected={selected()}
                    data-path={row.node.path}
                    draggable={true}
                    onDragStart={(event) => onDragStart(event, row)}
                    onPointerDown={(event) => {
                      if (event.button === 2) lastRightClick = { at: performance.now(), point: { x: event.clientX, y: event.clientY } };
                    }}
                    onContextMenu={(event) => openRowMenu(event, row)}
                    class={cn(
                      "absolute inset-x-1 flex cursor-default items-center gap-1.5 truncate rounded-sm pe-2 text-[13px] hover:bg-accent",
                      selected() && "bg-accent text-accent-foreground",
                    )}
                    style={{ top: `${top()}px`, height: `${ROW_HEIGHT}px`, "padding-inline-start": `${6 + row.depth * 12}px` }}
                    onClick={() => {
                      if (row.node.kind === "directory") return toggle(row);
                      ui.openedHere = row.node.path;
                      props.onOpenFile(row.node.path);
                    }}
                  >
                    <Show
                      when={row.node.kind === "directory"}
                      fallback={<FileTypeIcon path={row.node.path} theme={resolvedAppearance()} class="size-4 shrink-0" />}
                    >
                      <ChevronRightIcon class={cn("size-3.5 shrink-0 text-muted-foreground transition-transform", row.expanded && "rotate-90")} />
                      <FolderIcon class="size-3.5 shrink-0 text-muted-foreground" />
                    </Show>
                    <span class="truncate">{row.node.name}</span>
                  </div>
                );
              }}
            </For>
          </div>
          <Show when={props.entries !== undefined && rows().length === 0}>
            <p class="px-3 py-2 text-muted-foreground text-sm">{search() ? "No matching files." : "No files."}</p>
          </Show>
        </div>
      </Show>
    </div>
  );
}
