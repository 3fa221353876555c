// The thread view's header bound to the app: the primary server's editors and keybindings, the thread commands
// (rename, branch write-back), the editor opener, the thread action menu and the thread-bound toasts.
import type { AtomCommand } from "@kavri/client-runtime";
import type { EditorId } from "@kavri/contracts";
import { createSignal, type JSX } from "solid-js";
import { createAtomCommand, createAtomValue, useAtomRegistry } from "../../../lib/atomRegistry.tsx";
import { runAtomCommand } from "@kavri/client-runtime";
import { useAppAtoms } from "../../../state/appAtomsContext.tsx";
import { createPrimaryEnvironmentId } from "../../../state/environmentAccessors.ts";
import { stackedThreadToast } from "../../../ui/toast/toast.logic.ts";
import { toastManager } from "../../../ui/toast/toast.ts";
import { createEnvironmentServerConfigs, setDraftThreadContext } from "./headerState.ts";
import { useOptionalShellThreadServices } from "../actions/shellThreadServices.tsx";
import { ChatHeader } from "./ChatHeader.tsx";
import { commandOutcome, type CommandOutcome } from "./commandOutcome.ts";
import type { GitToasts, ToastOptions } from "./createGitActionRunner.ts";
import { createOpenInPreferredEditor } from "../createOpenInPreferredEditor.ts";
import { openWorkingTreeFile } from "./gitActions.logic.ts";

export interface ThreadBranchFields {
  readonly branch?: string | null;
  readonly worktreePath?: string | null;
}

export interface ThreadHeaderProps {
  readonly environmentId: string;
  readonly threadId: string;
  readonly draftId: string | null;
  readonly isServerThread: boolean;
  readonly title: string;
  readonly project: { readonly id: string; readonly title: string; readonly workspaceRoot: string } | null;
  readonly gitCwd: string | null;
  /** The branch and worktree the thread (or its draft) records. */
  readonly thread: ThreadBranchFields | null;
  readonly rightPanelOpen: boolean;
  readonly panelControls?: JSX.Element;
  readonly projectActions?: ((wide: () => boolean) => JSX.Element) | undefined;
  readonly class?: string;
  readonly classList?: Record<string, boolean>;
}

export function ThreadHeader(props: ThreadHeaderProps) {
  const atoms = useAppAtoms();
  const registry = useAtomRegistry();
  const services = useOptionalShellThreadServices();
  const primaryEnvironmentId = createPrimaryEnvironmentId();
  const serverConfigs = createEnvironmentServerConfigs();
  const editors = () => {
    const primary = primaryEnvironmentId();
    return (primary === null ? null : serverConfigs().get(primary))?.availableEditors ?? [];
  };
  const keybindings = createAtomValue(atoms.primaryServerKeybindingsAtom);
  const [renameRequest, setRenameRequest] = createSignal(0);
  const threadRef = () => ({ environmentId: props.environmentId, threadId: props.threadId });

  const quiet = <A,>(command: unknown, input: unknown): Promise<CommandOutcome<A>> =>
    runAtomCommand(registry, command as AtomCommand<unknown, A, unknown>, { environmentId: props.environmentId, input }, { reportFailure: false }).then(
      (result) => commandOutcome<A>(result),
    );

  const toastOf = (options: ToastOptions) =>
    stackedThreadToast({
      type: options.type,
      title: options.title,
      ...(options.description ? { description: options.description } : {}),
      ...(options.timeout !== undefined ? { timeout: options.timeout } : {}),
      ...(options.action ? { actionProps: { children: options.action.label, onClick: options.action.onClick } } : {}),
      data: { threadRef: threadRef(), ...(options.dismissAfterVisibleMs ? { dismissAfterVisibleMs: options.dismissAfterVisibleMs } : {}) },
    });
  const toasts: GitToasts = {
    add: (options) => toastManager.add(toastOf(options)),
    // An update replaces what the last state showed: a description or button it no longer has goes.
    update: (id, options) => toastManager.update(id, { description: undefined, actionProps: undefined, ...toastOf(options) } as never),
    close: (id) => toastManager.close(id),
  };
  const errorToast = (title: string, description: string) =>
    toastManager.add(stackedThreadToast({ type: "error", title, ...(description ? { description } : {}), data: { threadRef: threadRef() } }));

  const runOpenInEditor = createAtomCommand(atoms.editorEnvironment.openInEditor as AtomCommand<unknown, unknown, unknown>);
  const openInEditor = (input: { readonly cwd: string; readonly editor: EditorId }) => void runOpenInEditor({ environmentId: props.environmentId, input });

  // The same opener as terminal path links and chat file links.
  const openPathInPreferredEditor = createOpenInPreferredEditor(() => props.environmentId);
  const openFile = (path: string) => openWorkingTreeFile(path, props.gitCwd, openPathInPreferredEditor);

  const persistThreadBranch = (branch: string) => {
    const recorded = props.thread?.branch ?? null;
    if (recorded === branch) return;
    if (props.isServerThread) {
      void quiet(atoms.threadEnvironment.updateMetadata, { threadId: props.threadId, branch, expectedBranch: recorded });
    } else {
      const worktreePath = props.thread?.worktreePath ?? null;
      setDraftThreadContext((props.draftId ?? threadRef()) as never, { branch, worktreePath } as never);
    }
  };

  return (
    <ChatHeader
      class={props.class}
      classList={props.classList}
      activeThreadEnvironmentId={props.environmentId}
      activeThreadId={props.threadId}
      draftId={props.draftId}
      activeThreadTitle={props.title}
      isServerThread={props.isServerThread}
      activeProjectName={props.project?.title}
      activeProjectCwd={props.project?.workspaceRoot ?? null}
      openInCwd={props.gitCwd}
      gitCwd={props.gitCwd}
      keybindings={keybindings()}
      availableEditors={editors()}
      primaryEnvironmentId={primaryEnvironmentId()}
      rightPanelOpen={props.rightPanelOpen}
      panelControls={props.panelControls}
      projectActions={props.projectActions}
      renameRequest={renameRequest()}
      onNewThreadInProject={() => {
        const project = props.project;
        if (project) void services?.threadLifecycle?.handleNewThread({ environmentId: props.environmentId, projectId: project.id } as never);
      }}
      onOpenThreadMenu={(position) => {
        const lifecycle = services?.threadLifecycle;
        if (!lifecycle) return;
        void lifecycle.openThreadActionMenu(
          { threadRef: threadRef() as never, projectCwd: props.project?.workspaceRoot ?? null, onStartRename: () => setRenameRequest((count) => count + 1) },
          position,
        );
      }}
      rename={(title) => quiet(atoms.threadEnvironment.updateMetadata, { threadId: props.threadId, title })}
      openInEditor={openInEditor}
      openFile={openFile}
      persistThreadBranch={persistThreadBranch}
      toasts={toasts}
      warningToast={(title) => toastManager.add(stackedThreadToast({ type: "warning", title, data: { threadRef: threadRef() } }))}
      errorToast={errorToast}
    />
  );
}
