#!/usr/bin/env node
// Event fan-out of a running kavri server over the native framing: 2,000 title changes of one thread, each sent once the last one's
// acknowledgement is back, while S clients follow the thread with orchestration.subscribeThread, for S = 1, 50
// and 200. Prints figures beside their floor (one subscriber), asserts nothing.
//
// Usage (from the repository root, after `scripts/build kavri` and `npm ci`):
//   node bench/ws/fanout_bench.mjs [--commands 2000] [--subscribers 1,50,200] [--repeat 3] [--workers 4] [--stream thread|shell]
//                                  [--port P --token T]
// The program is KAVRI_BIN, else build/native/apps/kavri/kavri; a fresh state directory per run (or a new thread
// on the server already running on 127.0.0.1:P). The subscribers
// live in `workers` worker threads, so that reading their frames is not what the figures measure. Only loopback
// is used; every wait is bounded. Not run by CI.
//
// Each count runs `repeat` times, interleaved with the others; per count, the medians of: commands per second
// and the acknowledgement's median and 99th percentile while the subscribers follow; the time from the first command until every subscriber holds every event; the fewest
// events a subscriber got, and any sequence missing at the end (with the snapshots it took instead); the
// cost ratio against one subscriber (time until all is delivered). Goal: 50 subscribers cost at most 1.5x one,
// and every subscriber gets every event. With --stream shell the subscribers follow orchestration.subscribeShell
// instead, whose items tell each thread's shell as it is when the first stream reads it, an item equal to the one
// last sent held back: a subscriber is done once it shows the last title, and "fewest" counts its items.
import { randomUUID } from "node:crypto";
import { mkdtemp, rm } from "node:fs/promises";
import { cpus, loadavg, tmpdir } from "node:os";
import { join } from "node:path";
import { Worker, isMainThread, parentPort, workerData } from "node:worker_threads";
import { NativeConnection, createThread, describeError } from "./native.mjs";
import { delay, startServer } from "./server.mjs";

const DEADLINE_MS = 120_000;

// ---- worker: a share of the subscribers ----

if (!isMainThread) {
  const { port, token, threadId, count, expected, stream, finalTitle } = workerData;
  const connections = [];
  const seen = [];  // per subscriber: the event sequences received
  const snapshots = new Array(count).fill(0);
  let reported = false;
  const done = () => seen.every((set) => set.size >= expected);
  const report = () => {
    if (reported) return;
    reported = true;
    parentPort.postMessage({ kind: "all", at: performance.timeOrigin + performance.now() });
  };
  for (let i = 0; i < count; i++) {
    const connection = await NativeConnection.open(port, token);
    connections.push(connection);
    const set = new Set();
    seen.push(set);
    // Items are read without a full parse: the event's sequence is the one number the benchmark needs.
    connection.socket.removeAllListeners("message");
    connection.socket.on("message", (data) => {
      const text = data.toString();
      if (text.includes('"kind":"snapshot"')) {
        snapshots[i]++;
        return;
      }
      const at = text.indexOf('"sequence":');
      if (at < 0) return;
      set.add(Number.parseInt(text.slice(at + 11), 10));
      // A shell item tells the thread's state now: the stream holds back an item equal to the one it last
      // sent, so a shell subscriber is done once it shows the last title.
      if (stream === "shell" && text.includes(`"title":"${finalTitle}"`)) {
        set.done = true;
        if (seen.every((s) => s.done)) report();
        return;
      }
      if (set.size >= expected && done()) report();
    });
    const method = stream === "shell" ? "orchestration.subscribeShell" : "orchestration.subscribeThread";
    connection.socket.send(JSON.stringify({ t: "call", id: 1, method, params: stream === "shell" ? {} : { threadId } }));
  }
  // Every subscription has its snapshot before the commands start.
  while (snapshots.some((n) => n === 0)) await delay(5);
  parentPort.postMessage({ kind: "ready" });
  parentPort.on("message", async (message) => {
    if (message.kind !== "finish") return;
    parentPort.postMessage({
      kind: "counts",
      counts: seen.map((set) => set.size),
      missing: seen.map((set) => message.sequences.filter((s) => !set.has(s)).slice(0, 10)),
      snapshots,
    });
    for (const connection of connections) connection.close();
    await delay(50);
    process.exit(0);
  });
}

// ---- main ----

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const index = args.indexOf(`--${name}`);
  return index >= 0 && index + 1 < args.length ? args[index + 1] : fallback;
};
const commandCount = Number(option("commands", "2000"));
const subscriberCounts = option("subscribers", "1,50,200").split(",").map(Number);
const workerCount = Number(option("workers", "4"));
const streamKind = option("stream", "thread");
const title = (i) => `Bench thread ${i}`;

const percentile = (sorted, p) => sorted[Math.min(sorted.length - 1, Math.floor((p / 100) * sorted.length))];

