// Terminal sessions as the client holds them: per attached terminal its recent output (bounded in UTF-8 bytes) and
// status, per environment the summaries of every terminal, and the terminal commands with their serialisation
// (lifecycle commands of one thread one at a time, resizes collapsed to the newest size).
import type { Atom, Result } from "@effect-atom/atom";
import {
  WS_METHODS,
  type TerminalAttachInput,
  type TerminalAttachStreamEvent,
  type TerminalMetadataStreamEvent,
  type TerminalSessionSnapshot,
  type TerminalSummary,
} from "@kavri/contracts";
import { createAtomCommandScheduler, type AtomCommandConcurrency } from "./commands.ts";
import {
  createEnvironmentRpcCommand,
  createEnvironmentRpcSubscriptionAtomFamily,
  createEnvironmentSubscriptionAtomFamily,
  durableServiceOptions,
  type EnvironmentStateRuntime,
  subscribeDurable,
} from "./environment.ts";
import { environmentRpcKey, type EnvironmentTarget } from "./keys.ts";
import { appendTerminalOutput, emptyTerminalOutput, terminalOutputFromText, terminalOutputText, type TerminalOutput } from "./terminalOutput.ts";

export { terminalOutputSince, terminalOutputText, trimTerminalBuffer, type TerminalOutput } from "./terminalOutput.ts";

export const TERMINAL_BUFFER_MAX_BYTES = 524_288;

export interface TerminalBufferState {
  /** The newest output within `TERMINAL_BUFFER_MAX_BYTES`; read it with `terminalOutputText`. */
  readonly output: TerminalOutput;
  readonly status: TerminalSessionSnapshot["status"] | "closed";
  readonly error: string | null;
  readonly updatedAt: string | null;
  /** How many events have been applied. */
  readonly version: number;
}

export const EMPTY_TERMINAL_BUFFER_STATE: TerminalBufferState = {
  output: emptyTerminalOutput(TERMINAL_BUFFER_MAX_BYTES),
  status: "closed",
  error: null,
  updatedAt: null,
  version: 0,
};

export interface TerminalSessionState extends TerminalBufferState {
  readonly summary: TerminalSummary | null;
  readonly hasRunningSubprocess: boolean;
}

export const EMPTY_TERMINAL_SESSION_STATE: TerminalSessionState = {
  ...EMPTY_TERMINAL_BUFFER_STATE,
  summary: null,
  hasRunningSubprocess: false,
};

export interface KnownTerminalSession {
  readonly target: { readonly environmentId: string; readonly threadId: string; readonly terminalId: string };
  readonly state: TerminalSessionState;
}

export const terminalBufferStateFromSnapshot = (
  snapshot: TerminalSessionSnapshot,
  maxBytes = TERMINAL_BUFFER_MAX_BYTES,
): TerminalBufferState => ({
  output: terminalOutputFromText(snapshot.history, maxBytes),
  status: snapshot.status,
  error: null,
  updatedAt: snapshot.updatedAt,
  version: 1,
});

const withLimit = (output: TerminalOutput, maxBytes: number): TerminalOutput =>
  output.maxBytes === maxBytes ? output : terminalOutputFromText(terminalOutputText(output), maxBytes);

export const applyTerminalAttachStreamEvent = (
  state: TerminalBufferState,
  event: TerminalAttachStreamEvent,
  maxBytes = TERMINAL_BUFFER_MAX_BYTES,
): TerminalBufferState => {
  const next = (patch: Partial<TerminalBufferState>): TerminalBufferState => ({
    output: state.output,
    status: state.status,
    updatedAt: state.updatedAt,
    error: null,
    ...patch,
    version: state.version + 1,
  });
  switch (event.type) {
    case "snapshot":
    case "restarted":
      return terminalBufferStateFromSnapshot(event.snapshot, maxBytes);
    case "output":
      return next({
        output: appendTerminalOutput(withLimit(state.output, maxBytes), event.data),
        status: state.status === "closed" ? "running" : state.status,
      });
    case "cleared":
      return next({ output: emptyTerminalOutput(maxBytes) });
    case "exited":
      return next({ status: "exited" });
    case "closed":
      return next({ status: "closed" });
    case "error":
      return next({ status: "error", error: event.message });
    default:
      return state;
  }
};

