// What the thread view resolves from its route: the server thread (its detail merged with its shell), the
// loading stand-in while the detail is on its way, or the local draft; the project, the provider lock and the keys.
import type { EnvironmentThread, EnvironmentThreadShell } from "@kavri/client-runtime/state/keys";
import { mergeEnvironmentThread } from "@kavri/client-runtime/state/views";
import { createMemo, createSignal, onCleanup, type Accessor } from "solid-js";
import { useAppAtoms } from "../../app/appAtomsContext.tsx";
import { createAtomValue } from "../../app/atomRegistry.tsx";
import {
  buildLoadingThreadFromShell,
  buildLocalDraftThread,
  deriveLockedProvider,
} from "../../components/chatView/chatViewContext.logic.ts";
import { composerDraftStore } from "../../stores/composerDraftStore.ts";
import type { DraftSessionState } from "../../stores/composerDraftSessions.ts";

export interface ChatViewRouteProps {
  readonly environmentId: string;
  readonly threadId: string;
  readonly routeKind: "server" | "draft";
  readonly draftId?: string | null | undefined;
}

export interface ChatViewThreadRef {
  readonly environmentId: string;
  readonly threadId: string;
}

/** The thread as the view renders it: a server thread, its loading stand-in or a local draft. */
export type ChatViewThread = EnvironmentThread;

const NO_REF: ChatViewThreadRef = { environmentId: "", threadId: "" };
const sameRef = (a: ChatViewThreadRef | null, b: ChatViewThreadRef | null) =>
  a === b || (a !== null && b !== null && a.environmentId === b.environmentId && a.threadId === b.threadId);

export interface ChatViewContext {
  readonly routeThreadRef: Accessor<ChatViewThreadRef>;
  readonly routeThreadKey: Accessor<string>;
  readonly draftId: Accessor<string | null>;
  readonly draftSession: Accessor<DraftSessionState | null>;
  readonly shell: Accessor<EnvironmentThreadShell | null>;
  readonly threadDetailLoading: Accessor<boolean>;
  readonly detailStatus: Accessor<string>;
  readonly serverThread: Accessor<ChatViewThread | null>;
  readonly activeServerThread: Accessor<ChatViewThread | null>;
  readonly draftThread: Accessor<ChatViewThread | null>;
  readonly activeThread: Accessor<ChatViewThread | null>;
  readonly activeThreadId: Accessor<string | null>;
  readonly activeThreadRef: Accessor<ChatViewThreadRef | null>;
  readonly activeThreadKey: Accessor<string | null>;
  readonly isServerThread: Accessor<boolean>;
  readonly isLocalDraftThread: Accessor<boolean>;
  readonly composerDraftTarget: Accessor<ChatViewThreadRef | string>;
  readonly activeProject: Accessor<{ readonly id: string; readonly title: string; readonly workspaceRoot: string; readonly defaultModelSelection: { readonly instanceId: string; readonly model: string } | null } | null>;
  readonly gitCwd: Accessor<string | null>;
  readonly lockedProvider: Accessor<string | null>;
}

