// The server under a hostile client: frames nested beyond the reader's budget, status streams for folders
// outside the projects, oversized bodies, slow headers, tickets of revoked sessions and the modes of the state
// files. Each case holds against the real `kavri serve`.
import { execFileSync } from "node:child_process";
import { existsSync } from "node:fs";
import { readdir, readFile, stat, writeFile } from "node:fs/promises";
import { connect, type Socket } from "node:net";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { projectCreate } from "./commands.ts";
import { cleanupKavri, makeStateDir, startKavri, type KavriServer } from "./harness.ts";
import { call, createPairingLink, exchangeCredential, issueTicket, ticketSocketUrl } from "./http.ts";
import { closeAllSockets, openSocket, refusedUpgrade } from "./socket.ts";

let server: KavriServer;

beforeAll(async () => {
  server = await startKavri();
});
afterAll(async () => {
  await closeAllSockets();
  await cleanupKavri();
});

const readOnlySession = async (): Promise<string> => {
  const link = await createPairingLink(server, { scopes: ["orchestration:read"] });
  return (await exchangeCredential(server, link.credential)).accessToken;
};

const nested = (depth: number): string => "[".repeat(depth) + "]".repeat(depth);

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
