// What the thread view resolves from its route: the server thread (its detail merged with its shell), the
// loading stand-in while the detail is on its way, or the local draft; the project, the provider lock and the keys.
import type { ProjectScript, ScopedProjectRef } from "@kavri/contracts";
import type { EnvironmentThread, EnvironmentThreadShell } from "@kavri/client-runtime/state/keys";
import { mergeEnvironmentThread } from "@kavri/client-runtime/state/views";
import { selectProjectGroupingSettings, type ProjectGroupingSettings } from "@kavri/client-runtime";
import { createMemo, createSignal, onCleanup, type Accessor } from "solid-js";
import { resolveThreadDetailRef } from "../../state/appAtoms.ts";
import { useAppAtoms } from "../../state/appAtomsContext.tsx";
import { createPrimaryEnvironmentId, createProject, createProjects } from "../../state/environmentAccessors.ts";
import { createAtomValue } from "../../lib/atomRegistry.tsx";
import { createDraftTarget, createOptionalThreadRef, createThreadRef } from "../../lib/reactive.ts";
import { createClientSetting } from "../../state/settingsAccessors.ts";
import {
  buildLoadingThreadFromShell,
  buildLocalDraftThread,
  deriveLockedProvider,
  deriveLogicalProjectEnvironments,
} from "./chatViewContext.logic.ts";
import { type EnvironmentOption, resolveEnvironmentOptionLabel } from "./header/branchToolbar.logic.ts";
import { composerDraftStore, type DraftSessionState } from "../composer/index.ts";
import { createThreadFields } from "./createThreadFields.ts";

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

export interface ChatViewContext {
  readonly routeThreadRef: Accessor<ChatViewThreadRef>;
  readonly routeThreadKey: Accessor<string>;
  readonly draftId: Accessor<string | null>;
  readonly draftSession: Accessor<DraftSessionState | null>;
  readonly shell: Accessor<EnvironmentThreadShell | null>;
  readonly threadDetailLoading: Accessor<boolean>;
  readonly detailStatus: Accessor<string>;
  readonly serverThread: Accessor<ChatViewThread | null>;
  /** Whether the server's detail of the routed thread is at hand. */
  readonly serverThreadExists: Accessor<boolean>;
  readonly activeServerThread: Accessor<ChatViewThread | null>;
  readonly draftThread: Accessor<ChatViewThread | null>;
  readonly activeThread: Accessor<ChatViewThread | null>;
  /**
   * The active thread field by field: a stable object whose fields are read as separate memos, so a reader reruns
   * for the fields it reads, not for every streamed token. What the view's units are given.
   */
  readonly thread: Accessor<ChatViewThread | null>;
  /** The active thread while it is the server's (not its loading stand-in or a draft), field by field. */
  readonly serverThreadFields: Accessor<ChatViewThread | null>;
  readonly activeThreadId: Accessor<string | null>;
  readonly activeThreadRef: Accessor<ChatViewThreadRef | null>;
  readonly activeThreadKey: Accessor<string | null>;
  readonly isServerThread: Accessor<boolean>;
  readonly isLocalDraftThread: Accessor<boolean>;
  readonly composerDraftTarget: Accessor<ChatViewThreadRef | string>;
  readonly activeProject: Accessor<{ readonly id: string; readonly title: string; readonly workspaceRoot: string; readonly defaultModelSelection: { readonly instanceId: string; readonly model: string } | null; readonly scripts: ReadonlyArray<ProjectScript> } | null>;
  readonly gitCwd: Accessor<string | null>;
  readonly lockedProvider: Accessor<string | null>;
  /** The environments on which the same logical project exists, the primary first. */
  readonly logicalProjectEnvironments: Accessor<ReadonlyArray<EnvironmentOption>>;
}

const sameGrouping = (a: ProjectGroupingSettings, b: ProjectGroupingSettings) =>
  a.sidebarProjectGroupingMode === b.sidebarProjectGroupingMode && a.sidebarProjectGroupingOverrides === b.sidebarProjectGroupingOverrides;

