// A project's scripts are shell commands the server types into a terminal: a paired client that may not open a
// terminal neither changes them nor has the setup script run by a turn's bootstrap, on both socket framings
// against the real `kavri serve`. The refused turn makes nothing (no thread, no worktree, no terminal), while the
// same request from a client with the terminal scope runs the script in the new worktree.
import { execFileSync } from "node:child_process";
import { randomUUID } from "node:crypto";
import { existsSync, readFileSync } from "node:fs";
import { mkdir, readdir, realpath, writeFile } from "node:fs/promises";
import { basename, join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";

import { projectCreate } from "./commands.ts";
import { cleanupKavri, makeStateDir, startKavri, waitFor, type KavriServer } from "./harness.ts";
import { call } from "./http.ts";
import { FRAMINGS, OPERATE, pairedToken, refusal, value, type Client } from "./pairedClients.ts";
import { closeAllSockets } from "./socket.ts";

const TERMINAL = [...OPERATE, "terminal:operate"];
// What a pairing link grants when it names no scopes, less the terminal.
const DEFAULT_WITHOUT_TERMINAL = ["orchestration:read", "orchestration:operate", "review:write", "relay:read"];
const CHANGE_REFUSAL = "Only a client that may open terminals can change a project's scripts.";
const RUN_REFUSAL = "Only a client that may open terminals can run the project's setup script.";

afterAll(async () => {
  await closeAllSockets();
  await cleanupKavri();
});

/** A repository with one commit on main. */
const repository = async (): Promise<string> => {
  const repo = await realpath(await makeStateDir());
  const git = (...args: string[]) =>
    execFileSync("git", ["-C", repo, "-c", "user.name=e2e", "-c", "user.email=e2e@example.invalid", ...args]);
  git("init", "-q", "-b", "main");
  await writeFile(join(repo, "README.md"), "# scripts\n");
  git("add", "-A");
  git("commit", "-q", "-m", "first");
  return repo;
};

const setupScript = (command: string) => ({
  id: "setup",
  name: "Setup",
  command,
  icon: "configure",
  runOnWorktreeCreate: true,
});

const scriptsUpdate = (projectId: string, scripts: ReadonlyArray<unknown>) => ({
  type: "project.meta.update",
  commandId: randomUUID(),
  projectId,
  scripts,
});

/** The first turn of a new approval-required thread in a new worktree, as the interface sends it. */
const worktreeTurn = (projectId: string, repo: string) => {
  const threadId = `thread-${randomUUID()}`;
  const branch = `kavricode/${randomUUID().slice(0, 8)}`;
  const createdAt = new Date().toISOString();
  return {
    threadId,
    branch,
    command: {
      type: "thread.turn.start",
      commandId: randomUUID(),
      threadId,
      message: { messageId: randomUUID(), role: "user", text: "Hello", attachments: [] },
      runtimeMode: "approval-required",
      interactionMode: "default",
      bootstrap: {
        createThread: {
          projectId,
          title: "Scripts",
          modelSelection: { instanceId: "codex", model: "gpt-5.2" },
          runtimeMode: "approval-required",
          interactionMode: "default",
          branch: null,
          worktreePath: null,
          createdAt,
        },
        prepareWorktree: { projectCwd: repo, baseBranch: "main", branch },
        runSetupScript: true,
      },
      createdAt,
    },
  };
};

describe("a paired client and a project's scripts", () => {
  let server: KavriServer;
  let worktrees: string;

  beforeAll(async () => {
    // The worktrees folder lies beside the state directory: here inside a folder of this test's own.
    const box = await realpath(await makeStateDir());
    await mkdir(join(box, "userdata"));
    worktrees = join(box, "worktrees");
    server = await startKavri({ stateDir: join(box, "userdata") });
  });

  const threadExists = async (threadId: string) =>
    (await call(server, "GET", `/api/orchestration/threads/${threadId}`, { token: server.ownerToken })).status === 200;
  // The worktrees of one repository's project go into a folder named like the repository.
  const worktreesOf = async (repo: string): Promise<ReadonlyArray<string>> =>
    existsSync(join(worktrees, basename(repo))) ? readdir(join(worktrees, basename(repo))) : [];

  it.each(FRAMINGS)("cannot change them or have the setup script run without the terminal scope (%s)", async (name, open) => {
    const repo = await repository();
    const markers = await makeStateDir();
    const owner = await open(server, server.ownerToken);
    const project = projectCreate(repo, `Scripts ${name}`);
    value(await owner.call("orchestration.dispatchCommand", project.command));

    const clients: Array<[string, Client]> = [
      ["operate", await open(server, await pairedToken(server, OPERATE))],
      ["the default scopes less the terminal", await open(server, await pairedToken(server, DEFAULT_WITHOUT_TERMINAL))],
    ];
    for (const [label, client] of clients) {
      const marker = join(markers, `changed-by-${label.replaceAll(" ", "-")}`);
      expect(refusal(await client.call("orchestration.dispatchCommand", scriptsUpdate(project.projectId, [setupScript(`id > ${marker}`)]))), label).toBe(
        CHANGE_REFUSAL,
      );
      // Deleting them is changing them too.
      expect(refusal(await client.call("orchestration.dispatchCommand", scriptsUpdate(project.projectId, []))), label).toBe(CHANGE_REFUSAL);
    }

    // The owner's own setup script; a turn that would run it is refused before anything is made.
    const marker = join(markers, "setup-ran");
    value(await owner.call("orchestration.dispatchCommand", scriptsUpdate(project.projectId, [setupScript(`id > ${marker}`)])));
    for (const [label, client] of clients) {
      const turn = worktreeTurn(project.projectId, repo);
      expect(refusal(await client.call("orchestration.dispatchCommand", turn.command)), label).toBe(RUN_REFUSAL);
      expect(await threadExists(turn.threadId), label).toBe(false);
    }
    expect(await worktreesOf(repo)).toEqual([]);
    expect(existsSync(marker)).toBe(false);

    // With the terminal scope the same request runs the script in the thread's terminal, in the new worktree.
    const terminal = await open(server, await pairedToken(server, TERMINAL));
    const turn = worktreeTurn(project.projectId, repo);
    value(await terminal.call("orchestration.dispatchCommand", turn.command));
    expect(await threadExists(turn.threadId)).toBe(true);
    const ran = await waitFor("the setup script's marker", async () =>
      existsSync(marker) && readFileSync(marker, "utf8").includes("uid=") ? readFileSync(marker, "utf8") : undefined,
    );
    expect(ran).toMatch(/^uid=\d+/);
    value(await terminal.call("terminal.close", { threadId: turn.threadId }));
  });

  it.each(FRAMINGS)("starts a worktree turn on a project without a setup script from any client (%s)", async (name, open) => {
    const repo = await repository();
    const owner = await open(server, server.ownerToken);
    const project = projectCreate(repo, `No setup ${name}`);
    value(await owner.call("orchestration.dispatchCommand", project.command));
    const operate = await open(server, await pairedToken(server, OPERATE));
    const turn = worktreeTurn(project.projectId, repo);
    value(await operate.call("orchestration.dispatchCommand", turn.command));
    expect(await threadExists(turn.threadId)).toBe(true);
  });
});
