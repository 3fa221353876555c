// Two turns on one claude thread, the second sent the moment the first is seen complete: the real `claude` behind
// `kavri serve`, against the loopback Messages API stand-in. The second turn must run its own tool call and
// complete like the first, on the same session.
import { readFile } from "node:fs/promises";
import { afterAll, describe, expect, it } from "vitest";

import { TURN_TIMEOUT_MS, answerText, sendTurn, startThread, threadDetail, waitForThread, type ThreadDetail } from "./agentTurns.ts";
import { startClaudeServer, stopMessagesApis } from "./claudeServer.ts";
import { cleanupKavri } from "./harness.ts";
import { closeAllSockets } from "./socket.ts";

afterAll(async () => {
  await closeAllSockets();
  stopMessagesApis();
  await cleanupKavri();
});

type TurnInfo = { readonly turnId?: string; readonly state?: string; readonly completedAt?: string | null };
const latest = (detail: ThreadDetail) => (detail.latestTurn ?? null) as TurnInfo | null;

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
});
