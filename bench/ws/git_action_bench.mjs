#!/usr/bin/env node
// How long a "commit_push" of git.runStackedAction takes on a repository with many changed files, through the
// real server's socket, beside the floor: the same git commands run directly. Prints figures, asserts nothing.
//
// Usage (from the repository root, after `scripts/build kavri` and `npm ci`):
//   node bench/ws/git_action_bench.mjs
// Options: --files N (changed files, default 5000), --runs R (timed actions, default 5).
// The program is KAVRI_BIN, else build/native/apps/kavri/kavri. The origin is a bare repository by path;
// only loopback is used. Not run by CI.
import { execFileSync } from "node:child_process";
import { randomUUID } from "node:crypto";
import { mkdir, mkdtemp, rm, writeFile } from "node:fs/promises";
import { loadavg, tmpdir } from "node:os";
import { join } from "node:path";
import WebSocket from "ws";
import { startServer } from "./server.mjs";

const args = process.argv.slice(2);
const option = (name, fallback) => {
  const index = args.indexOf(`--${name}`);
  return Number(index >= 0 && index + 1 < args.length ? args[index + 1] : fallback);
};
const fileCount = option("files", 5000);
const runs = option("runs", 5);

// Commits need an identity; the server's git runs inherit it.
Object.assign(process.env, {
  GIT_AUTHOR_NAME: "bench",
  GIT_AUTHOR_EMAIL: "bench@example.invalid",
  GIT_COMMITTER_NAME: "bench",
  GIT_COMMITTER_EMAIL: "bench@example.invalid",
});

/** Two clones of one bare origin holding `fileCount` files in 50 folders. */
async function makeRepositories() {
  const base = await mkdtemp(join(tmpdir(), "kavri-bench-git-action-"));
  const git = (cwd, ...rest) => execFileSync("git", ["-C", cwd, ...rest], { stdio: "ignore" });
  const seed = join(base, "seed");
  await mkdir(seed);
  for (let d = 0; d < 50; d++) await mkdir(join(seed, `d${d}`));
  for (let f = 0; f < fileCount; f++) await writeFile(join(seed, `d${f % 50}`, `f${f}.txt`), `file ${f}\n`);
  git(base, "init", "-q", "--bare", "-b", "main", "origin.git");
  git(seed, "init", "-q", "-b", "main");
  git(seed, "add", ".");
  git(seed, "commit", "-qm", "init");
  git(seed, "remote", "add", "origin", join(base, "origin.git"));
  git(seed, "push", "-q", "-u", "origin", "main");
  for (const name of ["served", "direct"]) git(base, "clone", "-q", "origin.git", name);
  // Each clone pushes its own branch, so the two never race for main.
  git(join(base, "served"), "switch", "-q", "-c", "served");
  git(join(base, "served"), "push", "-q", "-u", "origin", "served");
  git(join(base, "direct"), "switch", "-q", "-c", "direct");
  git(join(base, "direct"), "push", "-q", "-u", "origin", "direct");
  return { base, served: join(base, "served"), direct: join(base, "direct") };
}

async function changeEveryFile(dir, round) {
  for (let f = 0; f < fileCount; f++) await writeFile(join(dir, `d${f % 50}`, `f${f}.txt`), `file ${f} round ${round}\n`);
}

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

/** Sends one request and gathers its chunks until its exit. */
function call(socket, id, tag, payload) {
  return new Promise((done, reject) => {
    const chunks = [];
    const timer = setTimeout(() => reject(new Error(`${tag} did not end within 600 s`)), 600_000);
    const listen = (data) => {
      const frame = JSON.parse(data.toString());
      if (String(frame.requestId ?? frame.id) !== String(id)) return;
      if (frame._tag === "Chunk") chunks.push(...(frame.values ?? []));
      if (frame._tag === "Exit") {
        clearTimeout(timer);
        socket.off("message", listen);
        done({ exit: frame.exit, chunks });
      }
    };
    socket.on("message", listen);
    socket.send(JSON.stringify({ _tag: "Request", id, tag, payload }));
  });
}

function summary(times) {
  const sorted = [...times].sort((a, b) => a - b);
  return `median ${sorted[Math.floor(sorted.length / 2)].toFixed(0)} ms, min ${sorted[0].toFixed(0)} ms, max ${sorted[sorted.length - 1].toFixed(0)} ms`;
}

async function main() {
  const repos = await makeRepositories();
  const server = await startServer();
  try {
    const socket = await openInterface(server.port, server.token);
    const created = await call(socket, "project", "orchestration.dispatchCommand", {
      type: "project.create",
      commandId: randomUUID(),
      projectId: `bench-project-${randomUUID()}`,
      title: "Bench project",
      workspaceRoot: repos.served,
      createWorkspaceRootIfMissing: false,
      defaultModelSelection: null,
      createdAt: new Date().toISOString(),
    });
    if (created.exit?._tag !== "Success") throw new Error(`project.create refused: ${JSON.stringify(created.exit)}`);

    const served = [];
    const direct = [];
    for (let round = 1; round <= runs; round++) {
      await changeEveryFile(repos.served, round);
      let began = process.hrtime.bigint();
      const { chunks } = await call(socket, `action-${round}`, "git.runStackedAction", {
        actionId: `bench-${round}`,
        cwd: repos.served,
        action: "commit_push",
        commitMessage: `Round ${round}\n\nEvery file changes.`,
      });
      served.push(Number(process.hrtime.bigint() - began) / 1e6);
      const last = chunks[chunks.length - 1];
      if (last?.kind !== "action_finished" || last.result.push.status !== "pushed")
        throw new Error(`the action did not push: ${JSON.stringify(last)}`);

      await changeEveryFile(repos.direct, round);
      began = process.hrtime.bigint();
      const git = (...rest) => execFileSync("git", ["-C", repos.direct, ...rest], { stdio: "ignore" });
      git("add", "-A", "--", ".");
      try {
        git("diff", "--cached", "--quiet");
      } catch {
        // staged differences: go on
      }
      git("commit", "-m", `Round ${round}`, "-m", "Every file changes.");
      git("rev-parse", "--short", "HEAD");
      git("symbolic-ref", "--quiet", "--short", "HEAD");
      git("rev-parse", "--abbrev-ref", "--symbolic-full-name", "@{u}");
      git("rev-list", "--count", "@{u}..HEAD");
      git("push");
      direct.push(Number(process.hrtime.bigint() - began) / 1e6);
    }
    console.log(`commit_push of ${fileCount} changed files, ${runs} runs (load average ${loadavg()[0].toFixed(1)}, shared machine)`);
    console.log(`  git.runStackedAction through the socket: ${summary(served)}`);
    console.log(`  the same git commands run directly:      ${summary(direct)}`);
    socket.close();
  } finally {
    await server.stop();
    await rm(repos.base, { recursive: true, force: true });
  }
}

await main();
