// Starts a real `kavri serve` in a fresh state directory for a socket benchmark and reads its port and owner
// token once it listens; `stop` ends it and removes the directory.
import { spawn } from "node:child_process";
import { existsSync } from "node:fs";
import { mkdtemp, readFile, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

const root = resolve(dirname(fileURLToPath(import.meta.url)), "../..");

export const delay = (ms) => new Promise((done) => setTimeout(done, ms));

export async function startServer() {
  const bin = process.env.KAVRI_BIN || join(root, "build/native/apps/kavri/kavri");
  if (!existsSync(bin)) throw new Error(`kavri not found at ${bin}; build it or set KAVRI_BIN`);
  const stateDir = await mkdtemp(join(tmpdir(), "kavri-bench-"));
  const child = spawn(bin, ["serve", "--bind", "127.0.0.1:0", "--state-dir", stateDir], { stdio: "ignore" });
  const started = Date.now();
  for (;;) {
    if (child.exitCode !== null) throw new Error("kavri serve exited before it listened");
    try {
      const runtime = JSON.parse(await readFile(join(stateDir, "kavri-runtime.json"), "utf8"));
      if (runtime.pid === child.pid) {
        const token = (await readFile(join(stateDir, "server-token"), "utf8")).trim();
        return {
          port: runtime.port,
          pid: child.pid,
          token,
          stop: async () => {
            const exited = new Promise((done) => child.once("exit", done));
            child.kill("SIGTERM");
            await Promise.race([exited, delay(5_000).then(() => child.kill("SIGKILL"))]);
            await rm(stateDir, { recursive: true, force: true });
          },
        };
      }
    } catch {
      // not written yet
    }
    if (Date.now() - started > 30_000) {
      child.kill("SIGKILL");
      throw new Error("kavri serve did not start within 30 s");
    }
    await delay(20);
  }
}
