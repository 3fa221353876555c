// The pool workspace: the one owner of the pool's state on screen. It follows the environment in view, polls its
// usage snapshot and active-account probe, raises the switch, proxy and usage notices, switches accounts, and
// builds the status bar's model; every account surface reads the value it publishes.
import { Result } from "@effect-atom/atom";
import { runAtomCommand, squashAtomCommandFailure } from "@kavri/client-runtime";
import { Exit } from "effect";
import type { QlixAccount, QlixActiveSnapshot, QlixUsageSnapshot, ScopedThreadRef } from "@kavri/contracts";
import { createContext, createEffect, createMemo, createSignal, on, onCleanup, untrack, useContext, type Accessor, type JSX } from "solid-js";
import { createAtomValue, useAtomRegistry } from "../../lib/atomRegistry.tsx";
import { APP_VERSION } from "../../lib/branding.ts";
import { createOptionalThreadRef } from "../../lib/reactive.ts";
import { useAppAtoms } from "../../state/appAtomsContext.tsx";
import { createPrimaryEnvironmentId, createServerConfig } from "../../state/environmentAccessors.ts";
import { createClientSetting } from "../../state/settingsAccessors.ts";
import { toastManager } from "../../ui/toast/toast.ts";
import { openSurfaceKind, rightPanelStore } from "../rightPanel/index.ts";
import { resolveServerConfigVersionMismatch } from "../updates/index.ts";
import { onOpenQlixAccounts } from "./accountsBus.ts";
import { buildQlixStatusBarProps, isSettingsRoute, shareStructure, type QlixBarSettings, type QlixStatusBarProps } from "./statusBarModel.logic.ts";
import { createQlixTracker, switchFailedNotice, type QlixActiveReady, type QlixNotice, type QlixNoticeContext, type QlixReadySnapshot } from "./tracker.logic.ts";

export interface QlixWorkspaceValue {
  readonly busyAccountId: string | null;
  readonly environmentId: string | null;
  readonly environmentLabel: string;
  readonly onActivate: (account: Pick<QlixAccount, "id" | "label">) => void;
  readonly onRefresh: () => void;
  readonly snapshot: QlixReadySnapshot | null;
}

export interface QlixProjectTarget {
  readonly environmentId: string;
  readonly cwd: string;
  readonly projectName: string;
}

export interface QlixWorkspaceInputs {
  readonly pathname: Accessor<string>;
  /** The project workspace in view, or null. */
  readonly activeProjectTarget?: Accessor<QlixProjectTarget | null>;
  /** Threads of every environment the sidebar shows as working; stands in for servers without live sessions. */
  readonly localWorkingThreads?: Accessor<number>;
  readonly openAccountsSettings: () => void;
  readonly openThread: (ref: { readonly environmentId: string; readonly threadId: string }) => void;
}

const EMPTY = {} as Record<string, never>;

export const showQlixNotice = (notice: QlixNotice): void =>
  void toastManager.add({
    type: notice.kind,
    title: notice.title,
    description: notice.description,
    ...(notice.durationMs !== undefined ? { timeout: notice.durationMs, data: { hideCopyButton: true } } : {}),
  });

/** The first route segment, decoded, when it names a known environment. */
export const routeEnvironmentId = (pathname: string, known: ReadonlyArray<string>): string | null => {
  const segment = pathname.split("/").find((part) => part !== "");
  if (segment === undefined) return null;
  try {
    const decoded = decodeURIComponent(segment);
    return known.includes(decoded) ? decoded : null;
  } catch {
    return null;
  }
};

/** The thread a "/{environment}/{thread}" route shows. */
export const routeThreadRef = (pathname: string, known: ReadonlyArray<string>) => {
  const parts = pathname.split("/").filter((part) => part !== "");
  const environmentId = routeEnvironmentId(pathname, known);
  if (environmentId === null || parts.length !== 2) return null;
  try {
    return { environmentId, threadId: decodeURIComponent(parts[1] as string) };
  } catch {
    return null;
  }
};

const readyOf = <A extends { readonly status: string }>(result: Result.Result<A, unknown>): Extract<A, { status: "ready" }> | null =>
  Result.isSuccess(result) && result.value.status === "ready" ? (result.value as Extract<A, { status: "ready" }>) : null;

