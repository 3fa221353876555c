import type { MessageId, OrchestrationLatestTurn, OrchestrationMessage, TurnId } from "@kavri/contracts";
import { createSignal, Show } from "solid-js";
import type { TimelineEntry } from "../../src/features/timeline/activity/timelineEntries.ts";
import type { WorkLogEntry } from "../../src/features/timeline/activity/workLog.ts";
import { ChatTimeline, type ChatTimelineApi } from "../../src/features/timeline/ChatTimeline.tsx";

// `?page=timeline` shows a synthetic conversation in the real timeline column, driven by the browser tests and the
// benchmarks through `window.timelinePlayground`: `&turns=` user turns (default 3), `&tools=` tool calls per turn,
// `&autoExpand` opens tool output, `&width=` the column's width in px.

interface PlaygroundApi {
  api: () => ChatTimelineApi | null;
  entries: () => ReadonlyArray<TimelineEntry>;
  setTurns: (turns: number, toolsPerTurn?: number, textLines?: number) => void;
  /** Starts a streaming reply in a new running turn. */
  startReply: () => void;
  streamText: (text: string) => void;
  finishReply: (text?: string) => void;
  /** `detail` replaces the generated output lines (for coloured output). */
  addToolOutput: (lines: number, options?: { failed?: boolean; command?: string; detail?: string }) => void;
  /** A reasoning row of the running turn, always shown; streaming while `live`. Returns its id. */
  addThinking: (text: string, options?: { live?: boolean; estimatedTokens?: number }) => string;
  /** Grows (or settles) a reasoning row added by `addThinking`. */
  updateThinking: (id: string, text: string, options?: { live?: boolean; estimatedTokens?: number }) => void;
  send: (text: string) => string;
  switchThread: (key: string) => void;
  setWorking: (working: boolean) => void;
}

declare global {
  interface Window {
    timelinePlayground: PlaygroundApi;
  }
}

const params = new URLSearchParams(location.search);
const BASE = Date.now() - 3_600_000;
let clock = 0;
const at = () => new Date(BASE + (clock += 1000)).toISOString();

const message = (id: string, role: "user" | "assistant", text: string, turnId: string | null, streaming = false): OrchestrationMessage => {
  const time = at();
  return { id: id as MessageId, role, text, turnId: turnId as TurnId | null, streaming, createdAt: time, updatedAt: time };
};

const toolEntry = (id: string, turnId: string, index: number, detail: string, failed = false, command?: string): WorkLogEntry => ({
  id,
  createdAt: at(),
  turnId: turnId as TurnId,
  label: "Ran command",
  toolTitle: "Bash",
  tone: "tool",
  command: command ?? `ls src/module-${index}`,
  detail: failed ? `${detail}\n<exited with exit code 3>` : detail,
  itemType: "command_execution",
  requestKind: "command",
  toolLifecycleStatus: "completed",
});

const paragraph = (turn: number, lines: number) =>
  Array.from({ length: lines }, (_, i) => `Turn ${turn} reply line ${i + 1}: the change keeps the cache small and the tests green.`).join("\n\n");

const buildTurns = (turns: number, toolsPerTurn: number, textLines: number): Array<TimelineEntry> => {
  const entries: Array<TimelineEntry> = [];
  for (let turn = 0; turn < turns; turn += 1) {
    const turnId = `turn-${turn}`;
    const user = message(`user-${turn}`, "user", `Question ${turn}: please look at module ${turn} and tidy it.`, null);
    entries.push({ id: user.id, kind: "message", createdAt: user.createdAt, message: user });
    for (let tool = 0; tool < toolsPerTurn; tool += 1) {
      const entry = toolEntry(`tool-${turn}-${tool}`, turnId, tool, `file-${tool}.ts\nfile-${tool + 1}.ts`);
      entries.push({ id: entry.id, kind: "work", createdAt: entry.createdAt, entry });
    }
    const reply = message(`assistant-${turn}`, "assistant", paragraph(turn, textLines), turnId);
    entries.push({ id: reply.id, kind: "message", createdAt: reply.createdAt, message: reply });
  }
  return entries;
};

