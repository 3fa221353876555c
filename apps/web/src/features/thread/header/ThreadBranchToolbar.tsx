// The composer context strip bound to the app: the ref commands of the thread's environment, the thread's branch
// written back (metadata of a server thread, else its draft), the previous thread's worktree offered to a draft,
// an unsent draft moved to another environment of its logical project, toasts and the clipboard.
import { type AtomCommand, runAtomCommand, type ScopedProjectRef } from "@kavri/client-runtime";
import { createMemo, Show } from "solid-js";
import { writeTextToClipboard } from "../../../lib/clipboard.ts";
import { useAtomRegistry } from "../../../lib/atomRegistry.tsx";
import { useAppAtoms } from "../../../state/appAtomsContext.tsx";
import { stackedThreadToast } from "../../../ui/toast/toast.logic.ts";
import { toastManager } from "../../../ui/toast/toast.ts";
import { type EnvMode, isThreadEnvLocked } from "../chatSend.logic.ts";
import { resolveDraftEnvironmentChange } from "../chatViewContext.logic.ts";
import { BranchToolbar } from "./BranchToolbar.tsx";
import { refCommandAnswer } from "./BranchToolbarBranchSelector.tsx";
import {
  type EnvironmentOption,
  resolveDraftEnvModeAfterBranchChange,
  resolvePreviousWorktreeLabel,
  resolvePreviousWorktreeSeed,
  shouldShowComposerContextStrip,
  shouldShowEnvironmentIndicator,
} from "./branchToolbar.logic.ts";
import {
  createThreadShellsForProjectRefs,
  createVcsStatus,
  sameProjectRef,
  sameScope,
  setDraftThreadContext,
  type SourceControlScope,
} from "./headerState.ts";

export interface ThreadBranchToolbarProps {
  readonly environmentId: string;
  readonly threadId: string;
  readonly draftId: string | null;
  readonly isServerThread: boolean;
  readonly project: { readonly id: string; readonly workspaceRoot: string } | null;
  readonly thread: {
    readonly worktreePath?: string | null;
    readonly messages?: ReadonlyArray<unknown>;
    readonly session?: { readonly status?: string } | null;
  } | null;
  readonly envMode: EnvMode;
  readonly activeThreadBranch: string | null;
  readonly startFromOrigin: boolean;
  readonly onEnvModeChange: (mode: EnvMode) => void;
  readonly onStartFromOriginChange: (value: boolean) => void;
  readonly onActiveThreadBranchOverrideChange: (branch: string | null) => void;
  readonly onComposerFocusRequest: () => void;
  /** The environments of the same logical project, the primary first. */
  readonly availableEnvironments: ReadonlyArray<EnvironmentOption>;
}