export function createQlixWorkspace(inputs: QlixWorkspaceInputs) {
  const atoms = useAppAtoms();
  const registry = useAtomRegistry();
  const knownIds = createAtomValue(atoms.catalogIdsAtom);
  const primaryId = createPrimaryEnvironmentId();
  const projectTarget = createMemo(() => inputs.activeProjectTarget?.() ?? null, null, {
    equals: (a, b) => a?.environmentId === b?.environmentId && a?.cwd === b?.cwd && a?.projectName === b?.projectName,
  });
  const environmentId = createMemo(() => projectTarget()?.environmentId ?? routeEnvironmentId(inputs.pathname(), knownIds()) ?? primaryId());
  const threadInView = createOptionalThreadRef(() => routeThreadRef(inputs.pathname(), knownIds()));
  const config = createServerConfig(environmentId);
  const environmentLabel = createMemo(() => config()?.environment.label ?? "This environment");
  const settings = createClientSetting(
    (all): QlixBarSettings & QlixNoticeContext["settings"] & { readonly qlixResetClaudeOverageCacheOnSwitch: boolean } => ({
      qlixStatusBarEnabled: all.qlixStatusBarEnabled,
      qlixShowAmbientQuotes: all.qlixShowAmbientQuotes,
      qlixStatusBarDensity: all.qlixStatusBarDensity,
      qlixShowResetCountdowns: all.qlixShowResetCountdowns,
      qlixShowRepositoryStatus: all.qlixShowRepositoryStatus,
      qlixShowClaudeTime: all.qlixShowClaudeTime,
      qlixShowVersions: all.qlixShowVersions,
      qlixShowLifetimeSpend: all.qlixShowLifetimeSpend,
      qlixShowFiveHour: all.qlixShowFiveHour,
      qlixShowSevenDay: all.qlixShowSevenDay,
      qlixShowScopedWeekly: all.qlixShowScopedWeekly,
      qlixShowCodex: all.qlixShowCodex,
      qlixSwitchNotificationsEnabled: all.qlixSwitchNotificationsEnabled,
      qlixUsageNotificationsEnabled: all.qlixUsageNotificationsEnabled,
      qlixUsageWarningThreshold: all.qlixUsageWarningThreshold,
      qlixUsageCriticalThreshold: all.qlixUsageCriticalThreshold,
      qlixResetClaudeOverageCacheOnSwitch: all.qlixResetClaudeOverageCacheOnSwitch,
    }),
    (a, b) => shareStructure(a, b) === a,
  );

  const noAtom = atoms.qlixEnvironment.usage({ environmentId: "", input: EMPTY });
  const usageAtom = () => {
    const id = environmentId();
    return id === null ? null : atoms.qlixEnvironment.usage({ environmentId: id, input: EMPTY });
  };
  const activeAtom = () => {
    const id = environmentId();
    return id === null ? null : atoms.qlixEnvironment.active({ environmentId: id, input: EMPTY });
  };
  const usage = createAtomValue<Result.Result<QlixUsageSnapshot, unknown>>(() => usageAtom() ?? noAtom);
  const active = createAtomValue<Result.Result<QlixActiveSnapshot, unknown>>(
    () => activeAtom() ?? (noAtom as unknown as ReturnType<typeof atoms.qlixEnvironment.active>),
  );
  const refreshUsage = () => {
    const atom = usageAtom();
    if (atom) registry.refresh(atom);
  };
  const refreshActive = () => {
    const atom = activeAtom();
    if (atom) registry.refresh(atom);
  };

  // The repository status of the project in view, read only while the bar shows it.
  const noStatus = atoms.vcsEnvironment.status({ environmentId: "", input: { cwd: "" } });
  const vcsAtom = createMemo(() => {
    const target = projectTarget();
    return target && settings().qlixShowRepositoryStatus ? atoms.vcsEnvironment.status({ environmentId: target.environmentId, input: { cwd: target.cwd } }) : null;
  });
  const vcs = createAtomValue(() => vcsAtom() ?? noStatus);
  const repository = createMemo(() => {
    const target = projectTarget();
    const current = vcs();
    if (!target || vcsAtom() === null || !Result.isSuccess(current)) return null;
    const status = current.value;
    return {
      isRepo: status.isRepo,
      projectName: target.projectName,
      refName: status.refName,
      hasWorkingTreeChanges: status.hasWorkingTreeChanges,
      insertions: status.workingTree.insertions,
      deletions: status.workingTree.deletions,
    };
  });
  const mismatch = createMemo(() => resolveServerConfigVersionMismatch(APP_VERSION, config()));

  const tracker = createQlixTracker(showQlixNotice);
  const [snapshot, setSnapshot] = createSignal<QlixReadySnapshot | null>(null);
  const [busyAccountId, setBusyAccountId] = createSignal<string | null>(null);
  const [now, setNow] = createSignal(Date.now());
  const noticeContext = createMemo((): QlixNoticeContext => ({ environmentLabel: environmentLabel(), settings: settings(), now: now() }), undefined, {
    equals: (a, b) => a.environmentLabel === b.environmentLabel && a.settings === b.settings,
  });
  const readyUsage = createMemo(() => readyOf(usage()));
  const probe = createMemo<QlixActiveReady | null>(() => readyOf(active()));

  // Keeping the snapshot on screen: a cold query for a newly selected environment shows what was last seen there.
  createEffect(
    on([readyUsage, environmentId], ([data, id]) => {
      setBusyAccountId(null);
      if (data) setSnapshot(data);
      else setSnapshot(id === null ? null : tracker.lastSnapshot(id));
    }),
  );
  createEffect(
    on([probe, environmentId, noticeContext], ([ready, id, context]) => {
      if (!ready || id === null) return;
      setNow(Date.now());
      if (tracker.observeProbe(id, ready, { ...context, now: Date.now() })) refreshUsage();
    }),
  );
  createEffect(
    on([snapshot, environmentId, noticeContext], ([ready, id, context]) => {
      if (!ready || id === null) return;
      tracker.observeSnapshot(id, ready, { ...context, now: Date.now() });
    }),
  );

  const onActivate = (account: Pick<QlixAccount, "id" | "label">) => {
    const id = untrack(environmentId);
    if (id === null || untrack(busyAccountId) !== null) return;
    setBusyAccountId(account.id);
    void runAtomCommand(
      registry,
      atoms.qlixEnvironment.activateAccount,
      { environmentId: id, input: { accountId: account.id, resetClaudeOverageCache: untrack(settings).qlixResetClaudeOverageCacheOnSwitch } },
      { reportFailure: false },
    ).then((result) => {
      setBusyAccountId(null);
      if (Exit.isFailure(result)) {
        const error = squashAtomCommandFailure(result.cause);
        showQlixNotice(switchFailedNotice(error instanceof Error ? error.message : null));
        return;
      }
      if (result.value.status === "ready") {
        setSnapshot(result.value);
        tracker.recordSwitch(id, account, result.value, { ...untrack(noticeContext), now: Date.now() });
      }
      refreshUsage();
      refreshActive();
    });
  };

  // The accounts surface: the right panel of the thread in view, else of the last one seen, else the settings page.
  let lastThread: { readonly environmentId: string; readonly threadId: string } | null = null;
  createEffect(() => {
    const ref = threadInView();
    if (ref) lastThread = ref;
  });
  const openSurfaceOf = (ref: { readonly environmentId: string; readonly threadId: string }) =>
    rightPanelStore().update(ref as ScopedThreadRef, (state) => openSurfaceKind({ ...state, isOpen: true }, "qlix"));
  const openAccounts = () => {
    const inView = untrack(threadInView);
    if (inView) return openSurfaceOf(inView);
    if (lastThread) {
      openSurfaceOf(lastThread);
      return inputs.openThread(lastThread);
    }
    inputs.openAccountsSettings();
  };
  onCleanup(onOpenQlixAccounts(openAccounts));

  const contextValue = createMemo<QlixWorkspaceValue>(() => ({
    busyAccountId: busyAccountId(),
    environmentId: environmentId(),
    environmentLabel: environmentLabel(),
    onActivate,
    onRefresh: refreshUsage,
    snapshot: snapshot(),
  }));

  // The bar reads of the route only whether it is a settings page: a thread switch does not rebuild it.
  const onSettings = createMemo(() => isSettingsRoute(inputs.pathname()));
  let previous: QlixStatusBarProps | undefined;
  const statusBarProps = createMemo<QlixStatusBarProps>(() => {
    const next = buildQlixStatusBarProps({
      onSettings: onSettings(),
      settings: settings(),
      snapshot: snapshot(),
      probe: probe(),
      localWorkingThreads: inputs.localWorkingThreads?.() ?? 0,
      repository: repository(),
      appVersion: APP_VERSION,
      serverVersion: config()?.environment.serverVersion ?? null,
      latestVersion: mismatch()?.latestVersion ?? null,
      versionsDiffer: mismatch() !== null,
      environmentLabel: environmentLabel(),
      onOpenAccounts: openAccounts,
    });
    previous = previous === undefined ? next : shareStructure(previous, next);
    return previous;
  });
  return { contextValue, statusBarProps };
}

export type QlixWorkspace = ReturnType<typeof createQlixWorkspace>;

const QlixWorkspaceContext = createContext<QlixWorkspace | null>(null);

export function QlixWorkspaceProvider(props: { readonly workspace: QlixWorkspace; readonly children: JSX.Element }) {
  return <QlixWorkspaceContext.Provider value={props.workspace}>{props.children}</QlixWorkspaceContext.Provider>;
}

export const useQlixWorkspace = (): QlixWorkspace | null => useContext(QlixWorkspaceContext);

// The value published for readers outside the shell's own tree; null while no workspace lives.
const [publishedWorkspace, setPublishedWorkspace] = createSignal<QlixWorkspace | null>(null);

/** Publishes the workspace while its owner lives. */
export const publishQlixWorkspace = (workspace: QlixWorkspace): void => {
  setPublishedWorkspace(() => workspace);
  onCleanup(() => setPublishedWorkspace((current) => (current === workspace ? null : current)));
};

export const createQlixWorkspaceValue = (): Accessor<QlixWorkspaceValue | null> => () => publishedWorkspace()?.contextValue() ?? null;