/** Must run inside a reactive owner under the app's atoms. */
export const createChatViewContext = (props: ChatViewRouteProps): ChatViewContext => {
  const atoms = useAppAtoms();
  const routeThreadRef = createThreadRef<ChatViewThreadRef>(() => ({ environmentId: props.environmentId, threadId: props.threadId }));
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
  const detailRef = createOptionalThreadRef(() => resolveThreadDetailRef(routeThreadRef(), shell() !== null, draftSession() !== null));
  const detail = createAtomValue(() => atoms.environmentThreadDetails.detailAtom(detailRef() ?? NO_REF));
  const detailStatus = createAtomValue(() => atoms.environmentThreadDetails.statusAtom(detailRef() ?? NO_REF));
  const threadDetailLoading = createMemo(() => detailRef() !== null && detail() === null);

  const serverThread = createMemo(() => mergeEnvironmentThread(detail(), shell()));
  const serverThreadExists = createMemo(() => serverThread() !== null);
  const hasServerThread = createMemo(() => shell() !== null && serverThreadExists());
  const activeServerThread = createMemo(() => (hasServerThread() ? serverThread() : null));
  const loadingThread = createMemo(() => {
    const current = shell();
    if (props.routeKind !== "server" || !threadDetailLoading() || current === null) return null;
    return buildLoadingThreadFromShell(current) as unknown as ChatViewThread;
  });

  const project = createProject(() => {
    const projectId = activeServerThread()?.projectId ?? shell()?.projectId ?? draftSession()?.projectId ?? "";
    const environmentId = draftSession()?.environmentId ?? props.environmentId;
    return { environmentId, projectId } as ScopedProjectRef;
  });

  const allProjects = createProjects();
  const catalog = createAtomValue(atoms.catalogValueAtom);
  const primaryEnvironmentId = createPrimaryEnvironmentId();
  const grouping = createClientSetting(selectProjectGroupingSettings, sameGrouping);
  const logicalProjectEnvironments = createMemo(() => {
    const primary = primaryEnvironmentId();
    const environmentById = new Map(
      [...catalog().entries].map(([environmentId, entry]) => [
        environmentId,
        { label: resolveEnvironmentOptionLabel({ isPrimary: environmentId === primary, environmentId, savedLabel: entry.target.label }) },
      ]),
    );
    return deriveLogicalProjectEnvironments({ activeProject: project(), allProjects: allProjects(), projectGroupingSettings: grouping(), primaryEnvironmentId: primary, environmentById });
  });

  const draftThread = createMemo(() => {
    const session = draftSession();
    if (session === null || activeServerThread() !== null) return null;
    return buildLocalDraftThread(props.threadId, session, project()?.defaultModelSelection ?? null) as unknown as ChatViewThread;
  });

  const activeThread = createMemo(() => activeServerThread() ?? loadingThread() ?? draftThread());
  const fields = createThreadFields(activeThread);
  const thread = fields.thread;
  const serverThreadFields = () => (hasServerThread() ? thread() : null);
  const activeThreadId = createMemo(() => thread()?.id ?? null);
  const activeThreadRef = createOptionalThreadRef<ChatViewThreadRef>(() => {
    const current = thread();
    return current ? { environmentId: current.environmentId, threadId: current.id } : null;
  });
  const activeThreadKey = createMemo(() => {
    const ref = activeThreadRef();
    return ref ? `${ref.environmentId}:${ref.threadId}` : null;
  });
  const isServerThread = createMemo(() => hasServerThread() || loadingThread() !== null);
  const isLocalDraftThread = createMemo(() => !isServerThread() && draftThread() !== null);
  const composerDraftTarget = createDraftTarget<ChatViewThreadRef>(() => {
    const id = draftId();
    return isLocalDraftThread() && id !== null ? id : routeThreadRef();
  }) as Accessor<ChatViewThreadRef | string>;

  const activeProject = createMemo(() => {
    const current = project();
    return current
      ? {
          id: current.id,
          title: current.title,
          workspaceRoot: current.workspaceRoot,
          defaultModelSelection: current.defaultModelSelection ?? null,
          scripts: ((current as { scripts?: ReadonlyArray<ProjectScript> }).scripts ?? []) as ReadonlyArray<ProjectScript>,
        }
      : null;
  });
  const gitCwd = createMemo(() => thread()?.worktreePath ?? activeProject()?.workspaceRoot ?? null);

  // The provider lock reads whether the thread has messages, not the messages themselves.
  const hasMessages = createMemo(() => (thread()?.messages.length ?? 0) > 0);
  const lockedProvider = createMemo(() => {
    const current = thread();
    return deriveLockedProvider({
      thread: (current ? { latestTurn: current.latestTurn, messages: hasMessages() ? [true] : [], session: current.session } : null) as never,
      threadProvider: current?.modelSelection.instanceId ?? activeProject()?.defaultModelSelection?.instanceId ?? null,
      selectedProvider: null,
    });
  });

  return {
    routeThreadRef,
    routeThreadKey,
    draftId,
    draftSession,
    shell,
    threadDetailLoading,
    detailStatus: detailStatus as Accessor<string>,
    serverThread,
    serverThreadExists,
    activeServerThread,
    draftThread,
    activeThread,
    thread,
    serverThreadFields,
    activeThreadId,
    activeThreadRef,
    activeThreadKey,
    isServerThread,
    isLocalDraftThread,
    composerDraftTarget,
    activeProject,
    gitCwd,
    lockedProvider,
    logicalProjectEnvironments,
  };
};
