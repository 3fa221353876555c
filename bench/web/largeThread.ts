// The large thread the timeline benchmarks share: 10,000 messages (5,000 turns) and 1,000 tool calls of five
// activities each, the last reply still streaming.
import type { OrchestrationMessage, OrchestrationThreadActivity, TurnId } from "@kavri/contracts";
import { noteSharedPrefix } from "@kavri/shared/sharedPrefix";

export const MESSAGES = 10_000;
export const TOOL_CALLS = 1_000;
export const TURNS = MESSAGES / 2;
export const iso = (ms: number) => new Date(Date.UTC(2026, 0, 1) + ms).toISOString();
export const turnId = (n: number) => `turn-${n}` as TurnId;

export const buildLargeThread = () => {
  const messages: Array<OrchestrationMessage> = [];
  const activities: Array<OrchestrationThreadActivity> = [];
  let sequence = 0;
  const push = (kind: string, turn: number, at: number, payload: Record<string, unknown>, tone: OrchestrationThreadActivity["tone"] = "tool") =>
    activities.push({
      id: `act-${sequence}`,
      kind,
      tone,
      summary: kind,
      payload,
      turnId: turnId(turn),
      sequence: sequence++,
      createdAt: iso(at),
    } as OrchestrationThreadActivity);
  for (let turn = 0; turn < TURNS; turn++) {
    const base = turn * 10_000;
    const last = turn === TURNS - 1;
    messages.push({ id: `u-${turn}`, role: "user", text: `Question ${turn}`, turnId: null, streaming: false, createdAt: iso(base), updatedAt: iso(base) } as OrchestrationMessage);
    if (turn % (TURNS / TOOL_CALLS) === 0) {
      const call = `call-${turn}`;
      const data = { item: { command: `bash -lc "npm test -- ${turn}"` } };
      push("tool.started", turn, base + 10, { toolCallId: call, itemType: "command_execution" });
      push("tool.updated", turn, base + 20, { toolCallId: call, itemType: "command_execution", status: "inProgress", title: "Ran command", data });
      push("tool.progress", turn, base + 30, { toolCallId: call });
      push("tool.updated", turn, base + 40, { toolCallId: call, itemType: "command_execution", status: "inProgress", title: "Ran command", data });
      push("tool.completed", turn, base + 50, { toolCallId: call, itemType: "command_execution", title: "Ran command", output: `ok ${turn}\n<exited with exit code 0>`, data });
    }
    messages.push({
      id: `a-${turn}`,
      role: "assistant",
      text: `Answer ${turn} `.repeat(20),
      turnId: turnId(turn),
      streaming: last,
      createdAt: iso(base + 100),
      updatedAt: iso(base + 200),
    } as OrchestrationMessage);
  }
  return { messages, activities };
};

export const largeThreadLatestTurn = {
  turnId: turnId(TURNS - 1),
  state: "running" as const,
  requestedAt: iso((TURNS - 1) * 10_000),
  startedAt: iso((TURNS - 1) * 10_000),
  completedAt: null,
  assistantMessageId: `a-${TURNS - 1}`,
};

/** The messages with one token appended to the streaming reply, as the thread reducer does it (noting the kept prefix too). */
export const withStreamedToken = (messages: ReadonlyArray<OrchestrationMessage>, token: string): Array<OrchestrationMessage> => {
  const next = messages.slice();
  const last = next[next.length - 1]!;
  next[next.length - 1] = { ...last, text: `${last.text}${token}` };
  noteSharedPrefix(next, messages, next.length - 1);
  return next;
};
