// Where a thread's error line is held: per route thread key for a server thread, per draft id (or target thread id)
// otherwise; each write carries its time so the later write wins when a draft's errors move to its server thread.
import { sanitizeThreadErrorMessage } from "@kavri/client-runtime/rpc/session";

export interface LocalThreadErrorEntry {
  readonly message: string | null;
  readonly at: number;
}

export type LocalThreadErrorMap = Readonly<Record<string, LocalThreadErrorEntry>>;

export const EMPTY_LOCAL_THREAD_ERRORS: LocalThreadErrorMap = Object.freeze({});

export const DEFAULT_ACTION_ERROR_MESSAGE = "An error occurred.";

/** An action's failure in words: the error's own message when it is an error, else the action's fallback. */
export const chatActionErrorMessage = (error: unknown, fallback: string = DEFAULT_ACTION_ERROR_MESSAGE): string =>
  error instanceof Error && error.message ? error.message : fallback;

/** A dropped connection clears the line instead of filling it. */
export const sanitizeThreadError = (message: string | null): string | null =>
  message === null ? null : (sanitizeThreadErrorMessage(message) ?? null);

export const writeLocalThreadError = (map: LocalThreadErrorMap, key: string, entry: LocalThreadErrorEntry): LocalThreadErrorMap =>
  (map[key]?.message ?? null) === entry.message ? map : { ...map, [key]: entry };

export const removeLocalThreadError = (map: LocalThreadErrorMap, key: string): LocalThreadErrorMap => {
  if (!(key in map)) return map;
  const { [key]: _removed, ...rest } = map;
  return rest;
};

export const promoteLocalDraftThreadError = (
  serverMap: LocalThreadErrorMap,
  threadKey: string,
  draftEntry: LocalThreadErrorEntry,
): LocalThreadErrorMap => {
  const existing = serverMap[threadKey];
  if (existing && (existing.at > draftEntry.at || existing.message === draftEntry.message)) return serverMap;
  return { ...serverMap, [threadKey]: draftEntry };
};

export interface ServerThreadRefLike {
  readonly environmentId: string;
  readonly id: string;
}

export const shouldWriteThreadErrorToCurrentServerThread = (input: {
  readonly activeServerThread: ServerThreadRefLike | null;
  readonly routeThreadRef: { readonly environmentId: string; readonly threadId: string } | null;
  readonly targetThreadId: string;
}): boolean =>
  input.activeServerThread !== null &&
  input.routeThreadRef !== null &&
  input.routeThreadRef.threadId === input.targetThreadId &&
  input.activeServerThread.environmentId === input.routeThreadRef.environmentId &&
  input.activeServerThread.id === input.targetThreadId;

export const resolveLocalThreadErrorTarget = (input: {
  readonly activeServerThread: ServerThreadRefLike | null;
  readonly routeThreadRef: { readonly environmentId: string; readonly threadId: string } | null;
  readonly routeThreadKey: string | null;
  readonly targetThreadId: string;
  readonly draftId: string | null;
}): { readonly map: "server" | "draft"; readonly key: string } =>
  shouldWriteThreadErrorToCurrentServerThread(input) && input.routeThreadKey !== null
    ? { map: "server", key: input.routeThreadKey }
    : { map: "draft", key: input.draftId ?? input.targetThreadId };

export const selectLocalDraftError = (input: {
  readonly hasActiveServerThread: boolean;
  readonly draftId: string | null;
  readonly draftErrors: LocalThreadErrorMap;
}): string | null => (input.hasActiveServerThread || input.draftId === null ? null : (input.draftErrors[input.draftId]?.message ?? null));

/** A local error, even an empty one, hides the session's; only a cleared one lets it through. */
export const resolveVisibleThreadError = (input: {
  readonly isServerThread: boolean;
  readonly localServerError: string | null;
  readonly sessionLastError: string | null;
  readonly localDraftError: string | null;
}): string | null => (input.isServerThread ? (input.localServerError ?? input.sessionLastError ?? null) : input.localDraftError);
