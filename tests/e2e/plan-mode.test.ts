// A plan and its go-ahead run end to end by the real `claude` CLI against the Messages API stand-in: the agent puts
// itself into plan mode (EnterPlanMode), writes its plan and proposes it (ExitPlanMode), which the thread captures
// and the CLI is told to stop at. The user's "go ahead" must then run under the thread's own mode: the agent edits
// instead of proposing the plan again, in each runtime mode, and also in a thread that was in plan mode until then
// (whose CLI, launched in plan mode, cannot bypass permissions and is started again).
import { randomUUID } from "node:crypto";
import { existsSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, describe, expect, it } from "vitest";

import {
  TURN_TIMEOUT_MS,
  answerText,
  createProject,
  createThread,
  finished,
  gitRepository,
  kinds,
  send,
  sendTurn,
  waitAcceptingApprovals,
  type RuntimeMode,
  type ThreadDetail,
} from "./agentTurns.ts";
import { startClaudeServer, stopMessagesApis, type ClaudeServer } from "./claudeServer.ts";
import { cleanupKavri } from "./harness.ts";
import { closeAllSockets } from "./socket.ts";

afterAll(async () => {
  await closeAllSockets();
  stopMessagesApis();
  await cleanupKavri();
});

interface PlanCase {
  readonly name: string;
  readonly runtimeMode: RuntimeMode;
  /** The thread is in plan mode for the planning turn and switched back to default before the go-ahead. */
  readonly planThread: boolean;
}

const CASES: ReadonlyArray<PlanCase> = [
  { name: "full access", runtimeMode: "full-access", planThread: false },
  { name: "auto-accept edits", runtimeMode: "auto-accept-edits", planThread: false },
  { name: "approval required", runtimeMode: "approval-required", planThread: false },
  { name: "a plan-mode thread switched back, in full access", runtimeMode: "full-access", planThread: true },
];

const now = () => new Date().toISOString();

const proposedPlans = (detail: ThreadDetail) => (detail as ThreadDetail & { proposedPlans?: unknown[] }).proposedPlans ?? [];

/** Runs until the session is ready again with one of `texts` in its answer, accepting every approval on the way. */
const finishTurn = (server: ClaudeServer, threadId: string, ...texts: string[]) =>
  waitAcceptingApprovals(server, threadId, `an answer holding "${texts.join('" or "')}"`, (detail) =>
    finished(detail) && texts.some((text) => answerText(detail).includes(text)),
  );

describe("a plan the agent proposed, then the user's go-ahead", () => {
  let server: ClaudeServer | undefined;
  const serverOnce = async () => (server ??= await startClaudeServer());

  it.each(CASES)(
    "edits once told to go ahead: $name",
    async ({ runtimeMode, planThread }) => {
      const running = await serverOnce();
      const repo = await gitRepository();
      const projectId = await createProject(running, repo);
      const threadId = await createThread(running, projectId, "claudeAgent", "claude-sonnet-4-5", runtimeMode, planThread ? "plan" : "default");

      await sendTurn(running, threadId, "kavri-plan done", runtimeMode);
      const planned = await finishTurn(running, threadId, "Plan result:");
      expect(proposedPlans(planned)).toHaveLength(1);
      expect(answerText(planned)).toContain("The client captured your proposed plan.");

      if (planThread)
        await send(running, { type: "thread.interaction-mode.set", commandId: randomUUID(), threadId, interactionMode: "default", createdAt: now() });
      await sendTurn(running, threadId, "go ahead, implement it", runtimeMode);
      // The agent keeps to plan mode while the CLI says it is in it, and then proposes the plan again.
      const done = await finishTurn(running, threadId, "Write result:", "Still in plan mode:");
      expect(answerText(done)).not.toContain("Still in plan mode");
      expect(proposedPlans(done)).toHaveLength(1);
      expect(existsSync(join(repo, "done.txt")) ? readFileSync(join(repo, "done.txt"), "utf8") : "(none)").toBe("implemented done\n");
      // Only a thread that asks for approvals shows one, for the edit.
      expect(kinds(done).filter((kind) => kind === "approval.requested")).toHaveLength(runtimeMode === "approval-required" ? 1 : 0);
      expect(done.session?.lastError ?? null).toBeNull();
    },
    3 * TURN_TIMEOUT_MS,
  );
});
