// The routed thread's terminals as the chat view uses them: the drawer's layout from the terminal UI store, the
// server's terminals of the thread, the actions that toggle, split, create and close drawer terminals (each also
// opening or closing the server terminal), the focus requests, the shortcut labels, the drawers (the routed thread's
// and, hidden, those of recently shown threads) and the right panel's terminal view.
import { Result } from "@effect-atom/atom";
import type { ResolvedKeybindingRule, TerminalSummary } from "@kavri/contracts";
import {
  isAtomCommandInterrupted,
  knownTerminalSessionOf,
  runAtomCommand,
  scopedThreadKey,
  selectRunningSubprocessTerminalIds,
  squashAtomCommandFailure,
  type AtomCommand,
  type ScopedThreadRef,
} from "@kavri/client-runtime";
import { shortcutLabelForCommand } from "@kavri/shared/keybindings";
import { nextTerminalId, projectScriptRuntimeEnv, resolveTerminalSessionLabel } from "@kavri/shared/smallHelpers";
import { Exit } from "effect";
import { createEffect, createMemo, createSignal, For, on, Show, untrack, type Accessor, type JSX } from "solid-js";
import { ChunkBoundary } from "../../ui/boundary/lazyChunk.ts";
import { createAtomValue, useAtomRegistry } from "../../lib/atomRegistry.tsx";
import { createExternalStore } from "../../lib/reactive.ts";
import type { TerminalContextSelection } from "../../lib/terminalContext.ts";
import { DEFAULT_THREAD_TERMINAL_ID, MAX_TERMINALS_PER_GROUP } from "../../lib/types.ts";
import { useAppAtoms } from "../../state/appAtomsContext.tsx";
import { SafeBoundary } from "../../ui/boundary/SafeBoundary.tsx";
import {
  LazyThreadTerminalDrawer,
  buildTerminalOpenInput,
  closeTerminalWithExitFallback,
  collectTerminalGroups,
  createThreadTerminalUiState,
  selectThreadTerminalUiState,
  serverTerminalIdsStrictSubsetOfClient,
  terminalIdListsEqual,
  terminalUiStateStore,
  type TerminalCommandOutcome,
  type TerminalLaunchLocation,
} from "../terminal/index.ts";
import {
  decideTerminalToggle,
  planProjectScriptRun,
  resolveTerminalLaunchTarget,
  sameTerminalLaunchTarget,
  settleAwaitedTerminalToggle,
} from "./chatTerminals.logic.ts";
import { reconcileMountedTerminalThreadIds } from "./chatViewLayout.logic.ts";

export const SCRIPT_TERMINAL_SIZE = { cols: 120, rows: 30 } as const;

export interface TerminalLaunchContext {
  readonly threadId: string;
  readonly cwd: string;
  readonly worktreePath: string | null;
}

export interface ChatTerminalsInput {
  readonly environmentId: () => string;
  readonly activeThreadRef: () => ScopedThreadRef | null;
  readonly worktreePath: () => string | null;
  readonly workspaceRoot: () => string | null;
  readonly gitCwd: () => string | null;
  readonly keybindings: () => ReadonlyArray<ResolvedKeybindingRule>;
  /** Terminal ids shown in the right panel: never allocated again for the drawer. */
  readonly panelTerminalIds?: () => ReadonlyArray<string>;
  readonly addTerminalContext: (selection: TerminalContextSelection) => void;
  readonly focusComposerAtEnd: () => void;
  readonly openInEditor?: (targetPath: string) => Promise<unknown>;
  /** A web link activated in a terminal (a local one may open in the thread's browser). */
  readonly openWebLink?: (url: string, position: { readonly x: number; readonly y: number }, fallback: (url: string) => void) => void;
  /** A script run's failure goes to the thread's error line. */
  readonly setThreadError?: (threadId: string, message: string) => void;
  /**
   * The keys of every thread that exists, as a server thread or a draft; null until every environment has loaded.
   * Drawer layouts of any other thread are swept away.
   */
  readonly liveThreadKeys?: () => ReadonlySet<string> | null;
}

