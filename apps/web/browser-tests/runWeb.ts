// `scripts/run web` as a person starts it, for checks of the interface in a plain browser paired to a server: the
// real claude CLI on the server's search path talks to the loopback Messages API stand-in, the interface is the
// run's one product build, and the page gets nothing but the address the script prints.
import { spawn, type ChildProcess } from "node:child_process";
import { randomUUID } from "node:crypto";
import { readdirSync, readFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath } from "node:url";
import type { BrowserContextOptions, Page } from "playwright-core";
import { afterAll, beforeAll, expect } from "vitest";
import { productBuildOutDir } from "./builtInterface.ts";
import { makeGitProject, type RealServer } from "./realWorkspace.ts";

const repoRoot = fileURLToPath(new URL("../../..", import.meta.url));
const e2e = (name: string) => fileURLToPath(new URL(`../../../tests/e2e/${name}.ts`, import.meta.url));

/** The server the script started, as a check reaches it (its output: everything the script and its programs wrote). */
export interface RunWeb extends Omit<RealServer, "messagesApi" | "pid"> {
  /** The address the script printed: the interface with the pairing link in its query. */
  readonly address: string;
  /** A fresh address like the printed one, with a pairing link of its own (a link pairs one browser only). */
  readonly pairingAddress: () => Promise<string>;
  /** Ends the script by a SIGTERM to its own process, not its group; once it exited, the command lines of the
   * processes it left running (then ended). */
  readonly endScript: () => Promise<readonly string[]>;
}

const START_MS = 240_000;

/** The command lines of the processes running in a process group. */
const processesOfGroup = (group: number): string[] =>
  readdirSync("/proc").flatMap((entry) => {
    if (!/^\d+$/.test(entry)) return [];
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const [state, , pgrp] = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      // an exited one not yet reaped runs nothing
      if (Number(pgrp) !== group || state === "Z") return [];
      return [readFileSync(`/proc/${entry}/cmdline`, "utf8").split("\0").join(" ").trim()];
    } catch {
      return []; // gone meanwhile
    }
  });

/** Starts `scripts/run web` in a fresh state folder under `dir` with the claude environment `env`. */
export async function startRunWeb(dir: string, env: Readonly<Record<string, string>>): Promise<RunWeb> {
  const harness = (await import(e2e("harness"))) as { kavriBin: () => string; offlineRegistries: Record<string, string> };
  // The server program the tests use is already built: its build folder is the script's, so it builds nothing.
  const buildDir = resolve(dirname(harness.kavriBin()), "../../..");
  const stateDir = join(dir, "run-state");
  const child: ChildProcess = spawn(join(repoRoot, "scripts/run"), ["web"], {
    cwd: repoRoot,
    // its own process group, so that stopping it ends the server and the web server it started
    detached: true,
    stdio: ["ignore", "pipe", "pipe"],
    env: {
      ...process.env,
      ...harness.offlineRegistries,
      ...env,
      NO_COLOR: "1",
      KAVRI_BUILD_DIR: buildDir,
      KAVRI_RUN_STATE_DIR: stateDir,
      KAVRI_PRODUCT_DIST: await productBuildOutDir(),
    },
  });
  const group = child.pid!;
  const killOnExit = () => {
    try {
      process.kill(-group, "SIGKILL");
    } catch {
      // already gone
    }
  };
  process.once("exit", killOnExit);
  let output = "";
  const exited = new Promise<void>((done) => child.once("exit", () => done()));
  const address = await new Promise<string>((found, failed) => {
    const timer = setTimeout(() => failed(new Error(`scripts/run web printed no address within ${START_MS} ms:\n${output}`)), START_MS);
    const read = (chunk: Buffer) => {
      output += chunk.toString();
      // a whole line: output arrives in pieces, and a piece may end inside the address
      const line = /^\s+(http:\/\/127\.0\.0\.1:\d+\/\?pair=\S+)\n/m.exec(output);
      if (line) {
        clearTimeout(timer);
        found(line[1]!);
      }
    };
    child.stdout!.on("data", read);
    child.stderr!.on("data", read);
    void exited.then(() => {
      clearTimeout(timer);
      failed(new Error(`scripts/run web ended before it printed an address:\n${output}`));
    });
  });
  const runtime = JSON.parse(readFileSync(join(stateDir, "kavri-runtime.json"), "utf8")) as { port: number };
  const stop = async () => {
    if (child.exitCode !== null || child.signalCode !== null) return;
    process.kill(-group, "SIGTERM");
    const timer = setTimeout(() => process.kill(-group, "SIGKILL"), 10_000);
    await exited;
    clearTimeout(timer);
    process.off("exit", killOnExit);
  };
  // As `kill` or a service manager stops it: a signal to the script alone, which ends what it started itself.
  const endScript = async () => {
    if (child.exitCode !== null || child.signalCode !== null) return [];
    process.kill(group, "SIGTERM");
    await exited;
    const left = processesOfGroup(group);
    // so that no later check inherits them
    killOnExit();
    process.off("exit", killOnExit);
    return left;
  };
  const ownerToken = readFileSync(join(stateDir, "server-token"), "utf8").trim();
  const pairingAddress = async () => {
    const answer = await fetch(`http://127.0.0.1:${runtime.port}/api/auth/pairing-token`, {
      method: "POST",
      headers: { authorization: `Bearer ${ownerToken}`, "content-type": "application/json" },
      body: JSON.stringify({ label: "Browser" }),
    });
    if (!answer.ok) throw new Error(`the pairing token was refused: ${answer.status} ${await answer.text()}`);
    const { credential } = (await answer.json()) as { credential: string };
    const link = `http://127.0.0.1:${runtime.port}/pair#token=${encodeURIComponent(credential)}`;
    return `${new URL(address).origin}/?pair=${encodeURIComponent(link)}`;
  };
  return {
    address,
    pairingAddress,
    stateDir,
    port: runtime.port,
    ownerToken,
    environmentId: readFileSync(join(stateDir, "environment-id"), "utf8").trim(),
    httpBase: `http://127.0.0.1:${runtime.port}`,
    wsBase: `ws://127.0.0.1:${runtime.port}`,
    output: () => output,
    stop,
    endScript,
  };
}

