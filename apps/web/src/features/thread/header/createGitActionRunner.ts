// Running the header's git actions: a stacked action with its live progress in one toast (asking first before a
// push to the default branch), the pull with its own toasts, and writing a branch an action created back to the
// thread or its draft.
import type { GitActionProgressEvent, GitRunStackedActionResult, VcsStatusResult } from "@kavri/contracts";
import { createSignal, onCleanup, untrack, type Accessor } from "solid-js";
import { commandOutcome } from "./commandOutcome.ts";
import {
  applyGitActionProgressEvent,
  buildGitActionProgressStages,
  createGitActionProgressState,
  requiresDefaultBranchConfirmation,
  resolveProgressDescription,
  resolveThreadBranchUpdate,
  type BareGitAction,
  type DefaultBranchConfirmableAction,
  type GitActionProgressState,
  type GitQuickAction,
} from "./gitActions.logic.ts";
import type { SourceControlActions } from "./headerState.ts";

export const PROGRESS_TICK_MS = 1_000;
export const SUCCESS_TOAST_VISIBLE_MS = 10_000;

export interface GitActionRequest {
  readonly action: BareGitAction;
  readonly commitMessage?: string | undefined;
  readonly onConfirmed?: (() => void) | undefined;
  readonly skipDefaultBranchPrompt?: boolean | undefined;
  readonly statusOverride?: VcsStatusResult | null | undefined;
  readonly featureBranch?: boolean | undefined;
  readonly progressToastId?: string | undefined;
  readonly filePaths?: ReadonlyArray<string> | undefined;
}

export interface PendingDefaultBranchAction {
  readonly action: DefaultBranchConfirmableAction;
  readonly branchName: string;
  readonly includesCommit: boolean;
  readonly commitMessage?: string | undefined;
  readonly onConfirmed?: (() => void) | undefined;
  readonly filePaths?: ReadonlyArray<string> | undefined;
}

export interface ToastOptions {
  readonly type: "loading" | "success" | "error" | "info";
  readonly title: string;
  readonly description?: string | undefined;
  readonly timeout?: number | undefined;
  readonly dismissAfterVisibleMs?: number | undefined;
  readonly action?: { readonly label: string; readonly onClick: () => void } | undefined;
}

export interface GitToasts {
  readonly add: (options: ToastOptions) => string;
  readonly update: (id: string, options: ToastOptions) => void;
  readonly close: (id: string) => void;
}

export interface GitActionRunnerInput {
  readonly gitCwd: Accessor<string | null>;
  readonly status: Accessor<VcsStatusResult | null>;
  readonly actions: SourceControlActions;
  readonly toasts: GitToasts;
  /** Writes a branch an action created to the thread (or its draft). */
  readonly persistThreadBranch: (branch: string) => void;
  readonly newActionId: () => string;
  readonly now: () => number;
}

