// How many Claude processes `kavri serve` keeps between turns, with the real `claude` against the loopback Messages
// API stand-in: past six live sessions the one used least recently stops once its turn is over, and its thread's
// next turn resumes the same conversation in a new process. Each turn's stats carry that turn's own cost, also
// after the resume, where the CLI's reported total goes on from the earlier process.
import { readFile } from "node:fs/promises";
import { afterAll, describe, expect, it } from "vitest";

import {
  TURN_TIMEOUT_MS,
  createProject,
  createThread,
  gitRepository,
  processesBelow,
  sendTurn,
  waitForThread,
  type ThreadDetail,
} from "./agentTurns.ts";
import { startClaudeServer, stopMessagesApis, type ClaudeServer } from "./claudeServer.ts";
import { cleanupKavri, waitFor } from "./harness.ts";
import { closeAllSockets } from "./socket.ts";

afterAll(async () => {
  await closeAllSockets();
  stopMessagesApis();
  await cleanupKavri();
});

const LIVE_SESSION_LIMIT = 6;

type Stats = { readonly costUsd?: number | null; readonly sessionCostUsd?: number; readonly completed?: boolean };
type Turn = { readonly turnId?: string; readonly completedAt?: string | null };

const latestTurn = (detail: ThreadDetail) => (detail.latestTurn ?? null) as Turn | null;
const completedStats = (detail: ThreadDetail): Stats[] =>
  detail.activities
    .filter((activity) => activity.kind === "turn.stats" && activity.payload?.["completed"] === true)
    .map((activity) => activity.payload as Stats);

/** Sends `text` and waits for the thread's next turn to complete. */
const turn = async (server: ClaudeServer, threadId: string, text: string, after?: string): Promise<ThreadDetail> => {
  await sendTurn(server, threadId, text, "full-access");
  return waitForThread(server, threadId, `the turn "${text}" to complete`, (detail) => {
    const latest = latestTurn(detail);
    return latest?.turnId !== after && Boolean(latest?.completedAt) && detail.session?.status !== "running";
  });
};

const claudeProcesses = (server: ClaudeServer) => processesBelow(server.pid, "claude");

/** The model calls the stand-in has answered so far. */
const modelCalls = async (server: ClaudeServer): Promise<Array<{ url?: string; body?: { messages?: unknown; tools?: unknown } }>> =>
  (await readFile(server.messagesApi.requestsFile, "utf8"))
    .trim()
    .split("\n")
    .map((line) => JSON.parse(line))
    .filter((request) => request.url?.startsWith("/v1/messages"));

// Every call of the stand-in uses 12 input and 7 output tokens: at claude-sonnet-4-5's list price ($3 and $15 a
// million), what the CLI counts for one call.
const CALL_USD = (12 * 3 + 7 * 15) / 1e6;

describe("live Claude sessions", () => {
  it(
    "stops the least recently used idle session past the limit and resumes it on its thread's next turn",
    async () => {
      const server = await startClaudeServer();
      const projectId = await createProject(server, await gitRepository());
      const threads: string[] = [];
      for (let i = 0; i <= LIVE_SESSION_LIMIT; i++)
        threads.push(await createThread(server, projectId, "claudeAgent", "claude-sonnet-4-5", "full-access"));
      const [first, ...others] = threads as [string, ...string[]];

      // The first thread's turn ends before the others start: its session is the one used least recently.
      const before = await turn(server, first, "Say hello kavri-first-thread.");
      const firstCost = completedStats(before).at(-1)?.costUsd;
      expect(firstCost).toBeCloseTo(2 * CALL_USD, 12);  // the Bash call and the answer after its result
      await Promise.all(others.map((thread, i) => turn(server, thread, `Say hello ${i}.`)));

      const stopped = await waitForThread(server, first, "the first thread's session to stop", (detail) => detail.session?.status === "stopped");
      expect(stopped.session?.lastError ?? null).toBeNull();
      await waitFor("six claude processes", async () => claudeProcesses(server).length === LIVE_SESSION_LIMIT || undefined, 30_000);

      // The next turn resumes the conversation: the model sees the first turn's words again.
      const marked = await modelCalls(server);
      // After its result the CLI goes on calling the model on its own (for a suggested next prompt) and adds those
      // calls to the conversation's total, which the resumed process takes up: they count in the next turn's share.
      const firstProcessCalls = marked.filter((request) => JSON.stringify(request.body?.messages ?? []).includes("kavri-first-thread"));
      const afterFirstResult = firstProcessCalls.length - 2;
      const again = await turn(server, first, "Say hello again kavri-resumed.", latestTurn(stopped)?.turnId);
      const requests = await modelCalls(server);
      const resumed = requests.filter(
        (request) => JSON.stringify(request.body?.messages ?? []).includes("kavri-resumed") && Array.isArray(request.body?.tools),
      );
      expect(resumed.length).toBeGreaterThan(0);
      expect(JSON.stringify(resumed[0]?.body?.messages)).toContain("kavri-first-thread");
      // Another session made room for it, so as many processes run as before.
      await waitFor("six claude processes again", async () => claudeProcesses(server).length === LIVE_SESSION_LIMIT || undefined, 30_000);

      // The resumed CLI reports the conversation's total over both processes; each turn's stats carry their own
      // share, so the thread's turns add up to that total. The resumed turn's own calls are two, as the first's: a
      // call the resumed CLI makes after its result is not in it, however soon the stand-in records it.
      const stats = completedStats(again);
      expect(stats.length).toBe(2);
      const [one, two] = stats as [Stats, Stats];
      expect(one.costUsd).toBeCloseTo(firstCost!, 12);
      expect(two.costUsd).toBeCloseTo((afterFirstResult + 2) * CALL_USD, 12);
      expect(two.sessionCostUsd).toBeCloseTo(one.costUsd! + two.costUsd!, 12);
    },
    4 * TURN_TIMEOUT_MS,
  );
});