export function ThreadBranchToolbar(props: ThreadBranchToolbarProps) {
  const atoms = useAppAtoms();
  const registry = useAtomRegistry();
  const threadRef = () => ({ environmentId: props.environmentId, threadId: props.threadId });
  const worktreePath = () => props.thread?.worktreePath ?? null;
  const scope = createMemo<SourceControlScope>(
    () => ({ environmentId: props.environmentId, cwd: worktreePath() ?? props.project?.workspaceRoot ?? null }),
    { environmentId: null, cwd: null },
    { equals: sameScope },
  );
  const status = createVcsStatus(scope);
  const envLocked = () =>
    props.isServerThread && isThreadEnvLocked({ messageCount: props.thread?.messages?.length ?? 0, sessionStatus: props.thread?.session?.status ?? null });
  const isGitRepo = () => status()?.isRepo ?? false;
  const visible = () =>
    shouldShowComposerContextStrip({
      hasActiveProject: props.project !== null,
      isGitRepo: isGitRepo(),
      showEnvironmentIndicator: shouldShowEnvironmentIndicator({
        activeEnvironment: props.availableEnvironments.find((option) => option.environmentId === props.environmentId) ?? null,
        canPickEnvironment: props.availableEnvironments.length > 1,
      }),
    });

  // Another environment of the same logical project: an unsent draft moves to that environment's project.
  const moveDraftToEnvironment = (environmentId: string) => {
    const projectRef = resolveDraftEnvironmentChange({
      isDraftRoute: props.draftId !== null,
      envLocked: envLocked(),
      options: props.availableEnvironments,
      environmentId,
    });
    if (projectRef && props.draftId !== null) setDraftThreadContext(props.draftId as never, { projectRef } as never);
  };

  const envModeLocked = () => props.isServerThread && worktreePath() !== null;
  // A draft may reuse the worktree of the project's most recently updated other thread.
  const projectRef = createMemo<ScopedProjectRef | null>(() => (props.project ? { environmentId: props.environmentId, projectId: props.project.id } : null), null, {
    equals: sameProjectRef,
  });
  const projectThreads = createThreadShellsForProjectRefs(() => {
    const ref = projectRef();
    return ref ? [ref] : [];
  });
  const previousWorktree = createMemo(() => {
    if (props.isServerThread || envModeLocked() || !props.project) return null;
    return resolvePreviousWorktreeSeed({ threads: projectThreads(), currentWorktreePath: worktreePath() });
  });
  const usePreviousWorktree = () => {
    const seed = previousWorktree();
    const project = props.project;
    if (!seed || !project) return;
    setDraftThreadContext((props.draftId ?? threadRef()) as never, {
      branch: seed.branch,
      worktreePath: seed.worktreePath,
      envMode: "worktree",
      projectRef: { environmentId: props.environmentId, projectId: project.id },
    } as never);
  };

  const command = (which: unknown, input: unknown) =>
    runAtomCommand(registry, which as AtomCommand<unknown, unknown, unknown>, { environmentId: props.environmentId, input }, { reportFailure: false });
  const toast = (type: "success" | "error", title: string, description?: string) =>
    toastManager.add(stackedThreadToast({ type, title, ...(description ? { description } : {}), data: { threadRef: threadRef() } }));

  const setThreadBranch = (branch: string, nextWorktreePath: string | null) => {
    const project = props.project;
    if (!project) return;
    if (props.isServerThread) {
      const run = async () => {
        if (nextWorktreePath !== worktreePath()) await command(atoms.threadEnvironment.stopSession, { threadId: props.threadId });
        await command(atoms.threadEnvironment.updateMetadata, { threadId: props.threadId, branch, worktreePath: nextWorktreePath });
        props.onActiveThreadBranchOverrideChange(branch);
      };
      void run();
      return;
    }
    setDraftThreadContext((props.draftId ?? threadRef()) as never, {
      branch,
      worktreePath: nextWorktreePath,
      envMode: resolveDraftEnvModeAfterBranchChange({ nextWorktreePath, currentWorktreePath: worktreePath(), effectiveEnvMode: props.envMode }),
      projectRef: { environmentId: props.environmentId, projectId: project.id },
    } as never);
  };

  return (
    <Show when={visible()}>
      <BranchToolbar
        environmentId={props.environmentId}
        projectCwd={props.project?.workspaceRoot ?? null}
        activeWorktreePath={worktreePath()}
        showGitControls={isGitRepo()}
        envLocked={envLocked()}
        availableEnvironments={props.availableEnvironments}
        {...(props.availableEnvironments.length > 1 ? { onEnvironmentChange: moveDraftToEnvironment } : {})}
        envModeLocked={envModeLocked()}
        {...(previousWorktree() ? { previousWorktreeLabel: resolvePreviousWorktreeLabel(previousWorktree()!), onUsePreviousWorktree: usePreviousWorktree } : {})}
        effectiveEnvMode={props.envMode}
        activeThreadBranch={props.activeThreadBranch}
        startFromOrigin={props.startFromOrigin}
        onStartFromOriginChange={props.onStartFromOriginChange}
        onEnvModeChange={props.onEnvModeChange}
        onComposerFocusRequest={props.onComposerFocusRequest}
        services={{
          switchRef: async (cwd, refName) => refCommandAnswer((await command(atoms.vcsEnvironment.switchRef, { cwd, refName })) as never),
          createRef: async (cwd, refName) => refCommandAnswer((await command(atoms.vcsEnvironment.createRef, { cwd, refName, switchRef: true })) as never),
          setThreadBranch,
          toast,
          copyText: async (text) => {
            await writeTextToClipboard(text);
          },
        }}
      />
    </Show>
  );
}
