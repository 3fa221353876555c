// A user's turn run end to end by the real agent programs: `kavri serve` with the real `claude` and `codex` from
// node_modules/.bin on its search path, each pointed at a loopback stand-in of its model API. In full access the
// one tool call each model asks for runs at once; in approval-required the thread shows the approval, the test
// answers it over the socket and the tool runs; a turn whose model stalls mid-answer is stopped over the socket.
// The thread's log then holds the streamed answer, the tool's rows and the session's end state; a server stopped
// with a session still open ends cleanly.
import { execFileSync } from "node:child_process";
import { afterAll, describe, expect, it } from "vitest";

import {
  TURN_TIMEOUT_MS,
  answerText,
  kinds,
  runApprovedTurn,
  runInterruptedTurn,
  runTurn,
  startCodexServer,
  startThread,
  stopResponsesApis,
  toolKinds,
  waitForThread,
} from "./agentTurns.ts";
import { startClaudeServer, stopMessagesApis } from "./claudeServer.ts";
import { cleanupKavri } from "./harness.ts";
import { closeAllSockets } from "./socket.ts";

afterAll(async () => {
  await closeAllSockets();
  stopMessagesApis();
  stopResponsesApis();
  await cleanupKavri();
});

describe("a turn through the real agent programs", () => {
  it(
    "streams Claude's answer, runs its Bash call at once and leaves the session ready",
    async () => {
      const server = await startClaudeServer();
      const { detail, repo } = await runTurn(server, "claudeAgent", "claude-sonnet-4-5");
      const answer = answerText(detail);
      expect(answer).toContain("Running the command now.");
      expect(answer).toContain("The command printed kavri-tool-ran.");
      expect(toolKinds(detail)).toContain("tool.completed");
      expect(kinds(detail)).not.toContain("approval.requested");
      expect(execFileSync("ls", [repo]).toString()).toContain("kavri-marker");
      expect(detail.session?.lastError ?? null).toBeNull();
      // stopped with the agent's session still open: its program and pipes go with the server, which ends with 0
      await server.stop();
    },
    TURN_TIMEOUT_MS + 30_000,
  );

  it(
    "streams Codex's answer, runs its shell call at once and leaves the session ready",
    async () => {
      const server = await startCodexServer();
      const { detail, repo } = await runTurn(server, "codex", "gpt-5.2");
      const answer = answerText(detail);
      expect(answer).toContain("Running it now.");
      expect(answer).toContain("The command printed kavri-codex-ran.");
      expect(toolKinds(detail).length).toBeGreaterThan(0);
      expect(kinds(detail)).not.toContain("approval.requested");
      expect(execFileSync("ls", [repo]).toString()).toContain("kavri-codex-marker");
      expect(detail.session?.lastError ?? null).toBeNull();
      await server.stop();
    },
    TURN_TIMEOUT_MS + 30_000,
  );

  it(
    "asks before Claude's Bash call in approval-required, runs it once accepted and completes the turn",
    async () => {
      const server = await startClaudeServer();
      const { asked, detail, repo } = await runApprovedTurn(
        server,
        "claudeAgent",
        "claude-sonnet-4-5",
        "The command printed kavri-tool-ran.",
      );
      // The words before the tool call were in the log while the approval waited.
      expect(answerText(asked)).toContain("Running the command now.");
      expect(toolKinds(asked)).not.toContain("tool.completed");
      expect(kinds(detail)).toContain("approval.resolved");
      expect(toolKinds(detail)).toContain("tool.completed");
      expect(execFileSync("ls", [repo]).toString()).toContain("kavri-marker");
      expect(detail.latestTurn?.state).toBe("completed");
      expect(detail.session?.lastError ?? null).toBeNull();
    },
    2 * TURN_TIMEOUT_MS + 30_000,
  );

  it(
    "asks before Codex's shell call in approval-required, answers the app-server and completes the turn",
    async () => {
      const server = await startCodexServer();
      const { asked, detail } = await runApprovedTurn(server, "codex", "gpt-5.2", "The command printed kavri-codex-ran.");
      expect(answerText(asked)).toContain("Running it now.");
      expect(kinds(detail)).toContain("approval.resolved");
      expect(detail.latestTurn?.state).toBe("completed");
      expect(detail.session?.lastError ?? null).toBeNull();
    },
    2 * TURN_TIMEOUT_MS + 30_000,
  );

  it(
    "tells what a Codex app-server given a launch argument it does not know said as it exited",
    async () => {
      const server = await startCodexServer("--no-such-flag");
      const { threadId } = await startThread(server, "codex", "gpt-5.2", "full-access");
      const detail = await waitForThread(server, threadId, "the failed Codex start", (current) => Boolean(current.session?.lastError));
      expect(detail.session?.status).toBe("error");
      expect(detail.session?.lastError).toBe("codex exited before answering initialize: error: unexpected argument '--no-such-flag' found");
    },
    TURN_TIMEOUT_MS + 30_000,
  );

  it(
    "stops a Claude turn whose model stalls mid-answer",
    async () => {
      const server = await startClaudeServer();
      const detail = await runInterruptedTurn(server, "claudeAgent", "claude-sonnet-4-5");
      expect(answerText(detail)).toContain("Thinking");
      expect(detail.session?.activeTurnId ?? null).toBeNull();
    },
    2 * TURN_TIMEOUT_MS + 30_000,
  );

  it(
    "stops a Codex turn whose model stalls mid-answer",
    async () => {
      const server = await startCodexServer();
      const detail = await runInterruptedTurn(server, "codex", "gpt-5.2");
      expect(answerText(detail)).toContain("Thinking");
      expect(detail.session?.activeTurnId ?? null).toBeNull();
    },
    2 * TURN_TIMEOUT_MS + 30_000,
  );
});
