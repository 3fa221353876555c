// Under a reply whose turn changed files: their count and line counts, a compact preview for the latest turn, the
// files as a directory tree when expanded; every file and "Open diff" open the diff surface on that turn.
import ChevronDownIcon from "lucide-solid/icons/chevron-down";
import ChevronRightIcon from "lucide-solid/icons/chevron-right";
import FolderIcon from "lucide-solid/icons/folder";
import { resolvedAppearance } from "../../ui/effects/preferences.ts";
import { FileTypeIcon } from "../../ui/fileIcons/FileTypeIcon.tsx";
import { createMemo, createSignal, For, Show, type JSX } from "solid-js";
import { cn } from "../../lib/cn.ts";
import { Tooltip, TooltipPopup, TooltipTrigger } from "../../ui/popups/tooltip.tsx";
import {
  buildTurnDiffTree,
  changedFilesHeading,
  fileStat,
  formatChangedFileScope,
  selectChangedFilePreview,
  summarizeChangedFileScopes,
  summarizeTurnDiffStats,
  type ChangedFile,
  type TurnDiffTreeNode,
} from "./changedFiles.logic.ts";
import { DiffStatLabel } from "./DiffStatLabel.tsx";

export interface ChangedFilesCardProps {
  readonly turnId: string;
  readonly files: ReadonlyArray<ChangedFile>;
  readonly expanded: boolean;
  readonly showCompactPreview: boolean;
  readonly allDirectoriesExpanded: boolean;
  readonly onExpandedChange: (expanded: boolean) => void;
  readonly onToggleAllDirectories: () => void;
  readonly onOpenTurnDiff: (turnId: string, filePath?: string) => void;
}

const lastSegment = (path: string) => path.split(/[/\\]/).filter(Boolean).pop() ?? path;

