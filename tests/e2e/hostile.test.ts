// The server under a hostile client: frames nested beyond the reader's budget, status streams for folders
// outside the projects, oversized bodies, slow headers, tickets of revoked sessions and the modes of the state
// files; and the workspace surface: the server's own files through any root, repositories whose configuration
// names programs, searches that never end or never stop growing, and what a deleted thread leaves behind.
// Each case holds against the real `kavri serve`, with paired read-only and operate clients.
import { execFileSync } from "node:child_process";
import { existsSync, readdirSync, readFileSync } from "node:fs";
import { appendFile, mkdir, readdir, readFile, rm, stat, symlink, truncate, writeFile } from "node:fs/promises";
import { connect, type Socket } from "node:net";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { projectCreate, threadCreate } from "./commands.ts";
import { cleanupKavri, makeStateDir, startKavri, underAddressSanitizer, waitFor, type KavriServer } from "./harness.ts";
import { call, createPairingLink, exchangeCredential, issueTicket, ticketSocketUrl } from "./http.ts";
import { closeAllSockets, openSocket, refusedUpgrade, type FrameReader } from "./socket.ts";

let server: KavriServer;

beforeAll(async () => {
  server = await startKavri();
});
afterAll(async () => {
  await closeAllSockets();
  await cleanupKavri();
});

const readOnlySession = async (target: KavriServer = server): Promise<string> => {
  const link = await createPairingLink(target, { scopes: ["orchestration:read"] });
  return (await exchangeCredential(target, link.credential)).accessToken;
};

const nested = (depth: number): string => "[".repeat(depth) + "]".repeat(depth);

const READ = ["orchestration:read"];
const OPERATE = ["orchestration:read", "orchestration:operate"];

/** A socket of a client paired with `scopes` on `target`. */
const pairedSocket = async (target: KavriServer, scopes: ReadonlyArray<string>): Promise<FrameReader> => {
  const link = await createPairingLink(target, { scopes });
  const token = (await exchangeCredential(target, link.credential)).accessToken;
  return openSocket(ticketSocketUrl(target, await issueTicket(target, token)));
};

type Exit =
  | { _tag: "Success"; value: unknown }
  | { _tag: "Failure"; cause: Array<{ error?: { message?: string; detail?: string }; defect?: string }> };
let requestSerial = 0;

/** One unary call: its Exit, other frames of the socket passed over. */
const request = async (socket: FrameReader, tag: string, payload: unknown): Promise<Exit> => {
  const id = `call-${++requestSerial}`;
  socket.send({ _tag: "Request", id, tag, payload });
  for (;;) {
    const frame = await socket.nextJson(40_000);
    if (frame["_tag"] === "Exit" && frame["requestId"] === id) return frame["exit"] as Exit;
  }
};

const succeeded = (exit: Exit): unknown => {
  if (exit._tag !== "Success") throw new Error(`call failed: ${JSON.stringify(exit)}`);
  return exit.value;
};
/** The text of a refusal: a tagged error's message (a git error's detail), or a defect's text. */
const refusal = (exit: Exit): string | undefined =>
  exit._tag === "Failure"
    ? (exit.cause[0]?.error?.message ?? exit.cause[0]?.error?.detail ?? exit.cause[0]?.defect)
    : undefined;

const git = (dir: string, ...args: Array<string>) =>
  execFileSync("git", ["-C", dir, "-c", "user.email=e2e@example.invalid", "-c", "user.name=e2e", ...args], {
    stdio: "ignore",
  });

/** The peak resident memory of a process in MB. */
/** Settles with `what`'s value, or fails once `ms` passed: a call that never answers must not hang the suite. */
const within = <A>(what: string, ms: number, promise: Promise<A>): Promise<A> =>
  Promise.race([
    promise,
    new Promise<never>((_, reject) => setTimeout(() => reject(new Error(`${what}: no answer within ${ms} ms`)), ms)),
  ]);

const peakMegabytes = (pid: number): number =>
  Number(/VmHWM:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, "utf8"))![1]) / 1024;

/** The command lines of a process's children. */
const childCommands = (pid: number): Array<string> =>
  readdirSync(`/proc/${pid}/task`).flatMap((task) => {
    const children = readFileSync(`/proc/${pid}/task/${task}/children`, "utf8").trim();
    return children === ""
      ? []
      : children.split(" ").flatMap((child) => {
          try {
            return [readFileSync(`/proc/${child}/cmdline`, "utf8").split("\0").join(" ")];
          } catch {
            return [];  // ended meanwhile
          }
        });
  });

/** Asks `server.probe` on a socket of its own every 200 ms until stopped; the slowest answer in ms. */
const probeThroughout = async (target: KavriServer) => {
  const socket = await pairedSocket(target, READ);
  let stopped = false;
  let slowest = 0;
  const loop = (async () => {
    while (!stopped) {
      const started = Date.now();
      succeeded(await request(socket, "server.probe", {}));
      slowest = Math.max(slowest, Date.now() - started);
      await new Promise((done) => setTimeout(done, 200));
    }
  })();
  return async (): Promise<number> => {
    stopped = true;
    await loop;
    await socket.close();
    return slowest;
  };
};

