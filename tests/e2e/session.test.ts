// One whole session of the interface framing against the program under test (in CI the optimised build, where
// an exception unwinding through a connection's code once aborted the process): a device pairs, connects,
// dispatches commands, subscribes to the shell and interrupts the stream, uses the workspace methods, closes
// normally, and is revoked while connected again. The server lives through all of it.
import { mkdir, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { projectCreate, threadCreate } from "./commands.ts";
import { cleanupKavri, makeStateDir, startKavri, type KavriServer } from "./harness.ts";
import { call, createPairingLink, exchangeCredential, fetchShell, issueTicket, ticketSocketUrl } from "./http.ts";
import { closeAllSockets, openSocket, type FrameReader } from "./socket.ts";

let server: KavriServer;

beforeAll(async () => {
  server = await startKavri();
});
afterAll(async () => {
  await closeAllSockets();
  await cleanupKavri();
});

type Frame = Record<string, unknown>;

/** Frames of one socket sorted by request id, so that a stream's chunks and a call's Exit can interleave. */
const routed = (socket: FrameReader) => {
  const pending = new Map<string, Array<Frame>>();
  const next = async (id: string): Promise<Frame> => {
    for (;;) {
      const queued = pending.get(id);
      if (queued?.length) return queued.shift()!;
      const frame = await socket.nextJson(30_000);
      const owner = String(frame["requestId"]);
      pending.set(owner, [...(pending.get(owner) ?? []), frame]);
    }
  };
  let serial = 0;
  const request = async (tag: string, payload: unknown): Promise<unknown> => {
    const id = `call-${++serial}`;
    socket.send({ _tag: "Request", id, tag, payload });
    for (;;) {
      const frame = await next(id);
      if (frame["_tag"] !== "Exit") continue;
      const exit = frame["exit"] as { _tag: string; value?: unknown };
      if (exit._tag !== "Success") throw new Error(`${tag} failed: ${JSON.stringify(exit)}`);
      return exit.value;
    }
  };
  return { next, request };
};

const alive = (pid: number): boolean => {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
};

const sessionIds = async (): Promise<Array<string>> =>
  (JSON.parse((await call(server, "GET", "/api/auth/clients", { token: server.ownerToken })).text) as Array<{ sessionId: string }>).map(
    (client) => client.sessionId,
  );

describe("a whole interface session", () => {
  it("pairs, dispatches, subscribes, interrupts, uses the workspace, closes, and is revoked, with the server alive throughout", async () => {
    const before = await sessionIds();
    const link = await createPairingLink(server, { label: "Session device" });
    const session = await exchangeCredential(server, link.credential);
    const sessionId = (await sessionIds()).find((id) => !before.includes(id));
    expect(sessionId).toBeTruthy();

    const socket = await openSocket(ticketSocketUrl(server, await issueTicket(server, session.accessToken)));
    const { next, request } = routed(socket);
    expect(await request("server.reportClientActivity", {})).toBeNull();

    const root = await makeStateDir();
    await mkdir(join(root, "src"));
    await writeFile(join(root, "src", "notes.txt"), "the session's own words\n");
    const project = projectCreate(root, "Session project");
    const created = (await request("orchestration.dispatchCommand", project.command)) as { sequence: number };
    expect(created.sequence).toBeGreaterThan(0);

    // The shell stream: its first chunk, then the thread a later command makes.
    socket.send({ _tag: "Request", id: "shell", tag: "orchestration.subscribeShell", payload: {} });
    expect((await next("shell"))["_tag"]).toBe("Chunk");
    const thread = threadCreate(project.projectId, "Session thread");
    await request("orchestration.dispatchCommand", thread.command);
    for (;;) {
      const frame = await next("shell");
      expect(frame["_tag"]).toBe("Chunk");
      if (JSON.stringify(frame["values"]).includes(thread.threadId)) break;
    }
    socket.send({ _tag: "Interrupt", requestId: "shell" });
    for (;;) {
      const frame = await next("shell");
      if (frame["_tag"] === "Exit") {
        expect(frame["exit"]).toMatchObject({ _tag: "Failure", cause: [{ _tag: "Interrupt" }] });
        break;
      }
    }

    // The workspace methods, each answered while the socket reads on.
    await request("projects.writeFile", { cwd: root, relativePath: "src/written.txt", contents: "written by the session\n" });
    expect(await request("projects.readFile", { cwd: root, relativePath: "src/written.txt" })).toMatchObject({
      contents: "written by the session\n",
    });
    const listed = (await request("projects.listEntries", { cwd: root })) as { entries: Array<{ path: string }> };
    expect(listed.entries.map((entry) => entry.path)).toEqual(expect.arrayContaining(["src", "src/notes.txt", "src/written.txt"]));
    const searched = (await request("projects.searchEntries", { cwd: root, query: "notes" })) as { entries: Array<{ path: string }> };
    expect(searched.entries.map((entry) => entry.path)).toContain("src/notes.txt");
    const contents = (await request("projects.searchContents", { cwd: root, query: "own words" })) as { matches: Array<unknown> };
    expect(JSON.stringify(contents.matches)).toContain("notes.txt");
    const browsed = (await request("filesystem.browse", { partialPath: `${root}/` })) as { entries: Array<{ name: string }> };
    expect(JSON.stringify(browsed)).toContain("src");

    // A normal close, then the same device again, revoked while it is connected.
    await socket.close();
    const shell = await fetchShell(server, session.accessToken);
    expect(shell.threads.find((entry) => entry.id === thread.threadId)).toMatchObject({ title: "Session thread" });
    const again = await openSocket(ticketSocketUrl(server, await issueTicket(server, session.accessToken)));
    expect(await again.exchange({ _tag: "Ping" })).toBe('{"_tag":"Pong"}');
    const revoked = await call(server, "POST", "/api/auth/clients/revoke", { token: server.ownerToken, json: { sessionId } });
    expect(revoked.status).toBe(200);
    expect(await again.closed()).toEqual({ code: 1008, reason: "session revoked" });

    // The owner still gets answers from the same process.
    const owner = await openSocket(ticketSocketUrl(server, await issueTicket(server, server.ownerToken)));
    expect(await owner.exchange({ _tag: "Ping" })).toBe('{"_tag":"Pong"}');
    await owner.close();
    expect(alive(server.pid)).toBe(true);
  });
});
