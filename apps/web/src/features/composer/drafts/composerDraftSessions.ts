// Draft sessions: a new thread lives only in this page until its first send creates it on the server. Each logical
// project has at most one open session, so "new thread" returns to the draft already started there; a session
// being promoted stays readable but leaves the project lookups, so a new draft can start while it finishes.
import {
  parseScopedProjectKey,
  parseScopedThreadKey,
  scopedProjectKey,
  scopedThreadKey,
  type ScopedProjectRef,
  type ScopedThreadRef,
} from "@kavri/client-runtime";
import type { ProviderInteractionMode, RuntimeMode } from "@kavri/contracts";
import { sameThreadRef } from "../../../lib/reactive.ts";
import type { PlainStore } from "../../../lib/plainStore.ts";
import {
  resolveComposerTargetKey,
  type ComposerDraftStoreState,
  type ComposerThreadDraftState,
  type ComposerThreadTarget,
  type DraftId,
  type DraftSessionState,
  type DraftThreadEnvMode,
} from "./composerDraftState.ts";

export type DraftThreadState = DraftSessionState;
export interface ProjectDraftSession extends DraftSessionState {
  readonly draftId: DraftId;
}

export interface DraftSessionOptions {
  readonly threadId?: string;
  readonly branch?: string | null;
  readonly worktreePath?: string | null;
  readonly createdAt?: string;
  readonly envMode?: DraftThreadEnvMode;
  readonly startFromOrigin?: boolean;
  readonly runtimeMode?: RuntimeMode;
  readonly interactionMode?: ProviderInteractionMode;
}
export interface DraftContextOptions extends Omit<DraftSessionOptions, "threadId"> {
  readonly projectRef?: ScopedProjectRef;
}

export interface DraftSessionOperations {
  readonly getDraftSession: (draftId: DraftId) => DraftSessionState | null;
  readonly getDraftThread: (target: ComposerThreadTarget) => DraftSessionState | null;
  readonly getDraftSessionByRef: (ref: ScopedThreadRef) => DraftSessionState | null;
  readonly getDraftThreadByRef: (ref: ScopedThreadRef) => DraftSessionState | null;
  readonly getDraftSessionByLogicalProjectKey: (key: string) => ProjectDraftSession | null;
  readonly getDraftThreadByLogicalProjectKey: (key: string) => ProjectDraftSession | null;
  readonly getDraftSessionByProjectRef: (ref: ScopedProjectRef) => ProjectDraftSession | null;
  readonly getDraftThreadByProjectRef: (ref: ScopedProjectRef) => ProjectDraftSession | null;
  readonly listDraftThreadKeys: () => string[];
  readonly hasDraftThreadsInEnvironment: (environmentId: string) => boolean;
  readonly setLogicalProjectDraftThreadId: (key: string, projectRef: ScopedProjectRef, draftId: DraftId, options?: DraftSessionOptions) => void;
  readonly setProjectDraftThreadId: (projectRef: ScopedProjectRef, draftId: DraftId, options?: DraftSessionOptions) => void;
  readonly setDraftThreadContext: (target: ComposerThreadTarget, options: DraftContextOptions) => void;
  readonly clearProjectDraftThreadId: (projectRef: ScopedProjectRef) => void;
  readonly clearProjectDraftThreadById: (projectRef: ScopedProjectRef, target: ComposerThreadTarget) => void;
  readonly markDraftThreadPromoting: (target: ComposerThreadTarget, promotedTo?: ScopedThreadRef) => void;
  readonly finalizePromotedDraftThread: (target: ComposerThreadTarget) => void;
  readonly clearDraftThread: (target: ComposerThreadTarget) => void;
  readonly markPromotedDraftThread: (threadId: string) => void;
  readonly markPromotedDraftThreads: (threadIds: readonly string[]) => void;
  readonly markPromotedDraftThreadByRef: (ref: ScopedThreadRef) => void;
  readonly markPromotedDraftThreadsByRef: (refs: readonly ScopedThreadRef[]) => void;
  readonly finalizePromotedDraftThreadByRef: (ref: ScopedThreadRef) => void;
  readonly clearComposerDraftsEnvironment: (environmentId: string) => void;
}

export interface DraftSessionDeps {
  readonly now: () => Date;
  /** Revokes one image preview URL of a dropped draft. */
  readonly revokeImages: (draft: ComposerThreadDraftState) => void;
  /** Writes the stored document at once. */
  readonly flush: () => void;
}

const own = <V>(map: Readonly<Record<string, V>>, key: string): V | undefined =>
  Object.prototype.hasOwnProperty.call(map, key) ? map[key] : undefined;

