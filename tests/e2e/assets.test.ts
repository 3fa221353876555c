// Signed asset URLs and the account-pool sign-in page of a real server: URLs made over the socket for a project
// on a git repository and a thread in one of its worktrees, fetched through the server's own listener.
import { execFileSync } from "node:child_process";
import { mkdir, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { projectCreate, threadCreate } from "./commands.ts";
import { cleanupKavri, makeStateDir, startKavri, type KavriServer } from "./harness.ts";
import { call, issueTicket, ticketSocketUrl } from "./http.ts";
import { closeAllSockets, openSocket, type FrameReader } from "./socket.ts";

type Exit =
  | { _tag: "Success"; value: unknown }
  | { _tag: "Failure"; cause: Array<{ error?: { message?: string; _tag?: string } }> };

let server: KavriServer;
let socket: FrameReader;
let dir: string;
let repo: string;
let worktree: string;
let projectId: string;
let threadId: string;
let serial = 0;

const request = async (tag: string, payload: unknown): Promise<Exit> => {
  const id = `asset-${++serial}`;
  socket.send({ _tag: "Request", id, tag, payload });
  for (;;) {
    const frame = await socket.nextJson(30_000);
    if (frame["_tag"] === "Exit" && frame["requestId"] === id) return frame["exit"] as Exit;
  }
};

const createUrl = async (resource: Record<string, unknown>) => {
  const exit = await request("assets.createUrl", { resource });
  if (exit._tag !== "Success") throw new Error(`assets.createUrl failed: ${JSON.stringify(exit)}`);
  return exit.value as { relativeUrl: string; expiresAt: number };
};

/** The bytes of a relative URL, fetched without any credential. */
const fetchAsset = async (relativeUrl: string) => {
  const response = await fetch(`${server.httpBase}${relativeUrl}`);
  return { status: response.status, headers: response.headers, bytes: Buffer.from(await response.arrayBuffer()) };
};

const git = (cwd: string, ...args: Array<string>) =>
  execFileSync("git", ["-C", cwd, "-c", "user.email=e2e@example.invalid", "-c", "user.name=e2e", ...args], {
    stdio: "ignore",
  });

beforeAll(async () => {
  dir = await makeStateDir();
  repo = join(dir, "repo");
  worktree = join(dir, "worktree");
  await mkdir(join(repo, "public"), { recursive: true });
  await writeFile(join(repo, "README.md"), "# root\n");
  await writeFile(join(repo, "data.bin"), Buffer.from([0, 1, 2]));
  execFileSync("git", ["init", "-q", "-b", "main", repo]);
  git(repo, "add", "-A");
  git(repo, "commit", "-qm", "one");
  git(repo, "worktree", "add", "-q", "-b", "feature", worktree);
  await writeFile(join(worktree, "shot.PNG"), Buffer.from([0x89, 0x50, 0x4e, 0x47]));
  await writeFile(join(dir, "outside.txt"), "outside");
  await writeFile(join(repo, "untracked.txt"), "only in the project root");

  server = await startKavri();
  socket = await openSocket(ticketSocketUrl(server, await issueTicket(server, server.ownerToken)));
  const project = projectCreate(repo);
  projectId = project.projectId;
  expect((await request("orchestration.dispatchCommand", project.command))._tag).toBe("Success");
  const thread = threadCreate(projectId);
  threadId = thread.threadId;
  expect(
    (await request("orchestration.dispatchCommand", { ...thread.command, branch: "feature", worktreePath: worktree }))._tag,
  ).toBe("Success");
}, 60_000);

afterAll(async () => {
  await closeAllSockets();
  await cleanupKavri();
});

describe("asset URLs", () => {
  it("serves workspace files from the thread's worktree with their content type", async () => {
    const shot = await createUrl({ _tag: "workspace-file", threadId, path: "shot.PNG" });
    expect(shot.relativeUrl).toMatch(/^\/api\/assets\/[A-Za-z0-9_-]+\.[0-9a-f]{32}$/);
    expect(shot.expiresAt - Date.now()).toBeGreaterThan(3_500_000);
    const served = await fetchAsset(shot.relativeUrl);
    expect(served.status).toBe(200);
    expect(served.headers.get("content-type")).toBe("image/png");
    expect(served.headers.get("cache-control")).toBe("private, max-age=300");
    expect([...served.bytes]).toEqual([0x89, 0x50, 0x4e, 0x47]);
    // The name segment is only a label.
    expect((await fetchAsset(`${shot.relativeUrl}/any-name.png`)).status).toBe(200);

    // The worktree is the thread's root: what only the project root holds is not in it, nor is anything above it.
    for (const [path, status] of [
      ["README.md", 200],
      ["untracked.txt", 403],
      ["../outside.txt", 403],
      ["missing.txt", 403],
    ] as const) {
      const url = await createUrl({ _tag: "workspace-file", threadId, path });
      expect({ path, status: (await fetchAsset(url.relativeUrl)).status }).toEqual({ path, status });
    }
    for (const path of ["", "project-favicon-missing"])
      expect((await fetchAsset(`/api/assets/${path}`)).status).toBe(404);
  });

  it("answers a project without an icon with the missing URL, and one with an icon with a stable URL", async () => {
    const missing = await createUrl({ _tag: "project-favicon", cwd: repo });
    expect(missing.relativeUrl).toBe("/api/assets/project-favicon-missing");
    expect(missing.expiresAt % 1_800_000).toBe(0);

    await writeFile(join(repo, "public", "favicon.svg"), "<svg xmlns='http://www.w3.org/2000/svg'/>");
    const first = await createUrl({ _tag: "project-favicon", cwd: repo });
    expect(first.relativeUrl).toMatch(/\/v[0-9a-f]{16}-favicon\.svg$/);
    expect(await createUrl({ _tag: "project-favicon", cwd: repo })).toEqual(first);
    const served = await fetchAsset(first.relativeUrl);
    expect(served.status).toBe(200);
    expect(served.headers.get("content-type")).toBe("image/svg+xml");
    expect(served.bytes.toString()).toContain("<svg");

    await writeFile(join(repo, "public", "favicon.svg"), "<svg xmlns='http://www.w3.org/2000/svg'><g/></svg>");
    const changed = await createUrl({ _tag: "project-favicon", cwd: repo });
    expect(changed.relativeUrl).not.toBe(first.relativeUrl);

    const refused = await request("assets.createUrl", { resource: { _tag: "project-favicon", cwd: dir } });
    expect(refused._tag).toBe("Failure");
    expect(refused._tag === "Failure" ? refused.cause[0]?.error?.message : "").toBe(
      `${dir} is not a project directory of this server`,
    );
  });
});

describe("the sign-in page", () => {
  it("tells the person at the browser that an unknown sign-in was not started", async () => {
    for (const query of ["", "?state=never-started&code=abc", "?error=%3Cb%3E%26"]) {
      const page = await call(server, "GET", `/qlix/oauth/callback${query}`);
      expect(page.status).toBe(200);
      expect(page.headers.get("content-type")).toBe("text/html; charset=utf-8");
      expect(page.text).toContain(
        "<p>This sign-in was not started by KavriCode, or it expired. Start it again from KavriCode.</p>",
      );
    }
  });
});
