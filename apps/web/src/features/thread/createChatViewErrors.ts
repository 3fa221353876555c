// The thread view's error line: who holds each error, which one shows, and how a draft's error follows it to its
// server thread.
import { createEffect, createMemo, createSignal, untrack, type Accessor } from "solid-js";
import {
  EMPTY_LOCAL_THREAD_ERRORS,
  promoteLocalDraftThreadError,
  removeLocalThreadError,
  resolveLocalThreadErrorTarget,
  resolveVisibleThreadError,
  sanitizeThreadError,
  selectLocalDraftError,
  writeLocalThreadError,
  type LocalThreadErrorMap,
} from "./chatViewErrors.logic.ts";

export interface ChatViewServerThread {
  readonly environmentId: string;
  readonly id: string;
  readonly session: { readonly lastError?: string | null } | null;
}

/** Read through property access, so a props-like object with getters keeps every field reactive. */
export interface ChatViewErrorsInput {
  readonly routeThreadRef: { readonly environmentId: string; readonly threadId: string } | null;
  readonly routeThreadKey: string | null;
  readonly draftId: string | null;
  readonly activeServerThread: ChatViewServerThread | null;
  readonly isServerThread?: boolean;
}

/**
 * Where an action began, for an action that may finish after the user left its thread: its error is filed under
 * the thread's key when the thread exists on the server, else under its draft id, so it shows on return.
 */
export interface ThreadErrorOrigin {
  readonly threadKey: string | null;
  readonly draftId: string | null;
}

export type SetThreadError = (targetThreadId: string | null, message: string | null, origin?: ThreadErrorOrigin) => void;

export interface ChatViewErrorsApi {
  readonly setThreadError: SetThreadError;
  readonly localDraftError: Accessor<string | null>;
  readonly localServerError: Accessor<string | null>;
  readonly threadError: Accessor<string | null>;
  readonly localDraftErrorsByDraftId: Accessor<LocalThreadErrorMap>;
  readonly localServerErrorsByThreadKey: Accessor<LocalThreadErrorMap>;
}

/** Must run inside a reactive owner. */
export const createChatViewErrors = (input: ChatViewErrorsInput, now: () => number = () => Date.now()): ChatViewErrorsApi => {
  const [draftErrors, setDraftErrors] = createSignal<LocalThreadErrorMap>(EMPTY_LOCAL_THREAD_ERRORS);
  const [serverErrors, setServerErrors] = createSignal<LocalThreadErrorMap>(EMPTY_LOCAL_THREAD_ERRORS);
  const serverThreadIdentity = createMemo(
    () => (input.activeServerThread ? { environmentId: input.activeServerThread.environmentId, id: input.activeServerThread.id } : null),
    undefined,
    { equals: (a, b) => a === b || (a !== null && b !== null && a.environmentId === b.environmentId && a.id === b.id) },
  );
  const isServerThread = () => input.isServerThread ?? serverThreadIdentity() !== null;
  const sessionLastError = createMemo(() => input.activeServerThread?.session?.lastError ?? null);

  const setThreadError: SetThreadError = (targetThreadId, message, origin) => {
    if (targetThreadId === null) return;
    const entry = { message: sanitizeThreadError(message), at: now() };
    untrack(() => {
      let target = resolveLocalThreadErrorTarget({
        activeServerThread: serverThreadIdentity(),
        routeThreadRef: input.routeThreadRef,
        routeThreadKey: input.routeThreadKey,
        targetThreadId,
        draftId: input.draftId,
      });
      const routed = target.map === "server" || (origin?.draftId != null && origin.draftId === input.draftId);
      if (origin && !routed) {
        if (origin.threadKey) target = { map: "server", key: origin.threadKey };
        else if (origin.draftId) target = { map: "draft", key: origin.draftId };
      }
      if (target.map === "server") setServerErrors((map) => writeLocalThreadError(map, target.key, entry));
      else setDraftErrors((map) => writeLocalThreadError(map, target.key, entry));
    });
  };

  // A draft's error moves to its server thread once one backs the view.
  createEffect(() => {
    const draftId = input.draftId;
    const threadKey = input.routeThreadKey;
    if (!serverThreadIdentity() || draftId === null || threadKey === null) return;
    const entry = draftErrors()[draftId];
    if (!entry) return;
    setDraftErrors((map) => removeLocalThreadError(map, draftId));
    setServerErrors((map) => promoteLocalDraftThreadError(map, threadKey, entry));
  });

  const localDraftError = createMemo(() =>
    selectLocalDraftError({ hasActiveServerThread: serverThreadIdentity() !== null, draftId: input.draftId, draftErrors: draftErrors() }),
  );
  const localServerError = createMemo(() =>
    input.routeThreadKey === null ? null : (serverErrors()[input.routeThreadKey]?.message ?? null),
  );
  const threadError = createMemo(() =>
    resolveVisibleThreadError({
      isServerThread: isServerThread(),
      localServerError: localServerError(),
      sessionLastError: sessionLastError(),
      localDraftError: localDraftError(),
    }),
  );
  return {
    setThreadError,
    localDraftError,
    localServerError,
    threadError,
    localDraftErrorsByDraftId: draftErrors,
    localServerErrorsByThreadKey: serverErrors,
  };
};

export interface EnvironmentConnectionLike {
  readonly phase?: string | undefined;
}

export interface EnvironmentLike {
  readonly environmentId: string;
  readonly label: string;
  readonly connection: EnvironmentConnectionLike;
}

export interface EnvironmentUnavailableState<E extends EnvironmentLike = EnvironmentLike> {
  readonly environmentId: string;
  readonly label: string;
  readonly connection: E["connection"];
}

/** An environment whose connection reports no phase at all is not held against a send; any phase but "connected" is. */
export const isEnvironmentUnavailable = (environment: EnvironmentLike | null): boolean =>
  environment !== null && environment.connection.phase !== undefined && environment.connection.phase !== "connected";

export const deriveEnvironmentUnavailableState = <E extends EnvironmentLike>(environment: E | null): EnvironmentUnavailableState<E> | null =>
  environment && isEnvironmentUnavailable(environment) && environment.label !== ""
    ? { environmentId: environment.environmentId, label: environment.label, connection: environment.connection }
    : null;

export interface EnvironmentAvailability {
  readonly activeEnvironmentUnavailable: Accessor<boolean>;
  readonly activeEnvironmentUnavailableLabel: Accessor<string | null>;
  readonly activeEnvironmentUnavailableState: Accessor<EnvironmentUnavailableState | null>;
}

export const createEnvironmentAvailability = (environment: Accessor<EnvironmentLike | null>): EnvironmentAvailability => {
  const unavailable = createMemo(() => isEnvironmentUnavailable(environment()));
  const label = createMemo(() => environment()?.label ?? null);
  const state = createMemo(() => deriveEnvironmentUnavailableState(environment()));
  return { activeEnvironmentUnavailable: unavailable, activeEnvironmentUnavailableLabel: label, activeEnvironmentUnavailableState: state };
};
