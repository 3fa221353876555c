// Turns that keep their promises, run by the real agent programs (`claude` and `codex` from node_modules/.bin)
// against loopback stand-ins of their model APIs, through `kavri serve`:
// - the baseline checkpoint is taken before the agent gets the prompt, so reverting to turn 0 after an agent
//   whose first tool call writes a file at once restores the tree exactly, even when the baseline takes seconds;
// - a thread whose agent is slow to start holds up no other thread: a turn elsewhere streams meanwhile;
// - a stop or an interrupt of a running turn settles it `interrupted`, never `error`, for both agents
//   (KAVRI_E2E_REPEAT=n runs each n times);
// - an app-server killed while an approval is pending leaves no approval open in the thread, and the next
//   message runs in a new one;
// - a Codex turn interrupted while its command runs leaves no tool row running;
// - a Claude CLI killed between turns leaves the thread able to go on: the next message runs in a new CLI that
//   resumes the conversation.
import { execFileSync } from "node:child_process";
import { createHash, randomUUID } from "node:crypto";
import { chmodSync, existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { join, relative } from "node:path";
import { afterAll, describe, expect, it } from "vitest";

import {
  TURN_TIMEOUT_MS,
  answerText,
  createProject,
  createThread,
  finished,
  gitRepository,
  kinds,
  processesBelow,
  requestIds,
  send,
  sendTurn,
  startCodexServer,
  startStalledTurn,
  startThread,
  stopResponsesApis,
  waitAcceptingApprovals,
  waitForInterrupted,
  waitForThread,
  type ThreadDetail,
} from "./agentTurns.ts";
import { agentBinDir, startClaudeServer, stopMessagesApis } from "./claudeServer.ts";
import { cleanupKavri, makeStateDir, type KavriServer } from "./harness.ts";
import { closeAllSockets } from "./socket.ts";

const REPEAT = Math.max(1, Number(process.env["KAVRI_E2E_REPEAT"] ?? 1));

afterAll(async () => {
  await closeAllSockets();
  stopMessagesApis();
  stopResponsesApis();
  await cleanupKavri();
});

/** Every file below `root` but .git, with the hash of its bytes, in path order: the tree as the user sees it. */
const treeSnapshot = (root: string): string => {
  const lines: string[] = [];
  const walk = (dir: string) => {
    for (const entry of readdirSync(dir, { withFileTypes: true })) {
      if (entry.name === ".git") continue;
      const path = join(dir, entry.name);
      if (entry.isDirectory()) walk(path);
      else lines.push(`${relative(root, path)} ${createHash("sha256").update(readFileSync(path)).digest("hex")}`);
    }
  };
  walk(root);
  return lines.sort().join("\n");
};

interface Checkpointed extends ThreadDetail {
  readonly checkpoints?: ReadonlyArray<{ readonly checkpointTurnCount: number }>;
}

const pendingApprovals = (detail: ThreadDetail) => {
  const resolved = new Set(requestIds(detail, "approval.resolved"));
  return requestIds(detail, "approval.requested").filter((id) => !resolved.has(id));
};

const neverAnError = (detail: ThreadDetail) => {
  expect(detail.session?.status).toBe("interrupted");
  expect(kinds(detail)).not.toContain("runtime.error");
};

describe("turns that keep their promises", () => {
  it(
    "takes the baseline before Claude's first edit, so reverting to turn 0 restores the tree byte for byte",
    async () => {
      const server = await startClaudeServer();
      const repo = await gitRepository();
      // 20,000 files, committed, and a few changes of the user's: a tree whose baseline takes its time.
      for (let i = 0; i < 20_000; i++) {
        const dir = join(repo, "tree", `d${Math.floor(i / 100)}`);
        if (i % 100 === 0) mkdirSync(dir, { recursive: true });
        writeFileSync(join(dir, `f${i}.txt`), `file ${i}\n`);
      }
      const git = (...args: string[]) => execFileSync("git", ["-C", repo, ...args], { stdio: "ignore" });
      git("add", "-A");
      git("-c", "user.name=Kavri Tests", "-c", "user.email=tests@kavricode.invalid", "commit", "-q", "-m", "tree");
      writeFileSync(join(repo, "tree", "d0", "f0.txt"), "changed by the user\n");
      writeFileSync(join(repo, "notes.txt"), "not committed\n");
      const before = treeSnapshot(repo);
      // The stand-in's first answer is a Bash call that writes kavri-marker at once.
      const { threadId } = await startThread(server, "claudeAgent", "claude-sonnet-4-5", "full-access", "Run the marker command.", repo);
      await waitForThread(server, threadId, "the turn and its checkpoint", (detail: Checkpointed) =>
        finished(detail) && (detail.checkpoints ?? []).some((checkpoint) => checkpoint.checkpointTurnCount === 1),
      );
      expect(existsSync(join(repo, "kavri-marker"))).toBe(true);

      await send(server, { type: "thread.checkpoint.revert", commandId: randomUUID(), threadId, turnCount: 0, createdAt: new Date().toISOString() });
      await waitForThread(server, threadId, "the revert to turn 0", (detail: Checkpointed) => (detail.checkpoints ?? []).length === 0);
      expect(existsSync(join(repo, "kavri-marker"))).toBe(false);
      expect(treeSnapshot(repo)).toBe(before);
    },
    TURN_TIMEOUT_MS + 60_000,
  );

  it(
    "streams a turn in one thread while another thread's agent is still starting",
    async () => {
      // A `claude` first on the search path: for the thread named in `slow-thread` it waits for the file
      // `release` before it starts the real CLI, so that thread's launch hangs until the test says so.
      const dir = await makeStateDir();
      mkdirSync(join(dir, "bin"));
      writeFileSync(
        join(dir, "bin", "claude"),
        [
          "#!/bin/sh",
          `d='${dir}'`,
          'if [ "$KAVRICODE_SESSION" = "$(cat "$d/slow-thread" 2>/dev/null)" ]; then',
          '  touch "$d/slow-launching"',
          '  i=0; while [ ! -e "$d/release" ] && [ $i -lt 1800 ]; do sleep 0.1; i=$((i+1)); done',
          "fi",
          `exec '${join(agentBinDir, "claude")}' "$@"`,
          "",
        ].join("\n"),
      );
      chmodSync(join(dir, "bin", "claude"), 0o755);
      const server = await startClaudeServer({ env: { PATH: `${join(dir, "bin")}:${agentBinDir}:${process.env["PATH"] ?? ""}` } });
      const projectId = await createProject(server, await gitRepository());
      const slow = await createThread(server, projectId, "claudeAgent", "claude-sonnet-4-5", "full-access");
      const quick = await createThread(server, projectId, "claudeAgent", "claude-sonnet-4-5", "full-access");
      writeFileSync(join(dir, "slow-thread"), slow);

      await sendTurn(server, slow, "Run the marker command.", "full-access");
      await waitForThread(server, slow, "the slow agent to start launching", () => existsSync(join(dir, "slow-launching")));
      await sendTurn(server, quick, "Run the marker command.", "full-access");
      await waitForThread(server, quick, "the other thread's first words", (detail) => answerText(detail).length > 0);
      // Meanwhile the slow thread's agent has not even started.
      const still = await waitForThread(server, slow, "the slow thread", () => true);
      expect(answerText(still)).toBe("");
      expect(existsSync(join(dir, "release"))).toBe(false);

      writeFileSync(join(dir, "release"), "");
      await waitForThread(server, slow, "the slow thread's turn to finish", finished);
    },
    2 * TURN_TIMEOUT_MS + 30_000,
  );

  const agents: ReadonlyArray<{ name: string; instance: string; model: string; start: () => Promise<KavriServer> }> = [
    { name: "Claude", instance: "claudeAgent", model: "claude-sonnet-4-5", start: () => startClaudeServer() },
    { name: "Codex", instance: "codex", model: "gpt-5.2", start: () => startCodexServer() },
  ];
  for (const agent of agents) {
    it(
      `settles a stopped or interrupted ${agent.name} turn interrupted, every time`,
      async () => {
        const server = await agent.start();
        for (let round = 0; round < REPEAT; round++) {
          for (const how of ["thread.session.stop", "thread.turn.interrupt"] as const) {
            const { threadId, streaming } = await startStalledTurn(server, agent.instance, agent.model);
            await send(server, {
              type: how,
              commandId: randomUUID(),
              threadId,
              ...(how === "thread.turn.interrupt" ? { turnId: streaming.session?.activeTurnId } : {}),
              createdAt: new Date().toISOString(),
            });
            neverAnError(await waitForInterrupted(server, threadId, `${how} of round ${round + 1}`));
          }
        }
      },
      REPEAT * 4 * TURN_TIMEOUT_MS,
    );
  }

  it(
    "stops the row of the command a Codex turn was interrupted in",
    async () => {
      const server = await startCodexServer();
      const { threadId } = await startThread(server, "codex", "gpt-5.2", "full-access", "kavri-sleep: run it.");
      const running = await waitForThread(server, threadId, "the command to run", (detail) =>
        detail.activities.some((activity) => activity.kind.startsWith("tool.") && activity.payload?.["status"] === "inProgress"),
      );
      await send(server, {
        type: "thread.turn.interrupt",
        commandId: randomUUID(),
        threadId,
        turnId: running.session?.activeTurnId,
        createdAt: new Date().toISOString(),
      });
      const detail = await waitForInterrupted(server, threadId, "the interrupt");
      const tools = detail.activities.filter((activity) => activity.kind.startsWith("tool.") && activity.payload?.["itemType"] === "command_execution");
      expect(tools.map((activity) => [activity.kind, activity.payload?.["status"], activity.turnId])).toEqual([
        ["tool.completed", "stopped", running.session?.activeTurnId],
      ]);
    },
    TURN_TIMEOUT_MS + 30_000,
  );

  it(
    "runs the next message of a thread whose Claude CLI was killed in a new CLI that resumes the conversation",
    async () => {
      const server = await startClaudeServer();
      const { threadId } = await startThread(server, "claudeAgent", "claude-sonnet-4-5", "full-access", "Run the marker command.");
      await waitForThread(server, threadId, "the first turn to finish", finished);
      const killed = processesBelow(server.pid, "claude");
      expect(killed.length).toBeGreaterThan(0);
      for (const pid of killed) process.kill(pid, "SIGKILL");
      await waitForThread(server, threadId, "the session to end", (current) => current.session?.status === "stopped");

      await sendTurn(server, threadId, "Run the marker command again.", "full-access");
      const resumed = await waitForThread(server, threadId, "the turn after the kill to finish", (current) =>
        current.session?.status === "ready" && answerText(current).split("The command printed kavri-tool-ran.").length === 3,
      );
      expect(resumed.session?.lastError ?? null).toBeNull();
      // The new CLI carried the conversation on: the model saw the first message with the second.
      const prompts = readFileSync(server.messagesApi.requestsFile, "utf8")
        .trim()
        .split("\n")
        .map((line) => JSON.stringify(JSON.parse(line).body?.messages ?? []));
      expect(prompts.some((text) => text.includes("Run the marker command.") && text.includes("Run the marker command again."))).toBe(true);
    },
    2 * TURN_TIMEOUT_MS + 30_000,
  );

  it(
    "closes the approval a killed Codex app-server left pending, and runs the next message in a new one",
    async () => {
      const server = await startCodexServer();
      const { threadId } = await startThread(server, "codex", "gpt-5.2", "approval-required");
      await waitForThread(server, threadId, "the approval request", (detail) => pendingApprovals(detail).length > 0);
      const killed = processesBelow(server.pid, "app-server");
      expect(killed.length).toBeGreaterThan(0);
      for (const pid of killed) process.kill(pid, "SIGKILL");

      // The requests close and the session ends in two steps: wait for both.
      const detail = await waitForThread(
        server,
        threadId,
        "the pending approval to close and the session to end",
        (current) => pendingApprovals(current).length === 0 && current.session?.status !== "running",
      );
      const resolved = detail.activities.filter((activity) => activity.kind === "approval.resolved");
      expect(resolved.map((activity) => activity.payload?.["decision"])).toEqual(["cancel"]);
      expect(detail.session?.status).toBe("error");

      // The next message runs in a new app-server, which carries the conversation on.
      await sendTurn(server, threadId, "Run the marker command again.", "approval-required");
      const resumed = await waitAcceptingApprovals(server, threadId, "the turn after the kill to finish", (current) =>
        finished(current) && answerText(current).includes("The command printed kavri-codex-ran."),
      );
      expect(resumed.session?.lastError ?? null).toBeNull();
      expect(processesBelow(server.pid, "app-server").filter((pid) => killed.includes(pid))).toEqual([]);
    },
    2 * TURN_TIMEOUT_MS + 30_000,
  );
});