async function run(subscribers) {
  const given = option("port", undefined);
  const server = given
    ? { port: Number(given), token: option("token", ""), stop: async () => undefined }
    : await startServer();
  const workspaceRoot = await mkdtemp(join(tmpdir(), "kavri-bench-fanout-"));
  try {
    const dispatcher = await NativeConnection.open(server.port, server.token);
    const threadId = await createThread(dispatcher, workspaceRoot);
    const workers = [];
    const shares = Array.from({ length: Math.min(workerCount, subscribers) }, (_, i) =>
      Math.floor(subscribers / Math.min(workerCount, subscribers)) + (i < subscribers % Math.min(workerCount, subscribers) ? 1 : 0),
    );
    let allAt = [];
    for (const count of shares) {
      const worker = new Worker(new URL(import.meta.url), {
        workerData: {
          port: server.port,
          token: server.token,
          threadId,
          count,
          expected: commandCount,
          stream: streamKind,
          finalTitle: title(commandCount - 1),
        },
      });
      const ready = new Promise((resolve, reject) => {
        worker.on("message", (message) => {
          if (message.kind === "ready") resolve();
          if (message.kind === "all") allAt.push(message.at);
        });
        worker.once("error", reject);
      });
      workers.push({ worker, ready });
    }
    await Promise.all(workers.map((w) => w.ready));

    const sequences = [];
    const acks = [];
    let refused;
    const began = performance.timeOrigin + performance.now();
    const deadline = Date.now() + DEADLINE_MS;
    for (let i = 0; i < commandCount && Date.now() < deadline; i++) {
      const sent = performance.now();
      const frame = await dispatcher.call("orchestration.dispatchCommand", {
        type: "thread.meta.update",
        commandId: randomUUID(),
        threadId,
        title: title(i),
      });
      acks.push(performance.now() - sent);
      const error = describeError(frame);
      if (error) {
        refused ??= error;
        continue;
      }
      sequences.push(frame.value.sequence);
    }
    const dispatched = performance.timeOrigin + performance.now();
    while (allAt.length < workers.length && Date.now() < deadline) await delay(5);
    const delivered = allAt.length === workers.length ? Math.max(...allAt) : undefined;

    const results = await Promise.all(
      workers.map(
        ({ worker }) =>
          new Promise((resolve) => {
            worker.on("message", (message) => message.kind === "counts" && resolve(message));
            worker.postMessage({ kind: "finish", sequences });
          }),
      ),
    );
    dispatcher.close();
    const counts = results.flatMap((r) => r.counts);
    const missing = results.flatMap((r) => r.missing).filter((m) => m.length > 0);
    const resnapshots = results.flatMap((r) => r.snapshots).reduce((sum, n) => sum + n - 1, 0);
    acks.sort((a, b) => a - b);
    return {
      subscribers,
      commands: sequences.length,
      refused,
      perSecond: (sequences.length / (dispatched - began)) * 1000,
      p50: percentile(acks, 50),
      p99: percentile(acks, 99),
      deliveredSeconds: delivered === undefined ? undefined : (delivered - began) / 1000,
      fewest: Math.min(...counts),
      short: counts.filter((n) => n < sequences.length).length,
      missing: missing.slice(0, 3),
      resnapshots,
    };
  } finally {
    await server.stop();
    await rm(workspaceRoot, { recursive: true, force: true });
  }
}

const median = (values) => {
  const sorted = values.filter((v) => v !== undefined).sort((a, b) => a - b);
  return sorted.length === 0 ? undefined : sorted[Math.floor((sorted.length - 1) / 2)];
};

if (isMainThread) {
  const repeats = Number(option("repeat", "3"));
  const runs = new Map(subscriberCounts.map((n) => [n, []]));
  // Interleaved, so that a change of the machine's load falls on every count alike; the medians are printed.
  for (let r = 0; r < repeats; r++) for (const subscribers of subscriberCounts) runs.get(subscribers).push(await run(subscribers));
  const rows = [];
  console.log(
    `fan-out: ${commandCount} thread.meta.update commands (one stored event each), each after the last one's acknowledgement, ` +
      `followed with ${streamKind === "shell" ? "orchestration.subscribeShell" : "orchestration.subscribeThread"}; ` +
      `medians of ${Number(option("repeat", "3"))} runs; ` +
      `load average ${loadavg()[0].toFixed(1)} on ${cpus().length} cores`,
  );
  console.log(
    `${"subs".padStart(5)}${"cmd/s".padStart(9)}${"ack p50".padStart(10)}${"ack p99".padStart(10)}` +
      `${"all in s".padStart(10)}${"x one".padStart(8)}${"fewest".padStart(12)}${"short".padStart(7)}${"resnap".padStart(8)}`,
  );
  for (const subscribers of subscriberCounts) {
    const all = runs.get(subscribers);
    const row = {
      ...all[0],
      perSecond: median(all.map((r) => r.perSecond)),
      p50: median(all.map((r) => r.p50)),
      p99: median(all.map((r) => r.p99)),
      deliveredSeconds: median(all.map((r) => r.deliveredSeconds)),
      fewest: Math.min(...all.map((r) => r.fewest)),
      short: all.reduce((sum, r) => sum + r.short, 0),
      missing: all.flatMap((r) => r.missing).slice(0, 3),
      resnapshots: all.reduce((sum, r) => sum + r.resnapshots, 0),
      refused: all.find((r) => r.refused)?.refused,
    };
    rows.push(row);
    const floor = rows[0].deliveredSeconds;
    const ratio = row.deliveredSeconds && floor ? (row.deliveredSeconds / floor).toFixed(2) : "-";
    console.log(
      `${String(row.subscribers).padStart(5)}${row.perSecond.toFixed(0).padStart(9)}` +
        `${(row.p50.toFixed(2) + "ms").padStart(10)}${(row.p99.toFixed(2) + "ms").padStart(10)}` +
        `${(row.deliveredSeconds === undefined ? "never" : row.deliveredSeconds.toFixed(2)).padStart(10)}` +
        `${ratio.padStart(8)}${`${row.fewest}/${row.commands}`.padStart(12)}${String(row.short).padStart(7)}` +
        `${String(row.resnapshots).padStart(8)}`,
    );
    if (row.refused) console.log(`  refused: ${row.refused}`);
    if (row.missing.length > 0) console.log(`  missing at the end (first subscribers short): ${JSON.stringify(row.missing)}`);
  }
  console.log("goal: 50 subscribers cost at most 1.5x one (x one, the time until every subscriber holds every event); every subscriber gets every event (short 0)");
}
