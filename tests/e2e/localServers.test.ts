// The server status streams through a real server's interface framing: the development servers listening on
// this machine (one started from a real terminal's shell), and the live resource samples.
import { mkdir, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { projectCreate } from "./commands.ts";
import { cleanupKavri, makeStateDir, startKavri, type KavriServer } from "./harness.ts";
import { issueTicket, ticketSocketUrl } from "./http.ts";
import { closeAllSockets, openSocket, type FrameReader } from "./socket.ts";

type Frame = Record<string, unknown>;

let server: KavriServer;
let socket: FrameReader;
let served: string;
let nextId = 0;
const pending = new Map<string, Array<Frame>>();

const frameOf = async (id: string): Promise<Frame> => {
  for (;;) {
    const queued = pending.get(id);
    if (queued && queued.length > 0) return queued.shift()!;
    const frame = await socket.nextJson(30_000);
    const owner = String(frame["requestId"]);
    pending.set(owner, [...(pending.get(owner) ?? []), frame]);
  }
};

const openStream = (tag: string, payload: unknown) => {
  const id = `s${++nextId}`;
  socket.send({ _tag: "Request", id, tag, payload });
  const items: Array<Frame> = [];
  return {
    next: async (): Promise<Frame> => {
      while (items.length === 0) {
        const frame = await frameOf(id);
        if (frame["_tag"] === "Exit") throw new Error(`stream ${tag} ended: ${JSON.stringify(frame["exit"])}`);
        if (frame["_tag"] === "Chunk") items.push(...(frame["values"] as Array<Frame>));
      }
      return items.shift()!;
    },
    interrupt: () => socket.send({ _tag: "Interrupt", requestId: id }),
  };
};

beforeAll(async () => {
  const dir = await makeStateDir();
  served = join(dir, "site");
  await mkdir(served);
  await writeFile(join(served, "index.html"), "<p>served</p>");
  server = await startKavri({ env: { SHELL: "/bin/sh" } });
  socket = await openSocket(ticketSocketUrl(server, await issueTicket(server, server.ownerToken)));
  // Terminals open only in a project's folder.
  socket.send({ _tag: "Request", id: "project", tag: "orchestration.dispatchCommand", payload: projectCreate(served, "Site").command });
  expect(await frameOf("project")).toMatchObject({ _tag: "Exit", exit: { _tag: "Success" } });
});
afterAll(async () => {
  await closeAllSockets();
  await cleanupKavri();
});

describe("server status streams", () => {
  it("lists a server started from a terminal with that terminal, and drops it once it stops", async () => {
    const view = openStream("terminal.attach", { threadId: "T", cwd: served, env: { PS1: "" } });
    expect((await view.next())["type"]).toBe("snapshot");
    socket.send({
      _tag: "Request",
      id: "w1",
      tag: "terminal.write",
      payload: { threadId: "T", terminalId: "term-1", data: `cd '${served}' && /usr/bin/python3 -m http.server 0 --bind 127.0.0.1\n` },
    });
    let output = "";
    let port = 0;
    while (!port) {
      const item = await view.next();
      if (item["type"] === "output") output += item["data"] as string;
      const match = /Serving HTTP on 127\.0\.0\.1 port (\d+) /.exec(output);
      if (match) port = Number(match[1]);
    }

    const servers = openStream("subscribeDiscoveredLocalServers", {});
    const first = await servers.next();
    expect(typeof first["scannedAt"]).toBe("string");
    const mine = (first["servers"] as Array<Frame>).find((entry) => entry["port"] === port);
    expect(mine).toMatchObject({
      host: "localhost",
      port,
      url: `http://localhost:${port}`,
      terminal: { threadId: "T", terminalId: "term-1" },
    });
    expect(String(mine!["processName"])).toMatch(/^python3/);
    expect(typeof mine!["pid"]).toBe("number");

    // Ctrl-C: the next scan that differs is sent, without the port.
    socket.send({ _tag: "Request", id: "w2", tag: "terminal.write", payload: { threadId: "T", terminalId: "term-1", data: "\x03" } });
    for (;;) {
      const next = await servers.next();
      if (!(next["servers"] as Array<Frame>).some((entry) => entry["port"] === port)) break;
    }
    servers.interrupt();
    view.interrupt();
  });

  it("sends a resource sample at once and live ones after it", async () => {
    const samples = openStream("subscribeResourceTelemetry", {});
    const first = await samples.next();
    expect(typeof first["readAt"]).toBe("string");
    const second = await samples.next();
    expect(typeof second["readAt"]).toBe("string");
    expect(Date.parse(second["readAt"] as string)).toBeGreaterThanOrEqual(Date.parse(first["readAt"] as string));
    samples.interrupt();
  });
});