export function ChangedFilesCard(props: ChangedFilesCardProps): JSX.Element {
  const total = createMemo(() => summarizeTurnDiffStats(props.files));
  const tree = createMemo(() => buildTurnDiffTree(props.files));
  const hasDirectories = createMemo(() => tree().some((node) => node.kind === "directory"));
  // Per-directory choices hold while the all-directories flag and the set of directories stay the same.
  const directoryKey = createMemo(() => {
    const paths: string[] = [];
    const walk = (nodes: ReadonlyArray<TurnDiffTreeNode>) => nodes.forEach((node) => node.kind === "directory" && (paths.push(node.path), walk(node.children)));
    walk(tree());
    return `${props.allDirectoriesExpanded}\u0000${paths.join("\u0000")}`;
  });
  const [overrides, setOverrides] = createSignal<{ key: string; open: ReadonlyMap<string, boolean> }>({ key: "", open: new Map() });
  const directoryOpen = (path: string) => {
    const current = overrides();
    return (current.key === directoryKey() ? current.open.get(path) : undefined) ?? props.allDirectoriesExpanded;
  };
  const toggleDirectory = (path: string) => {
    const current = overrides().key === directoryKey() ? overrides().open : new Map<string, boolean>();
    setOverrides({ key: directoryKey(), open: new Map(current).set(path, !directoryOpen(path)) });
  };
  const open = (path?: string) => props.onOpenTurnDiff(props.turnId, path);

  const Row = (rowProps: { readonly node: TurnDiffTreeNode; readonly depth: number }): JSX.Element => {
    const indent = { "padding-inline-start": `${8 + 14 * rowProps.depth}px` };
    const node = rowProps.node;
    if (node.kind === "file") {
      return (
        <button type="button" class="flex w-full items-center gap-1.5 py-0.5 pe-2 text-start text-xs hover:bg-accent" style={indent} title={node.path} onClick={() => open(node.path)} data-changed-file={node.path}>
          <Show when={hasDirectories() || rowProps.depth > 0}>
            <span class="size-3.5 shrink-0" />
          </Show>
          <FileTypeIcon path={node.path} theme={resolvedAppearance()} class="size-3.5" />
          <span class="min-w-0 flex-1 truncate">{node.name}</span>
          <Show when={node.stat}>{(stat) => <DiffStatLabel stat={stat()} />}</Show>
        </button>
      );
    }
    return (
      <>
        <button type="button" class="flex w-full items-center gap-1.5 py-0.5 pe-2 text-start text-xs hover:bg-accent" style={indent} aria-expanded={directoryOpen(node.path)} onClick={() => toggleDirectory(node.path)}>
          <Show when={directoryOpen(node.path)} fallback={<ChevronRightIcon class="size-3.5 shrink-0" aria-hidden="true" />}>
            <ChevronDownIcon class="size-3.5 shrink-0" aria-hidden="true" />
          </Show>
          <FolderIcon class="size-3.5 shrink-0 text-muted-foreground" aria-hidden="true" />
          <span class="min-w-0 flex-1 truncate">{node.name}</span>
          <Show when={node.stat.additions > 0 || node.stat.deletions > 0}>
            <DiffStatLabel stat={node.stat} />
          </Show>
        </button>
        <Show when={directoryOpen(node.path)}>
          <For each={node.children}>{(child) => <Row node={child} depth={rowProps.depth + 1} />}</For>
        </Show>
      </>
    );
  };

  return (
    <div class="mt-2 rounded-lg border border-border/70 bg-card text-card-foreground" data-changed-files-card data-turn-id={props.turnId}>
      {/* On a narrow column (the diff panel open beside the chat) the buttons move to a line of their own rather than
          squeezing the labels into each other. */}
      <div class={cn("flex flex-wrap items-center gap-x-2 gap-y-1 rounded-t-lg px-2 py-1.5", props.expanded && "sticky top-0 z-10 bg-card")}>
        <button
          type="button"
          class="flex min-w-0 flex-auto items-center gap-1.5 whitespace-nowrap text-start text-xs"
          aria-expanded={props.expanded}
          onClick={() => props.onExpandedChange(!props.expanded)}
        >
          <Show when={props.expanded} fallback={<ChevronRightIcon class="size-3.5 shrink-0" aria-hidden="true" />}>
            <ChevronDownIcon class="size-3.5 shrink-0" aria-hidden="true" />
          </Show>
          <span class="truncate font-medium">{changedFilesHeading(props.files.length)}</span>
          <Show when={total().additions > 0 || total().deletions > 0}>
            <DiffStatLabel stat={total()} layout="inline" />
          </Show>
          <span class="shrink-0 text-muted-foreground">{props.expanded ? "Hide files" : "Show files"}</span>
        </button>
        <div class="ms-auto flex shrink-0 items-center gap-2 whitespace-nowrap">
          <Show when={props.expanded && hasDirectories()}>
            <button type="button" class="rounded px-1.5 py-0.5 text-xs text-muted-foreground hover:bg-accent hover:text-foreground" onClick={() => props.onToggleAllDirectories()}>
              {props.allDirectoriesExpanded ? "Collapse all folders" : "Expand all folders"}
            </button>
          </Show>
          <Tooltip>
            <TooltipTrigger
              render={(trigger) => (
                <button {...trigger} type="button" class="rounded-md border border-border px-2 py-0.5 text-xs hover:bg-accent" onClick={() => open(props.files[0]?.path)} data-open-turn-diff>
                  Open diff
                </button>
              )}
            />
            <TooltipPopup side="top">Open the full diff</TooltipPopup>
          </Tooltip>
        </div>
      </div>
      <Show when={props.expanded}>
        <div class="border-t border-border/70 py-1">
          <For each={tree()}>{(node) => <Row node={node} depth={0} />}</For>
        </div>
      </Show>
      <Show when={!props.expanded && props.showCompactPreview}>
        <div class="flex flex-wrap items-center gap-1.5 border-t border-border/70 px-2 py-1.5 text-xs text-muted-foreground">
          <span>{summarizeChangedFileScopes(props.files).map(formatChangedFileScope).join(" · ")}</span>
          <For each={selectChangedFilePreview(props.files)}>
            {(file) => (
              <button type="button" class="inline-flex max-w-40 items-center gap-1 rounded border border-border px-1.5 py-0.5 text-foreground hover:bg-accent" title={file.path} onClick={() => open(file.path)}>
                <FileTypeIcon path={file.path} theme={resolvedAppearance()} class="size-3" />
                <span class="truncate">{lastSegment(file.path)}</span>
                <Show when={fileStat(file)}>{(stat) => <DiffStatLabel stat={stat()} layout="inline" />}</Show>
              </button>
            )}
          </For>
          <button type="button" class="ms-auto hover:text-foreground hover:underline" onClick={() => props.onExpandedChange(true)}>
            Show all {props.files.length} files
          </button>
        </div>
      </Show>
    </div>
  );
}