export function createGitActionRunner(input: GitActionRunnerInput) {
  const [pending, setPending] = createSignal<PendingDefaultBranchAction | null>(null);
  let active: { toastId: string; progress: GitActionProgressState } | null = null;

  const redraw = () => {
    if (!active) return;
    input.toasts.update(active.toastId, {
      type: "loading",
      title: active.progress.title,
      description: resolveProgressDescription(active.progress, input.now()),
      timeout: 0,
    });
  };
  // Elapsed times count up while an action runs; with none running the page is not woken.
  let ticker: ReturnType<typeof setInterval> | null = null;
  const setActive = (next: typeof active) => {
    active = next;
    if (active !== null && ticker === null) ticker = setInterval(redraw, PROGRESS_TICK_MS);
    if (active === null && ticker !== null) {
      clearInterval(ticker);
      ticker = null;
    }
  };
  onCleanup(() => setActive(null));

  const run = async (request: GitActionRequest): Promise<void> => {
    const status = request.statusOverride ?? untrack(input.status);
    const branch = status?.refName ?? null;
    const isDefaultRef = request.featureBranch ? false : (untrack(input.status)?.isDefaultRef ?? false);
    const hasChanges = status?.hasWorkingTreeChanges ?? false;
    const includesCommit = request.action === "commit" || (request.action === "commit_push" && (hasChanges || !!request.featureBranch));
    if (!request.skipDefaultBranchPrompt && requiresDefaultBranchConfirmation(request.action, isDefaultRef) && branch) {
      setPending({
        action: request.action as DefaultBranchConfirmableAction,
        branchName: branch,
        includesCommit,
        commitMessage: request.commitMessage,
        onConfirmed: request.onConfirmed,
        filePaths: request.filePaths,
      });
      return;
    }
    request.onConfirmed?.();
    const message = request.commitMessage?.trim() ?? "";
    const stages = buildGitActionProgressStages({
      action: request.action,
      hasCustomCommitMessage: message !== "",
      hasWorkingTreeChanges: hasChanges,
      featureBranch: request.featureBranch,
    });
    const actionId = input.newActionId();
    const title = stages[0] ?? "Running git action...";
    const loading: ToastOptions = { type: "loading", title, description: "Waiting for Git...", timeout: 0 };
    let toastId: string;
    if (request.progressToastId) {
      toastId = request.progressToastId;
      input.toasts.update(toastId, loading);
    } else {
      toastId = input.toasts.add(loading);
    }
    setActive({ toastId, progress: createGitActionProgressState(actionId, title) });
    const cwd = untrack(input.gitCwd);
    // Why the server gave up: the failed command's error names only the step, the event tells the reason. Both
    // are shown: a push that fails after its commit must not read as if nothing had happened.
    let failureReason: string | null = null;
    const result = await input.actions.stacked.run({
      actionId,
      action: request.action,
      ...(message ? { commitMessage: message } : {}),
      ...(request.featureBranch ? { featureBranch: true } : {}),
      ...(request.filePaths && request.filePaths.length > 0 ? { filePaths: request.filePaths } : {}),
      onProgress: (event: GitActionProgressEvent) => {
        if (event.kind === "action_failed" && event.actionId === actionId && event.message.trim() !== "") failureReason = event.message.trim();
        if (!active || active.toastId !== toastId) return;
        const next = applyGitActionProgressEvent(active.progress, event, { cwd, nowMs: input.now() });
        if (next) {
          setActive({ toastId, progress: next });
          redraw();
        }
      },
    });
    setActive(null);
    const outcome = commandOutcome<GitRunStackedActionResult>(result);
    if (outcome.kind === "interrupted") return input.toasts.close(toastId);
    if (outcome.kind === "failed") {
      // The toast shows the failure; the directory's action state lets it go.
      input.actions.stacked.resetError();
      const description = failureReason === null ? outcome.message : `${outcome.message} ${failureReason}`;
      return input.toasts.update(toastId, { type: "error", title: "Action failed", description, timeout: 0 });
    }
    const value = outcome.value;
    const update = resolveThreadBranchUpdate(value);
    if (update) input.persistThreadBranch(update.branch);
    const cta = value.toast.cta;
    const follow = cta.kind === "run_action" && ["commit", "push", "commit_push"].includes(cta.action.kind) ? cta : null;
    input.toasts.update(toastId, {
      type: "success",
      title: value.toast.title,
      description: value.toast.description,
      timeout: 0,
      dismissAfterVisibleMs: SUCCESS_TOAST_VISIBLE_MS,
      action: follow
        ? {
            label: follow.label,
            onClick: () => {
              input.toasts.close(toastId);
              void run({ action: follow.action.kind as BareGitAction });
            },
          }
        : undefined,
    });
  };

  const pull = async () => {
    const toastId = input.toasts.add({ type: "loading", title: "Pulling...", timeout: 0 });
    const outcome = commandOutcome(await input.actions.pull.run());
    if (outcome.kind === "interrupted") return input.toasts.close(toastId);
    if (outcome.kind === "failed") {
      input.actions.pull.resetError();
      return input.toasts.update(toastId, { type: "error", title: "Pull failed", description: outcome.message });
    }
    const value = outcome.value;
    input.toasts.update(
      toastId,
      value.status === "pulled"
        ? { type: "success", title: "Pulled", description: `Updated ${value.refName} from ${value.upstreamRef ?? "upstream"}` }
        : { type: "success", title: "Already up to date", description: `${value.refName} is already synchronized.` },
    );
  };

  const runQuickAction = (quick: GitQuickAction) => {
    if (quick.kind === "run_pull") return void pull();
    if (quick.kind === "run_action") return void run({ action: quick.action });
    input.toasts.add({ type: "info", title: quick.label, description: quick.hint });
  };

  /** Runs the pending default-branch action, optionally on a new feature branch; the prompt is not asked again. */
  const continuePending = (options: { readonly featureBranch: boolean }) => {
    const current = untrack(pending);
    setPending(null);
    if (!current) return;
    void run({
      action: current.action,
      commitMessage: current.commitMessage,
      onConfirmed: current.onConfirmed,
      filePaths: current.filePaths,
      skipDefaultBranchPrompt: true,
      featureBranch: options.featureBranch,
    });
  };

  return { run, runQuickAction, pending, dropPending: () => setPending(null), continuePending };
}

export type GitActionRunner = ReturnType<typeof createGitActionRunner>;
