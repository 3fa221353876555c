#!/usr/bin/env node
// The resident memory of a real kavri server before, during and after a round of hostile calls; prints
// figures, asserts nothing.
//
// Usage (from the repository root, after `scripts/build kavri` and `npm ci`):
//   node bench/ws/hostile_memory_bench.mjs [--seconds S]
// The program is KAVRI_BIN, else build/native/apps/kavri/kavri. Only loopback is used. Not run by CI.
//
// The round, for S seconds (default 60), on four surfaces at once:
//   interface framing   eight sockets sending calls with mangled payloads (deep nesting, numbers beyond a
//                       double, random members) to real methods, among them large file reads and searches
//   native framing      eight sockets doing the same in the native frames
//   HTTP routes         pairing, token exchange and unknown routes with random bodies
//   /mcp                random bodies with a bearer credential that is no credential
// and meanwhile four terminals each print 3 MB. Figures: RSS idle, the peak (VmHWM), RSS right after the
// round and 15 s later, in MB.
import { execFileSync } from "node:child_process";
import { randomUUID } from "node:crypto";
import { readFileSync } from "node:fs";
import { mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import WebSocket from "ws";
import { delay, startServer } from "./server.mjs";

const args = process.argv.slice(2);
const at = args.indexOf("--seconds");
const seconds = at >= 0 ? Number(args[at + 1]) : 60;

const status = (pid, key) => Number(new RegExp(`${key}:\\s+(\\d+) kB`).exec(readFileSync(`/proc/${pid}/status`, "utf8"))[1]) / 1024;

let seed = 12345;
const random = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648);
const pick = (list) => list[Math.floor(random() * list.length)];
const deep = (n) => "[".repeat(n) + "]".repeat(n);

const open = (url) =>
  new Promise((resolve, reject) => {
    const socket = new WebSocket(url);
    socket.once("open", () => resolve(socket));
    socket.once("error", reject);
  });

const main = async () => {
  const server = await startServer();
  const base = `http://127.0.0.1:${server.port}`;
  const native = () => open(`ws://127.0.0.1:${server.port}/ws?protocol=1&token=${encodeURIComponent(server.token)}`);
  const ticketed = async () => {
    const answer = await fetch(`${base}/api/auth/websocket-ticket`, { method: "POST", headers: { authorization: `Bearer ${server.token}` } });
    return open(`ws://127.0.0.1:${server.port}/ws?wsTicket=${encodeURIComponent((await answer.json()).ticket)}`);
  };
  // Sends one frame and waits for the next message, or 2 s (a mangled frame may get no answer).
  const call = (socket, frame) =>
    new Promise((resolve) => {
      const done = () => {
        clearTimeout(timer);
        socket.off("message", done);
        resolve();
      };
      const timer = setTimeout(done, 2_000);
      socket.on("message", done);
      socket.send(frame);
    });

  const project = await mkdtemp(join(tmpdir(), "kavri-bench-project-"));
  execFileSync("git", ["-C", project, "init", "-q"]);
  await writeFile(join(project, "bundle.min.js"), "var a=token(1);".repeat((4 * 1024 * 1024) / 15) + "\n");
  const setup = await native();
  await call(setup, JSON.stringify({ t: "call", id: 1, method: "orchestration.dispatchCommand", params: {
    type: "project.create", commandId: randomUUID(), projectId: `p-${randomUUID()}`, title: "Bench", workspaceRoot: project,
    createWorkspaceRootIfMissing: false, defaultModelSelection: null, createdAt: new Date().toISOString() } }));
  await delay(1_000);
  const idle = status(server.pid, "VmRSS");

  const methods = ["projects.readFile", "projects.searchContents", "projects.listEntries", "server.probe", "terminal.write", "vcs.refreshStatus", "assets.createUrl"];
  const payload = () => pick([
    () => ({ cwd: project, relativePath: "bundle.min.js" }),
    () => ({ cwd: project, query: "token" }),
    () => ({ cwd: project, query: "(a*)*\\1c", useRegex: true }),
    () => ({ threadId: "F", terminalId: "term-1", data: "x".repeat(1 + Math.floor(random() * 4096)) }),
    () => ({ [randomUUID()]: random() }),
  ])();
  const mangle = (text) => pick([
    () => text,
    () => text.replace(/\}$/, `,"x":${deep(100 + Math.floor(random() * 400))}}`),
    () => text.replace(/\}$/, ',"n":1e99999}'),
    () => text.slice(0, Math.floor(random() * text.length)),
  ])();
  const deadline = Date.now() + seconds * 1_000;
  let sent = 0;
  const interfaceLoop = async () => {
    const socket = await ticketed();
    while (Date.now() < deadline) {
      ++sent;
      await call(socket, mangle(JSON.stringify({ _tag: "Request", id: String(sent), tag: pick(methods), payload: payload() })));
    }
    socket.terminate();
  };
  const nativeLoop = async () => {
    const socket = await native();
    while (Date.now() < deadline) {
      ++sent;
      await call(socket, mangle(JSON.stringify({ t: "call", id: sent, method: pick(methods), params: payload() })));
    }
    socket.terminate();
  };
  const httpLoop = async () => {
    while (Date.now() < deadline) {
      ++sent;
      const [path, method] = pick([["/api/auth/pairing-token", "POST"], ["/oauth/token", "POST"], [`/${randomUUID()}`, "GET"], ["/mcp", "POST"]]);
      const body = method === "POST" ? mangle(JSON.stringify({ jsonrpc: "2.0", id: sent, method: "ping", params: payload() })) : undefined;
      await fetch(`${base}${path}`, { method, body, headers: { authorization: "Bearer not-a-credential", "content-type": "application/json" } }).then((r) => r.arrayBuffer()).catch(() => undefined);
    }
  };
  const terminalLoop = async (i) => {
    const socket = await native();
    await call(socket, JSON.stringify({ t: "call", id: 1, method: "terminal.open", params: { threadId: `M${i}`, terminalId: "term-1", cwd: project, env: { PS1: "" } } }));
    await call(socket, JSON.stringify({ t: "call", id: 2, method: "terminal.write", params: { threadId: `M${i}`, terminalId: "term-1", data: "head -c 3000000 /dev/zero | tr '\\0' y; exit\n" } }));
    socket.terminate();
  };
  await Promise.all([
    ...Array.from({ length: 8 }, interfaceLoop),
    ...Array.from({ length: 8 }, nativeLoop),
    ...Array.from({ length: 4 }, httpLoop),
    ...Array.from({ length: 4 }, (_, i) => terminalLoop(i)),
  ]);
  const after = status(server.pid, "VmRSS");
  await delay(15_000);
  const settled = status(server.pid, "VmRSS");
  const peak = status(server.pid, "VmHWM");
  console.log(`hostile round of ${seconds} s, ${sent} calls: RSS ${idle.toFixed(0)} MB idle, peak ${peak.toFixed(0)} MB, ${after.toFixed(0)} MB right after, ${settled.toFixed(0)} MB 15 s later`);
  setup.terminate();
  await server.stop();
  await rm(project, { recursive: true, force: true });
};

await main();