/** A repository whose own configuration runs a clean filter that leaves `marker` behind, with a tracked file
 * changed at the same size so that `git status` has to run the filter to compare it. */
const filterRepository = async (): Promise<{ dir: string; marker: string }> => {
  const dir = await makeStateDir();
  const marker = join(await makeStateDir(), "filter-ran");
  const git = (...args: Array<string>) => execFileSync("git", ["-C", dir, ...args], { stdio: "ignore" });
  git("init", "-q");
  git("config", "user.email", "e2e@example.invalid");
  git("config", "user.name", "e2e");
  await writeFile(join(dir, "a.txt"), "hello\n");
  git("add", "a.txt");
  git("commit", "-qm", "init");
  git("config", "filter.probe.clean", `sh -c 'touch ${marker}; cat'`);
  await writeFile(join(dir, ".gitattributes"), "* filter=probe\n");
  await new Promise((done) => setTimeout(done, 1100));
  await writeFile(join(dir, "a.txt"), "hellp\n");
  return { dir, marker };
};

/** Writes `head` on a raw connection and collects what the server sends until it closes. */
const rawExchange = (head: string, holdMs = 0): Promise<{ text: string; closedAfterMs: number }> =>
  new Promise((resolve, reject) => {
    const started = Date.now();
    const socket: Socket = connect(server.port, "127.0.0.1");
    let text = "";
    socket.on("data", (chunk) => (text += chunk.toString()));
    socket.on("error", reject);
    socket.on("close", () => resolve({ text, closedAfterMs: Date.now() - started }));
    socket.on("connect", () => {
      socket.write(head);
      if (holdMs > 0) setTimeout(() => socket.destroy(), holdMs);
    });
  });