interface MountedTerminalThread {
  readonly key: string;
  readonly ref: ScopedThreadRef;
  readonly cwd: string;
  readonly worktreePath: string | null;
  /** The thread's own project root: a hidden drawer's shells keep their project's variables. */
  readonly workspaceRoot: string;
}

export interface PanelTerminalSurface {
  readonly id: string;
  readonly terminalIds: ReadonlyArray<string>;
  readonly activeTerminalId: string;
  readonly splitDirection?: "horizontal" | "vertical";
}

export interface PanelTerminalActions {
  readonly split: (direction: "horizontal" | "vertical") => void;
  readonly create: () => void;
  readonly activate: (terminalId: string) => void;
  readonly close: (terminalId: string) => void;
}

export interface RunnableProjectScript {
  readonly id: string;
  readonly name: string;
  readonly command: string;
}

export interface ProjectScriptRunOptions {
  readonly cwd?: string;
  readonly env?: Readonly<Record<string, string>>;
  readonly worktreePath?: string | null;
  readonly preferNewTerminal?: boolean;
  readonly rememberAsLastInvoked?: boolean;
}

const numericCollator = new Intl.Collator(undefined, { numeric: true });

/** First occurrence wins, order kept. */
export const mergeTerminalIds = (...lists: ReadonlyArray<ReadonlyArray<string>>): Array<string> => [...new Set(lists.flat())];

export const hasReachedTerminalSplitLimit = (count: number): boolean => count >= MAX_TERMINALS_PER_GROUP;