export default function TimelinePage() {
  const [entries, setEntries] = createSignal<ReadonlyArray<TimelineEntry>>(
    buildTurns(Number(params.get("turns") ?? 3), Number(params.get("tools") ?? 1), Number(params.get("lines") ?? 2)),
  );
  const [threadKey, setThreadKey] = createSignal("env:thread-a");
  const [working, setWorking] = createSignal(false);
  const [latestTurn, setLatestTurn] = createSignal<OrchestrationLatestTurn | null>(null);
  let api: ChatTimelineApi | null = null;
  let replyId: string | null = null;
  let turnCounter = 1000;

  const replaceMessage = (id: string, update: (m: OrchestrationMessage) => OrchestrationMessage) =>
    setEntries((list) =>
      list.map((entry) => {
        if (entry.kind !== "message" || entry.id !== id) return entry;
        const next = update(entry.message);
        return { ...entry, message: next };
      }),
    );

  const currentTurn = () => latestTurn()?.turnId ?? "turn-live";

  window.timelinePlayground = {
    api: () => api,
    entries,
    setTurns: (turns, toolsPerTurn = 1, textLines = 2) => setEntries(buildTurns(turns, toolsPerTurn, textLines)),
    startReply: () => {
      const turnId = `turn-${(turnCounter += 1)}`;
      setLatestTurn({ turnId: turnId as TurnId, state: "running", requestedAt: at(), startedAt: at(), completedAt: null, assistantMessageId: null } as OrchestrationLatestTurn);
      setWorking(true);
      const reply = message(`reply-${turnCounter}`, "assistant", "", turnId, true);
      replyId = reply.id;
      setEntries((list) => [...list, { id: reply.id, kind: "message", createdAt: reply.createdAt, message: reply }]);
    },
    streamText: (text) => {
      if (replyId) replaceMessage(replyId, (m) => ({ ...m, text: m.text + text, updatedAt: at() }));
    },
    finishReply: (text) => {
      if (replyId) replaceMessage(replyId, (m) => ({ ...m, text: text ?? m.text, streaming: false, updatedAt: at() }));
      setWorking(false);
      const turn = latestTurn();
      if (turn) setLatestTurn({ ...turn, state: "completed", completedAt: at() });
    },
    addToolOutput: (lines, options = {}) => {
      const detail = options.detail ?? Array.from({ length: lines }, (_, i) => `output line ${i + 1}`).join("\n");
      const entry = toolEntry(`tool-live-${(turnCounter += 1)}`, currentTurn(), turnCounter, detail, options.failed, options.command);
      setEntries((list) => [...list, { id: entry.id, kind: "work", createdAt: entry.createdAt, entry }]);
    },
    addThinking: (text, options = {}) => {
      const entry: WorkLogEntry = {
        id: `thinking-${(turnCounter += 1)}`,
        createdAt: at(),
        turnId: currentTurn() as TurnId,
        label: "Thinking",
        tone: "thinking",
        detail: text,
        alwaysVisible: true,
        toolLifecycleStatus: options.live === false ? "completed" : "inProgress",
        ...(options.estimatedTokens ? { estimatedTokens: options.estimatedTokens } : {}),
      };
      setEntries((list) => [...list, { id: entry.id, kind: "work", createdAt: entry.createdAt, entry }]);
      return entry.id;
    },
    updateThinking: (id, text, options = {}) =>
      setEntries((list) =>
        list.map((item) => {
          if (item.kind !== "work" || item.id !== id) return item;
          const entry: WorkLogEntry = {
            ...item.entry,
            detail: text,
            toolLifecycleStatus: options.live === false ? "completed" : "inProgress",
            ...(options.estimatedTokens ? { estimatedTokens: options.estimatedTokens } : {}),
          };
          return { ...item, entry };
        }),
      ),
    send: (text) => {
      const user = message(`sent-${(turnCounter += 1)}`, "user", text, null);
      setEntries((list) => [...list, { id: user.id, kind: "message", createdAt: user.createdAt, message: user }]);
      api?.beginAnchoringNewTurn(user.id, threadKey());
      return user.id;
    },
    switchThread: (key) => {
      setThreadKey(key);
      setEntries(buildTurns(Number(params.get("turns") ?? 3), Number(params.get("tools") ?? 1), Number(params.get("lines") ?? 2)));
    },
    setWorking,
  };

  const width = params.get("width");
  return (
    <div class="flex h-screen flex-col bg-background text-foreground" style={width ? { width: `${width}px` } : undefined}>
      <Show when={threadKey()} keyed>
        {(key) => (
          <ChatTimeline
            threadId={key}
            routeThreadKey={key}
            onApi={(handle) => (api = handle)}
            isWorking={working()}
            activeTurnInProgress={working()}
            activeTurnStartedAt={working() ? new Date(BASE).toISOString() : null}
            timelineEntries={entries()}
            latestTurn={latestTurn()}
            runningTurnId={working() ? (latestTurn()?.turnId ?? null) : null}
            activeThreadEnvironmentId="env"
            workspaceRoot="/work/project"
            autoExpandToolDetails={params.has("autoExpand")}
            composerOverlayHeight={Number(params.get("overlay") ?? 0)}
            revertTurnCountByUserMessageId={new Map([["user-0", 1]])}
          />
        )}
      </Show>
    </div>
  );
}
