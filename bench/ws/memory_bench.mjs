#!/usr/bin/env node
// The memory of `kavri serve` (RSS and PSS from /proc) through a day's work, each step measured once the
// server has had `settle` seconds to give back what the step freed: idle on an empty state, with claude and
// codex from node_modules on the search path and without them; then, with no agent program, with a thread of
// 10,000 user messages (code blocks in them) recorded; after a restart that replays it; after the thread's
// snapshot was read 5 times; after 3 terminal floods (`seq 1 2000000` in a shell, to its last line) with the
// terminals closed. Prints each figure beside its floor (the idle figure) and the goal of the first; asserts
// nothing.
//
// Usage (from the repository root, after `scripts/build kavri` and `npm ci`):
//   node bench/ws/memory_bench.mjs [--messages 10000] [--opens 5] [--floods 3] [--settle 12]
// The program is KAVRI_BIN, else build/native/apps/kavri/kavri, in fresh state directories. Only loopback is
// used (the npm release lookups of the first step fail on a machine without a network); every wait is bounded.
// Not run by CI. KAVRI_BENCH_TUNABLES, when set, is passed to the server as GLIBC_TUNABLES.
import { randomUUID } from "node:crypto";
import { mkdtemp, readFile, rm } from "node:fs/promises";
import { cpus, loadavg, tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import { NativeConnection, createThread, describeError, now } from "./native.mjs";
import { delay, startServer } from "./server.mjs";

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const index = args.indexOf(`--${name}`);
  return Number(index >= 0 && index + 1 < args.length ? args[index + 1] : fallback);
};
const messageCount = option("messages", 10_000);
const opens = option("opens", 5);
const floods = option("floods", 3);
const settleSeconds = option("settle", 12);
const IDLE_GOAL_MB = 25;
const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");

const kib = async (pid, file, key) => {
  const text = await readFile(`/proc/${pid}/${file}`, "utf8");
  const match = new RegExp(`^${key}:\\s+(\\d+) kB`, "m").exec(text);
  return match ? Number(match[1]) : 0;
};
const memory = async (pid) => ({
  rss: (await kib(pid, "status", "VmRSS")) / 1024,
  pss: (await kib(pid, "smaps_rollup", "Pss")) / 1024,
  anon: (await kib(pid, "status", "RssAnon")) / 1024,
  peak: (await kib(pid, "status", "VmHWM")) / 1024,
});

const rows = [];
let floor;
async function measure(label, server) {
  await delay(settleSeconds * 1000);
  const m = await memory(server.pid);
  floor ??= m.rss;
  rows.push({ label, ...m });
  console.log(
    `${label.padEnd(44)}${m.rss.toFixed(1).padStart(9)}${m.pss.toFixed(1).padStart(9)}${m.anon.toFixed(1).padStart(9)}` +
      `${m.peak.toFixed(1).padStart(9)}${(m.rss / floor).toFixed(2).padStart(8)}`,
  );
}

// A user message of about 600 characters with a fenced code block, as a thread of real work holds.
const messageText = (n) =>
  `Message ${n}: please look at this function and tell me why it fails.\n\n` +
  "```ts\n" +
  Array.from({ length: 8 }, (_, i) => `export const value${i} = (input: number): number => input * ${i} + ${n};`).join("\n") +
  "\n```\n";

async function fillThread(connection, threadId) {
  for (let n = 0; n < messageCount; n++) {
    const frame = await connection.call("orchestration.dispatchCommand", {
      type: "thread.turn.start",
      commandId: randomUUID(),
      threadId,
      message: { messageId: randomUUID(), role: "user", text: messageText(n), attachments: [] },
      runtimeMode: "full-access",
      interactionMode: "default",
      createdAt: now(),
    });
    const error = describeError(frame);
    if (error) throw new Error(`thread.turn.start refused: ${error}`);
  }
}

async function readSnapshot(server, threadId) {
  const response = await fetch(`http://127.0.0.1:${server.port}/api/orchestration/threads/${threadId}`, {
    headers: { authorization: `Bearer ${server.token}` },
  });
  if (!response.ok) throw new Error(`thread snapshot answered ${response.status}`);
  await response.arrayBuffer();
}

