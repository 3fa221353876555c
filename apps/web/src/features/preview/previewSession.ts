// Keeping a thread's preview state in step with the server (its session list and the environment's preview event
// stream) and the commands that open and close tabs.
import type { Registry } from "@effect-atom/atom";
import { Result } from "@effect-atom/atom";
import { parseScopedThreadKey, runAtomCommand, scopedThreadKey, type AtomCommand, type ScopedThreadRef } from "@kavri/client-runtime";
import type { PreviewEvent, PreviewListResult, PreviewSessionSnapshot } from "@kavri/contracts";
import { Exit } from "effect";
import { createEffect, onCleanup, type Accessor } from "solid-js";
import type { AppAtomSets } from "../../state/appAtoms.ts";
import {
  applyPreviewServerEvent,
  applyPreviewServerSnapshot,
  beginPreviewSessionClose,
  cancelPreviewSessionClose,
  reconcilePreviewServerSessions,
  rememberPreviewUrl,
  snapshotUrl,
} from "./previewState.logic.ts";
import { readThreadPreviewState, updateThreadPreviewState } from "./previewStateStore.ts";

export type PreviewAtoms = Pick<AppAtomSets, "previewEnvironment">;

const runPreviewCommand = <A>(registry: Registry.Registry, command: unknown, environmentId: string, input: unknown): Promise<Exit.Exit<A, unknown>> =>
  runAtomCommand(registry, command as AtomCommand<unknown, unknown, unknown>, { environmentId, input }, {}) as Promise<Exit.Exit<A, unknown>>;

/** A thread's session sync keeps running this long after its last reader let go, so a view that remounts at once (a
 * route change, a panel tab moving) neither drops the thread's stream nor asks for its list again. */
export const PREVIEW_SESSION_SYNC_LINGER_MS = 1000;

interface SessionSync {
  readers: number;
  stopTimer: ReturnType<typeof setTimeout> | null;
  stop: () => void;
}

const syncs = new Map<string, SessionSync>();

function startSessionSync(registry: Registry.Registry, atoms: PreviewAtoms, key: string, thread: ScopedThreadRef): () => void {
  const listAtom = atoms.previewEnvironment.list({ environmentId: thread.environmentId, input: { threadId: thread.threadId } }) as never;
  const eventsAtom = atoms.previewEnvironment.events({ environmentId: thread.environmentId, input: {} }) as never;
  // `immediate`: the atoms are computed (and fetched) now, and a cached answer or the stream's last event is
  // applied at once; later ones as they come.
  const unsubscribeList = registry.subscribe(
    listAtom,
    (result: Result.Result<PreviewListResult, unknown>) => {
      if (Result.isSuccess(result)) updateThreadPreviewState(key, (state) => reconcilePreviewServerSessions(state, result.value));
    },
    { immediate: true },
  );
  const unsubscribeEvents = registry.subscribe(
    eventsAtom,
    (result: Result.Result<PreviewEvent, never>) => {
      if (!Result.isSuccess(result) || result.value.threadId !== thread.threadId) return;
      const event = result.value;
      const state = readThreadPreviewState(key);
      // A restarted server is resolved by its list, not by its events.
      if (state.serverEpoch !== null && event.serverEpoch !== state.serverEpoch) registry.refresh(listAtom);
      else updateThreadPreviewState(key, (current) => applyPreviewServerEvent(current, event));
    },
    { immediate: true },
  );
  // A cached answer may predate a tab an agent just opened: ask again, keep showing the local state meanwhile.
  registry.refresh(listAtom);
  return () => {
    unsubscribeList();
    unsubscribeEvents();
  };
}

/**
 * Follows a thread's sessions (every list answer and every event of the thread) until the returned function is
 * called, and for `PREVIEW_SESSION_SYNC_LINGER_MS` after the last of its readers let go. One sync per thread, shared.
 */
