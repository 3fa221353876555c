import type { MessageId, OrchestrationLatestTurn, OrchestrationMessage, TurnId } from "@kavri/contracts";
import { createSignal, Show } from "solid-js";
import type { TimelineEntry } from "../../src/features/timeline/activity/timelineEntries.ts";
import type { WorkLogEntry } from "../../src/features/timeline/activity/workLog.ts";
import { ChatTimeline } from "../../src/features/timeline/ChatTimeline.tsx";
import { noteSharedPrefix } from "@kavri/shared/sharedPrefix";

// The timeline benchmark (bench/web/timeline.browser-bench.ts): a thread of 10,000 messages and 1,000 tool calls in
// the real timeline column, opened at its live edge, flung through, and streamed into one token at a time.

declare global {
  interface Window {
    timelineBench: {
      /** firstRows: until the first rows are painted; render: the synchronous first render inside it. */
      mount: (thread: number) => Promise<{ firstRows: number; render: number; rows: number }>;
      unmount: () => void;
      startReply: () => Promise<void>;
      /** Appends one token to the streaming reply; answers how many rows' contents changed and the time to paint. */
      streamToken: (token: string) => Promise<{ rowsTouched: number; ms: number; scriptMs: number }>;
    };
  }
}

const WORDS = "the agent reads files runs tests edits code and explains what changed in this module before it moves on".split(" ");
const BASE = Date.now() - 86_400_000;

const makeThread = (thread: number): Array<TimelineEntry> => {
  let seed = thread * 7919 + 17;
  const random = () => {
    seed = (seed * 16807) % 2147483647;
    return seed / 2147483647;
  };
  const entries: Array<TimelineEntry> = [];
  let time = 0;
  const at = () => new Date(BASE + (time += 1000)).toISOString();
  for (let turn = 0; turn < 5000; turn += 1) {
    const turnId = `t${thread}-${turn}` as TurnId;
    const userAt = at();
    const user: OrchestrationMessage = { id: `u${thread}-${turn}` as MessageId, role: "user", text: `Question ${turn} about the module`, turnId: null, streaming: false, createdAt: userAt, updatedAt: userAt };
    entries.push({ id: user.id, kind: "message", createdAt: userAt, message: user });
    if (turn % 5 === 0) {
      const toolAt = at();
      const entry: WorkLogEntry = { id: `w${thread}-${turn}`, createdAt: toolAt, turnId, label: "Ran command", toolTitle: "Bash", tone: "tool", command: `npm test -- ${turn}`, detail: `${Math.floor(random() * 400)} passed`, itemType: "command_execution", requestKind: "command", toolLifecycleStatus: "completed" };
      entries.push({ id: entry.id, kind: "work", createdAt: toolAt, entry });
    }
    const words = 4 + Math.floor(random() ** 2 * 160);
    const text = Array.from({ length: words }, (_, w) => WORDS[(turn + w * 7) % WORDS.length]).join(" ");
    const replyAt = at();
    const reply: OrchestrationMessage = { id: `a${thread}-${turn}` as MessageId, role: "assistant", text, turnId, streaming: false, createdAt: replyAt, updatedAt: replyAt };
    entries.push({ id: reply.id, kind: "message", createdAt: replyAt, message: reply });
  }
  return entries;
};

const painted = () => new Promise<void>((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
const revealed = () =>
  new Promise<void>((resolve) => {
    const check = () => {
      const layer = document.querySelector("[data-index]")?.parentElement;
      if (layer instanceof HTMLElement && layer.style.opacity === "") resolve();
      else requestAnimationFrame(check);
    };
    check();
  });

export default function BenchTimelinePage() {
  const [entries, setEntries] = createSignal<ReadonlyArray<TimelineEntry>>([]);
  const [mounted, setMounted] = createSignal(false);
  const [latestTurn, setLatestTurn] = createSignal<OrchestrationLatestTurn | null>(null);
  let replyId: string | null = null;
  window.timelineBench = {
    mount: async (thread) => {
      const next = makeThread(thread);
      const started = performance.now();
      setEntries(next);
      setMounted(true);
      const render = performance.now() - started;
      await revealed();
      await painted();
      return { firstRows: performance.now() - started, render, rows: document.querySelectorAll("[data-timeline-row-id]").length };
    },
    unmount: () => setMounted(false),
    startReply: async () => {
      const turnId = "live-turn" as TurnId;
      const now = new Date().toISOString();
      setLatestTurn({ turnId, state: "running", requestedAt: now, startedAt: now, completedAt: null, assistantMessageId: null } as OrchestrationLatestTurn);
      const reply: OrchestrationMessage = { id: "live-reply" as MessageId, role: "assistant", text: "Starting", turnId, streaming: true, createdAt: now, updatedAt: now };
      replyId = reply.id;
      setEntries((list) => [...list, { id: reply.id, kind: "message", createdAt: now, message: reply }]);
      await painted();
      await painted();
    },
    streamToken: async (token) => {
      const touched = new Set<Element>();
      const observer = new MutationObserver((records) => {
        for (const record of records) {
          const node = record.target instanceof Element ? record.target : record.target.parentElement;
          const row = node?.closest("[data-timeline-row-id]");
          if (row) touched.add(row);
        }
      });
      observer.observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true, attributeFilter: ["class"] });
      // The new entries are made before the clock starts (the thread's own update is not the timeline's work), as
      // the thread view's entries deriver makes them: a copy with the reply's entry replaced, noting what it kept.
      const list = entries();
      const at = list.findIndex((entry) => entry.kind === "message" && entry.id === replyId);
      const reply = list[at] as Extract<TimelineEntry, { kind: "message" }>;
      const next = list.slice();
      next[at] = { ...reply, message: { ...reply.message, text: reply.message.text + token } };
      noteSharedPrefix(next, list, at);
      const started = performance.now();
      setEntries(next);
      // The reactive update runs inside the setter: the rows derived again and the DOM changed, before layout.
      const scriptMs = performance.now() - started;
      await painted();
      const ms = performance.now() - started;
      observer.disconnect();
      return { rowsTouched: touched.size, ms, scriptMs };
    },
  };
  return (
    <div class="flex h-screen flex-col bg-background text-foreground" id="timeline">
      <Show when={mounted()}>
        <ChatTimeline
          threadId="bench"
          routeThreadKey="env:bench"
          isWorking={false}
          activeTurnInProgress={false}
          activeTurnStartedAt={null}
          timelineEntries={entries()}
          latestTurn={latestTurn()}
          runningTurnId={latestTurn()?.turnId ?? null}
          activeThreadEnvironmentId="env"
        />
      </Show>
    </div>
  );
}