export const applyTerminalMetadataStreamEvent = (
  summaries: ReadonlyArray<TerminalSummary>,
  event: TerminalMetadataStreamEvent,
): ReadonlyArray<TerminalSummary> => {
  switch (event.type) {
    case "snapshot":
      return event.terminals;
    case "remove":
      return summaries.filter((item) => item.threadId !== event.threadId || item.terminalId !== event.terminalId);
    default: {
      const { terminal } = event;
      return [
        ...summaries.filter((item) => item.threadId !== terminal.threadId || item.terminalId !== terminal.terminalId),
        terminal,
      ];
    }
  }
};

const parsed = (text: string | null | undefined): number => (text ? Date.parse(text) : Number.NaN);

/** The later of two times; the summary's on a tie, whichever exists when one is missing. */
const laterUpdatedAt = (summary: string | null, buffer: string | null): string | null => {
  if (summary === null) return buffer;
  if (buffer === null) return summary;
  return parsed(buffer) > parsed(summary) ? buffer : summary;
};

export const combineTerminalSessionState = (
  summary: TerminalSummary | null,
  buffer: TerminalBufferState,
): TerminalSessionState => ({
  output: buffer.output,
  error: buffer.error,
  version: buffer.version,
  status: buffer.version > 0 ? buffer.status : (summary?.status ?? buffer.status),
  updatedAt: laterUpdatedAt(summary?.updatedAt ?? null, buffer.updatedAt),
  summary,
  hasRunningSubprocess: summary?.hasRunningSubprocess ?? false,
});

/** A terminal the environment's metadata lists, combined with its attached output when there is some. */
export const knownTerminalSessionOf = (
  environmentId: string,
  summary: TerminalSummary,
  buffer: TerminalBufferState = EMPTY_TERMINAL_BUFFER_STATE,
): KnownTerminalSession => ({
  target: { environmentId, threadId: summary.threadId, terminalId: summary.terminalId },
  state: combineTerminalSessionState(summary, buffer),
});

export const selectRunningSubprocessTerminalIds = (sessions: ReadonlyArray<KnownTerminalSession>): Array<string> =>
  sessions.filter((session) => session.state.hasRunningSubprocess).map((session) => session.target.terminalId);

/**
 * Every state of an attached terminal as it arrives, outside the value registry: a busy terminal delivers hundreds of
 * items a second, and a registry value compares and notifies on each. The `attach` value publishes the same states
 * at once when the status, error or whole text changes and otherwise at most every `TERMINAL_ATTACH_VALUE_DELAY_MS`;
 * its subscription is what keeps the stream open.
 */
export interface TerminalAttachFeed {
  /** The newest state (the empty state before the stream's first item). */
  readonly current: () => TerminalBufferState;
  /** Calls `listener` with every later state, in order; returns its removal. */
  readonly listen: (listener: (state: TerminalBufferState) => void) => () => void;
}

export const TERMINAL_ATTACH_VALUE_DELAY_MS = 100;

interface FeedEntry {
  state: TerminalBufferState;
  readonly listeners: Set<(state: TerminalBufferState) => void>;
  streams: number;
}

/** Whether a new state must reach the registry at once: anything but more output of a running terminal. */
const showsDifferently = (previous: TerminalBufferState, next: TerminalBufferState): boolean =>
  previous.status !== next.status || previous.error !== next.error || previous.output.log.id !== next.output.log.id;

const threadLane = <I extends { readonly threadId: string }>(): AtomCommandConcurrency<EnvironmentTarget<I>> => ({
  mode: "serial",
  key: (target) => JSON.stringify(["terminal-lifecycle", target.environmentId, target.input.threadId]),
});