const sameSession = (a: DraftSessionState | undefined, b: DraftSessionState): boolean =>
  a !== undefined &&
  a.threadId === b.threadId &&
  a.environmentId === b.environmentId &&
  a.projectId === b.projectId &&
  a.logicalProjectKey === b.logicalProjectKey &&
  a.createdAt === b.createdAt &&
  a.runtimeMode === b.runtimeMode &&
  a.interactionMode === b.interactionMode &&
  a.branch === b.branch &&
  a.worktreePath === b.worktreePath &&
  a.envMode === b.envMode &&
  a.startFromOrigin === b.startFromOrigin &&
  sameThreadRef(a.promotedTo, b.promotedTo);

const entries = (state: ComposerDraftStoreState) => Object.entries(state.draftThreadsByThreadKey);

const withDraftId = (draftId: string, session: DraftSessionState): ProjectDraftSession => ({ ...session, draftId });

/** Drops the sessions under `keys` with every mapping to them and their composer drafts (revoking image URLs). */
const removeSessions = (state: ComposerDraftStoreState, keys: ReadonlySet<string>, deps: DraftSessionDeps): ComposerDraftStoreState => {
  const mapped = Object.values(state.logicalProjectDraftThreadKeyByLogicalProjectKey).some((value) => keys.has(value));
  const sessions = [...keys].some((key) => own(state.draftThreadsByThreadKey, key) !== undefined);
  const drafts = [...keys].filter((key) => own(state.draftsByThreadKey, key) !== undefined);
  if (!mapped && !sessions && drafts.length === 0) return state;
  for (const key of drafts) deps.revokeImages(state.draftsByThreadKey[key]!);
  const without = <V>(map: Readonly<Record<string, V>>) => Object.fromEntries(Object.entries(map).filter(([key]) => !keys.has(key)));
  return {
    ...state,
    draftsByThreadKey: without(state.draftsByThreadKey),
    draftThreadsByThreadKey: without(state.draftThreadsByThreadKey),
    logicalProjectDraftThreadKeyByLogicalProjectKey: Object.fromEntries(
      Object.entries(state.logicalProjectDraftThreadKeyByLogicalProjectKey).filter(([, value]) => !keys.has(value)),
    ),
  };
};

const markPromoting = (
  state: ComposerDraftStoreState,
  matches: (session: DraftSessionState) => boolean,
  promotedTo: (session: DraftSessionState) => ScopedThreadRef,
): ComposerDraftStoreState => {
  let changed = false;
  const next: Record<string, DraftSessionState> = {};
  for (const [key, session] of entries(state)) {
    const target = matches(session) ? promotedTo(session) : null;
    if (target !== null && !sameThreadRef(session.promotedTo, target)) {
      next[key] = { ...session, promotedTo: target };
      changed = true;
    } else next[key] = session;
  }
  return changed ? { ...state, draftThreadsByThreadKey: next } : state;
};

const projectChanged = (existing: DraftSessionState | undefined, ref: ScopedProjectRef): boolean =>
  existing !== undefined && (existing.environmentId !== ref.environmentId || existing.projectId !== ref.projectId);

