// A local `kavri serve` holding `projects` projects of `threadsPerProject` threads each, made over the owner's socket,
// for the benchmarks that open the interface against a large workspace.
import { fileURLToPath } from "node:url";

const e2e = (name: string) => fileURLToPath(new URL(`../../tests/e2e/${name}.ts`, import.meta.url));

export interface SeededServer {
  readonly port: number;
  readonly ownerToken: string;
  readonly stop: () => Promise<void>;
  /** Stops every server and removes the state folders. */
  readonly cleanup: () => Promise<void>;
}

export async function startSeededServer(projects: number, threadsPerProject: number): Promise<SeededServer> {
  const harness = (await import(e2e("harness"))) as {
    startKavri: () => Promise<{ port: number; ownerToken: string; stop: () => Promise<void> }>;
    cleanupKavri: () => Promise<void>;
    makeStateDir: () => Promise<string>;
  };
  const http = (await import(e2e("http"))) as {
    issueTicket: (server: unknown, token: string) => Promise<string>;
    ticketSocketUrl: (server: unknown, ticket: string) => string;
  };
  const commands = (await import(e2e("commands"))) as {
    projectCreate: (root: string, title: string) => { projectId: string; command: unknown };
    threadCreate: (projectId: string, title: string) => { command: unknown };
  };
  const sockets = (await import(e2e("socket"))) as {
    openSocket: (url: string) => Promise<{ exchange: (frame: unknown) => Promise<string> }>;
    closeAllSockets: () => void;
  };
  const server = await harness.startKavri();
  const owner = await sockets.openSocket(http.ticketSocketUrl(server, await http.issueTicket(server, server.ownerToken)));
  let id = 0;
  const dispatch = async (command: unknown) => {
    const frame = JSON.parse(await owner.exchange({ _tag: "Request", id: String(++id), tag: "orchestration.dispatchCommand", payload: command }));
    if (frame.exit?._tag !== "Success") throw new Error(`dispatch failed: ${JSON.stringify(frame)}`);
  };
  const workspace = await harness.makeStateDir();
  for (let p = 0; p < projects; p += 1) {
    const project = commands.projectCreate(`${workspace}/p${p}`, `Project ${p}`);
    await dispatch(project.command);
    for (let t = 0; t < threadsPerProject; t += 1) await dispatch(commands.threadCreate(project.projectId, `Thread ${p}.${t}`).command);
  }
  sockets.closeAllSockets();
  return { port: server.port, ownerToken: server.ownerToken, stop: server.stop, cleanup: harness.cleanupKavri };
}

export interface SeededStore {
  readonly server: { readonly port: number; readonly ownerToken: string; readonly environmentId: string; readonly pid: number };
  /** The seeder's answer: the projects' and threads' ids (bench/desktop/seed_store.py). */
  readonly ids: { readonly projects: ReadonlyArray<{ readonly id: string; readonly threads: ReadonlyArray<string> }>; readonly long: string | null };
  readonly cleanup: () => Promise<void>;
}

/**
 * A local `kavri serve` whose event log was written before it started by bench/desktop/seed_store.py with `args`
 * (settled turns in the log, as a server holding months of use replays them): a first start makes the store, the
 * rows are written while no server holds it, and the second start replays them.
 */
export async function startServerOnSeededStore(args: ReadonlyArray<string>): Promise<SeededStore> {
  const { execFileSync } = await import("node:child_process");
  const { join } = await import("node:path");
  const harness = (await import(e2e("harness"))) as {
    startKavri: (options?: { stateDir?: string }) => Promise<{ port: number; ownerToken: string; environmentId: string; pid: number; stop: () => Promise<void> }>;
    cleanupKavri: () => Promise<void>;
    makeStateDir: () => Promise<string>;
  };
  const stateDir = await harness.makeStateDir();
  await (await harness.startKavri({ stateDir })).stop();
  const seeder = fileURLToPath(new URL("../desktop/seed_store.py", import.meta.url));
  const ids = JSON.parse(execFileSync("python3", [seeder, join(stateDir, "kavri.sqlite"), ...args], { encoding: "utf8" })) as SeededStore["ids"];
  const server = await harness.startKavri({ stateDir });
  return { server, ids, cleanup: harness.cleanupKavri };
}
