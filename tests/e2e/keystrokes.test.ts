// Keys typed into a terminal through a real server: each is a call of its own, sent as fast as the socket takes
// them with pings among them, and each must be answered. (A request that arrived just as the call before it
// ended used to be dropped, and with it the key.)
import { mkdir } from "node:fs/promises";
import { join } from "node:path";
import { afterAll, beforeAll, expect, it } from "vitest";
import { projectCreate } from "./commands.ts";
import { cleanupKavri, makeStateDir, startKavri, type KavriServer } from "./harness.ts";
import { issueTicket, ticketSocketUrl } from "./http.ts";
import { closeAllSockets, openSocket, type FrameReader } from "./socket.ts";

let server: KavriServer;
let socket: FrameReader;
let cwd: string;

beforeAll(async () => {
  const dir = await makeStateDir();
  cwd = join(dir, "work");
  await mkdir(cwd);
  server = await startKavri({ env: { SHELL: "/bin/sh" } });
  socket = await openSocket(ticketSocketUrl(server, await issueTicket(server, server.ownerToken)));
  // Terminals open only in a project's folder.
  socket.send({ _tag: "Request", id: "project", tag: "orchestration.dispatchCommand", payload: projectCreate(cwd, "Keys").command });
  expect(await socket.nextJson()).toMatchObject({ _tag: "Exit", requestId: "project", exit: { _tag: "Success" } });
});
afterAll(async () => {
  await closeAllSockets();
  await cleanupKavri();
});

it("answers every one of 3,000 terminal writes sent in bursts with pings among them", async () => {
  socket.send({ _tag: "Request", id: "open", tag: "terminal.open", payload: { threadId: "T", terminalId: "term-1", cwd, env: { PS1: "" } } });
  expect((await socket.nextJson())["requestId"]).toBe("open");
  const sent = new Set<string>();
  for (let burst = 0; burst < 30; burst += 1) {
    for (let key = 0; key < 100; key += 1) {
      const id = `w${burst}-${key}`;
      sent.add(id);
      socket.send({ _tag: "Request", id, tag: "terminal.write", payload: { threadId: "T", terminalId: "term-1", data: "x" } });
      if (key % 7 === 0) socket.send({ _tag: "Ping" });
    }
    // bursts a few milliseconds apart, so calls end while the next requests arrive
    await new Promise((resolve) => setTimeout(resolve, 5 + (burst % 5)));
  }
  const answered = new Set<string>();
  while (answered.size < sent.size) {
    const frame = await socket.nextJson(20_000).catch(() => null);
    if (!frame) break;
    if (frame["_tag"] === "Exit") answered.add(String(frame["requestId"]));
  }
  expect([...sent].filter((id) => !answered.has(id))).toEqual([]);
}, 60_000);
