// Terminals through a real server's interface framing: real shells (Debian's dash) on pseudo-terminals of the
// server, an attached view and the terminal list following them, and the tagged failures the interface decodes.
import { existsSync } from "node:fs";
import { mkdir } from "node:fs/promises";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { projectCreate } from "./commands.ts";
import { cleanupKavri, makeStateDir, startKavri, waitFor, type KavriServer } from "./harness.ts";
import { issueTicket, ticketSocketUrl } from "./http.ts";
import { closeAllSockets, openSocket, type FrameReader } from "./socket.ts";

type Frame = Record<string, unknown>;

let server: KavriServer;
let socket: FrameReader;
let cwd: string;
let nextId = 0;
// Frames read off the socket and not yet taken, by request id.
const pending = new Map<string, Array<Frame>>();

/** The next frame of request `id`, reading the socket (and keeping other requests' frames) until it comes. */
const frameOf = async (id: string): Promise<Frame> => {
  for (;;) {
    const queued = pending.get(id);
    if (queued && queued.length > 0) return queued.shift()!;
    const frame = await socket.nextJson(30_000);
    const owner = String(frame["requestId"]);
    pending.set(owner, [...(pending.get(owner) ?? []), frame]);
  }
};

const request = async (tag: string, payload: unknown): Promise<Frame> => {
  const id = `r${++nextId}`;
  socket.send({ _tag: "Request", id, tag, payload });
  const frame = await frameOf(id);
  expect(frame["_tag"]).toBe("Exit");
  return frame["exit"] as Frame;
};

/** A stream: its items as they come. */
const openStream = (tag: string, payload: unknown) => {
  const id = `s${++nextId}`;
  socket.send({ _tag: "Request", id, tag, payload });
  const items: Array<Frame> = [];
  let exit: Frame | undefined;
  const next = async (): Promise<Frame> => {
    while (items.length === 0) {
      if (exit) throw new Error(`stream ${tag} ended: ${JSON.stringify(exit)}`);
      const frame = await frameOf(id);
      if (frame["_tag"] === "Chunk") items.push(...(frame["values"] as Array<Frame>));
      if (frame["_tag"] === "Exit") exit = frame["exit"] as Frame;
    }
    return items.shift()!;
  };
  return {
    next,
    /** Items up to and including the first of `type`. */
    until: async (type: string): Promise<Array<Frame>> => {
      const seen: Array<Frame> = [];
      for (;;) {
        const item = await next();
        seen.push(item);
        if (item["type"] === type) return seen;
      }
    },
    /** The exit once the stream ends. */
    exit: async (): Promise<Frame> => {
      while (!exit) {
        const frame = await frameOf(id);
        if (frame["_tag"] === "Exit") exit = frame["exit"] as Frame;
      }
      return exit;
    },
    interrupt: () => socket.send({ _tag: "Interrupt", requestId: id }),
  };
};

const failureOf = (exit: Frame): unknown => {
  expect(exit["_tag"]).toBe("Failure");
  return ((exit["cause"] as Array<Frame>)[0] as Frame)["error"];
};

beforeAll(async () => {
  const dir = await makeStateDir();
  cwd = join(dir, "work");
  await mkdir(cwd);
  // The server's own shell choice: dash, whose only prompt is the one the tests turn off.
  server = await startKavri({ env: { SHELL: "/bin/sh" } });
  socket = await openSocket(ticketSocketUrl(server, await issueTicket(server, server.ownerToken)));
  // Terminals open only in a project's folder.
  expect((await request("orchestration.dispatchCommand", projectCreate(cwd, "Terminals").command))["_tag"]).toBe("Success");
});
afterAll(async () => {
  await closeAllSockets();
  await cleanupKavri();
});