export function createDraftSessionOperations(store: PlainStore<ComposerDraftStoreState>, deps: DraftSessionDeps): DraftSessionOperations {
  const getDraftSession = (draftId: DraftId) => own(store.getState().draftThreadsByThreadKey, draftId) ?? null;
  const getDraftSessionByRef = (ref: ScopedThreadRef) =>
    entries(store.getState()).find(([, session]) => sameThreadRef(session, ref))?.[1] ?? null;
  const getDraftThread = (target: ComposerThreadTarget) => (typeof target === "string" ? getDraftSession(target) : getDraftSessionByRef(target));
  const getDraftSessionByLogicalProjectKey = (key: string): ProjectDraftSession | null => {
    const trimmed = key.trim();
    if (trimmed === "") return null;
    const state = store.getState();
    const draftId = own(state.logicalProjectDraftThreadKeyByLogicalProjectKey, trimmed);
    const session = draftId === undefined ? undefined : own(state.draftThreadsByThreadKey, draftId);
    return draftId === undefined || session === undefined || session.promotedTo !== null ? null : withDraftId(draftId, session);
  };
  const getDraftSessionByProjectRef = (ref: ScopedProjectRef): ProjectDraftSession | null => {
    const found = entries(store.getState()).find(
      ([, session]) => session.promotedTo === null && session.environmentId === ref.environmentId && session.projectId === ref.projectId,
    );
    return found ? withDraftId(found[0], found[1]) : null;
  };

  const setLogicalProjectDraftThreadId = (key: string, ref: ScopedProjectRef, draftId: DraftId, options: DraftSessionOptions = {}) =>
    store.set((state) => {
      const logicalKey = key.trim();
      if (logicalKey === "" || draftId === "") return state;
      const existing = own(state.draftThreadsByThreadKey, draftId);
      const changed = projectChanged(existing, ref);
      const worktreePath = options.worktreePath !== undefined ? options.worktreePath : changed ? null : (existing?.worktreePath ?? null);
      const branch = options.branch !== undefined ? options.branch : changed ? null : (existing?.branch ?? null);
      const session: DraftSessionState = {
        threadId: options.threadId ?? existing?.threadId ?? draftId,
        environmentId: ref.environmentId,
        projectId: ref.projectId,
        logicalProjectKey: logicalKey,
        createdAt: options.createdAt ?? existing?.createdAt ?? deps.now().toISOString(),
        runtimeMode: options.runtimeMode ?? existing?.runtimeMode ?? "full-access",
        interactionMode: options.interactionMode ?? existing?.interactionMode ?? "default",
        branch,
        worktreePath,
        envMode: options.envMode ?? (worktreePath ? "worktree" : (existing?.envMode ?? "local")),
        startFromOrigin: options.startFromOrigin ?? existing?.startFromOrigin ?? false,
        // setting a session again ends a promotion
        promotedTo: null,
      };
      const previous = own(state.logicalProjectDraftThreadKeyByLogicalProjectKey, logicalKey);
      if (previous === draftId && sameSession(existing, session)) return state;
      let next: ComposerDraftStoreState = {
        ...state,
        logicalProjectDraftThreadKeyByLogicalProjectKey: { ...state.logicalProjectDraftThreadKeyByLogicalProjectKey, [logicalKey]: draftId },
        draftThreadsByThreadKey: { ...state.draftThreadsByThreadKey, [draftId]: session },
      };
      // The key's earlier draft goes unless another key still maps to it or it is being promoted.
      if (previous !== undefined && previous !== draftId) {
        const stillMapped = Object.values(next.logicalProjectDraftThreadKeyByLogicalProjectKey).includes(previous);
        const promoting = own(next.draftThreadsByThreadKey, previous)?.promotedTo != null;
        if (!stillMapped && !promoting) next = removeSessions(next, new Set([previous]), deps);
      }
      return next;
    });

  const setDraftThreadContext = (target: ComposerThreadTarget, options: DraftContextOptions) =>
    store.set((state) => {
      const key = resolveComposerTargetKey(state, target);
      const existing = key === null ? undefined : own(state.draftThreadsByThreadKey, key);
      if (key === null || existing === undefined) return state;
      const ref = options.projectRef ?? { environmentId: existing.environmentId, projectId: existing.projectId };
      if (ref.environmentId === "" || ref.projectId === "") return state;
      const changed = projectChanged(existing, ref);
      const worktreePath = options.worktreePath !== undefined ? options.worktreePath : changed ? null : existing.worktreePath;
      const branch = options.branch !== undefined ? options.branch : changed ? null : existing.branch;
      const session: DraftSessionState = {
        ...existing,
        environmentId: ref.environmentId,
        projectId: ref.projectId,
        branch,
        worktreePath,
        startFromOrigin: options.startFromOrigin ?? existing.startFromOrigin,
        createdAt: typeof options.createdAt === "string" && options.createdAt !== "" ? options.createdAt : existing.createdAt,
        runtimeMode: options.runtimeMode ?? existing.runtimeMode,
        interactionMode: options.interactionMode ?? existing.interactionMode,
        envMode: options.envMode ?? (worktreePath ? "worktree" : existing.envMode),
      };
      if (sameSession(existing, session)) return state;
      return { ...state, draftThreadsByThreadKey: { ...state.draftThreadsByThreadKey, [key]: session } };
    });

  const sessionKeyOf = (state: ComposerDraftStoreState, target: ComposerThreadTarget) => {
    const key = resolveComposerTargetKey(state, target);
    return key !== null && own(state.draftThreadsByThreadKey, key) !== undefined ? key : null;
  };

  const markPromotedByRef = (refs: readonly ScopedThreadRef[]) =>
    store.set((state) =>
      markPromoting(
        state,
        (session) => refs.some((ref) => sameThreadRef(ref, session)),
        (session) => ({ environmentId: session.environmentId, threadId: session.threadId }),
      ),
    );
  const markPromotedByThreadId = (threadIds: readonly string[]) =>
    store.set((state) =>
      markPromoting(
        state,
        (session) => threadIds.includes(session.threadId),
        (session) => ({ environmentId: session.environmentId, threadId: session.threadId }),
      ),
    );

  return {
    getDraftSession,
    getDraftThread,
    getDraftSessionByRef,
    getDraftThreadByRef: getDraftSessionByRef,
    getDraftSessionByLogicalProjectKey,
    getDraftThreadByLogicalProjectKey: getDraftSessionByLogicalProjectKey,
    getDraftSessionByProjectRef,
    getDraftThreadByProjectRef: getDraftSessionByProjectRef,
    listDraftThreadKeys: () => entries(store.getState()).map(([, session]) => scopedThreadKey(session)),
    hasDraftThreadsInEnvironment: (environmentId) => entries(store.getState()).some(([, session]) => session.environmentId === environmentId),
    setLogicalProjectDraftThreadId,
    setProjectDraftThreadId: (ref, draftId, options) => setLogicalProjectDraftThreadId(scopedProjectKey(ref), ref, draftId, options),
    setDraftThreadContext,
    clearProjectDraftThreadId: (ref) =>
      store.set((state) => {
        const found = entries(state).find(([, session]) => session.environmentId === ref.environmentId && session.projectId === ref.projectId);
        return found ? removeSessions(state, new Set([found[0]]), deps) : state;
      }),
    clearProjectDraftThreadById: (ref, target) =>
      store.set((state) => {
        const key = sessionKeyOf(state, target);
        const session = key === null ? undefined : state.draftThreadsByThreadKey[key];
        if (key === null || session === undefined || session.environmentId !== ref.environmentId || session.projectId !== ref.projectId) return state;
        return removeSessions(state, new Set([key]), deps);
      }),
    markDraftThreadPromoting: (target, promotedTo) =>
      store.set((state) => {
        const key = sessionKeyOf(state, target);
        if (key === null) return state;
        const session = state.draftThreadsByThreadKey[key]!;
        const ref = promotedTo ?? { environmentId: session.environmentId, threadId: session.threadId };
        if (sameThreadRef(session.promotedTo, ref)) return state;
        return { ...state, draftThreadsByThreadKey: { ...state.draftThreadsByThreadKey, [key]: { ...session, promotedTo: ref } } };
      }),
    finalizePromotedDraftThread: (target) =>
      store.set((state) => {
        const key = sessionKeyOf(state, target);
        if (key === null || state.draftThreadsByThreadKey[key]!.promotedTo === null) return state;
        return removeSessions(state, new Set([key]), deps);
      }),
    clearDraftThread: (target) =>
      store.set((state) => {
        const key = resolveComposerTargetKey(state, target);
        return key === null ? state : removeSessions(state, new Set([key]), deps);
      }),
    markPromotedDraftThread: (threadId) => markPromotedByThreadId([threadId]),
    markPromotedDraftThreads: markPromotedByThreadId,
    markPromotedDraftThreadByRef: (ref) => markPromotedByRef([ref]),
    markPromotedDraftThreadsByRef: markPromotedByRef,
    finalizePromotedDraftThreadByRef: (ref) =>
      store.set((state) => {
        const keys = entries(state)
          .filter(([, session]) =>
            session.promotedTo !== null
              ? sameThreadRef(session.promotedTo, ref)
              : sameThreadRef(session, ref),
          )
          .map(([key]) => key);
        return keys.length === 0 ? state : removeSessions(state, new Set(keys), deps);
      }),
    clearComposerDraftsEnvironment: (environmentId) => {
      store.set((state) => {
        const collected = new Set<string>();
        for (const [key, session] of entries(state)) if (session.environmentId === environmentId) collected.add(key);
        for (const key of Object.keys(state.draftsByThreadKey)) if (parseScopedThreadKey(key)?.environmentId === environmentId) collected.add(key);
        const mappings = Object.entries(state.logicalProjectDraftThreadKeyByLogicalProjectKey);
        for (const [key, value] of mappings) if (parseScopedProjectKey(key)?.environmentId === environmentId) collected.add(value);
        const keptMappings = mappings.filter(([key, value]) => parseScopedProjectKey(key)?.environmentId !== environmentId && !collected.has(value));
        const keptSessions = entries(state).filter(([key, session]) => session.environmentId !== environmentId && !collected.has(key));
        const droppedDrafts = Object.keys(state.draftsByThreadKey).filter((key) => collected.has(key));
        if (
          keptMappings.length === mappings.length &&
          keptSessions.length === entries(state).length &&
          droppedDrafts.length === 0
        ) {
          return state;
        }
        for (const key of droppedDrafts) deps.revokeImages(state.draftsByThreadKey[key]!);
        return {
          ...state,
          draftsByThreadKey: Object.fromEntries(Object.entries(state.draftsByThreadKey).filter(([key]) => !collected.has(key))),
          draftThreadsByThreadKey: Object.fromEntries(keptSessions),
          logicalProjectDraftThreadKeyByLogicalProjectKey: Object.fromEntries(keptMappings),
        };
      });
      deps.flush();
    },
  };
}
