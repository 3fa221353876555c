// How Codex turns end, run by the real `codex` app-server against the Responses API stand-in:
// - a model request the API refuses ends the turn with one runtime error that reads as the API's own message;
// - a command still running when the user stops its turn reports its end in that turn, at its place, while the
//   next turn runs untouched;
// - a command run in approval-required keeps one row, from the approval through its end.
import { randomUUID } from "node:crypto";
import { afterAll, describe, expect, it } from "vitest";

import {
  MODEL_REFUSAL,
  TURN_TIMEOUT_MS,
  answerText,
  finished,
  runApprovedTurn,
  send,
  sendTurn,
  startCodexServer,
  startThread,
  stopResponsesApis,
  waitForInterrupted,
  waitForThread,
  type ThreadDetail,
} from "./agentTurns.ts";
import { cleanupKavri } from "./harness.ts";
import { closeAllSockets } from "./socket.ts";

afterAll(async () => {
  await closeAllSockets();
  stopResponsesApis();
  await cleanupKavri();
});

type Activity = ThreadDetail["activities"][number] & { readonly id?: string; readonly createdAt?: string };

const commandRows = (detail: ThreadDetail): Activity[] =>
  (detail.activities as Activity[]).filter((activity) => activity.kind.startsWith("tool.") && activity.payload?.["itemType"] === "command_execution");

const interrupt = (server: Parameters<typeof send>[0], threadId: string, turnId: string | null | undefined) =>
  send(server, { type: "thread.turn.interrupt", commandId: randomUUID(), threadId, turnId, createdAt: new Date().toISOString() });

describe("a Codex turn's end", () => {
  it(
    "reads a refused model request as the API's own message, in one runtime error",
    async () => {
      const server = await startCodexServer();
      const { threadId } = await startThread(server, "codex", "gpt-5.2", "full-access", "kavri-fail: say hello.");
      const detail = await waitForThread(server, threadId, "the refused turn to end", (current) => current.session?.status === "error");
      const errors = detail.activities.filter((activity) => activity.kind === "runtime.error");
      expect(errors.map((activity) => activity.payload)).toEqual([{ message: MODEL_REFUSAL }]);
      expect(errors[0]?.turnId).toBe(detail.latestTurn?.turnId);
      expect(detail.session?.lastError).toBe(MODEL_REFUSAL);
    },
    TURN_TIMEOUT_MS + 30_000,
  );

  it(
    "keeps the late end of a stopped turn's command in that turn while the next turn runs",
    async () => {
      const server = await startCodexServer();
      const { threadId } = await startThread(server, "codex", "gpt-5.2", "full-access", "kavri-slow: run it.");
      const running = await waitForThread(server, threadId, "the command to run", (detail) =>
        commandRows(detail).some((activity) => activity.payload?.["status"] === "inProgress"),
      );
      const stoppedTurn = running.session?.activeTurnId;
      const started = commandRows(running)[0]!;
      await interrupt(server, threadId, stoppedTurn);
      await waitForInterrupted(server, threadId, "the stop");

      // The next turn stalls, so it is still open when the command, which the stop did not end, finishes.
      await sendTurn(server, threadId, "kavri-stall: and now?", "full-access");
      const next = await waitForThread(server, threadId, "the next turn to stream", (detail) =>
        answerText(detail).includes("Thinking") && Boolean(detail.session?.activeTurnId) && detail.session?.activeTurnId !== stoppedTurn,
      );
      const nextTurn = next.session?.activeTurnId;
      const ended = await waitForThread(server, threadId, "the stopped command to report its end", (detail) =>
        commandRows(detail).some((activity) => activity.payload?.["status"] === "completed"),
      );
      expect(ended.session?.activeTurnId).toBe(nextTurn);
      const rows = commandRows(ended);
      expect(rows.map((activity) => [activity.id, activity.payload?.["status"], activity.turnId, activity.createdAt])).toEqual([
        [started.id, "completed", stoppedTurn, started.createdAt],
      ]);
      expect(rows[0]?.payload?.["output"]).toBe("kavri-codex-ran\n");
      expect(ended.activities.filter((activity) => activity.turnId === nextTurn && activity.kind.startsWith("tool."))).toEqual([]);

      await interrupt(server, threadId, nextTurn);
      const last = await waitForInterrupted(server, threadId, "the next turn's stop");
      expect(commandRows(last).map((activity) => activity.turnId)).toEqual([stoppedTurn]);
    },
    2 * TURN_TIMEOUT_MS + 30_000,
  );

  it(
    "gives a command run in approval-required one row that waits through the approval and ends with the command",
    async () => {
      const server = await startCodexServer();
      const { asked, detail } = await runApprovedTurn(server, "codex", "gpt-5.2", "The command printed kavri-codex-ran.");
      const request = asked.activities.find((activity) => activity.kind === "approval.requested")!;
      const waiting = commandRows(asked);
      expect(waiting.map((activity) => [activity.kind, activity.payload?.["status"]])).toEqual([["tool.updated", "inProgress"]]);
      expect(request.payload?.["toolUseId"]).toBe(waiting[0]?.payload?.["toolCallId"]);
      const rows = commandRows(detail);
      expect(rows.map((activity) => [activity.id, activity.kind, activity.payload?.["status"], activity.turnId])).toEqual([
        [waiting[0]?.id, "tool.completed", "completed", request.turnId],
      ]);
      expect(rows[0]?.payload?.["output"]).toBe("kavri-codex-ran\n");
      expect(finished(detail)).toBe(true);
    },
    2 * TURN_TIMEOUT_MS + 30_000,
  );
});
