// The diff surface of the right panel: one turn's checkpoint diff, the working tree, or the branch against a base
// ref, with the scope, base ref, stacked or split rendering, wrapping and whitespace controls above the files.
import type { ScopedThreadRef } from "@kavri/contracts";
import ChevronsDownUpIcon from "lucide-solid/icons/chevrons-down-up";
import ChevronsUpDownIcon from "lucide-solid/icons/chevrons-up-down";
import Columns2Icon from "lucide-solid/icons/columns-2";
import RefreshCwIcon from "lucide-solid/icons/refresh-cw";
import Rows2Icon from "lucide-solid/icons/rows-2";
import SpaceIcon from "lucide-solid/icons/space";
import WrapTextIcon from "lucide-solid/icons/text-wrap";
import { createEffect, createMemo, createSignal, For, Match, on, onCleanup, Show, Switch, untrack, type JSX } from "solid-js";
import { cn } from "../../lib/cn.ts";
import { buildFileDiffRenderKey, getDiffLineStat, getRenderablePatch } from "../../lib/diffRendering.ts";
import { createExternalStore } from "../../lib/reactive.ts";
import { resolveDiffThemeName } from "../../lib/syntaxThemes.ts";
import { formatTimestamp, type TimestampFormat } from "../../lib/timestampFormat.ts";
import { createClientSetting, updateClientSettings } from "../../state/settingsAccessors.ts";
import { resolvedAppearance } from "../../ui/effects/preferences.ts";
import { Menu, MenuItem, MenuPopup, MenuSeparator, MenuSub, MenuSubPopup, MenuSubTrigger, MenuTrigger } from "../../ui/popups/menu.tsx";
import { Tooltip, TooltipPopup, TooltipTrigger } from "../../ui/popups/tooltip.tsx";
import { BaseRefPicker } from "./BaseRefPicker.tsx";
import { DiffStatLabel } from "./DiffStatLabel.tsx";
import { diffCodeViewOptions, drawnAsRows } from "./diffCodeOptions.ts";
import { AnnotatableCodeView } from "./AnnotatableCodeView.tsx";
import { DiffCodeView } from "./DiffCodeView.tsx";
import { DiffRowsView } from "./DiffRowsView.tsx";
import {
  areAllDiffFilesCollapsed,
  checkpointDiffRequest,
  diffBody,
  diffCollapseScopeKey,
  diffLoadingLabel,
  diffPanelFiles,
  diffPanelGate,
  diffScopeLabel,
  reviewCommentSection,
  openDiffFilePrimaryAction,
  orderTurnDiffSummaries,
  toggleAllDiffFiles,
  toggleDiffFile,
  TRUNCATED_TEXT,
  turnCountOf,
  turnLabel,
} from "./diffPanel.logic.ts";
import { createDiffFileContentsLoader } from "./diffFileContents.logic.ts";
import { resolveAutomaticBaseRef } from "./baseRefChoices.logic.ts";
import { createBaseRefList, createCheckpointDiff, createDiffPreview, createStatusFingerprint, useDiffFileContentsFetch } from "./diffPanelData.ts";
import type { DiffPanelProps } from "./diffPanelProps.ts";
import { diffPanelStore } from "./diffPanelState.ts";
import {
  reconcileTurnSelection,
  selectBranchBaseRef,
  selectGitScope,
  selectThreadDiffPanelSelection,
  selectTurn,
  type DiffPanelSelection,
} from "./diffPanelStore.logic.ts";

function IconButton(props: {
  readonly label: string;
  readonly tooltip: string;
  readonly pressed?: boolean;
  readonly disabled?: boolean;
  readonly onClick: () => void;
  readonly children: JSX.Element;
  readonly testId?: string;
}) {
  return (
    <Tooltip>
      <TooltipTrigger
        render={(trigger) => (
          <button
            {...trigger}
            type="button"
            aria-label={props.label}
            aria-pressed={props.pressed === undefined ? undefined : props.pressed}
            disabled={props.disabled}
            data-testid={props.testId}
            class={cn(
              "inline-flex size-7 items-center justify-center rounded-md text-muted-foreground hover:bg-accent hover:text-foreground disabled:opacity-50",
              props.pressed && "bg-accent text-foreground",
            )}
            onClick={() => props.onClick()}
          >
            {props.children}
          </button>
        )}
      />
      <TooltipPopup side="bottom">{props.tooltip}</TooltipPopup>
    </Tooltip>
  );
}