/** Sends one orchestration command as the run's owner; rejects unless the server accepted it. */
export type OwnerDispatch = (command: Record<string, unknown>) => Promise<void>;

/**
 * The owner's command sender over a socket of its own (closed by the e2e sockets' `closeAllSockets`), and a git
 * repository of one commit made a project titled `title` of the run's server.
 */
export async function ownerProject(run: RunWeb, title: string): Promise<{ readonly dispatch: OwnerDispatch; readonly root: string; readonly projectId: string }> {
  const http = (await import(e2e("http"))) as { issueTicket: (server: RunWeb, token: string) => Promise<string>; ticketSocketUrl: (server: RunWeb, ticket: string) => string };
  const sockets = (await import(e2e("socket"))) as { openSocket: (url: string) => Promise<{ exchange: (frame: unknown) => Promise<string> }> };
  const owner = await sockets.openSocket(http.ticketSocketUrl(run, await http.issueTicket(run, run.ownerToken)));
  const dispatch: OwnerDispatch = async (command) => {
    const answer = JSON.parse(await owner.exchange({ _tag: "Request", id: randomUUID(), tag: "orchestration.dispatchCommand", payload: command })) as {
      exit?: { _tag: string };
    };
    if (answer.exit?._tag !== "Success") throw new Error(`${String(command["type"])} was refused: ${JSON.stringify(answer)}`);
  };
  const { projectId, root } = await makeGitProject(dispatch, title);
  return { dispatch, root, projectId };
}

/** A `scripts/run web` of the claude environment whose owner speaks to it: RPC calls, commands, fresh folders. */
export interface OwnedRunWeb {
  readonly run: RunWeb;
  /** The Messages API stand-in's record file; the same name plus ".release" lets a held answer go on. */
  readonly requestsFile: string;
  /** Calls one method as the owner; rejects unless it succeeded, else answers its value. */
  readonly call: (method: string, payload: unknown) => Promise<unknown>;
  /** Sends one orchestration command as the owner; rejects unless the server accepted it. */
  readonly dispatch: (command: Record<string, unknown>) => Promise<void>;
  /** A fresh temporary folder, removed with the run. */
  readonly makeDir: () => Promise<string>;
  /**
   * Stops the script and starts it again on the same state folder, as a user restarts it: the server comes back on
   * the port it had while that is free, so a page paired with it reconnects. `run` and the owner's socket are the
   * new run's afterwards.
   */
  readonly restart: () => Promise<void>;
}

/**
 * Starts the stand-in and `scripts/run web` in a fresh state folder with the claude environment less the variables
 * named in `without`, and opens the owner's socket; every step that ends them is pushed onto `cleanup`.
 */