export function acquirePreviewSessionSync(registry: Registry.Registry, atoms: PreviewAtoms, threadKey: string): () => void {
  const thread = parseScopedThreadKey(threadKey);
  if (!thread) throw new Error(`Invalid scoped preview thread key: ${threadKey}`);
  let sync = syncs.get(threadKey);
  if (!sync) {
    sync = { readers: 0, stopTimer: null, stop: startSessionSync(registry, atoms, threadKey, thread) };
    syncs.set(threadKey, sync);
  }
  if (sync.stopTimer !== null) clearTimeout(sync.stopTimer);
  sync.stopTimer = null;
  sync.readers += 1;
  const held = sync;
  let released = false;
  return () => {
    if (released) return;
    released = true;
    held.readers -= 1;
    if (held.readers > 0) return;
    held.stopTimer = setTimeout(() => {
      held.stopTimer = null;
      if (held.readers > 0 || syncs.get(threadKey) !== held) return;
      syncs.delete(threadKey);
      held.stop();
    }, PREVIEW_SESSION_SYNC_LINGER_MS);
  };
}

/** Follows the thread's sessions while mounted. */
export function createPreviewSessionSync(registry: Registry.Registry, atoms: PreviewAtoms, ref: Accessor<ScopedThreadRef | null>): void {
  createEffect(() => {
    const thread = ref();
    if (!thread) return;
    onCleanup(acquirePreviewSessionSync(registry, atoms, scopedThreadKey(thread)));
  });
}

/** Opens a session (with an address when given); its snapshot becomes the thread's active tab. */
export async function openPreviewSession(
  registry: Registry.Registry,
  atoms: PreviewAtoms,
  thread: ScopedThreadRef,
  url?: string,
): Promise<Exit.Exit<PreviewSessionSnapshot, unknown>> {
  const exit = await runPreviewCommand<PreviewSessionSnapshot>(registry, atoms.previewEnvironment.open, thread.environmentId, {
    threadId: thread.threadId,
    ...(url !== undefined ? { url } : {}),
  });
  if (Exit.isSuccess(exit)) {
    const key = scopedThreadKey(thread);
    updateThreadPreviewState(key, (state) => applyPreviewServerSnapshot(state, exit.value));
    if (url !== undefined) updateThreadPreviewState(key, (state) => rememberPreviewUrl(state, snapshotUrl(exit.value) ?? url));
  }
  return exit;
}

/** Closes at once; a refused close brings the tab back to the front. */
export async function closePreviewSession(
  registry: Registry.Registry,
  atoms: PreviewAtoms,
  thread: ScopedThreadRef,
  tabId: string,
): Promise<Exit.Exit<unknown, unknown>> {
  const key = scopedThreadKey(thread);
  const last = readThreadPreviewState(key).sessions[tabId] ?? null;
  updateThreadPreviewState(key, (state) => beginPreviewSessionClose(state, tabId));
  const exit = await runPreviewCommand(registry, atoms.previewEnvironment.close, thread.environmentId, { threadId: thread.threadId, tabId });
  if (Exit.isFailure(exit)) {
    updateThreadPreviewState(key, (state) => cancelPreviewSessionClose(state, last, tabId));
  }
  return exit;
}

export async function resizePreviewSession(
  registry: Registry.Registry,
  atoms: PreviewAtoms,
  thread: ScopedThreadRef,
  tabId: string,
  viewport: unknown,
): Promise<Exit.Exit<PreviewSessionSnapshot, unknown>> {
  return runPreviewCommand<PreviewSessionSnapshot>(registry, atoms.previewEnvironment.resize, thread.environmentId, { threadId: thread.threadId, tabId, viewport });
}

export async function reportPreviewStatus(registry: Registry.Registry, atoms: PreviewAtoms, environmentId: string, input: unknown): Promise<void> {
  const exit = await runPreviewCommand(registry, atoms.previewEnvironment.reportStatus, environmentId, input);
  if (Exit.isFailure(exit)) console.warn("preview status report failed", exit.cause);
}