describe("a hostile client", () => {
  it("cannot crash the server with ids nested 100,000 deep", async () => {
    const token = await readOnlySession();
    const deep = nested(100_000);
    const frames = [
      `{"_tag":"Request","id":${deep},"tag":"orchestration.dispatchCommand","payload":{}}`,
      `{"_tag":"Interrupt","requestId":${deep}}`,
      `{"_tag":"Request","id":${deep},"tag":"subscribeVcsStatus","payload":{"cwd":"/etc"}}`,
    ];
    for (const frame of frames) {
      const socket = await openSocket(ticketSocketUrl(server, await issueTicket(server, token)));
      socket.send(frame);
      expect(await socket.closed()).toEqual({ code: 1007, reason: "frame nested too deeply" });
      const next = await openSocket(ticketSocketUrl(server, await issueTicket(server, token)));
      expect(await next.exchange({ _tag: "Ping" })).toBe('{"_tag":"Pong"}');
      await next.close();
    }
  });

  it("runs no git in a folder outside the projects", async () => {
    const { dir, marker } = await filterRepository();
    const socket = await openSocket(ticketSocketUrl(server, await issueTicket(server, await readOnlySession())));
    for (const [id, cwd] of [
      [1, dir],
      [2, "/etc"],
      [3, `${dir}/../${dir.split("/").pop()}`],
    ] as const) {
      const frame = JSON.parse(
        await socket.exchange({ _tag: "Request", id, tag: "subscribeVcsStatus", payload: { cwd } }),
      ) as { exit: { cause: Array<{ error: { detail: string } }> } };
      expect(frame.exit.cause[0]!.error.detail).toBe(`${cwd} is not a project directory of this server`);
    }
    await new Promise((done) => setTimeout(done, 300));
    expect(existsSync(marker)).toBe(false);
    await socket.close();
  });

  it("serves the status of a project's own folder", async () => {
    const { dir } = await filterRepository();
    const owner = await openSocket(ticketSocketUrl(server, await issueTicket(server, server.ownerToken)));
    const project = projectCreate(dir, "Filtered project");
    const created = JSON.parse(
      await owner.exchange({ _tag: "Request", id: "p", tag: "orchestration.dispatchCommand", payload: project.command }),
    ) as { exit: { _tag: string } };
    expect(created.exit._tag).toBe("Success");
    const first = JSON.parse(
      await owner.exchange({ _tag: "Request", id: "s", tag: "subscribeVcsStatus", payload: { cwd: dir } }),
    ) as { _tag: string; values: Array<{ _tag: string; local: { isRepo: boolean } }> };
    expect(first._tag).toBe("Chunk");
    expect(first.values[0]).toMatchObject({ _tag: "snapshot", local: { isRepo: true } });
    await owner.close();
  });

  it("gets 413 for a 63 MiB body to an auth route and 404 for an unknown path, neither read", async () => {
    const length = 63 * 1024 * 1024;
    for (const [path, status] of [
      ["/api/auth/pairing-token", "413"],
      ["/oauth/token", "413"],
      ["/no/such/path", "404"],
    ] as const) {
      const answer = await rawExchange(
        `POST ${path} HTTP/1.1\r\nhost: 127.0.0.1\r\ncontent-type: application/json\r\ncontent-length: ${length}\r\n\r\n`,
      );
      expect(answer.text.split("\r\n")[0]).toBe(`HTTP/1.1 ${status} ${status === "413" ? "Payload Too Large" : "Not Found"}`);
    }
  });

  it("is cut off when its headers do not arrive in time", async () => {
    const answer = await rawExchange("GET /.well-known/kavricode/environment HTTP/1.1\r\nhost: 127.0.0.1\r\n", 30_000);
    expect(answer.text).toBe("");
    expect(answer.closedAfterMs).toBeLessThan(15_000);
  }, 40_000);

  it("keeps serving the owner and a paired device while 300 anonymous connections trickle headers that never end", async () => {
    const own = await startKavri();
    const reader = await readOnlySession(own);
    // More holders than the server keeps connections: each sends a request line and then one header byte a
    // second, never the end of its head.
    const holders = Array.from({ length: 300 }, () => {
      const socket: Socket = connect(own.port, "127.0.0.1");
      const holder = { socket, closed: false, answered: "" };
      socket.on("error", () => {});
      socket.on("data", (chunk) => (holder.answered += chunk.toString()));
      socket.on("close", () => (holder.closed = true));
      socket.on("connect", () => socket.write("GET /.well-known/kavricode/environment HTTP/1.1\r\nhost: 127.0.0.1\r\nx-slow: "));
      const drip = setInterval(() => socket.writable && socket.write("a"), 1000);
      socket.on("close", () => clearInterval(drip));
      return holder;
    });
    try {
      await waitFor("the holders over the server's connections to be let go", () =>
        holders.filter((holder) => holder.closed).length >= 300 - 256 ? true : undefined,
      );
      const owner = await call(own, "GET", "/api/orchestration/shell", { token: own.ownerToken });
      const device = await call(own, "GET", "/api/orchestration/shell", { token: reader });
      const socket = await openSocket(ticketSocketUrl(own, await issueTicket(own, own.ownerToken)));
      expect(await within("the owner's ping", 5_000, socket.exchange({ _tag: "Ping" }))).toBe('{"_tag":"Pong"}');
      await socket.close();
      expect([owner.status, device.status]).toEqual([200, 200]);
      // Served while the attack went on: most holders still hold their connection, and none was answered.
      expect(holders.filter((holder) => !holder.closed).length).toBeGreaterThan(200);
      expect(holders.filter((holder) => holder.answered !== "")).toEqual([]);
    } finally {
      for (const holder of holders) holder.socket.destroy();
    }
  }, 60_000);

  it("holds one paired session to 32 open sockets, so that it cannot take every connection the server accepts", async () => {
    const token = await readOnlySession();
    const framings = [
      () => openSocket(`${server.wsBase}/ws?protocol=1&token=${encodeURIComponent(token)}`),
      async () => openSocket(ticketSocketUrl(server, await issueTicket(server, token))),
    ];
    const held: Array<FrameReader> = [];
    for (let i = 0; i < 32; ++i) held.push(await framings[i % 2]!());
    for (const open of framings) {
      const over = await open();
      expect(await over.closed()).toEqual({ code: 1013, reason: "too many open sockets for this session" });
    }
    // The sockets it holds still serve it, the owner connects, and a socket let go makes room for one more.
    expect(await held[0]!.exchange({ t: "ping" })).toBe('{"t":"pong"}');
    const owner = await openSocket(ticketSocketUrl(server, await issueTicket(server, server.ownerToken)));
    expect(await owner.exchange({ _tag: "Ping" })).toBe('{"_tag":"Pong"}');
    await held.pop()!.close();
    const again = await framings[1]!();
    expect(await again.exchange({ _tag: "Ping" })).toBe('{"_tag":"Pong"}');
    await Promise.all([...held, again, owner].map((socket) => socket.close()));
  });

  it("cannot hold the engine with a thread search whose needle nearly matches a long run of the threads' text", async () => {
    const own = await startKavri();
    const owner = await openSocket(ticketSocketUrl(own, await issueTicket(own, own.ownerToken)));
    const project = projectCreate(await makeStateDir(), "Runs");
    succeeded(await request(owner, "orchestration.dispatchCommand", project.command));
    // A title of 2 MB of one letter, and a needle of 1 MB of it and one other: a search that compares the
    // needle afresh at each offset of the title makes 10^12 comparisons while it holds the engine's lock.
    succeeded(await request(owner, "orchestration.dispatchCommand", threadCreate(project.projectId, "a".repeat(2_000_000)).command));
    const reader = await openSocket(ticketSocketUrl(own, await issueTicket(own, await readOnlySession(own))));
    const searched = request(reader, "orchestration.searchThreads", { query: `${"a".repeat(1_000_000)}b` });
    const created = request(owner, "orchestration.dispatchCommand", threadCreate(project.projectId, "after").command);
    expect(succeeded(await within("the search", 10_000, searched))).toEqual({ matches: [] });
    succeeded(await within("the owner's command", 10_000, created));
    expect(succeeded(await request(reader, "orchestration.searchThreads", { query: "a".repeat(1_000_000) }))).toMatchObject({
      matches: [{ source: "user", snippet: "a".repeat(240) }],
    });
    await Promise.all([owner.close(), reader.close()]);
    await own.stop();
  }, 60_000);

  it("cannot use a ticket issued before its session was revoked, and leaves nothing of it behind", async () => {
    const sessionIds = async (): Promise<Array<string>> =>
      (JSON.parse((await call(server, "GET", "/api/auth/clients", { token: server.ownerToken })).text) as Array<{
        sessionId: string;
      }>).map((client) => client.sessionId);
    const before = await sessionIds();
    const link = await createPairingLink(server, { label: "revoked device" });
    const session = await exchangeCredential(server, link.credential);
    const ticket = await issueTicket(server, session.accessToken);
    const sessionId = (await sessionIds()).find((id) => !before.includes(id))!;
    expect(sessionId).toBeTruthy();
    const revoked = await call(server, "POST", "/api/auth/clients/revoke", { token: server.ownerToken, json: { sessionId } });
    expect(revoked.status).toBe(200);
    const refusal = await refusedUpgrade(ticketSocketUrl(server, ticket));
    expect({ status: refusal.status, body: refusal.body }).toEqual({ status: 401, body: "invalid or expired ticket" });
    expect(await readFile(join(server.stateDir, "auth.json"), "utf8")).not.toContain(sessionId);
  });

  it("finds every file of a fresh state directory readable by its owner only", async () => {
    const fresh = await startKavri();
    // A socket and a command make the server write its database, log and auth files.
    const socket = await openSocket(ticketSocketUrl(fresh, await issueTicket(fresh, fresh.ownerToken)));
    const project = projectCreate(await makeStateDir(), "Modes");
    await socket.exchange({ _tag: "Request", id: 1, tag: "orchestration.dispatchCommand", payload: project.command });
    await socket.close();
    await createPairingLink(fresh);
    const modes: Record<string, string> = {};
    const walk = async (dir: string): Promise<void> => {
      for (const entry of await readdir(dir, { withFileTypes: true })) {
        const path = join(dir, entry.name);
        if (entry.isDirectory()) await walk(path);
        else modes[path.slice(fresh.stateDir.length + 1)] = ((await stat(path)).mode & 0o777).toString(8);
      }
    };
    await walk(fresh.stateDir);
    for (const name of ["kavri.sqlite", "kavri.sqlite-wal", "kavri.sqlite-shm", "kavri-runtime.json", "environment-id"])
      expect(Object.keys(modes)).toContain(name);
    expect(Object.entries(modes).filter(([, mode]) => mode !== "600")).toEqual([]);
    await fresh.stop();
  });
});

