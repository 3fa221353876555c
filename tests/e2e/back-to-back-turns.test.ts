// Two turns on one claude thread, the second sent the moment the first is seen complete: the real `claude` behind
// `kavri serve`, against the loopback Messages API stand-in. The second turn must run its own tool call and
// complete like the first, on the same session; one sent after the access mode was changed is the thread's next turn.
import { readFile } from "node:fs/promises";
import { afterAll, describe, expect, it } from "vitest";

import { randomUUID } from "node:crypto";

import { TURN_TIMEOUT_MS, answerText, send, sendTurn, startThread, threadDetail, waitForThread, type ThreadDetail } from "./agentTurns.ts";
import { startClaudeServer, stopMessagesApis } from "./claudeServer.ts";
import { cleanupKavri } from "./harness.ts";
import { closeAllSockets } from "./socket.ts";

afterAll(async () => {
  await closeAllSockets();
  stopMessagesApis();
  await cleanupKavri();
});

const delay = (ms: number) => new Promise<void>((done) => setTimeout(done, ms));
type TurnInfo = { readonly turnId?: string; readonly state?: string; readonly completedAt?: string | null };
const latest = (detail: ThreadDetail) => (detail.latestTurn ?? null) as TurnInfo | null;
type Checkpointed = ThreadDetail & { readonly checkpoints?: ReadonlyArray<{ readonly checkpointTurnCount: number; readonly assistantMessageId?: string | null }> };

describe("back-to-back claude turns", () => {
  it(
    "completes a second turn sent as soon as the first is complete",
    async () => {
      const server = await startClaudeServer();
      const { threadId } = await startThread(server, "claudeAgent", "claude-sonnet-4-5", "full-access", "Say hello.");
      const first = await waitForThread(server, threadId, "the first turn to complete", (d) => Boolean(latest(d)?.completedAt));
      await sendTurn(server, threadId, "Say hello again.", "full-access");
      const firstTurnId = latest(first)?.turnId;

      const second = await waitForThread(
        server,
        threadId,
        "the second turn to complete",
        (d) => latest(d)?.turnId !== firstTurnId && Boolean(latest(d)?.completedAt),
      );
      expect(latest(second)?.state).toBe("completed");
      expect(answerText(second).split("The command printed kavri-tool-ran.").length - 1).toBe(2);
      expect(second.session?.lastError ?? null).toBeNull();
      expect((await threadDetail(server, threadId)).session?.status).toBe("ready");

      // Every tool call the model made in the conversation carries its own id, as the real API requires.
      const requests = (await readFile(server.messagesApi.requestsFile, "utf8")).trim().split("\n").map((line) => JSON.parse(line));
      // The longest conversation sent, not the last request: the CLI's own call after the first result (a suggested
      // next prompt) can come in after the second turn's.
      const last = requests
        .filter((r) => r.url?.startsWith("/v1/messages") && Array.isArray(r.body?.tools))
        .reduce((a, b) => (b.body.messages.length >= a.body.messages.length ? b : a));
      const ids = (last.body.messages as Array<{ role: string; content: unknown }>)
        .filter((m) => m.role === "assistant" && Array.isArray(m.content))
        .flatMap((m) => (m.content as Array<{ type: string; id?: string }>).filter((b) => b.type === "tool_use").map((b) => b.id));
      expect(ids.length).toBe(2);
      expect(new Set(ids).size).toBe(2);
    },
    2 * TURN_TIMEOUT_MS + 30_000,
  );

  // The CLI answers a change of its permission mode between turns with a "status" message that names no phase: it
  // is no sign of a turn, so the next prompt is the thread's second turn, not its third after an empty one.
  it(
    "counts a turn sent in another access mode as the thread's next turn",
    async () => {
      const server = await startClaudeServer();
      const { threadId } = await startThread(server, "claudeAgent", "claude-sonnet-4-5", "full-access", "kavri-long");
      const first = await waitForThread(server, threadId, "the first turn to complete", (d) => Boolean(latest(d)?.completedAt));
      // As the composer's access menu does; the user then types the next prompt, by which time the CLI has answered
      // the change (the pause stands for the typing: the count must come out right however the two interleave).
      await send(server, { type: "thread.runtime-mode.set", commandId: randomUUID(), threadId, runtimeMode: "approval-required", createdAt: new Date().toISOString() });
      await delay(2000);
      await sendTurn(server, threadId, "kavri-long once more", "approval-required");
      const firstTurnId = latest(first)?.turnId;
      const second = (await waitForThread(
        server,
        threadId,
        "the second turn to complete with its checkpoint",
        (d: Checkpointed) => latest(d)?.turnId !== firstTurnId && Boolean(latest(d)?.completedAt) && (d.checkpoints ?? []).length >= 2,
      )) as Checkpointed;
      expect(latest(second)?.state).toBe("completed");
      expect((second.checkpoints ?? []).map((c) => c.checkpointTurnCount)).toEqual([1, 2]);
      expect((second.checkpoints ?? []).every((c) => c.assistantMessageId)).toBe(true);
      expect(second.messages.filter((m) => m.role === "user").length).toBe(2);
    },
    2 * TURN_TIMEOUT_MS + 30_000,
  );
});
