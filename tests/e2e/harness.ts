// Starts the real `kavri serve` in a fresh state directory and stops it again; every test here talks to it over
// loopback only.
import { spawn, type ChildProcess } from "node:child_process";
import { existsSync, readFileSync } from "node:fs";
import { mkdtemp, readFile, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";

export const repoRoot = resolve(dirname(fileURLToPath(import.meta.url)), "../..");

/**
 * The server program under test: `KAVRI_BIN`, else the one in the build folder the scripts use (`KAVRI_BUILD_DIR`,
 * else build/), so that naming a build folder never runs another folder's, possibly older, program.
 */
export const kavriBin = (): string =>
  process.env["KAVRI_BIN"] || resolve(repoRoot, process.env["KAVRI_BUILD_DIR"] || "build", "native/apps/kavri/kavri");

/**
 * True when the process runs under AddressSanitizer (the `scripts/test --sanitize` build): its shadow memory,
 * redzones and quarantine of freed blocks multiply the resident memory of the program it instruments.
 */
export const underAddressSanitizer = (pid: number): boolean => readFileSync(`/proc/${pid}/maps`, "utf8").includes("/libasan.so");

/** The same program pinned to the test release key of fixtures/release, built beside it: it offers self-update. */
export const kavriPinnedTestKeyBin = (): string => join(dirname(kavriBin()), "kavri_pinned_test_key");

/** Fails (never skips) when the program is missing: scripts/test builds it before the suite runs. */
export const requireKavriBin = (bin: string = kavriBin()): string => {
  if (!existsSync(bin)) {
    throw new Error(
      `kavri binary not found at ${bin}; build it (scripts/build kavri) or point KAVRI_BIN at a built kavri`,
    );
  }
  return bin;
};

const START_TIMEOUT_MS = 30_000;
const STOP_TIMEOUT_MS = 10_000;
const POLL_MS = 20;

const running = new Set<ChildProcess>();
// A test run that dies before its hooks ran still takes its servers with it.
process.once("exit", () => {
  for (const child of running) child.kill("SIGKILL");
});

export interface KavriServer {
  readonly stateDir: string;
  readonly port: number;
  readonly pid: number;
  readonly ownerToken: string;
  readonly environmentId: string;
  readonly httpBase: string;
  readonly wsBase: string;
  /** Everything the process wrote to stdout and stderr so far. */
  readonly output: () => string;
  /** Resolves once the process has exited. */
  readonly exited: Promise<void>;
  /** SIGTERM, then SIGKILL if it does not exit in time; resolves once it is gone, and rejects when it ended any other way than with status 0. */
  readonly stop: () => Promise<void>;
  /** SIGKILL, as a crash would end it. */
  readonly kill: () => Promise<void>;
}

export interface StartOptions {
  /** Reuse a state directory (for a restart); a fresh temporary one otherwise. */
  readonly stateDir?: string;
  /** A fixed port (for a restart on the same address); 0 lets the system pick one. */
  readonly port?: number;
  /** Environment entries laid over this process's own (undefined removes one). */
  readonly env?: Readonly<Record<string, string | undefined>>;
  /** Run the program pinned to the test release key instead of the plain one. */
  readonly pinnedTestKey?: boolean;
}

const tempDirs = new Set<string>();

export const makeStateDir = async (): Promise<string> => {
  const dir = await mkdtemp(join(tmpdir(), "kavri-e2e-"));
  tempDirs.add(dir);
  return dir;
};

const readTrimmed = async (path: string): Promise<string | undefined> => {
  try {
    return (await readFile(path, "utf8")).trim();
  } catch {
    return undefined;
  }
};

const delay = (ms: number) => new Promise<void>((done) => setTimeout(done, ms));

/** The runtime file of this very process: a file left by an earlier, killed process in the same directory is skipped. */
const readRuntime = async (stateDir: string, pid: number): Promise<number | undefined> => {
  const text = await readTrimmed(join(stateDir, "kavri-runtime.json"));
  if (text === undefined) return undefined;
  try {
    const parsed = JSON.parse(text) as { pid?: unknown; port?: unknown };
    return parsed.pid === pid && typeof parsed.port === "number" ? parsed.port : undefined;
  } catch {
    // Seen between creation and the atomic rename on some file systems; the next poll reads it whole.
    return undefined;
  }
};

/** Update checks, catalog loads and the account pool of a server under test never reach the public services. */
export const offlineRegistries: Record<string, string> = {
  KAVRICODE_NPM_REGISTRY_URL: "http://127.0.0.1:9",
  KAVRICODE_CLAUDE_CATALOG_URL: "http://127.0.0.1:9",
  // the desktop program's own update feed
  KAVRI_DESKTOP_UPDATE_FEED: "http://127.0.0.1:9/{{target}}/{{arch}}/latest.json",
  KAVRICODE_CLAUDE_SETTINGS_SCHEMA_URL: "http://127.0.0.1:9/claude-code-settings.json",
  KAVRICODE_QLIX_SERVER_URL: "http://127.0.0.1:9",
  KAVRICODE_VORN_SIGN_IN_URL: "http://127.0.0.1:9",
  KAVRICODE_CLAUDE_SIGN_IN_URL: "http://127.0.0.1:9",
  KAVRICODE_CLAUDE_CONSOLE_URL: "http://127.0.0.1:9",
  // the server program's release feed
  KAVRICODE_RELEASE_FEED_URL: "http://127.0.0.1:9",
};

export const startKavri = async (options: StartOptions = {}): Promise<KavriServer> => {
  const bin = requireKavriBin(options.pinnedTestKey ? kavriPinnedTestKeyBin() : kavriBin());
  const stateDir = options.stateDir ?? (await makeStateDir());
  const child = spawn(bin, ["serve", "--bind", `127.0.0.1:${options.port ?? 0}`, "--state-dir", stateDir], {
    stdio: ["ignore", "pipe", "pipe"],
    env: { ...process.env, NO_COLOR: "1", ...offlineRegistries, ...options.env },
  });
  running.add(child);
  let output = "";
  child.stdout?.on("data", (chunk: Buffer) => (output += chunk.toString()));
  child.stderr?.on("data", (chunk: Buffer) => (output += chunk.toString()));
  let hasExited = false;
  const exited = new Promise<void>((done) => {
    child.once("exit", () => {
      hasExited = true;
      running.delete(child);
      done();
    });
  });
  const spawnFailure = new Promise<never>((_, reject) => child.once("error", reject));
  spawnFailure.catch(() => undefined);

  const pid = child.pid;
  const deadline = Date.now() + START_TIMEOUT_MS;
  let port: number | undefined;
  while (port === undefined) {
    if (pid === undefined) await spawnFailure;
    if (hasExited) throw new Error(`kavri serve exited before it listened (state dir ${stateDir}):\n${output}`);
    if (Date.now() > deadline) {
      child.kill("SIGKILL");
      throw new Error(`kavri serve did not write kavri-runtime.json within ${START_TIMEOUT_MS} ms:\n${output}`);
    }
    port = await readRuntime(stateDir, pid!);
    if (port === undefined) await delay(POLL_MS);
  }
  const ownerToken = await readTrimmed(join(stateDir, "server-token"));
  const environmentId = await readTrimmed(join(stateDir, "environment-id"));
  if (!ownerToken || !environmentId) {
    child.kill("SIGKILL");
    throw new Error(`kavri serve listens but left no server-token or environment-id in ${stateDir}`);
  }

  const endWith = async (signal: NodeJS.Signals): Promise<void> => {
    if (hasExited) return;
    child.kill(signal);
    let forced = false;
    const timer = setTimeout(() => {
      forced = true;
      child.kill("SIGKILL");
    }, STOP_TIMEOUT_MS);
    await exited;
    clearTimeout(timer);
    // A stop ends with status 0: a crash, an abort or a sanitizer's report on the way out is the server's fault,
    // not a detail of the check that stopped it.
    if (signal === "SIGTERM" && !forced && child.exitCode !== 0)
      throw new Error(`kavri serve ended with ${child.signalCode ?? `exit code ${child.exitCode}`} after SIGTERM (state dir ${stateDir}):\n${output.slice(-20_000)}`);
  };
  return {
    stateDir,
    port,
    pid: pid!,
    ownerToken,
    environmentId,
    httpBase: `http://127.0.0.1:${port}`,
    wsBase: `ws://127.0.0.1:${port}`,
    output: () => output,
    exited,
    stop: () => endWith("SIGTERM"),
    kill: () => endWith("SIGKILL"),
  };
};

/** Stops every server still running and removes the temporary state directories. */
export const cleanupKavri = async (): Promise<void> => {
  await Promise.all(
    [...running].map(
      (child) =>
        new Promise<void>((done) => {
          child.once("exit", () => done());
          child.kill("SIGKILL");
        }),
    ),
  );
  // An agent CLI of a killed server may still be writing its last files here: retry while the folder refills.
  await Promise.all([...tempDirs].map((dir) => rm(dir, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 })));
  tempDirs.clear();
};

/** Polls `check` until it yields a value; for conditions that have no event to wait on. */
export const waitFor = async <A>(
  what: string,
  check: () => A | undefined | Promise<A | undefined>,
  timeoutMs = 30_000,
): Promise<A> => {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = await check();
    if (value !== undefined) return value;
    if (Date.now() > deadline) throw new Error(`timed out after ${timeoutMs} ms waiting for ${what}`);
    await delay(POLL_MS);
  }
};