export async function startOwnedRunWeb(cleanup: Array<() => Promise<void> | void>, without: ReadonlyArray<string> = []): Promise<OwnedRunWeb> {
  const harness = (await import(e2e("harness"))) as { makeStateDir: () => Promise<string>; cleanupKavri: () => Promise<void> };
  const claude = (await import(e2e("claudeServer"))) as {
    startMessagesApi: (dir: string) => Promise<{ baseUrl: string; requestsFile: string }>;
    claudeEnvironment: (dir: string, api: { baseUrl: string; requestsFile: string }) => Promise<Record<string, string>>;
    stopMessagesApis: () => void;
  };
  const http = (await import(e2e("http"))) as { issueTicket: (server: RunWeb, token: string) => Promise<string>; ticketSocketUrl: (server: RunWeb, ticket: string) => string };
  const sockets = (await import(e2e("socket"))) as {
    openSocket: (url: string) => Promise<{ exchange: (frame: unknown) => Promise<string> }>;
    closeAllSockets: () => Promise<void>;
  };
  cleanup.push(() => harness.cleanupKavri(), () => claude.stopMessagesApis(), () => sockets.closeAllSockets());
  const dir = await harness.makeStateDir();
  const api = await claude.startMessagesApi(dir);
  const env = await claude.claudeEnvironment(dir, api);
  for (const name of without) delete env[name];
  let run = await startRunWeb(dir, env);
  cleanup.push(() => run.stop());
  const openOwner = async () => sockets.openSocket(http.ticketSocketUrl(run, await http.issueTicket(run, run.ownerToken)));
  let owner = await openOwner();
  const call = async (method: string, payload: unknown) => {
    const answer = JSON.parse(await owner.exchange({ _tag: "Request", id: randomUUID(), tag: method, payload })) as { exit?: { _tag: string; value?: unknown } };
    if (answer.exit?._tag !== "Success") throw new Error(`${method} was refused: ${JSON.stringify(answer)}`);
    return answer.exit.value;
  };
  const dispatch = async (command: Record<string, unknown>) => {
    await call("orchestration.dispatchCommand", command).catch((error: Error) => {
      throw new Error(`${String(command["type"])} was refused: ${error.message}`);
    });
  };
  const restart = async () => {
    await run.stop();
    run = await startRunWeb(dir, env);
    owner = await openOwner();
  };
  return {
    get run() {
      return run;
    },
    requestsFile: api.requestsFile,
    call,
    dispatch,
    makeDir: () => harness.makeStateDir(),
    restart,
  };
}

/**
 * A fresh profile at an address like the one the script printed (the printed one itself when given; a pairing link
 * pairs one browser only): it pairs, the index leaves the pairing form, and the sidebar can start threads.
 */
export async function openPairedPage(isolate: (options: BrowserContextOptions) => Promise<Page>, run: RunWeb, address?: string): Promise<Page> {
  const page = await isolate({ viewport: { width: 1280, height: 800 } });
  await page.goto(address ?? (await run.pairingAddress()), { waitUntil: "commit", timeout: 30_000 });
  // Paired: the environment is known, so the index shows the account pool's home rather than the pairing form.
  await page.locator("[data-slot='qlix-home-unavailable']").waitFor({ timeout: 60_000 });
  await expect.poll(() => page.getByTestId("sidebar").getByRole("button", { name: "New thread" }).isEnabled(), { timeout: 30_000 }).toBe(true);
  return page;
}

/** What a suite stops after its checks, last first. */
export type SuiteCleanup = Array<() => Promise<void> | void>;

/**
 * A suite's servers: `start` runs once before its checks and pushes what must be stopped onto the cleanup list,
 * which is emptied after them (later starts may push onto it too). The answer reads what `start` gave.
 */
export function useSuiteRun<S>(start: (cleanup: SuiteCleanup) => Promise<S>): { readonly current: () => S; readonly cleanup: SuiteCleanup } {
  let setup: S | undefined;
  const cleanup: SuiteCleanup = [];
  beforeAll(async () => {
    setup = await start(cleanup);
  }, 300_000);
  afterAll(async () => {
    for (const step of cleanup.splice(0).reverse()) await step();
  });
  const current = (): S => {
    if (setup === undefined) throw new Error("the run is started in beforeAll");
    return setup;
  };
  return { current, cleanup };
}