function Notice(props: { readonly text: string; readonly role?: "status" | "alert" }) {
  return (
    <div class="flex flex-1 items-center justify-center p-6 text-center text-sm text-muted-foreground" role={props.role} data-diff-notice>
      {props.text}
    </div>
  );
}

export function DiffPanel(props: DiffPanelProps): JSX.Element {
  const initialGitScope = untrack(() => props.initialGitScope);
  const store = diffPanelStore();
  const state = createExternalStore(store.store.subscribe, store.store.getState);
  const ref = () => (props.threadId ? ({ environmentId: props.environmentId, threadId: props.threadId } as unknown as ScopedThreadRef) : null);
  const apply = (operation: (current: ReturnType<typeof state>, ref: ScopedThreadRef) => ReturnType<typeof state>) => {
    const current = ref();
    if (current) store.apply((value) => operation(value, current));
  };
  const selection = createMemo((): DiffPanelSelection => {
    const current = ref();
    return current ? selectThreadDiffPanelSelection(state().byThreadKey, current, initialGitScope) : { kind: "unstaged" };
  });

  const renderMode = createClientSetting((client) => ((client as { diffRenderMode?: string }).diffRenderMode === "split" ? "split" : "stacked"));
  const wordWrap = createClientSetting((client) => (client as { wordWrap?: boolean }).wordWrap ?? false);
  const ignoreWhitespace = createClientSetting((client) => (client as { diffIgnoreWhitespace?: boolean }).diffIgnoreWhitespace ?? true);
  const timestampFormat = createClientSetting((client) => ((client as { timestampFormat?: TimestampFormat }).timestampFormat ?? "locale") as TimestampFormat);

  // Turns newest first; a selected turn that disappears moves to the latest.
  const turns = createMemo(() => orderTurnDiffSummaries(props.turnSummaries));
  const turnIds = createMemo(() => turns().map((turn) => turn.turnId), undefined, { equals: (a, b) => a.length === b.length && a.every((id, i) => id === b[i]) });
  createEffect(on(turnIds, (ids) => selection().kind === "turn" && apply((current, threadRef) => reconcileTurnSelection(current, threadRef, ids))));
  const selectedTurn = createMemo(() => {
    const current = selection();
    if (current.kind !== "turn") return null;
    return turns().find((turn) => turn.turnId === current.turnId) ?? turns()[0] ?? null;
  });
  const selectedTurnCount = () => {
    const turn = selectedTurn();
    return turn ? turnCountOf(turn) : null;
  };
  const isLatestTurn = () => selectedTurn() !== null && selectedTurn()?.turnId === turns()[0]?.turnId;

  const request = createMemo(() => {
    const turn = selectedTurn();
    const count = turn ? turnCountOf(turn) : null;
    if (!props.isGitRepo || !props.threadId || count === null) return null;
    return checkpointDiffRequest(props.threadId, count, ignoreWhitespace());
  });
  const checkpoint = createCheckpointDiff(() => props.environmentId, request);
  const gitScope = () => (selection().kind === "turn" ? null : (selection() as { kind: "branch" | "unstaged" }).kind);
  // "Automatic" compares the branch with the repository's default branch, which the ref lists name.
  const automaticCwd = () => {
    const current = selection();
    return current.kind === "branch" && current.baseRef === null && props.isGitRepo && props.threadId ? (props.activeCwd ?? null) : null;
  };
  const automaticLocalRefs = createBaseRefList(() => props.environmentId, automaticCwd, "local", () => "");
  const automaticRemoteRefs = createBaseRefList(() => props.environmentId, automaticCwd, "remote", () => "");
  const automaticBaseRef = createMemo(() =>
    automaticCwd() === null ? null : resolveAutomaticBaseRef({ localRefs: automaticLocalRefs.value?.refs ?? [], remoteRefs: automaticRemoteRefs.value?.refs ?? [] }),
  );
  const previewTarget = createMemo(() => {
    const current = selection();
    if (current.kind === "turn" || !props.isGitRepo || !props.threadId || !props.activeCwd) return null;
    return { cwd: props.activeCwd, baseRef: current.kind === "branch" ? (current.baseRef ?? automaticBaseRef()) : null, ignoreWhitespace: ignoreWhitespace() };
  });
  const preview = createDiffPreview(() => props.environmentId, previewTarget);
  const source = createMemo(() => {
    const kind = gitScope() === "unstaged" ? "working-tree" : "branch-range";
    return preview.value?.sources.find((candidate) => candidate.kind === kind) ?? null;
  });
  const canRefresh = () => gitScope() !== null && previewTarget() !== null;
  const refresh = () => canRefresh() && preview.refresh();

  // Refresh the git scopes on focus and after each newly completed turn of the same thread.
  const onTitleClick = (filePath: string) =>
    openDiffFilePrimaryAction({
      threadRef: ref(),
      filePath,
      activeCwd: preview.value?.cwd ?? props.activeCwd,
      openFileSurface: (path) => props.openFileSurface?.(path),
      openInEditor: props.openInEditor ?? null,
      logFailure: (operation, error) => console.error("[diff-panel] action failed", { operation, target: filePath }, error),
    });
  const onFocus = () => refresh();
  window.addEventListener("focus", onFocus);
  onCleanup(() => window.removeEventListener("focus", onFocus));
  let latestSeen: { thread: string | null; turn: string | undefined } | null = null;
  createEffect(() => {
    const thread = props.threadId;
    const turn = turns()[0]?.turnId;
    if (latestSeen && latestSeen.thread === thread && latestSeen.turn !== turn) untrack(refresh);
    latestSeen = { thread, turn };
  });
  // And whenever the repository's status stream says the working tree or the branch moved.
  const statusNow = createStatusFingerprint(() => props.environmentId, () => (props.isGitRepo ? props.activeCwd : null));
  createEffect(
    on(statusNow, (now, before) => {
      if (before !== undefined && before !== null && now !== null && now !== before) untrack(refresh);
    }),
  );

  const patch = (): string | null | undefined => {
    if (selection().kind === "turn") return checkpoint.value?.diff;
    if (preview.value === undefined) return undefined;
    return source()?.diff ?? null;
  };
  const loadState = () => (selection().kind === "turn" ? checkpoint : preview);
  const theme = () => resolveDiffThemeName(resolvedAppearance());
  // working-tree and branch patches hold parts of files: their rows are counted compactly
  const renderable = createMemo(() => getRenderablePatch(patch(), `diff-panel:${theme()}`, { compactPartialHunkOffsets: selection().kind !== "turn" }));
  const body = createMemo(() => diffBody({ patch: patch(), loading: loadState().loading, error: loadState().error, renderable: renderable() }));
  const files = createMemo(() => {
    const current = renderable();
    return current?.kind === "files" ? diffPanelFiles(current.files) : [];
  });
  const fileKeys = createMemo(() => files().map(buildFileDiffRenderKey));
  const stat = createMemo(() => getDiffLineStat(files()));

  const collapseScope = () => (props.threadId ? diffCollapseScopeKey(props.environmentId, props.threadId, selection()) : "");
  const [collapse, setCollapse] = createSignal<{ scope: string; keys: ReadonlySet<string> }>({ scope: "", keys: new Set() });
  const collapsed = () => (collapse().scope === collapseScope() ? collapse().keys : new Set<string>());
  const [viewGeneration, setViewGeneration] = createSignal(0);
  const allCollapsed = () => areAllDiffFilesCollapsed(fileKeys(), collapsed());
  const toggleAll = () => {
    setCollapse({ scope: collapseScope(), keys: toggleAllDiffFiles(fileKeys(), collapsed()) });
    setViewGeneration((value) => value + 1);
  };

  const gate = () => diffPanelGate({ hasThread: props.threadId !== null, isGitRepo: props.isGitRepo, turnSelected: selection().kind === "turn", turnCount: turns().length });
  const scopeLabel = () => diffScopeLabel(selection(), selectedTurnCount(), isLatestTurn());

  // Hidden context of a working-tree or branch diff expands from the file's whole contents, fetched on demand.
  const fetchContents = useDiffFileContentsFetch(() => props.environmentId);
  const contentsSource = createMemo(
    () => {
      const current = source();
      const cwd = preview.value?.cwd;
      return gitScope() !== null && current && cwd ? { source: current, cwd } : null;
    },
    null,
    // a refreshed answer with the same diff keeps the loader and what it has fetched
    { equals: (a, b) => a === b || (a !== null && b !== null && a.cwd === b.cwd && JSON.stringify([a.source.kind, a.source.baseRef, a.source.headRef, a.source.diffHash]) === JSON.stringify([b.source.kind, b.source.baseRef, b.source.headRef, b.source.diffHash])) },
  );
  const loadDiffFiles = createMemo(() => {
    const current = contentsSource();
    return current ? createDiffFileContentsLoader(current.source, current.cwd, fetchContents) : undefined;
  });
  const codeOptions = createMemo(() => {
    const options = diffCodeViewOptions({ split: renderMode() === "split", wrap: wordWrap(), theme: theme() });
    const loader = loadDiffFiles();
    return loader ? { ...options, loadDiffFiles: loader } : options;
  });


  return (
    <div class="flex min-h-0 flex-1 flex-col" data-testid="diff-panel" data-diff-scope={selection().kind}>
      <div class="flex h-10 shrink-0 items-center gap-1 border-b border-border/70 px-2">
        <Menu>
          <MenuTrigger
            aria-label={`Diff scope: ${scopeLabel()}`}
            class="inline-flex h-7 shrink-0 items-center gap-1 whitespace-nowrap rounded-md px-2 text-xs font-medium hover:bg-accent"
            data-testid="diff-scope-trigger"
          >
            {scopeLabel()}
            <ChevronsUpDownIcon class="size-3 text-muted-foreground" aria-hidden="true" />
          </MenuTrigger>
          <MenuPopup>
            <MenuItem onClick={() => apply((current, threadRef) => selectGitScope(current, threadRef, "unstaged"))}>Working tree</MenuItem>
            <MenuItem onClick={() => apply((current, threadRef) => selectGitScope(current, threadRef, "branch"))}>Branch changes</MenuItem>
            <Show when={turns().length > 0}>
              <MenuSeparator />
              <MenuItem onClick={() => apply((current, threadRef) => selectTurn(current, threadRef, turns()[0]!.turnId))}>Latest turn</MenuItem>
              <MenuSub>
                <MenuSubTrigger>Turn</MenuSubTrigger>
                <MenuSubPopup>
                  <For each={turns()}>
                    {(turn) => (
                      <MenuItem onClick={() => apply((current, threadRef) => selectTurn(current, threadRef, turn.turnId))} data-turn-id={turn.turnId}>
                        <span>{turnLabel(turnCountOf(turn))}</span>
                        <span class="ms-auto ps-4 text-xs text-muted-foreground">{formatTimestamp(turn.completedAt, timestampFormat())}</span>
                      </MenuItem>
                    )}
                  </For>
                </MenuSubPopup>
              </MenuSub>
            </Show>
          </MenuPopup>
        </Menu>
        {/* Offered in the branch scope even before a base is known: without an automatic base there is no branch
            source, and the picker is the only way to name one. */}
        <Show when={selection().kind === "branch" && (preview.value?.cwd ?? props.activeCwd)}>
          {(cwd) => (
            <BaseRefPicker
              environmentId={props.environmentId}
              cwd={cwd()}
              headRef={source()?.headRef ?? null}
              baseRef={source()?.baseRef ?? (selection() as { baseRef: string | null }).baseRef}
              onSelect={(baseRef) => apply((state, threadRef) => selectBranchBaseRef(state, threadRef, baseRef))}
            />
          )}
        </Show>
        <div class="ms-auto flex items-center gap-0.5">
          <Show when={files().length > 0}>
            <DiffStatLabel stat={stat()} layout="inline" class="me-1" />
          </Show>
          <Show when={canRefresh()}>
            <IconButton label={preview.loading ? "Refreshing diff" : "Refresh diff"} tooltip={preview.loading ? "Refreshing diff…" : "Refresh diff"} onClick={refresh}>
              <RefreshCwIcon class={cn("size-3.5", preview.loading && "animate-spin")} />
            </IconButton>
          </Show>
          <Show when={files().length > 0}>
            <IconButton label={allCollapsed() ? "Expand all files" : "Collapse all files"} tooltip={allCollapsed() ? "Expand all files" : "Collapse all files"} onClick={toggleAll}>
              <Show when={allCollapsed()} fallback={<ChevronsDownUpIcon class="size-3.5" />}>
                <ChevronsUpDownIcon class="size-3.5" />
              </Show>
            </IconButton>
          </Show>
          <div role="group" class="flex items-center">
            <IconButton label="Stacked diff view" tooltip="Stacked diff view" pressed={renderMode() === "stacked"} onClick={() => updateClientSettings({ diffRenderMode: "stacked" } as never)}>
              <Rows2Icon class="size-3.5" />
            </IconButton>
            <IconButton label="Split diff view" tooltip="Split diff view" pressed={renderMode() === "split"} onClick={() => updateClientSettings({ diffRenderMode: "split" } as never)}>
              <Columns2Icon class="size-3.5" />
            </IconButton>
          </div>
          <IconButton
            label={wordWrap() ? "Disable diff line wrapping" : "Enable diff line wrapping"}
            tooltip={wordWrap() ? "Disable line wrapping" : "Enable line wrapping"}
            pressed={wordWrap()}
            onClick={() => updateClientSettings({ wordWrap: !wordWrap() } as never)}
          >
            <WrapTextIcon class="size-3.5" />
          </IconButton>
          <IconButton
            label={ignoreWhitespace() ? "Show whitespace changes" : "Hide whitespace changes"}
            tooltip={ignoreWhitespace() ? "Show whitespace changes" : "Hide whitespace changes"}
            pressed={ignoreWhitespace()}
            onClick={() => updateClientSettings({ diffIgnoreWhitespace: !ignoreWhitespace() } as never)}
          >
            <SpaceIcon class="size-3.5" />
          </IconButton>
        </div>
      </div>
      <Show when={gate()} fallback={
        <>
          <Show when={gitScope() !== null && source()?.truncated}>
            <p class="border-b border-border/70 bg-warning/10 px-3 py-1.5 text-xs text-warning-foreground" role="note">
              {TRUNCATED_TEXT}
            </p>
          </Show>
          <Switch>
            <Match when={body().kind === "error" && body()}>
              {(current) => <Notice role="alert" text={(current() as { message: string }).message} />}
            </Match>
            <Match when={body().kind === "loading"}>
              <div role="status" aria-live="polite" aria-label={diffLoadingLabel(selection())} class="flex flex-1 flex-col gap-2 p-3" data-diff-loading>
                <For each={[0, 1, 2, 3]}>{() => <div class="h-4 animate-pulse rounded bg-muted" />}</For>
                <span class="sr-only">{diffLoadingLabel(selection())}</span>
              </div>
            </Match>
            <Match when={body().kind === "message" && body()}>
              {(current) => <Notice text={(current() as { text: string }).text} />}
            </Match>
            <Match when={renderable()?.kind === "raw" && renderable()}>
              {(raw) => (
                <div class="flex min-h-0 flex-1 flex-col" data-diff-raw>
                  <p class="border-b border-border/70 px-3 py-1.5 text-xs text-muted-foreground">{(raw() as { reason: string }).reason}</p>
                  <pre class="min-h-0 flex-1 overflow-auto p-3 font-mono text-xs whitespace-pre">{(raw() as { text: string }).text}</pre>
                </div>
              )}
            </Match>
            <Match when={files().length > 0}>
              {/* A new layout (split, wrapping) or collapse-all mounts the view afresh so it measures again. */}
              <Show when={`${viewGeneration()}:${renderMode()}:${wordWrap()}`} keyed>
                {(_generation) => {
                  const reveal = () => {
                    const current = selection();
                    return current.kind === "turn" && current.filePath ? { path: current.filePath, requestId: current.revealRequestId } : null;
                  };
                  const onCollapseToggle = (key: string) => setCollapse({ scope: collapseScope(), keys: toggleDiffFile(key, collapsed()) });
                  const section = () => reviewCommentSection(selection(), selectedTurn()?.turnId ?? null, selectedTurnCount());
                  return (
                    <Show
                      when={props.reviewComments && section()}
                      fallback={
                        <Show
                          when={drawnAsRows(codeOptions())}
                          fallback={<DiffCodeView class="min-h-0 flex-1 overflow-auto" files={files()} collapsedKeys={collapsed()} options={codeOptions()} reveal={reveal()} onCollapseToggle={onCollapseToggle} onTitleClick={onTitleClick} />}
                        >
                          <DiffRowsView class="min-h-0 flex-1 overflow-auto" files={files()} collapsedKeys={collapsed()} theme={theme()} wrap={wordWrap()} split={renderMode() === "split"} reveal={reveal()} onCollapseToggle={onCollapseToggle} onTitleClick={onTitleClick} />
                        </Show>
                      }
                    >
                      {(current) => (
                        <AnnotatableCodeView
                          class="min-h-0 flex-1 overflow-auto"
                          files={files()}
                          collapsedKeys={collapsed()}
                          options={codeOptions()}
                          reveal={reveal()}
                          onCollapseToggle={onCollapseToggle}
                          onTitleClick={onTitleClick}
                          section={current()}
                          comments={props.reviewComments!.comments}
                          onAddComment={(comment) => props.reviewComments!.add(comment)}
                          onRemoveComment={(commentId) => props.reviewComments!.remove(commentId)}
                        />
                      )}
                    </Show>
                  );
                }}
              </Show>
            </Match>
          </Switch>
        </>
      }>
        {(text) => <Notice text={text()} />}
      </Show>
    </div>
  );
}
