// git.runStackedAction and git.resolvePullRequest through a real server's interface framing, on a clone of a bare
// origin. The server's search path holds git alone: no Claude CLI writes messages and no GitHub CLI is found.
import { execFileSync } from "node:child_process";
import { mkdir, symlink, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { projectCreate } from "./commands.ts";
import { cleanupKavri, makeStateDir, startKavri, type KavriServer } from "./harness.ts";
import { issueTicket, ticketSocketUrl } from "./http.ts";
import { closeAllSockets, openSocket, type FrameReader } from "./socket.ts";

let server: KavriServer;
let socket: FrameReader;
let repo: string;
let origin: string;

const git = (cwd: string, ...args: Array<string>) =>
  execFileSync("git", ["-C", cwd, ...args], { encoding: "utf8" }).trim();

/** The request's chunk values until its exit, and the exit. */
const stream = async (id: string, tag: string, payload: unknown) => {
  socket.send({ _tag: "Request", id, tag, payload });
  const values: Array<Record<string, unknown>> = [];
  for (;;) {
    const frame = await socket.nextJson(60_000);
    if (frame["requestId"] !== id) continue;
    if (frame["_tag"] === "Chunk") values.push(...(frame["values"] as Array<Record<string, unknown>>));
    if (frame["_tag"] === "Exit") return { values, exit: frame["exit"] as Record<string, unknown> };
  }
};

beforeAll(async () => {
  const dir = await makeStateDir();
  const identity = {
    GIT_AUTHOR_NAME: "E2E",
    GIT_AUTHOR_EMAIL: "e2e@example.invalid",
    GIT_COMMITTER_NAME: "E2E",
    GIT_COMMITTER_EMAIL: "e2e@example.invalid",
    GIT_CONFIG_NOSYSTEM: "1",
    GIT_CONFIG_GLOBAL: "/dev/null",
  };
  Object.assign(process.env, identity);
  origin = join(dir, "origin.git");
  repo = join(dir, "repo");
  execFileSync("git", ["init", "-q", "--bare", "-b", "main", origin]);
  execFileSync("git", ["clone", "-q", origin, repo], { stdio: "ignore" });
  await writeFile(join(repo, "a.txt"), "one\n");
  git(repo, "add", "a.txt");
  git(repo, "commit", "-qm", "one");
  git(repo, "push", "-q", "-u", "origin", "HEAD:main");
  const bin = join(dir, "bin");
  await mkdir(bin);
  await symlink(execFileSync("sh", ["-c", "command -v git"], { encoding: "utf8" }).trim(), join(bin, "git"));

  server = await startKavri({ env: { ...identity, PATH: bin } });
  socket = await openSocket(ticketSocketUrl(server, await issueTicket(server, server.ownerToken)));
  const created = await stream("project", "orchestration.dispatchCommand", projectCreate(repo).command);
  expect(created.exit["_tag"]).toBe("Success");
});
afterAll(async () => {
  await closeAllSockets();
  await cleanupKavri();
});

describe("git actions", () => {
  it("commits a typed message and pushes it, then says why it cannot write one", async () => {
    await writeFile(join(repo, "a.txt"), "two\n");
    const pushed = await stream("push", "git.runStackedAction", {
      actionId: "a1",
      cwd: repo,
      action: "commit_push",
      commitMessage: "Change a\n\nThe second line.",
    });
    expect(pushed.exit).toEqual({ _tag: "Success", value: null });
    expect(pushed.values.map((event) => event["kind"])).toEqual(["action_started", "action_finished"]);
    expect(Object.keys(pushed.values[0]!)).toEqual(["action", "actionId", "cwd", "kind", "phases"]);
    const result = pushed.values[1]!["result"] as Record<string, Record<string, unknown>>;
    expect(result["commit"]).toEqual({ status: "created", commitSha: git(repo, "rev-parse", "--short", "HEAD"), subject: "Change a" });
    expect(result["push"]).toEqual({ status: "pushed", branch: "main", upstreamBranch: "origin/main", setUpstream: false });
    expect(result["toast"]).toEqual({ title: "Pushed", cta: { kind: "none" } });
    expect(git(origin, "log", "-1", "--format=%B", "main")).toBe("Change a\n\nThe second line.");

    await writeFile(join(repo, "a.txt"), "three\n");
    const unwritten = await stream("commit", "git.runStackedAction", { actionId: "a2", cwd: repo, action: "commit" });
    expect(unwritten.values[1]).toEqual({
      action: "commit",
      actionId: "a2",
      cwd: repo,
      kind: "action_failed",
      phase: "commit",
      message:
        "Could not write the commit message: no Claude CLI is configured on this machine's server, so nothing can write " +
        "the message. Nothing was committed; type a message or fix the writer and try again.",
    });
  });

  it("needs the GitHub CLI to look a pull request up", async () => {
    const resolved = await stream("resolve", "git.resolvePullRequest", { cwd: repo, reference: "42" });
    expect(resolved.values).toEqual([]);
    expect(JSON.stringify(resolved.exit)).toContain(
      "git.resolvePullRequest: The GitHub CLI (gh) is required to look up pull requests.",
    );
  });
});