/** `seq 1 2000000` in a new terminal of the thread, followed to its last line; then the terminal is closed. */
async function flood(connection, threadId, cwd, n) {
  const terminalId = `flood-${n}`;
  let output = "";
  let finished;
  const done = new Promise((resolve) => (finished = resolve));
  const marker = `kavri-flood-${n}-done`;
  connection.stream(
    "terminal.attach",
    { threadId, terminalId, cwd, env: { PS1: "" } },
    (item) => {
      if (item?.type !== "output") return;
      output = (output + item.data).slice(-200);
      if (output.includes(`${marker}\r\n`)) finished();
    },
    () => finished(),
  );
  await delay(200);
  const written = await connection.call("terminal.write", { threadId, terminalId, data: `seq 1 2000000; echo ${marker}\n` });
  if (describeError(written)) throw new Error(`terminal.write refused: ${describeError(written)}`);
  await Promise.race([done, delay(120_000).then(() => Promise.reject(new Error("the flood did not end in 120 s")))]);
  const closed = await connection.call("terminal.close", { threadId, terminalId });
  if (describeError(closed)) throw new Error(`terminal.close refused: ${describeError(closed)}`);
}

async function main() {
  const stateDir = await mkdtemp(join(tmpdir(), "kavri-bench-memory-"));
  const workspaceRoot = await mkdtemp(join(tmpdir(), "kavri-bench-memory-ws-"));
  // No agent program: the turn starts only record their messages.
  const env = { PATH: "/usr/bin:/bin", ...(process.env.KAVRI_BENCH_TUNABLES ? { GLIBC_TUNABLES: process.env.KAVRI_BENCH_TUNABLES } : {}) };
  console.log(
    `kavri serve memory (${process.env.KAVRI_BIN ?? "build/native/apps/kavri/kavri"}), each step after ${settleSeconds} s; load average ${loadavg()[0].toFixed(1)} on ${cpus().length} cores`,
  );
  console.log(`${"step".padEnd(44)}${"RSS MB".padStart(9)}${"PSS MB".padStart(9)}${"anon MB".padStart(9)}${"peak MB".padStart(9)}${"x idle".padStart(8)}`);
  // The idle figure as a user's machine has it: claude and codex on the search path (the provider reactor
  // runs, the providers' versions and their npm releases are looked up), then the same without them.
  const agents = join(root, "node_modules", ".bin");
  const idleState = await mkdtemp(join(tmpdir(), "kavri-bench-memory-idle-"));
  let server = await startServer({ stateDir: idleState, env: { ...env, PATH: `${agents}:/usr/bin:/bin` } });
  await measure("idle, empty state, claude and codex found", server);
  await server.stop();
  await rm(idleState, { recursive: true, force: true });
  server = await startServer({ stateDir, env });
  try {
    await measure("idle, empty state, no agent program", server);
    let connection = await NativeConnection.open(server.port, server.token);
    const threadId = await createThread(connection, workspaceRoot);
    await fillThread(connection, threadId);
    await measure(`${messageCount} messages recorded`, server);
    connection.close();
    await server.stop();

    server = await startServer({ stateDir, env });
    await measure(`restarted: the thread replayed`, server);
    for (let i = 0; i < opens; i++) await readSnapshot(server, threadId);
    await measure(`its snapshot read ${opens} times`, server);
    connection = await NativeConnection.open(server.port, server.token);
    for (let i = 0; i < floods; i++) await flood(connection, threadId, workspaceRoot, i);
    await measure(`${floods} terminal floods, terminals closed`, server);
    connection.close();
    await measure(`the client gone`, server);
  } finally {
    await server.stop();
    await rm(stateDir, { recursive: true, force: true });
    await rm(workspaceRoot, { recursive: true, force: true });
  }
  const idle = Math.max(rows[0].rss, rows[1].rss);
  console.log(
    `goal: idle with an empty state at most ${IDLE_GOAL_MB} MB RSS (${idle.toFixed(1)} MB at most: ` +
      `${idle <= IDLE_GOAL_MB ? "met" : "not met"}); the later steps give back what they freed`,
  );
}

main().catch((error) => {
  console.error(`memory_bench: ${error instanceof Error ? error.message : String(error)}`);
  process.exitCode = 1;
});
