#!/usr/bin/env node
// Socket throughput of a running kavri server over the native framing; prints figures, asserts nothing.
//
// Usage (from the repository root, after `scripts/build kavri` and `npm ci`):
//   node bench/ws/socket_bench.mjs                      start `kavri serve` in a temporary state directory
//   node bench/ws/socket_bench.mjs --port P --token T   use a server that is already running on 127.0.0.1:P
// Options: --calls N (round trips per figure, default 5000), --window W (calls in flight when pipelined,
//          default 64), --items N (stream items per subscriber, default 2000), --subscribers S (default 10).
// The program is KAVRI_BIN, else build/native/apps/kavri/kavri. Only loopback is used; every loop is bounded
// in count and by a 60-second deadline. Not run by CI.
//
// Figures:
//   server.probe                 round trips per second, one call at a time, then W in flight
//   dispatch assistant delta     orchestration.dispatchCommand of thread.message.assistant.delta on one
//                                thread (a project and thread are created first), one at a time, then pipelined;
//                                a server that refuses internal commands on the socket gets thread.meta.update
//                                title changes instead (one stored event each), and says so
//   stream fan-out               orchestration.subscribeThread items per second summed over S subscribers
//                                while deltas are dispatched; says so when the server serves no stream yet
import { randomUUID } from "node:crypto";
import { mkdtemp, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { NativeConnection, createThread, describeError, now } from "./native.mjs";
import { delay, startServer } from "./server.mjs";

const DEADLINE_MS = 60_000;

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const index = args.indexOf(`--${name}`);
  return index >= 0 && index + 1 < args.length ? args[index + 1] : fallback;
};
const calls = Number(option("calls", "5000"));
const windowSize = Number(option("window", "64"));
const itemsPerSubscriber = Number(option("items", "2000"));
const subscriberCount = Number(option("subscribers", "10"));

/** Calls per second, one at a time and then `windowSize` in flight. Stops at the first error. */
async function roundTrips(label, makeCall) {
  const deadline = Date.now() + DEADLINE_MS;
  let start = process.hrtime.bigint();
  let done = 0;
  for (; done < calls && Date.now() < deadline; done++) {
    const frame = await makeCall();
    const error = describeError(frame);
    if (error) return console.log(`${label}: refused (${error})`);
  }
  const sequential = (done / Number(process.hrtime.bigint() - start)) * 1e9;

  start = process.hrtime.bigint();
  let sent = 0;
  let answered = 0;
  let failure;
  await new Promise((finish) => {
    const launch = () => {
      if (failure || sent >= calls || Date.now() > deadline) {
        if (answered === sent) finish();
        return;
      }
      sent++;
      void makeCall().then((frame) => {
        answered++;
        failure ??= describeError(frame);
        launch();
      });
    };
    for (let i = 0; i < windowSize; i++) launch();
  });
  if (failure) return console.log(`${label}: refused while pipelined (${failure})`);
  const pipelined = (answered / Number(process.hrtime.bigint() - start)) * 1e9;
  console.log(
    `${label}: ${sequential.toFixed(0)} round trips/s one at a time, ${pipelined.toFixed(0)}/s with ${windowSize} in flight (${calls} calls each)`,
  );
}

const delta = (threadId, messageId) => ({
  type: "thread.message.assistant.delta",
  commandId: randomUUID(),
  threadId,
  messageId,
  delta: "x",
  createdAt: now(),
});

const titleChange = (threadId, n) => ({
  type: "thread.meta.update",
  commandId: randomUUID(),
  threadId,
  title: `Bench thread ${n}`,
});

async function streamFanOut(port, token, dispatcher, threadId, eventCommand) {
  const subscribers = [];
  const counts = new Array(subscriberCount).fill(0);
  let refusal;
  let allReached;
  const reached = new Promise((done) => (allReached = done));
  const check = () => {
    if (counts.every((count) => count >= itemsPerSubscriber + 1)) allReached();
  };
  for (let i = 0; i < subscriberCount; i++) {
    const connection = await NativeConnection.open(port, token);
    subscribers.push(connection);
    connection.stream(
      "orchestration.subscribeThread",
      { threadId },
      () => {
        counts[i]++;
        check();
      },
      (end) => {
        refusal ??= describeError(end) ?? "the stream ended";
        allReached();
      },
    );
  }
  // The first item of every subscription is the thread's snapshot.
  const firstItems = Date.now() + 10_000;
  while (counts.some((count) => count === 0) && !refusal && Date.now() < firstItems) await delay(10);
  if (refusal || counts.some((count) => count === 0)) {
    for (const connection of subscribers) connection.close();
    const why = refusal ?? "no snapshot item within 10 s";
    console.log(`stream fan-out: no stream method is served yet (orchestration.subscribeThread: ${why})`);
    return;
  }
  const start = process.hrtime.bigint();
  const deadline = Date.now() + DEADLINE_MS;
  let sent = 0;
  const pump = async () => {
    while (sent < itemsPerSubscriber && Date.now() < deadline) {
      sent++;
      await dispatcher.call("orchestration.dispatchCommand", eventCommand());
    }
  };
  await Promise.all(Array.from({ length: windowSize }, pump));
  await Promise.race([reached, delay(Math.max(0, deadline - Date.now()))]);
  const seconds = Number(process.hrtime.bigint() - start) / 1e9;
  const items = counts.reduce((sum, count) => sum + count - 1, 0);
  for (const connection of subscribers) connection.close();
  console.log(
    `stream fan-out: ${(items / seconds).toFixed(0)} items/s over ${subscriberCount} subscribers ` +
      `(${items} items in ${seconds.toFixed(2)} s${refusal ? `; a stream ended early: ${refusal}` : ""})`,
  );
}

async function main() {
  const given = option("port", undefined);
  const server = given ? { port: Number(given), token: option("token", ""), stop: async () => undefined } : await startServer();
  const workspaceRoot = await mkdtemp(join(tmpdir(), "kavri-bench-ws-"));
  try {
    const connection = await NativeConnection.open(server.port, server.token);
    await roundTrips("server.probe", () => connection.call("server.probe", {}));

    const threadId = await createThread(connection, workspaceRoot);
    const messageId = `bench-message-${randomUUID()}`;
    let eventCommand = () => delta(threadId, messageId);
    const tried = await connection.call("orchestration.dispatchCommand", eventCommand());
    if (describeError(tried)) {
      // Servers that take only client commands over the socket refuse the delta; a title change also stores
      // one event per command and keeps the figures comparable.
      console.log(`dispatch assistant delta: refused (${describeError(tried).slice(0, 160)})`);
      let n = 0;
      eventCommand = () => titleChange(threadId, ++n);
      await roundTrips("dispatch thread.meta.update instead", () =>
        connection.call("orchestration.dispatchCommand", eventCommand()),
      );
    } else {
      await roundTrips("dispatch assistant delta", () =>
        connection.call("orchestration.dispatchCommand", eventCommand()),
      );
    }

    await streamFanOut(server.port, server.token, connection, threadId, eventCommand);
    connection.close();
  } finally {
    await server.stop();
    await rm(workspaceRoot, { recursive: true, force: true });
  }
}

main().catch((error) => {
  console.error(`socket_bench: ${error instanceof Error ? error.message : String(error)}`);
  process.exitCode = 1;
});