/** Must run inside a reactive owner under the app's atoms. */
export const createChatViewContext = (props: ChatViewRouteProps): ChatViewContext => {
  const atoms = useAppAtoms();
  const routeThreadRef = createMemo(() => ({ environmentId: props.environmentId, threadId: props.threadId }), undefined, { equals: sameRef });
  const routeThreadKey = createMemo(() => `${routeThreadRef().environmentId}:${routeThreadRef().threadId}`);
  const draftId = createMemo(() => (props.routeKind === "draft" ? (props.draftId ?? null) : null));

  const [draftVersion, setDraftVersion] = createSignal(0);
  onCleanup(composerDraftStore.subscribe(() => setDraftVersion((version) => version + 1)));
  const draftSession = createMemo(() => {
    draftVersion();
    const id = draftId();
    return id !== null ? composerDraftStore.getDraftSession(id) : composerDraftStore.getDraftSessionByRef(routeThreadRef());
  });

  const shell = createAtomValue(() => atoms.environmentThreadShells.threadShellAtom(routeThreadRef()));
  // A draft's reserved thread does not exist on the server before its first send: ask for its detail only once
  // its shell is known.
  const detailRef = createMemo(() => (draftSession() !== null && shell() === null ? null : routeThreadRef()), undefined, { equals: sameRef });
  const detail = createAtomValue(() => atoms.environmentThreadDetails.detailAtom(detailRef() ?? NO_REF));
  const detailStatus = createAtomValue(() => atoms.environmentThreadDetails.statusAtom(detailRef() ?? NO_REF));
  const threadDetailLoading = createMemo(() => detailRef() !== null && detail() === null);

  const serverThread = createMemo(() => mergeEnvironmentThread(detail(), shell()));
  const activeServerThread = createMemo(() => (shell() !== null && serverThread() !== null ? serverThread() : null));
  const loadingThread = createMemo(() => {
    const current = shell();
    if (props.routeKind !== "server" || !threadDetailLoading() || current === null) return null;
    return buildLoadingThreadFromShell(current) as unknown as ChatViewThread;
  });

  const project = createAtomValue(() => {
    const projectId = activeServerThread()?.projectId ?? shell()?.projectId ?? draftSession()?.projectId ?? "";
    const environmentId = draftSession()?.environmentId ?? props.environmentId;
    return atoms.environmentProjects.projectAtom({ environmentId, projectId });
  });

  const draftThread = createMemo(() => {
    const session = draftSession();
    if (session === null || activeServerThread() !== null) return null;
    return buildLocalDraftThread(props.threadId, session, project()?.defaultModelSelection ?? null) as unknown as ChatViewThread;
  });

  const activeThread = createMemo(() => activeServerThread() ?? loadingThread() ?? draftThread());
  const activeThreadId = createMemo(() => activeThread()?.id ?? null);
  const activeThreadRef = createMemo(
    () => {
      const current = activeThread();
      return current ? { environmentId: current.environmentId, threadId: current.id } : null;
    },
    undefined,
    { equals: sameRef },
  );
  const activeThreadKey = createMemo(() => {
    const ref = activeThreadRef();
    return ref ? `${ref.environmentId}:${ref.threadId}` : null;
  });
  const isServerThread = createMemo(() => activeServerThread() !== null || loadingThread() !== null);
  const isLocalDraftThread = createMemo(() => !isServerThread() && draftThread() !== null);
  const composerDraftTarget = createMemo((): ChatViewThreadRef | string => {
    const id = draftId();
    return isLocalDraftThread() && id !== null ? id : routeThreadRef();
  });

  const activeProject = createMemo(() => {
    const current = project();
    return current
      ? {
          id: current.id,
          title: current.title,
          workspaceRoot: current.workspaceRoot,
          defaultModelSelection: current.defaultModelSelection ?? null,
        }
      : null;
  });
  const gitCwd = createMemo(() => activeThread()?.worktreePath ?? activeProject()?.workspaceRoot ?? null);

  const session = createMemo(() => activeThread()?.session ?? null);
  const started = createMemo(() => {
    const current = activeThread();
    return current ? { latestTurn: current.latestTurn, messages: current.messages.length > 0 ? [true] : [], session: session() } : null;
  });
  const lockedProvider = createMemo(() =>
    deriveLockedProvider({
      thread: started() as never,
      threadProvider: activeThread()?.modelSelection.instanceId ?? activeProject()?.defaultModelSelection?.instanceId ?? null,
      selectedProvider: null,
    }),
  );

  return {
    routeThreadRef,
    routeThreadKey,
    draftId,
    draftSession,
    shell,
    threadDetailLoading,
    detailStatus: detailStatus as Accessor<string>,
    serverThread,
    activeServerThread,
    draftThread,
    activeThread,
    activeThreadId,
    activeThreadRef,
    activeThreadKey,
    isServerThread,
    isLocalDraftThread,
    composerDraftTarget,
    activeProject,
    gitCwd,
    lockedProvider,
  };
};