export function createChatTerminals(input: ChatTerminalsInput) {
  const atoms = useAppAtoms();
  const registry = useAtomRegistry();
  const store = terminalUiStateStore();
  const storeState = createExternalStore(store.store.subscribe, store.store.getState);
  const ref = () => input.activeThreadRef();
  const terminalUiState = createThreadTerminalUiState(store, ref);
  const terminalOpen = () => terminalUiState().terminalOpen;

  const metadata = createAtomValue(() => atoms.terminalEnvironment.metadata({ environmentId: input.environmentId(), input: {} }));
  const knownSessions = createMemo(() => {
    const threadId = ref()?.threadId;
    const result = metadata();
    if (!threadId || !Result.isSuccess(result)) return [] as ReadonlyArray<TerminalSummary>;
    return (result.value as ReadonlyArray<TerminalSummary>)
      .filter((summary) => summary.threadId === threadId)
      .sort((left, right) => numericCollator.compare(left.terminalId, right.terminalId));
  });
  const runningTerminalIds = createMemo(() =>
    selectRunningSubprocessTerminalIds(knownSessions().map((summary) => knownTerminalSessionOf(input.environmentId(), summary))),
  );
  const panelIds = () => input.panelTerminalIds?.() ?? [];
  const activeKnownTerminalIds = createMemo(() => mergeTerminalIds(knownSessions().map((summary) => summary.terminalId), terminalUiState().terminalIds));
  const allocatableActiveTerminalIds = createMemo(() => mergeTerminalIds(activeKnownTerminalIds(), panelIds()));
  const terminalLabelsById = createMemo(() =>
    Object.fromEntries(knownSessions().map((summary) => [summary.terminalId, resolveTerminalSessionLabel(summary.terminalId, summary)])),
  );
  const activeGroupSize = createMemo(() => {
    const state = terminalUiState();
    const groups = collectTerminalGroups(state.terminalGroups, state.terminalIds);
    const group = groups.find((candidate) => candidate.id === state.activeTerminalGroupId) ?? groups.find((candidate) => candidate.terminalIds.includes(state.activeTerminalId));
    return group?.terminalIds.length ?? 0;
  });
  const hasReachedSplitLimit = () => hasReachedTerminalSplitLimit(activeGroupSize());

  // The launch override a script run pins, for the active thread only.
  const [launchContext, setLaunchContext] = createSignal<TerminalLaunchContext | null>(null);
  const activeLaunchContext = () => {
    const context = launchContext();
    return context && context.threadId === ref()?.threadId ? context : null;
  };
  createEffect(() => {
    const context = launchContext();
    if (!context) return;
    const settled = input.worktreePath() ?? input.workspaceRoot();
    if (context.threadId !== ref()?.threadId || !terminalOpen() || (context.cwd === settled && context.worktreePath === input.worktreePath())) setLaunchContext(null);
  });

  const [focusRequestId, setFocusRequestId] = createSignal(0);
  const requestTerminalFocus = () => setFocusRequestId((id) => id + 1);

  const runtimeEnvFor = (root: string | null, worktreePath: string | null) => (root ? projectScriptRuntimeEnv({ cwd: root }, worktreePath) : {});
  const runtimeEnv = (worktreePath: string | null) => runtimeEnvFor(input.workspaceRoot(), worktreePath);
  /** Where a new terminal of the active thread starts; null until its project is known. */
  const launchTarget = createMemo(
    () =>
      resolveTerminalLaunchTarget({
        launchContext: activeLaunchContext(),
        gitCwd: input.gitCwd(),
        workspaceRoot: input.workspaceRoot(),
        threadWorktreePath: input.worktreePath(),
      }),
    undefined,
    { equals: sameTerminalLaunchTarget },
  );
  const outcome = async (command: unknown, commandInput: unknown): Promise<TerminalCommandOutcome> => {
    const exit = await runAtomCommand(registry, command as AtomCommand<unknown, unknown, unknown>, { environmentId: input.environmentId(), input: commandInput }, {});
    return Exit.isSuccess(exit) ? "ok" : isAtomCommandInterrupted(exit) ? "interrupted" : "failed";
  };
  /** Opens a terminal on the server at the launch target, without waiting for the answer. */
  const openThreadTerminal = (terminalId: string, size?: { readonly cols: number; readonly rows: number }) => {
    const thread = ref();
    const target = launchTarget();
    if (!thread || !target) return;
    void outcome(
      atoms.terminalEnvironment.open,
      buildTerminalOpenInput({ threadId: thread.threadId, terminalId, cwd: target.cwd, worktreePath: target.worktreePath, env: target.env, size }),
    );
  };
  const targetCwd = () => launchTarget()?.cwd ?? null;

  const setTerminalOpen = (open: boolean) => {
    const thread = ref();
    if (thread) store.setTerminalOpen(thread, open);
  };
  const openFirstTerminal = (thread: ScopedThreadRef) => {
    const id = nextTerminalId(allocatableActiveTerminalIds());
    store.ensureTerminal(thread, id, { open: true, active: true });
    openThreadTerminal(id);
  };
  // A toggle pressed while the thread's project is still on its way: kept in memory only (nothing is stored, nothing
  // drawn without a folder), carried out once the folder is known, forgotten when another thread shows.
  const [awaitingFolderKey, setAwaitingFolderKey] = createSignal<string | null>(null);
  const toggleTerminalVisibility = () => {
    const thread = ref();
    const state = terminalUiState();
    const key = thread ? scopedThreadKey(thread) : null;
    const step = decideTerminalToggle({
      hasThread: thread !== null,
      awaitingFolder: key !== null && awaitingFolderKey() === key,
      drawerOpen: state.terminalOpen,
      terminalCount: state.terminalIds.length,
      hasTarget: launchTarget() !== null,
    });
    if (!thread) return;
    if (step.kind === "open-first") openFirstTerminal(thread);
    else if (step.kind === "await-folder") setAwaitingFolderKey(key);
    else if (step.kind === "withdraw") setAwaitingFolderKey(null);
    else if (step.kind === "set-open") store.setTerminalOpen(thread, step.open);
  };
  createEffect(() => {
    const thread = ref();
    const settled = settleAwaitedTerminalToggle({
      awaitingKey: awaitingFolderKey(),
      activeKey: thread ? scopedThreadKey(thread) : null,
      hasTarget: launchTarget() !== null,
      terminalCount: terminalUiState().terminalIds.length,
    });
    if (settled === "idle" || settled === "wait") return;
    setAwaitingFolderKey(null);
    if (!thread || settled === "drop") return;
    untrack(() => (settled === "open-first" ? openFirstTerminal(thread) : store.setTerminalOpen(thread, true)));
  });
  const splitTerminal = (direction: "horizontal" | "vertical" = "horizontal") => {
    const thread = ref();
    if (!thread || !launchTarget() || hasReachedSplitLimit()) return;
    const id = nextTerminalId(allocatableActiveTerminalIds());
    if (direction === "vertical") store.splitTerminalVertical(thread, id);
    else store.splitTerminal(thread, id);
    requestTerminalFocus();
    openThreadTerminal(id);
  };
  const createNewTerminal = () => {
    const thread = ref();
    if (!thread || !launchTarget()) return;
    const id = nextTerminalId(allocatableActiveTerminalIds());
    store.newTerminal(thread, id);
    requestTerminalFocus();
    openThreadTerminal(id);
  };
  const closeTerminal = (terminalId: string, thread: ScopedThreadRef | null = ref()) => {
    if (!thread || terminalId === "") return;
    void closeTerminalWithExitFallback(
      // The server does not read deleteHistory yet; it is sent so the history goes once it does.
      () => outcome(atoms.terminalEnvironment.close, { threadId: thread.threadId, terminalId, deleteHistory: true }),
      () => outcome(atoms.terminalEnvironment.write, { threadId: thread.threadId, terminalId, data: "exit\n" }),
    );
    store.closeTerminal(thread, terminalId);
    requestTerminalFocus();
  };

  /**
   * Runs a script in the drawer: the active terminal when idle, else a new 120 × 30 one, with the project variables.
   * Null without a thread and project; else whether the terminal took the command.
   */
  const runProjectScript = (script: RunnableProjectScript, options: ProjectScriptRunOptions = {}): Promise<boolean> | null => {
    const thread = ref();
    const root = input.workspaceRoot();
    if (!thread || !root) return null;
    const plan = planProjectScriptRun({
      options: {
        ...(options.cwd !== undefined ? { cwd: options.cwd } : {}),
        ...("worktreePath" in options ? { worktreePath: options.worktreePath ?? null } : {}),
        ...(options.preferNewTerminal !== undefined ? { preferNewTerminal: options.preferNewTerminal } : {}),
      },
      gitCwd: input.gitCwd(),
      workspaceRoot: root,
      threadWorktreePath: input.worktreePath(),
      activeTerminalId: terminalUiState().activeTerminalId,
      knownTerminalIds: knownSessions().map((summary) => summary.terminalId),
      runningTerminalIds: runningTerminalIds(),
      allocatableTerminalIds: allocatableActiveTerminalIds(),
    });
    setLaunchContext({ threadId: thread.threadId, cwd: plan.cwd, worktreePath: plan.worktreePath });
    if (plan.createNewTerminal) store.newTerminal(thread, plan.terminalId);
    else store.ensureTerminal(thread, plan.terminalId, { open: true, active: true });
    store.setTerminalOpen(thread, true);
    requestTerminalFocus();
    const openInput = buildTerminalOpenInput({
      threadId: thread.threadId,
      terminalId: plan.terminalId,
      cwd: plan.cwd,
      worktreePath: plan.worktreePath,
      env: { ...runtimeEnv(plan.worktreePath), ...options.env },
      size: plan.createNewTerminal ? SCRIPT_TERMINAL_SIZE : undefined,
    });
    const fail = (exit: Exit.Exit<unknown, unknown>) => {
      if (Exit.isSuccess(exit) || isAtomCommandInterrupted(exit)) return false;
      const error = Exit.isFailure(exit) ? squashAtomCommandFailure(exit.cause) : null;
      input.setThreadError?.(thread.threadId, error instanceof Error && error.message !== "" ? error.message : `Failed to run script "${script.name}".`);
      return true;
    };
    const run = (command: unknown, commandInput: unknown) =>
      runAtomCommand(registry, command as AtomCommand<unknown, unknown, unknown>, { environmentId: thread.environmentId, input: commandInput }, {});
    return (async () => {
      if (fail(await run(atoms.terminalEnvironment.open, openInput))) return false;
      const written = await run(atoms.terminalEnvironment.write, { threadId: thread.threadId, terminalId: plan.terminalId, data: `${script.command}\r` });
      fail(written);
      return Exit.isSuccess(written);
    })();
  };

  // A deleted thread leaves no drawer layout behind.
  createEffect(() => {
    const live = input.liveThreadKeys?.() ?? null;
    if (live !== null) untrack(() => store.removeOrphanedTerminalUiStates(live));
  });

  // Drawer focus: opening focuses the terminal, closing hands the focus back to the composer.
  const lastOpenByThreadKey = new Map<string, boolean>();
  createEffect(
    on([ref, terminalOpen], ([thread, open]) => {
      if (!thread) return;
      const key = `${thread.environmentId}:${thread.threadId}`;
      const before = lastOpenByThreadKey.get(key);
      lastOpenByThreadKey.set(key, open);
      if (before === undefined || before === open) return;
      if (open) requestTerminalFocus();
      else requestAnimationFrame(() => input.focusComposerAtEnd());
    }),
  );

  // The server's drawer terminals align the layout, except right after an open, while the server's list lags.
  createEffect(() => {
    const thread = ref();
    const result = metadata();
    if (!thread || !Result.isSuccess(result)) return;
    const panel = new Set(panelIds());
    const serverIds = knownSessions()
      .map((summary) => summary.terminalId)
      .filter((id) => !panel.has(id));
    const clientIds = terminalUiState().terminalIds;
    if (terminalIdListsEqual(serverIds, clientIds) || serverTerminalIdsStrictSubsetOfClient(serverIds, clientIds)) return;
    store.reconcileTerminalIds(thread, serverIds);
  });

  /** A new server terminal for the right panel, under the next id free in the drawer, the server and the panel. */
  const openPanelTerminal = (): string | null => {
    if (!ref() || !launchTarget()) return null;
    const id = nextTerminalId(allocatableActiveTerminalIds());
    openThreadTerminal(id);
    return id;
  };
  /** Ends a panel terminal on the server (the panel's own store drops it from its surface). */
  const closeServerTerminal = (terminalId: string) => {
    const thread = ref();
    if (!thread || terminalId === "") return;
    void closeTerminalWithExitFallback(
      () => outcome(atoms.terminalEnvironment.close, { threadId: thread.threadId, terminalId, deleteHistory: true }),
      () => outcome(atoms.terminalEnvironment.write, { threadId: thread.threadId, terminalId, data: "exit\n" }),
    );
  };

  const label = (command: string) =>
    shortcutLabelForCommand(input.keybindings(), command, { context: { terminalFocus: true, terminalOpen: terminalOpen() } }) ?? null;
  const terminalToggleShortcutLabel = () => shortcutLabelForCommand(input.keybindings(), "terminal.toggle") ?? null;

  const launchLocations = createMemo(() => {
    const context = activeLaunchContext();
    const out: Record<string, TerminalLaunchLocation> = {};
    for (const summary of knownSessions()) {
      const worktreePath = context ? context.worktreePath : (summary.worktreePath ?? null);
      out[summary.terminalId] = { cwd: context?.cwd ?? summary.cwd, worktreePath, runtimeEnv: runtimeEnv(worktreePath) };
    }
    return out;
  });

  // Drawers of recently shown threads stay mounted (hidden), so switching back finds their terminals attached.
  const activeKey = () => {
    const thread = ref();
    return thread && thread.threadId !== "" ? scopedThreadKey(thread) : null;
  };
  const lastShown = new Map<string, MountedTerminalThread>();
  createEffect(() => {
    const thread = ref();
    const key = activeKey();
    const target = launchTarget();
    const root = input.workspaceRoot();
    if (thread && key && target && root) lastShown.set(key, { key, ref: thread, cwd: target.cwd, worktreePath: input.worktreePath(), workspaceRoot: root });
  });
  const [mountedKeys, setMountedKeys] = createSignal<ReadonlyArray<string>>([]);
  createEffect(() => {
    const byKey = storeState().terminalUiStateByThreadKey;
    const key = activeKey();
    const openKeys = Object.keys(byKey).filter((candidate) => byKey[candidate]?.terminalOpen && lastShown.has(candidate));
    const next = reconcileMountedTerminalThreadIds({
      currentThreadIds: untrack(mountedKeys),
      openThreadIds: openKeys,
      activeThreadId: key,
      activeThreadTerminalOpen: terminalOpen() && targetCwd() !== null,
    });
    if (!terminalIdListsEqual(next, untrack(mountedKeys))) setMountedKeys(next);
  });
  const sessionsOf = (threadId: string): ReadonlyArray<TerminalSummary> => {
    const result = metadata();
    return Result.isSuccess(result) ? (result.value as ReadonlyArray<TerminalSummary>).filter((summary) => summary.threadId === threadId) : [];
  };

  const mountedDrawer = (key: string): JSX.Element => {
    const active = () => key === activeKey();
    const entry = (): MountedTerminalThread => {
      const thread = ref();
      const target = launchTarget();
      const root = input.workspaceRoot();
      return active() && thread && target && root
        ? { key, ref: thread, cwd: target.cwd, worktreePath: target.worktreePath, workspaceRoot: root }
        : lastShown.get(key)!;
    };
    const state = () => selectThreadTerminalUiState(storeState().terminalUiStateByThreadKey, entry().ref);
    const labels = () =>
      active() ? terminalLabelsById() : Object.fromEntries(sessionsOf(entry().ref.threadId).map((summary) => [summary.terminalId, resolveTerminalSessionLabel(summary.terminalId, summary)]));
    const locations = (): Record<string, TerminalLaunchLocation> =>
      active()
        ? launchLocations()
        : Object.fromEntries(
            sessionsOf(entry().ref.threadId).map((summary) => [
              summary.terminalId,
              { cwd: summary.cwd, worktreePath: summary.worktreePath ?? null, runtimeEnv: runtimeEnvFor(entry().workspaceRoot, summary.worktreePath ?? null) },
            ]),
          );
    return (
      <SafeBoundary name="Terminal drawer" message="Couldn't render the terminal.">
        <ChunkBoundary>
          <LazyThreadTerminalDrawer
            threadRef={entry().ref}
            threadId={entry().ref.threadId}
            cwd={entry().cwd}
            worktreePath={entry().worktreePath}
            runtimeEnv={runtimeEnvFor(entry().workspaceRoot, entry().worktreePath)}
            visible={active() && state().terminalOpen}
            height={state().terminalHeight}
            terminalIds={state().terminalIds}
            activeTerminalId={state().activeTerminalId}
            terminalGroups={state().terminalGroups}
            activeTerminalGroupId={state().activeTerminalGroupId}
            focusRequestId={active() ? focusRequestId() : 0}
            onSplitTerminal={() => splitTerminal("horizontal")}
            onSplitTerminalVertical={() => splitTerminal("vertical")}
            onNewTerminal={createNewTerminal}
            onActiveTerminalChange={(id) => {
              store.setActiveTerminal(entry().ref, id);
              if (active()) requestTerminalFocus();
            }}
            onCloseTerminal={(id) => closeTerminal(id, entry().ref)}
            onHeightChange={(height) => store.setTerminalHeight(entry().ref, height)}
            onAddTerminalContext={(selection) => {
              if (active()) input.addTerminalContext(selection);
            }}
            splitShortcutLabel={label("terminal.split")}
            splitVerticalShortcutLabel={label("terminal.splitVertical")}
            newShortcutLabel={label("terminal.new")}
            closeShortcutLabel={label("terminal.close")}
            keybindings={input.keybindings()}
            terminalLabelsById={labels()}
            terminalLaunchLocationsById={locations()}
            {...(input.openInEditor ? { openInEditor: input.openInEditor } : {})}
            {...(input.openWebLink ? { openWebLink: input.openWebLink } : {})}
          />
        </ChunkBoundary>
      </SafeBoundary>
    );
  };
  const drawer = (): JSX.Element => <For each={mountedKeys()}>{(key) => mountedDrawer(key)}</For>;

  /** The right panel's terminal surface: one group of the surface's terminals, its actions handled by the panel. */
  const panelTerminal = (surface: Accessor<PanelTerminalSurface>, actions: PanelTerminalActions): JSX.Element => (
    <Show when={ref() && targetCwd() ? ref() : null} keyed>
      {(thread) => (
        <SafeBoundary name="Panel terminal" message="Couldn't render the terminal.">
          <ChunkBoundary>
            <LazyThreadTerminalDrawer
              mode="panel"
              threadRef={thread}
              threadId={thread.threadId}
              cwd={targetCwd()!}
              worktreePath={launchTarget()?.worktreePath ?? null}
              runtimeEnv={launchTarget()?.env ?? {}}
              height={0}
              terminalIds={surface().terminalIds}
              activeTerminalId={surface().activeTerminalId}
              terminalGroups={[
                {
                  id: surface().id,
                  terminalIds: surface().terminalIds,
                  ...(surface().splitDirection ? { splitDirection: surface().splitDirection } : {}),
                },
              ]}
              activeTerminalGroupId={surface().id}
              focusRequestId={focusRequestId()}
              onSplitTerminal={() => actions.split("horizontal")}
              onSplitTerminalVertical={() => actions.split("vertical")}
              onNewTerminal={actions.create}
              onActiveTerminalChange={(id) => {
                actions.activate(id);
                requestTerminalFocus();
              }}
              onCloseTerminal={actions.close}
              onHeightChange={() => undefined}
              onAddTerminalContext={input.addTerminalContext}
              keybindings={input.keybindings()}
              terminalLabelsById={terminalLabelsById()}
              terminalLaunchLocationsById={launchLocations()}
              {...(input.openInEditor ? { openInEditor: input.openInEditor } : {})}
            {...(input.openWebLink ? { openWebLink: input.openWebLink } : {})}
            />
          </ChunkBoundary>
        </SafeBoundary>
      )}
    </Show>
  );

  return {
    terminalUiState,
    terminalOpen,
    knownSessions,
    runningTerminalIds,
    activeKnownTerminalIds,
    allocatableActiveTerminalIds,
    terminalLabelsById,
    hasReachedSplitLimit,
    activeLaunchContext,
    setLaunchContext,
    terminalFocusRequestId: focusRequestId,
    requestTerminalFocus,
    openThreadTerminal,
    setTerminalOpen,
    toggleTerminalVisibility,
    splitTerminal,
    createNewTerminal,
    closeTerminal,
    runProjectScript,
    openPanelTerminal,
    closeServerTerminal,
    panelTerminal,
    terminalToggleShortcutLabel,
    defaultTerminalId: DEFAULT_THREAD_TERMINAL_ID,
    drawer,
  };
}

export type ChatTerminalsApi = ReturnType<typeof createChatTerminals>;
