// The sending state of the thread view: held from the first begin of a send until the thread's stream shows the
// server took it, it is reset, or the grace window after its start runs out.
import { QUEUED_TURN_START_GRACE_MS } from "@kavri/client-runtime/state/threadLifecycle";
import { createEffect, createMemo, createSignal, onCleanup, untrack, type Accessor } from "solid-js";
import {
  createLocalDispatchSnapshot,
  hasServerAcknowledgedLocalDispatch,
  latestUserMessageIdOf,
  localDispatchExpiryDelayMs,
  type DispatchThread,
  type LocalDispatchSnapshot,
} from "./localDispatch.logic.ts";

/** Read through property access, so a props-like object with getters keeps every field reactive. */
export interface LocalDispatchInput {
  readonly thread: DispatchThread | null;
  readonly phase: string;
  readonly pendingApprovalId: string | null;
  readonly pendingUserInputId: string | null;
  readonly threadError: string | null;
}

export interface LocalDispatchClock {
  readonly now: () => number;
  readonly setTimeout: (callback: () => void, ms: number) => unknown;
  readonly clearTimeout: (handle: unknown) => void;
}

const systemClock: LocalDispatchClock = {
  now: () => Date.now(),
  setTimeout: (callback, ms) => globalThis.setTimeout(callback, ms),
  clearTimeout: (handle) => globalThis.clearTimeout(handle as ReturnType<typeof setTimeout>),
};

export interface LocalDispatchState {
  readonly beginLocalDispatch: (options?: { readonly preparingWorktree?: boolean }) => void;
  readonly resetLocalDispatch: () => void;
  readonly localDispatchStartedAt: Accessor<string | null>;
  readonly isPreparingWorktree: Accessor<boolean>;
  readonly isSendBusy: Accessor<boolean>;
}

/** Must run inside a reactive owner: it arms timers and registers clean-ups. */
export const createLocalDispatchState = (
  input: LocalDispatchInput,
  clock: LocalDispatchClock = systemClock,
  graceMs: number = QUEUED_TURN_START_GRACE_MS,
): LocalDispatchState => {
  const [snapshot, setSnapshot] = createSignal<LocalDispatchSnapshot | null>(null);
  // The thread is read only while a dispatch is held, so an idle view does not rerun on streamed tokens.
  const acknowledged = createMemo(() => {
    const held = snapshot();
    if (!held) return false;
    const thread = input.thread;
    return hasServerAcknowledgedLocalDispatch({
      snapshot: held,
      phase: input.phase,
      latestTurn: thread?.latestTurn ?? null,
      latestUserMessageId: latestUserMessageIdOf(thread?.messages ?? []),
      session: thread?.session ?? null,
      hasPendingApproval: input.pendingApprovalId !== null,
      hasPendingUserInput: input.pendingUserInputId !== null,
      threadError: input.threadError,
    });
  });
  // Once the server has answered, the dispatch is over: a later change of the thread cannot make it busy again.
  createEffect(() => {
    if (acknowledged()) setSnapshot(null);
  });
  const active = createMemo(() => (acknowledged() ? null : snapshot()));

  createEffect(() => {
    const held = snapshot();
    if (!held) return;
    const handle = clock.setTimeout(
      () => {
        if (untrack(snapshot) === held) setSnapshot(null);
      },
      localDispatchExpiryDelayMs(held.startedAt, clock.now(), graceMs),
    );
    onCleanup(() => clock.clearTimeout(handle));
  });

  const beginLocalDispatch = (options: { readonly preparingWorktree?: boolean } = {}) => {
    const preparingWorktree = options.preparingWorktree ?? false;
    untrack(() => {
      const held = snapshot();
      if (held && !acknowledged()) {
        if (held.preparingWorktree !== preparingWorktree) setSnapshot({ ...held, preparingWorktree });
        return;
      }
      setSnapshot(
        createLocalDispatchSnapshot(input.thread, {
          preparingWorktree,
          threadError: input.threadError,
          now: new Date(clock.now()),
        }),
      );
    });
  };

  return {
    beginLocalDispatch,
    resetLocalDispatch: () => setSnapshot(null),
    localDispatchStartedAt: () => active()?.startedAt ?? null,
    isPreparingWorktree: () => active()?.preparingWorktree ?? false,
    isSendBusy: () => active() !== null,
  };
};