describe("terminals", () => {
  it("attaches a view that starts the shell, follows its output and exit, and lists it meanwhile", async () => {
    const list = openStream("subscribeTerminalMetadata", {});
    expect(await list.next()).toEqual({ type: "snapshot", terminals: [] });

    const view = openStream("terminal.attach", { threadId: "T", cwd, env: { PS1: "" } });
    const first = await view.next();
    expect(first["type"]).toBe("snapshot");
    const snapshot = first["snapshot"] as Frame;
    expect(snapshot).toMatchObject({ threadId: "T", terminalId: "term-1", cwd, status: "running", sequence: 0 });
    const pid = snapshot["pid"] as number;
    expect(existsSync(`/proc/${pid}`)).toBe(true);
    expect(((await list.next())["terminal"] as Frame)["status"]).toBe("running");

    expect(await request("terminal.write", { threadId: "T", terminalId: "term-1", data: "echo he''llo $TERM\n" })).toEqual({
      _tag: "Success",
      value: null,
    });
    let output = "";
    while (!output.includes("hello xterm-256color\r\n")) {
      const item = await view.next();
      expect(item["type"]).not.toBe("started");
      if (item["type"] === "output") output += item["data"] as string;
    }

    await request("terminal.write", { threadId: "T", terminalId: "term-1", data: "exit 3\n" });
    const exited = (await view.until("exited")).at(-1)!;
    expect(exited).toMatchObject({ threadId: "T", terminalId: "term-1", exitCode: 3, exitSignal: null });
    expect(((await list.next())["terminal"] as Frame)).toMatchObject({ status: "exited", exitCode: 3 });
    await waitFor("the exited shell to be reaped", () => (existsSync(`/proc/${pid}`) ? undefined : true));

    expect(await request("terminal.close", { threadId: "T", terminalId: null })).toEqual({ _tag: "Success", value: null });
    expect(await list.next()).toEqual({ type: "remove", threadId: "T", terminalId: "term-1" });
    list.interrupt();
    view.interrupt();
  });

  it("restarts a running shell and leaves no process of the old one", async () => {
    const opened = await request("terminal.open", { threadId: "R", terminalId: "term-1", cwd, env: { PS1: "" } });
    expect(opened["_tag"]).toBe("Success");
    const oldPid = (opened["value"] as Frame)["pid"] as number;
    const restarted = await request("terminal.restart", { threadId: "R", terminalId: "term-1", cwd, cols: 5000, rows: 0 });
    const fresh = restarted["value"] as Frame;
    expect(fresh).toMatchObject({ status: "running", sequence: 0, history: "" });
    expect(fresh["pid"]).not.toBe(oldPid);
    await waitFor("the old shell to be reaped", () => (existsSync(`/proc/${oldPid}`) ? undefined : true));
    await request("terminal.close", { threadId: "R" });
    await waitFor("the closed shell to be reaped", () => (existsSync(`/proc/${fresh["pid"]}`) ? undefined : true));
  });

  it("lists a terminal as busy while a program its shell started runs in the foreground", async () => {
    const list = openStream("subscribeTerminalMetadata", {});
    expect((await list.next())["type"]).toBe("snapshot");
    await request("terminal.open", { threadId: "B", terminalId: "term-1", cwd, env: { PS1: "" } });
    expect(((await list.next())["terminal"] as Frame)["hasRunningSubprocess"]).toBe(false);
    await request("terminal.write", { threadId: "B", terminalId: "term-1", data: "sleep 2\n" });
    expect(await list.next()).toMatchObject({ type: "upsert", terminal: { threadId: "B", hasRunningSubprocess: true } });
    expect(await list.next()).toMatchObject({ type: "upsert", terminal: { threadId: "B", hasRunningSubprocess: false } });
    await request("terminal.close", { threadId: "B" });
    list.interrupt();
  });

  it("answers the tagged failures the interface decodes", async () => {
    expect(failureOf(await request("terminal.open", { threadId: "F", terminalId: "term-1", cwd: "/nope" }))).toEqual({
      _tag: "TerminalCwdNotFoundError",
      cwd: "/nope",
    });
    expect(failureOf(await request("terminal.write", { threadId: "F", terminalId: "term-1", data: "x" }))).toEqual({
      _tag: "TerminalSessionLookupError",
      threadId: "F",
      terminalId: "term-1",
    });
    const missing = openStream("terminal.attach", { threadId: "F" });
    expect(failureOf(await missing.exit())).toEqual({
      _tag: "TerminalSessionLookupError",
      threadId: "F",
      terminalId: "term-1",
    });
  });
});