export const createTerminalEnvironmentAtoms = (runtime: EnvironmentStateRuntime) => {
  const scheduler = createAtomCommandScheduler();
  const fold = <A, E>(label: string, method: string, initial: A, apply: (state: A, event: E) => A) =>
    createEnvironmentSubscriptionAtomFamily<object, A>(runtime, {
      label,
      subscribe: (scope, input, onItem) => {
        let state = initial;
        return subscribeDurable(scope, {
          method,
          makeInput: async () => {
            // Every subscription starts with a snapshot of its own.
            state = initial;
            return input;
          },
          onItem: (item) => {
            state = apply(state, item as E);
            onItem(state);
          },
          ...durableServiceOptions(runtime),
        }).stop;
      },
    });
  const lifecycle = <I extends { readonly threadId: string }>(label: string, tag: string) =>
    createEnvironmentRpcCommand<I, unknown>(runtime, { label, tag, scheduler, concurrency: threadLane<I>() });
  const feeds = new Map<string, FeedEntry>();
  const feedEntry = (key: string): FeedEntry => {
    let entry = feeds.get(key);
    if (!entry) feeds.set(key, (entry = { state: EMPTY_TERMINAL_BUFFER_STATE, listeners: new Set(), streams: 0 }));
    return entry;
  };
  const releaseFeed = (key: string, entry: FeedEntry) => {
    if (entry.streams === 0 && entry.listeners.size === 0 && feeds.get(key) === entry) feeds.delete(key);
  };
  const attach = createEnvironmentSubscriptionAtomFamily<TerminalAttachInput, TerminalBufferState>(runtime, {
    label: "terminal-attach",
    subscribe: (scope, input, publish) => {
      const key = environmentRpcKey({ environmentId: scope.target.environmentId, input });
      const entry = feedEntry(key);
      entry.streams++;
      // What a previous stream of this terminal left is not shown while the new one waits for its snapshot.
      entry.state = EMPTY_TERMINAL_BUFFER_STATE;
      let published = EMPTY_TERMINAL_BUFFER_STATE;
      let cancelPublish: (() => void) | undefined;
      const publishNow = () => {
        cancelPublish?.();
        cancelPublish = undefined;
        published = entry.state;
        publish(published);
      };
      const stop = subscribeDurable(scope, {
        method: WS_METHODS.terminalAttach,
        makeInput: async () => {
          // Every subscription starts with a snapshot of its own.
          entry.state = EMPTY_TERMINAL_BUFFER_STATE;
          return input;
        },
        onItem: (item) => {
          const state = applyTerminalAttachStreamEvent(entry.state, item as TerminalAttachStreamEvent);
          entry.state = state;
          for (const listener of [...entry.listeners]) listener(state);
          if (showsDifferently(published, state)) publishNow();
          else cancelPublish ??= runtime.clock.setTimer(TERMINAL_ATTACH_VALUE_DELAY_MS, publishNow);
        },
        ...durableServiceOptions(runtime),
      }).stop;
      return () => {
        stop();
        cancelPublish?.();
        entry.streams--;
        releaseFeed(key, entry);
      };
    },
  });
  return {
    attach,
    /** The attached terminal's states as they arrive; the stream runs while `attach` of the same target is mounted. */
    attachFeed: (target: EnvironmentTarget<TerminalAttachInput>): TerminalAttachFeed => {
      const key = environmentRpcKey(target);
      return {
        current: () => feeds.get(key)?.state ?? EMPTY_TERMINAL_BUFFER_STATE,
        listen: (listener) => {
          const entry = feedEntry(key);
          entry.listeners.add(listener);
          return () => {
            entry.listeners.delete(listener);
            releaseFeed(key, entry);
          };
        },
      };
    },
    events: createEnvironmentRpcSubscriptionAtomFamily(runtime, { label: "terminal-events", tag: WS_METHODS.subscribeTerminalEvents }),
    metadata: fold<ReadonlyArray<TerminalSummary>, TerminalMetadataStreamEvent>(
      "terminal-metadata",
      WS_METHODS.subscribeTerminalMetadata,
      [],
      applyTerminalMetadataStreamEvent,
    ),
    open: lifecycle("terminal-open", WS_METHODS.terminalOpen),
    clear: lifecycle("terminal-clear", WS_METHODS.terminalClear),
    restart: lifecycle("terminal-restart", WS_METHODS.terminalRestart),
    close: lifecycle("terminal-close", WS_METHODS.terminalClose),
    write: createEnvironmentRpcCommand(runtime, { label: "terminal-write", tag: WS_METHODS.terminalWrite }),
    resize: createEnvironmentRpcCommand<{ readonly threadId: string; readonly terminalId?: string; readonly cols: number; readonly rows: number }, unknown>(
      runtime,
      {
        label: "terminal-resize",
        tag: WS_METHODS.terminalResize,
        scheduler,
        concurrency: {
          mode: "latest",
          key: (target) => JSON.stringify([target.environmentId, target.input.threadId, target.input.terminalId ?? null]),
        },
      },
    ),
  };
};
