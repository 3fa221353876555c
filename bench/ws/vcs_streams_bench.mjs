#!/usr/bin/env node
// How prompt the server stays for one client while another holds many version-control status streams open on
// one socket; prints figures, asserts nothing.
//
// Usage (from the repository root, after `scripts/build kavri` and `npm ci`):
//   node bench/ws/vcs_streams_bench.mjs
// Options: --streams N (status streams on the one socket, default 1000), --dirs D (distinct folders of the
//          project they watch, default 1000: the worst case, one watcher each; 1 shares one watcher),
//          --files F (tracked files in the repository, default 2000), --samples S (shell requests per figure,
//          default 60), --spread MS (time the loaded samples are spread over, default 12000: more than two
//          status intervals).
// The program is KAVRI_BIN, else build/native/apps/kavri/kavri. Only loopback is used; every loop is bounded
// in count and by deadlines. Not run by CI.
//
// Figures: `GET /api/orchestration/shell` from a second client, median and 95th percentile, on the idle
// server and then with the streams open, and the ratio of the medians.
import { execFileSync } from "node:child_process";
import { randomUUID } from "node:crypto";
import { mkdir, mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import WebSocket from "ws";
import { delay, startServer } from "./server.mjs";

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const index = args.indexOf(`--${name}`);
  return Number(index >= 0 && index + 1 < args.length ? args[index + 1] : fallback);
};
const streamCount = option("streams", 1000);
const dirCount = Math.max(1, Math.min(option("dirs", 1000), streamCount));
const fileCount = option("files", 2000);
const samples = option("samples", 60);
const spreadMs = option("spread", 12_000);

/** A repository with `fileCount` tracked files spread over `dirCount` folders. */
async function makeRepository() {
  const dir = await mkdtemp(join(tmpdir(), "kavri-bench-repo-"));
  const folders = [];
  for (let d = 0; d < dirCount; d++) {
    const folder = join(dir, `d${d}`);
    await mkdir(folder);
    folders.push(folder);
  }
  for (let f = 0; f < fileCount; f++) await writeFile(join(folders[f % dirCount], `f${f}.txt`), `file ${f}\n`);
  const git = (...rest) => execFileSync("git", ["-C", dir, ...rest], { stdio: "ignore" });
  git("init", "-q");
  git("-c", "user.email=bench@example.invalid", "-c", "user.name=bench", "add", ".");
  git("-c", "user.email=bench@example.invalid", "-c", "user.name=bench", "commit", "-qm", "init");
  return { dir, folders };
}

/** One interface-framing socket opened with a ticket. */
async function openInterface(port, token) {
  const answer = await fetch(`http://127.0.0.1:${port}/api/auth/websocket-ticket`, {
    method: "POST",
    headers: { authorization: `Bearer ${token}` },
  });
  const { ticket } = await answer.json();
  const socket = new WebSocket(`ws://127.0.0.1:${port}/ws?wsTicket=${ticket}`);
  await new Promise((done, reject) => {
    socket.once("open", done);
    socket.once("error", reject);
  });
  return socket;
}

async function shellLatencies(port, token, count, spread) {
  const times = [];
  const gap = spread / count;
  for (let i = 0; i < count; i++) {
    const start = process.hrtime.bigint();
    const answer = await fetch(`http://127.0.0.1:${port}/api/orchestration/shell`, {
      headers: { authorization: `Bearer ${token}` },
    });
    await answer.text();
    const ms = Number(process.hrtime.bigint() - start) / 1e6;
    if (answer.status !== 200) throw new Error(`shell answered ${answer.status}`);
    times.push(ms);
    if (gap > ms) await delay(gap - ms);
  }
  times.sort((a, b) => a - b);
  return { median: times[Math.floor(times.length / 2)], p95: times[Math.floor(times.length * 0.95)] };
}

async function main() {
  const server = await startServer();
  const repo = await makeRepository();
  try {
    const socket = await openInterface(server.port, server.token);
    const frames = [];
    const waiters = [];
    let snapshots = 0;
    let refusals = 0;
    socket.on("message", (data) => {
      const frame = JSON.parse(data.toString());
      // Status frames are only counted; the one reply awaited (project.create) goes to its waiter.
      if (typeof frame.requestId === "number") {
        if (frame._tag === "Chunk" && frame.values?.[0]?._tag === "snapshot") snapshots++;
        else if (frame._tag === "Exit") refusals++;
        return;
      }
      const waiter = waiters.shift();
      if (waiter) waiter(frame);
      else frames.push(frame);
    });
    const nextFrame = () => (frames.length ? Promise.resolve(frames.shift()) : new Promise((done) => waiters.push(done)));
    socket.send(
      JSON.stringify({
        _tag: "Request",
        id: "project",
        tag: "orchestration.dispatchCommand",
        payload: {
          type: "project.create",
          commandId: randomUUID(),
          projectId: `bench-project-${randomUUID()}`,
          title: "Bench project",
          workspaceRoot: repo.dir,
          createWorkspaceRootIfMissing: false,
          defaultModelSelection: null,
          createdAt: new Date().toISOString(),
        },
      }),
    );
    const created = await nextFrame();
    if (created.exit?._tag !== "Success") throw new Error(`project.create refused: ${JSON.stringify(created)}`);

    await shellLatencies(server.port, server.token, 10, 0);  // warm-up
    const idle = await shellLatencies(server.port, server.token, samples, spreadMs / 4);
    console.log(`shell snapshot, idle server: median ${idle.median.toFixed(2)} ms, p95 ${idle.p95.toFixed(2)} ms`);

    const opened = Date.now();
    for (let i = 0; i < streamCount; i++) {
      socket.send(
        JSON.stringify({ _tag: "Request", id: i, tag: "subscribeVcsStatus", payload: { cwd: repo.folders[i % dirCount] } }),
      );
    }
    const firstDeadline = Date.now() + 120_000;
    while (snapshots + refusals < streamCount && Date.now() < firstDeadline) await delay(20);
    console.log(
      `${streamCount} status streams over ${dirCount} folder(s): ${snapshots} snapshots, ${refusals} refused, ` +
        `all answered in ${((Date.now() - opened) / 1000).toFixed(2)} s`,
    );

    const loaded = await shellLatencies(server.port, server.token, samples, spreadMs);
    console.log(`shell snapshot, streams open: median ${loaded.median.toFixed(2)} ms, p95 ${loaded.p95.toFixed(2)} ms`);
    console.log(`ratio of medians (loaded / idle): ${(loaded.median / idle.median).toFixed(2)}x`);
    socket.close(1000);
  } finally {
    await server.stop();
    await rm(repo.dir, { recursive: true, force: true });
  }
}

main().catch((error) => {
  console.error(`vcs_streams_bench: ${error instanceof Error ? error.message : String(error)}`);
  process.exitCode = 1;
});