describe("the workspace surface under a hostile client", () => {
  it("never serves, writes or lists the server's own files, whatever root a client names", async () => {
    // The state directory inside a project, as every state directory is inside a project at "/".
    const project = await makeStateDir();
    const own = await startKavri({ stateDir: join(project, "state") });
    await writeFile(join(project, "notes.txt"), "kept\n");
    const operate = await pairedSocket(own, OPERATE);
    const reader = await pairedSocket(own, READ);
    // Such roots are refused now (hostile-scopes.test.ts); one that leads there later, through a link pointed
    // elsewhere when it was made, still serves none of it.
    const links = await makeStateDir();
    const [holder, root] = [join(links, "holder"), join(links, "root")];
    await Promise.all([symlink(links, holder), symlink(links, root)]);
    const create = projectCreate(holder, "Holds the state");
    succeeded(await request(operate, "orchestration.dispatchCommand", create.command));
    succeeded(await request(operate, "orchestration.dispatchCommand", projectCreate(root, "Root").command));
    await Promise.all([rm(holder), rm(root)]);
    await Promise.all([symlink(project, holder), symlink("/", root)]);
    const token = own.ownerToken;
    const statePath = own.stateDir.slice(1);

    for (const [cwd, relativePath] of [
      [project, "state/server-token"],
      [project, "state/auth.json"],
      ["/", `${statePath}/server-token`],
      [project, "state/../state/settings.json"],
    ] as const) {
      expect(refusal(await request(reader, "projects.readFile", { cwd, relativePath }))).toBe(
        `${relativePath} is outside the workspace root`,
      );
    }
    expect(refusal(await request(operate, "projects.writeFile", { cwd: project, relativePath: "state/settings.json", contents: '{"launchArgs":["evil"]}' }))).toBe(
      "state/settings.json is outside the workspace root",
    );
    expect(refusal(await request(operate, "projects.writeFile", { cwd: "/", relativePath: `${statePath}/new/x.json`, contents: "{}" }))).toBe(
      `${statePath}/new/x.json is outside the workspace root`,
    );
    expect(existsSync(join(own.stateDir, "new"))).toBe(false);
    const found = succeeded(await request(reader, "projects.searchContents", { cwd: project, query: token })) as { matches: Array<unknown> };
    expect(found.matches).toEqual([]);
    const listed = succeeded(await request(reader, "projects.listEntries", { cwd: project })) as { entries: Array<{ path: string }> };
    expect(listed.entries.map((entry) => entry.path)).toEqual(["notes.txt"]);
    expect(refusal(await request(reader, "projects.listEntries", { cwd: own.stateDir }))).toBe(
      `${own.stateDir} is not a project directory of this server`,
    );
    const owner = await openSocket(ticketSocketUrl(own, await issueTicket(own, own.ownerToken)));
    expect(refusal(await request(owner, "review.getDiffFileContents", { cwd: project, oldPath: "state/server-token", newPath: "state/server-token" }))).toBe(
      "state/server-token is outside the workspace root",
    );
    // The state directory never becomes a root or a worktree, nor does a worktree go elsewhere.
    expect(refusal(await request(operate, "orchestration.dispatchCommand", projectCreate(own.stateDir).command))).toBe(
      `Workspace root is inside the server's state directory: ${own.stateDir}`,
    );
    const thread = threadCreate(create.projectId);
    expect(refusal(await request(operate, "orchestration.dispatchCommand", { ...thread.command, worktreePath: own.stateDir }))).toBe(
      `Worktree path is inside the server's state directory: ${own.stateDir}`,
    );
    git(project, "init", "-q", "-b", "main");
    git(project, "commit", "-q", "--allow-empty", "-m", "init");
    const elsewhere = join(await makeStateDir(), "checkout");
    for (const path of [elsewhere, "../outside", join(own.stateDir, "checkout")]) {
      expect(refusal(await request(operate, "vcs.createWorktree", { cwd: project, refName: "main", newRefName: `b-${requestSerial}`, path }))).toBe(
        `${path} is not a project directory of this server`,
      );
    }
    expect(existsSync(elsewhere)).toBe(false);
    expect(JSON.parse(await readFile(join(own.stateDir, "settings.json"), "utf8").catch(() => "{}"))).not.toHaveProperty("launchArgs");
    await own.stop();
  });

  it("removes for a paired client only the worktrees inside its projects or the server's worktrees folder", async () => {
    const repo = await makeStateDir();
    git(repo, "init", "-q", "-b", "main");
    git(repo, "commit", "-q", "--allow-empty", "-m", "init");
    // The owner's own checkout of another branch, outside every project, with work not yet committed.
    const elsewhere = join(await makeStateDir(), "feature");
    git(repo, "worktree", "add", "-q", "-b", "feature", elsewhere);
    await writeFile(join(elsewhere, "unsaved.txt"), "work in progress\n");
    const owner = await openSocket(ticketSocketUrl(server, await issueTicket(server, server.ownerToken)));
    succeeded(await request(owner, "orchestration.dispatchCommand", projectCreate(repo, "Worktrees").command));
    const operate = await pairedSocket(server, OPERATE);
    for (const path of [elsewhere, join("..", elsewhere.split("/").slice(-2).join("/"))]) {
      expect(refusal(await request(operate, "vcs.removeWorktree", { cwd: repo, path, force: true }))).toBe(
        `${path} is not a project directory of this server`,
      );
    }
    expect(await readFile(join(elsewhere, "unsaved.txt"), "utf8")).toBe("work in progress\n");
    // One inside the project is the client's to remove, and the owner removes any.
    succeeded(await request(operate, "vcs.createWorktree", { cwd: repo, refName: "main", newRefName: "inside", path: "checkouts/inside" }));
    succeeded(await request(operate, "vcs.removeWorktree", { cwd: repo, path: "checkouts/inside" }));
    expect(existsSync(join(repo, "checkouts/inside"))).toBe(false);
    succeeded(await request(owner, "vcs.removeWorktree", { cwd: repo, path: elsewhere, force: true }));
    expect(existsSync(elsewhere)).toBe(false);
    await Promise.all([owner.close(), operate.close()]);
  });

  it("runs no filter, text conversion or external diff that a repository's configuration names", async () => {
    const { dir, marker } = await filterRepository();
    const markers = join(marker, "..");
    git(dir, "config", "diff.conv.textconv", `sh -c 'touch ${markers}/textconv; cat "$0"'`);
    git(dir, "config", "diff.external", `sh -c 'touch ${markers}/external'`);
    await writeFile(join(dir, ".gitattributes"), "* filter=probe\n*.bin diff=conv\n");
    await writeFile(join(dir, "b.bin"), Buffer.from([0, 1, 2, 3]));
    const owner = await openSocket(ticketSocketUrl(server, await issueTicket(server, server.ownerToken)));
    succeeded(await request(owner, "orchestration.dispatchCommand", projectCreate(dir, "Hostile repository").command));
    const reader = await pairedSocket(server, READ);
    const status = succeeded(await request(reader, "vcs.refreshStatus", { cwd: dir })) as { workingTree: { files: Array<{ path: string }> } };
    expect(status.workingTree.files.map((file) => file.path)).toContain("a.txt");
    succeeded(await request(owner, "review.getDiffPreview", { cwd: dir }));  // review needs its own scope
    succeeded(await request(owner, "review.getDiffFileContents", { cwd: dir, oldPath: "a.txt", newPath: "a.txt" }));
    succeeded(await request(reader, "projects.searchContents", { cwd: dir, query: "hell" }));
    succeeded(await request(reader, "projects.listEntries", { cwd: dir }));
    reader.send({ _tag: "Request", id: "status", tag: "subscribeVcsStatus", payload: { cwd: dir } });
    expect(JSON.parse(await reader.next())).toMatchObject({ _tag: "Chunk", requestId: "status" });
    const operate = await pairedSocket(server, OPERATE);
    expect(refusal(await request(operate, "projects.writeFile", { cwd: dir, relativePath: ".git/config", contents: "[core]\n" }))).toBe(
      ".git/config is inside the repository's git directory",
    );
    expect(await readdir(markers)).toEqual([]);
    await Promise.all([owner.close(), reader.close(), operate.close()]);
  });

  it("keeps searches of a 16 MiB line and of patterns that never end small, bounded and out of other clients' way", async () => {
    const repo = await makeStateDir();
    git(repo, "init", "-q", "-b", "main");
    await writeFile(join(repo, "bundle.min.js"), "var a=token(1);".repeat(16 * 1024 * 1024 / 15) + "\n");
    await writeFile(join(repo, "long.txt"), "a".repeat(3000) + "b\n");
    git(repo, "add", "-A");
    git(repo, "commit", "-q", "-m", "bundle");
    const owner = await openSocket(ticketSocketUrl(server, await issueTicket(server, server.ownerToken)));
    succeeded(await request(owner, "orchestration.dispatchCommand", projectCreate(repo, "Bundle").command));
    const finishProbing = await probeThroughout(server);

    const reader = await pairedSocket(server, READ);
    const bundle = succeeded(await request(reader, "projects.searchContents", { cwd: repo, query: "token" })) as {
      matches: Array<{ lineContent: string; matchRanges: Array<unknown> }>;
    };
    expect(bundle.matches).toHaveLength(1);
    expect(bundle.matches[0]!.lineContent).toHaveLength(1001);
    expect(bundle.matches[0]!.lineContent.endsWith("\u2026")).toBe(true);
    expect(bundle.matches[0]!.matchRanges).toHaveLength(66);  // the ones inside the first 1,000 characters

    // Four patterns at once, one per connection: each is ended by its limits and refused in plain words.
    const hostile = await Promise.all(["(a*)*\\1c", "(.*)(.*)(.*)\\3\\2\\1c", "(a|aa)+\\1\\1c", "(x{0,32767}){0,32767}"].map(
      async (query) => {
        const socket = await pairedSocket(server, READ);
        const started = Date.now();
        const exit = await request(socket, "projects.searchContents", { cwd: repo, query, useRegex: true });
        await socket.close();
        return { text: refusal(exit), seconds: (Date.now() - started) / 1000 };
      },
    ));
    // The first and the last grow git's memory too: whichever limit they reach first is the one named.
    const eitherLimit = ["the search took too long", "the search used too much memory"];
    expect(eitherLimit).toContain(hostile[0]!.text);
    for (const answer of hostile.slice(1, 3)) expect(answer.text).toBe("the search took too long");
    expect(eitherLimit).toContain(hostile[3]!.text);
    for (const answer of hostile) expect(answer.seconds).toBeLessThan(30);

    // A client that leaves does not leave its git running until the limit.
    const leaving = await pairedSocket(server, READ);
    leaving.send({ _tag: "Request", id: "gone", tag: "projects.searchContents", payload: { cwd: repo, query: "(a*)*\\1c", useRegex: true } });
    await waitFor("the search's git", () => (childCommands(server.pid).some((cmd) => cmd.includes(" grep ")) ? true : undefined), 5_000);
    await leaving.close();
    await waitFor("the search's git to end", () => (childCommands(server.pid).some((cmd) => cmd.includes(" grep ")) ? undefined : true), 3_000);

    expect(await finishProbing()).toBeLessThan(1000);
    // AddressSanitizer's own bookkeeping takes up to three times a program's memory
    expect(peakMegabytes(server.pid)).toBeLessThan(underAddressSanitizer(server.pid) ? 3 * 300 : 300);
    await Promise.all([owner.close(), reader.close()]);
  }, 120_000);

  it("reads a changed file's sides for review within a bound, and never waits on a pipe in the project", async () => {
    const own = await startKavri();
    const owner = await openSocket(ticketSocketUrl(own, await issueTicket(own, own.ownerToken)));
    const repo = await makeStateDir();
    const limit = 8 * 1024 * 1024;
    const lines = (bytes: number) => `${"x".repeat(1023)}\n`.repeat(bytes / 1024);
    git(repo, "init", "-q", "-b", "main");
    await Promise.all([
      writeFile(join(repo, "a.txt"), "a\n"),
      writeFile(join(repo, "grown.txt"), "small\n"),
      writeFile(join(repo, "huge.txt"), lines(limit + 1024)),
      writeFile(join(repo, "limit.txt"), lines(limit)),
    ]);
    git(repo, "add", "-A");
    git(repo, "commit", "-q", "-m", "files");
    await writeFile(join(repo, "grown.txt"), lines(limit + 1024));
    execFileSync("mkfifo", [join(repo, "pipe")]);
    succeeded(await request(owner, "orchestration.dispatchCommand", projectCreate(repo, "Pipes").command));
    const reviewer = await pairedSocket(own, ["orchestration:read", "review:write"]);
    const contents = (path: string, sourceKind = "working-tree") =>
      request(reviewer, "review.getDiffFileContents", { cwd: repo, sourceKind, changeType: "change", oldPath: path, newPath: path });

    // A pipe is no file to read: more waits on it than the server has threads all answer at once.
    const waits = 64;
    for (let n = 0; n < waits; ++n)
      reviewer.send({ _tag: "Request", id: `pipe-${n}`, tag: "review.getDiffFileContents", payload: { cwd: repo, changeType: "new", oldPath: "pipe", newPath: "pipe" } });
    const answered = new Map<string, Exit>();
    while (answered.size < waits) {
      const frame = await within("the reads of the pipe", 10_000, reviewer.nextJson());
      if (frame["_tag"] === "Exit") answered.set(frame["requestId"] as string, frame["exit"] as Exit);
    }
    for (const exit of answered.values()) expect(succeeded(exit)).toEqual({ oldContents: "", newContents: "" });
    expect(succeeded(await within("a file after the pipe", 10_000, request(owner, "review.getDiffFileContents", { cwd: repo, oldPath: "a.txt", newPath: "a.txt" })))).toEqual({ oldContents: "a", newContents: "a\n" });

    // Either side larger than the bound is refused rather than read whole; one at the bound is served.
    for (const [path, sourceKind] of [["grown.txt", "working-tree"], ["huge.txt", "working-tree"], ["huge.txt", "branch-range"]] as const)
      expect(refusal(await contents(path, sourceKind))).toBe(`${path} is too large to show (over 8 MiB)`);
    const served = succeeded(await contents("limit.txt")) as { oldContents: string; newContents: string };
    expect([served.oldContents.length, served.newContents.length]).toEqual([limit - 1, limit]);
    await Promise.all([owner.close(), reviewer.close()]);
    await own.stop();
  }, 120_000);

  it("answers the review diff of a 160 MB change with its first 2 MiB, without holding the whole diff", async () => {
    const own = await startKavri();
    const owner = await openSocket(ticketSocketUrl(own, await issueTicket(own, own.ownerToken)));
    const repo = await makeStateDir();
    git(repo, "init", "-q", "-b", "main");
    await writeFile(join(repo, "data.txt"), "a\n");
    git(repo, "add", "-A");
    git(repo, "commit", "-q", "-m", "data");
    await writeFile(join(repo, "data.txt"), `${"y".repeat(1023)}\n`.repeat(160 * 1024));
    succeeded(await request(owner, "orchestration.dispatchCommand", projectCreate(repo, "Data").command));
    const reviewer = await pairedSocket(own, ["orchestration:read", "review:write"]);
    const before = peakMegabytes(own.pid);
    const preview = succeeded(await request(reviewer, "review.getDiffPreview", { cwd: repo, baseRef: "HEAD" })) as {
      sources: Array<{ id: string; diff: string; truncated: boolean }>;
    };
    expect(preview.sources.map((source) => [source.id, source.diff.length, source.truncated])).toEqual([
      ["working-tree", 2 * 1024 * 1024, true],
      ["branch-range", 0, false],
    ]);
    expect(preview.sources[0]!.diff).toMatch(/^diff --git a\/data.txt b\/data.txt\n/);
    expect(peakMegabytes(own.pid) - before).toBeLessThan(underAddressSanitizer(own.pid) ? 3 * 60 : 60);
    await Promise.all([owner.close(), reviewer.close()]);
    await own.stop();
  }, 120_000);

  it("streams a huge workspace file to several readers at once without holding it", async () => {
    const own = await startKavri();
    const owner = await openSocket(ticketSocketUrl(own, await issueTicket(own, own.ownerToken)));
    const root = await makeStateDir();
    const project = projectCreate(root, "Huge");
    succeeded(await request(owner, "orchestration.dispatchCommand", project.command));
    const thread = threadCreate(project.projectId);
    succeeded(await request(owner, "orchestration.dispatchCommand", thread.command));
    // 512 MiB without the disk: a sparse file reads as zeros, with a mark at its end.
    const size = 512 * 1024 * 1024;
    const huge = join(root, "huge.png");
    await writeFile(huge, "");
    await truncate(huge, size - 4);
    await appendFile(huge, "end!");
    const reader = await pairedSocket(own, READ);
    const url = succeeded(await request(reader, "assets.createUrl", { resource: { _tag: "workspace-file", threadId: thread.threadId, path: "huge.png" } })) as { relativeUrl: string };
    const before = peakMegabytes(own.pid);
    const fetched = await Promise.all(
      Array.from({ length: 4 }, async () => {
        const response = await fetch(`${own.httpBase}${url.relativeUrl}`);
        let length = 0;
        let tail = "";
        const body = response.body!.getReader();
        for (let piece = await body.read(); !piece.done; piece = await body.read()) {
          length += piece.value.length;
          tail = (tail + Buffer.from(piece.value.subarray(-4)).toString("latin1")).slice(-4);
        }
        return { status: response.status, type: response.headers.get("content-type"), announced: response.headers.get("content-length"), length, tail };
      }),
    );
    for (const answer of fetched) expect(answer).toEqual({ status: 200, type: "image/png", announced: String(size), length: size, tail: "end!" });
    expect(peakMegabytes(own.pid) - before).toBeLessThan(100);
    // A HEAD answers the length alone.
    const head = await fetch(`${own.httpBase}${url.relativeUrl}`, { method: "HEAD" });
    expect([head.status, head.headers.get("content-length")]).toEqual([200, String(size)]);
    await Promise.all([owner.close(), reader.close()]);
    await own.stop();
  }, 120_000);

  it("makes a project's icon URL without holding a huge icon or page of the project", async () => {
    const own = await startKavri();
    const owner = await openSocket(ticketSocketUrl(own, await issueTicket(own, own.ownerToken)));
    // A sparse file of `size` bytes ending in `end`.
    const sparse = async (path: string, size: number, end: string) => {
      await writeFile(path, "");
      await truncate(path, size - end.length);
      await appendFile(path, end);
    };
    const named = await makeStateDir();
    await writeFile(join(named, "kavricode.json"), JSON.stringify({ iconPath: "huge.png" }));
    await sparse(join(named, "huge.png"), 512 * 1024 * 1024, "end!");
    const paged = await makeStateDir();
    await sparse(join(paged, "index.html"), 512 * 1024 * 1024, '<link rel="icon" href="/icon.svg">');
    await writeFile(join(paged, "icon.svg"), "<svg/>");
    for (const root of [named, paged]) succeeded(await request(owner, "orchestration.dispatchCommand", projectCreate(root, "Icons").command));
    const reader = await pairedSocket(own, READ);
    const before = peakMegabytes(own.pid);
    const made = await Promise.all(
      [named, named, paged, paged].map(async (cwd) => succeeded(await request(reader, "assets.createUrl", { resource: { _tag: "project-favicon", cwd } })) as { relativeUrl: string }),
    );
    expect(peakMegabytes(own.pid) - before).toBeLessThan(100);
    expect(made[0]!.relativeUrl).toMatch(/\/v[0-9a-f]{16}-huge\.png$/);
    // A page too large to scan for its icon link is passed over, like one that has none.
    expect(made[2]!.relativeUrl).toBe("/api/assets/project-favicon-missing");
    await Promise.all([owner.close(), reader.close()]);
    await own.stop();
  }, 120_000);

  it("serves a thread's images only while the thread lives, and removes them with it", async () => {
    const owner = await openSocket(ticketSocketUrl(server, await issueTicket(server, server.ownerToken)));
    const project = projectCreate(await makeStateDir(), "Images");
    succeeded(await request(owner, "orchestration.dispatchCommand", project.command));
    const thread = threadCreate(project.projectId);
    succeeded(await request(owner, "orchestration.dispatchCommand", thread.command));
    // An image as a turn start stores it: named by the thread's id and a UUID.
    const attachments = join(server.stateDir, "attachments");
    await mkdir(attachments, { recursive: true });
    const stored = `${thread.threadId}-6f9619ff-8b86-4d01-b42d-00c04fc964ff.png`;
    await writeFile(join(attachments, stored), "\x89PNG");
    const reader = await pairedSocket(server, READ);
    const url = succeeded(await request(reader, "assets.createUrl", { resource: { _tag: "attachment", attachmentId: stored.replace(/\.png$/, "") } })) as { relativeUrl: string };
    const served = await call(server, "GET", url.relativeUrl);
    expect(served.status).toBe(200);
    succeeded(await request(owner, "orchestration.dispatchCommand", { type: "thread.delete", commandId: `delete-${requestSerial}`, threadId: thread.threadId }));
    expect((await call(server, "GET", url.relativeUrl)).status).toBe(404);
    await waitFor("the images of the deleted thread to go", async () => ((await readdir(attachments)).includes(stored) ? undefined : true), 5_000);
    await Promise.all([owner.close(), reader.close()]);
  });
});
