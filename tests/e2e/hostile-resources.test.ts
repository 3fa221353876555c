// The server's resources under hostile clients, against the real `kavri serve`: terminals (input that is never
// read, how many there may be and whose, where they open, what ends with them), searches that are cancelled or
// pile up, asset URLs of a revoked session and the shares of stored images, keybinding rules and the file that
// keeps them, how many streams one connection may hold open, frames the reader cannot read, and the memory a
// round of such calls leaves behind. Each case holds on both socket framings where both apply.
import { execFileSync } from "node:child_process";
import { randomUUID } from "node:crypto";
import { existsSync, readdirSync, readFileSync } from "node:fs";
import { mkdir, truncate, writeFile } from "node:fs/promises";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { projectCreate, threadCreate } from "./commands.ts";
import { cleanupKavri, makeStateDir, startKavri, underAddressSanitizer, waitFor, type KavriServer } from "./harness.ts";
import { call, createPairingLink, exchangeCredential, issueTicket, ticketSocketUrl } from "./http.ts";
import { closeAllSockets, openSocket, type FrameReader } from "./socket.ts";

let server: KavriServer;
let project: string;
let projectId: string;

beforeAll(async () => {
  // Debian's dash: its only prompt is the one the tests turn off.
  server = await startKavri({ env: { SHELL: "/bin/sh" } });
  project = await makeStateDir();
  const owner = await interfaceSocket(server, server.ownerToken);
  const created = projectCreate(project, "Resources");
  projectId = created.projectId;
  succeeded(await request(owner, "orchestration.dispatchCommand", created.command));
  await owner.close();
});
afterAll(async () => {
  await closeAllSockets();
  await cleanupKavri();
});

const READ = ["orchestration:read"];
const OPERATE = ["orchestration:read", "orchestration:operate"];
const TERMINALS = ["orchestration:read", "terminal:operate"];

const sessionToken = async (target: KavriServer, scopes?: ReadonlyArray<string>): Promise<string> => {
  const link = await createPairingLink(target, scopes ? { scopes } : {});
  return (await exchangeCredential(target, link.credential)).accessToken;
};
const interfaceSocket = async (target: KavriServer, token: string): Promise<FrameReader> =>
  openSocket(ticketSocketUrl(target, await issueTicket(target, token)));
const nativeSocket = (target: KavriServer, token: string): Promise<FrameReader> =>
  openSocket(`${target.wsBase}/ws?protocol=1&token=${encodeURIComponent(token)}`);

type Exit =
  | { _tag: "Success"; value: unknown }
  | { _tag: "Failure"; cause: Array<{ error?: { message?: string; detail?: string }; defect?: string }> };
let serial = 0;

/** One unary call on the interface framing: its Exit, other frames of the socket passed over. */
const request = async (socket: FrameReader, tag: string, payload: unknown, timeoutMs = 40_000): Promise<Exit> => {
  const id = `call-${++serial}`;
  socket.send({ _tag: "Request", id, tag, payload });
  for (;;) {
    const frame = await socket.nextJson(timeoutMs);
    if (frame["_tag"] === "Exit" && frame["requestId"] === id) return frame["exit"] as Exit;
  }
};

type NativeAnswer = { t: string; id?: number; value?: unknown; error?: { code: string; message: string } };
/** One call on the native framing: its result, error or done frame. */
const nativeCall = async (socket: FrameReader, method: string, params: unknown, timeoutMs = 40_000): Promise<NativeAnswer> => {
  const id = ++serial;
  socket.send({ t: "call", id, method, params });
  for (;;) {
    const frame = (await socket.nextJson(timeoutMs)) as NativeAnswer;
    if (frame.id === id && frame.t !== "item") return frame;
  }
};

const succeeded = (exit: Exit): unknown => {
  if (exit._tag !== "Success") throw new Error(`call failed: ${JSON.stringify(exit)}`);
  return exit.value;
};
/** The text of a refusal: a tagged error's message, or a defect's text. */
const refusal = (exit: Exit): string | undefined =>
  exit._tag === "Failure"
    ? (exit.cause[0]?.error?.message ?? exit.cause[0]?.error?.detail ?? exit.cause[0]?.defect)
    : undefined;

/** Settles with `what`'s value, or fails once `ms` passed: a call that never answers must not hang the suite. */
const within = <A>(what: string, ms: number, promise: Promise<A>): Promise<A> =>
  Promise.race([
    promise,
    new Promise<never>((_, reject) => setTimeout(() => reject(new Error(`${what}: no answer within ${ms} ms`)), ms)),
  ]);

/** Every process below `pid`, with its command line. */
const descendants = (pid: number): Array<{ pid: number; command: string }> => {
  const out: Array<{ pid: number; command: string }> = [];
  const walk = (parent: number) => {
    let tasks: Array<string>;
    try {
      tasks = readdirSync(`/proc/${parent}/task`);
    } catch {
      return;  // ended meanwhile
    }
    for (const task of tasks) {
      let children = "";
      try {
        children = readFileSync(`/proc/${parent}/task/${task}/children`, "utf8").trim();
      } catch {
        continue;
      }
      for (const child of children === "" ? [] : children.split(" ").map(Number)) {
        try {
          out.push({ pid: child, command: readFileSync(`/proc/${child}/cmdline`, "utf8").split("\0").join(" ").trim() });
        } catch {
          continue;
        }
        walk(child);
      }
    }
  };
  walk(pid);
  return out;
};
const alive = (pid: number): boolean => {
  try {
    return !/^State:\s+Z/m.test(readFileSync(`/proc/${pid}/status`, "utf8"));
  } catch {
    return false;
  }
};
const residentMegabytes = (pid: number): number =>
  Number(/VmRSS:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, "utf8"))![1]) / 1024;
const peakMegabytes = (pid: number): number =>
  Number(/VmHWM:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, "utf8"))![1]) / 1024;

/** A terminal's output as an attach stream on the interface framing delivers it. */
const attachOutput = (socket: FrameReader, threadId: string, terminalId = "term-1") => {
  const id = `attach-${++serial}`;
  socket.send({ _tag: "Request", id, tag: "terminal.attach", payload: { threadId, terminalId } });
  let output = "";
  return {
    until: async (text: string): Promise<string> => {
      while (!output.includes(text)) {
        const frame = await socket.nextJson(30_000);
        if (frame["_tag"] !== "Chunk" || frame["requestId"] !== id) continue;
        // What came before the stream followed the terminal is in its snapshot's history.
        for (const value of frame["values"] as Array<Record<string, unknown>>) {
          if (value["type"] === "snapshot") output += String((value["snapshot"] as { history: string }).history);
          if (value["type"] === "output") output += String(value["data"]);
        }
      }
      return output;
    },
    stop: () => socket.send({ _tag: "Interrupt", requestId: id }),
  };
};

/** A turn start of `threadId` that brings one image of 12 bytes. */
const imageTurn = (threadId: string) => ({
  type: "thread.turn.start",
  commandId: randomUUID(),
  threadId,
  message: {
    messageId: randomUUID(),
    role: "user",
    text: "look",
    attachments: [{ type: "image", name: "a.png", mimeType: "image/png", sizeBytes: 12, dataUrl: `data:image/png;base64,${Buffer.alloc(12).toString("base64")}` }],
  },
  runtimeMode: "full-access",
  interactionMode: "default",
  createdAt: new Date().toISOString(),
});

/** A new thread of the project `id` on `target`, made by its owner. */
const ownerThread = async (target: KavriServer, id: string): Promise<string> => {
  const owner = await interfaceSocket(target, target.ownerToken);
  const thread = threadCreate(id);
  succeeded(await request(owner, "orchestration.dispatchCommand", thread.command));
  await owner.close();
  return thread.threadId;
};

/** Opens a terminal in the project and starts `command` in its shell; the pids its shell printed, by name. */
const terminalRunning = async (
  socket: FrameReader,
  threadId: string,
  command: string,
  cwd = project,
): Promise<Record<string, number>> => {
  succeeded(await request(socket, "terminal.open", { threadId, terminalId: "term-1", cwd, env: { PS1: "" } }));
  const view = attachOutput(socket, threadId);
  succeeded(await request(socket, "terminal.write", { threadId, terminalId: "term-1", data: `${command}; echo pi''ds\n` }));
  const printed = await view.until("pids\r\n");
  view.stop();
  const pids: Record<string, number> = {};
  for (const [, name, pid] of printed.matchAll(/(\w+)=(\d+)/g)) pids[name!] = Number(pid);
  return pids;
};

describe("terminals under a hostile client", () => {
  it("never let shells that read no input wedge other calls, and stop with SIGTERM at once", async () => {
    const own = await startKavri({ env: { SHELL: "/bin/sh" } });
    const owner = await interfaceSocket(own, own.ownerToken);
    const root = await makeStateDir();
    await writeFile(join(root, "notes.txt"), "still served\n");
    succeeded(await request(owner, "orchestration.dispatchCommand", projectCreate(root, "Wedged").command));
    // Sixteen shells that never read, on raw terminals: each terminal's input fills and stays full.
    const threads = Array.from({ length: 16 }, (_, i) => `W${i}`);
    for (const threadId of threads) {
      succeeded(await request(owner, "terminal.open", { threadId, terminalId: "term-1", cwd: root, env: { PS1: "" } }));
      succeeded(await request(owner, "terminal.write", { threadId, terminalId: "term-1", data: "stty raw -echo; exec sleep 1000\n" }));
    }
    await waitFor("the sleeping shells", () => (descendants(own.pid).filter((p) => p.command === "sleep 1000").length === 16 ? true : undefined));

    // A MiB to each, half over each framing, each on a socket of its own, all at once.
    const mebibyte = "x".repeat(1 << 20);
    const writes = threads.map(async (threadId, i) => {
      const payload = { threadId, terminalId: "term-1", data: mebibyte };
      if (i % 2 === 0) {
        const socket = await interfaceSocket(own, own.ownerToken);
        const exit = await within(`write ${threadId}`, 10_000, request(socket, "terminal.write", payload));
        return exit._tag === "Success" ? "written" : refusal(exit);
      }
      const socket = await nativeSocket(own, own.ownerToken);
      const answer = await within(`write ${threadId}`, 10_000, nativeCall(socket, "terminal.write", payload));
      return answer.t === "result" ? "written" : answer.error?.message;
    });
    // One MiB fits a terminal's input: every write is queued and answered at once.
    expect(await Promise.all(writes)).toEqual(threads.map(() => "written"));
    // A second one does not fit, and is refused at once.
    const again = await within("a write over the limit", 5_000, request(owner, "terminal.write", { threadId: "W0", terminalId: "term-1", data: mebibyte }));
    expect(refusal(again)).toMatch(/^pty: the terminal's input is full/);

    // Everything else still answers: HTTP routes, tickets, new sockets, file reads, closes.
    const environment = await within("the environment route", 5_000, call(own, "GET", "/.well-known/kavricode/environment"));
    expect(environment.status).toBe(200);
    const fresh = await within("a new socket", 5_000, interfaceSocket(own, own.ownerToken));
    expect(succeeded(await within("a file read", 5_000, request(fresh, "projects.readFile", { cwd: root, relativePath: "notes.txt" })))).toMatchObject({
      contents: "still served\n",
    });
    succeeded(await within("a close", 5_000, request(fresh, "terminal.close", { threadId: "W0" })));
    await waitFor("the closed shell's program to end", () => (descendants(own.pid).filter((p) => p.command === "sleep 1000").length === 15 ? true : undefined), 5_000);

    // SIGTERM ends the server, its shells and what they run, well within 5 s. Under AddressSanitizer the program's
    // exit also runs the sanitizer's leak scan over the whole heap and its slower teardown, which are not the
    // server's stop: there the shells must still end within 5 s, and the process may take longer to be gone.
    const sleepers = descendants(own.pid).filter((p) => p.command === "sleep 1000").map((p) => p.pid);
    const sanitized = underAddressSanitizer(own.pid);
    const asked = Date.now();
    process.kill(own.pid, "SIGTERM");
    await waitFor("the shells' programs to end", () => (sleepers.every((pid) => !alive(pid)) ? true : undefined), 5_000);
    expect(Date.now() - asked).toBeLessThan(5_000);
    await within("the server's stop", sanitized ? 20_000 : 5_000, own.exited);
    if (!sanitized) expect(Date.now() - asked).toBeLessThan(5_000);
  }, 90_000);

  it("keeps to a number of terminals per thread and per server, with a plain refusal", async () => {
    const own = await startKavri({ env: { SHELL: "/bin/sh" } });
    const owner = await interfaceSocket(own, own.ownerToken);
    const native = await nativeSocket(own, own.ownerToken);
    const root = await makeStateDir();
    succeeded(await request(owner, "orchestration.dispatchCommand", projectCreate(root, "Many").command));
    const open = (threadId: string, i: number) => ({ threadId, terminalId: `term-${i}`, cwd: root, env: { PS1: "" } });
    for (let i = 1; i <= 16; ++i) succeeded(await request(owner, "terminal.open", open("T0", i)));
    expect(refusal(await request(owner, "terminal.open", open("T0", 17)))).toBe(
      "pty: this thread already has 16 terminals; close one to open another",
    );
    for (const threadId of ["T1", "T2", "T3"])
      for (let i = 1; i <= 16; ++i) expect((await nativeCall(native, "terminal.open", open(threadId, i))).t).toBe("result");
    expect(await nativeCall(native, "terminal.open", open("T4", 1))).toMatchObject({
      t: "error",
      error: { message: "pty: the server already has 64 terminals; close one to open another" },
    });
    expect(descendants(own.pid).filter((p) => p.command === "/bin/sh")).toHaveLength(64);
    // A closed one gives its place back.
    succeeded(await request(owner, "terminal.close", { threadId: "T3", terminalId: "term-16" }));
    expect((await nativeCall(native, "terminal.open", open("T4", 1))).t).toBe("result");
    await own.stop();
  }, 90_000);

  it("keeps each paired client to its share of terminals and always leaves the owner room, on both framings", async () => {
    const own = await startKavri({ env: { SHELL: "/bin/sh" } });
    const root = await makeStateDir();
    const created = projectCreate(root, "Shares");
    const owner = await interfaceSocket(own, own.ownerToken);
    succeeded(await request(owner, "orchestration.dispatchCommand", created.command));
    const threads = await Promise.all(Array.from({ length: 5 }, () => ownerThread(own, created.projectId)));
    const open = (threadId: string, i: number) => ({ threadId, terminalId: `term-${i}`, cwd: root, env: { PS1: "" } });
    const clients = await Promise.all(Array.from({ length: 4 }, async () => sessionToken(own, TERMINALS)));
    // The first client, on the native framing, fills its share on one thread and is refused a 17th on another.
    const first = await nativeSocket(own, clients[0]!);
    for (let i = 1; i <= 16; ++i) expect((await nativeCall(first, "terminal.open", open(threads[0]!, i))).t).toBe("result");
    expect((await nativeCall(first, "terminal.open", open(threads[1]!, 1))).error?.message).toBe(
      "pty: this client already has 16 terminals; close one to open another",
    );
    // Two more fill the paired clients' share; a fourth is refused.
    for (const [n, threadId] of [[1, threads[1]!], [2, threads[2]!]] as const) {
      const socket = await interfaceSocket(own, clients[n]!);
      for (let i = 1; i <= 16; ++i) succeeded(await request(socket, "terminal.open", open(threadId, i)));
    }
    expect(refusal(await request(await interfaceSocket(own, clients[3]!), "terminal.open", open(threads[3]!, 1)))).toBe(
      "pty: the server's paired clients already have 48 terminals; close one to open another",
    );
    // The owner still has room for a thread's worth.
    for (let i = 1; i <= 16; ++i) succeeded(await request(owner, "terminal.open", open(threads[4]!, i)));
    expect(descendants(own.pid).filter((p) => p.command === "/bin/sh")).toHaveLength(64);
    await own.stop();
  }, 120_000);

  it("ends a terminal's background jobs with it: closed, with its thread, or with the server", async () => {
    const own = await startKavri({ env: { SHELL: "/bin/sh" } });
    const owner = await interfaceSocket(own, own.ownerToken);
    const root = await makeStateDir();
    const created = projectCreate(root, "Jobs");
    succeeded(await request(owner, "orchestration.dispatchCommand", created.command));
    // A job, one that ignores the hang-up, and one that leaves the shell's session and whose parent ends at once.
    const jobs = "sleep 1001 & echo bg=$!; (trap '' HUP; exec sleep 1002) & echo nohup=$!; sh -c 'setsid sleep 1003 & echo sid=$!'";

    const closing = await terminalRunning(owner, "closing", jobs, root);
    expect(Object.keys(closing).sort()).toEqual(["bg", "nohup", "sid"]);
    for (const pid of Object.values(closing)) expect(alive(pid)).toBe(true);
    succeeded(await request(owner, "terminal.close", { threadId: "closing" }));
    for (const pid of Object.values(closing)) await waitFor(`job ${pid} to end`, () => (alive(pid) ? undefined : true), 5_000);

    const thread = threadCreate(created.projectId);
    succeeded(await request(owner, "orchestration.dispatchCommand", thread.command));
    const ofThread = await terminalRunning(owner, thread.threadId, jobs, root);
    succeeded(await request(owner, "orchestration.dispatchCommand", { type: "thread.delete", commandId: randomUUID(), threadId: thread.threadId }));
    for (const pid of Object.values(ofThread)) await waitFor(`job ${pid} to end`, () => (alive(pid) ? undefined : true), 5_000);
    const listed = (await (async () => {
      const id = `list-${++serial}`;
      owner.send({ _tag: "Request", id, tag: "subscribeTerminalMetadata", payload: {} });
      for (;;) {
        const frame = await owner.nextJson();
        if (frame["_tag"] === "Chunk" && frame["requestId"] === id) return (frame["values"] as Array<{ terminals: Array<{ threadId: string }> }>)[0]!;
      }
    })()).terminals;
    expect(listed.map((terminal) => terminal.threadId)).not.toContain(thread.threadId);

    const stopping = await terminalRunning(owner, "stopping", jobs, root);
    for (const pid of Object.values(stopping)) expect(alive(pid)).toBe(true);
    await own.stop();
    for (const pid of Object.values(stopping)) expect(alive(pid)).toBe(false);
  }, 90_000);

  it("opens terminals only in the projects' folders, never in the server's own, on both framings", async () => {
    const token = await sessionToken(server);  // the default pairing scopes keep terminal:operate
    const reader = await interfaceSocket(server, token);
    const native = await nativeSocket(server, token);
    const outside = await makeStateDir();
    const threadId = await ownerThread(server, projectId);
    for (const cwd of [server.stateDir, outside, "/"]) {
      const open = { threadId, terminalId: "term-1", cwd };
      expect(refusal(await request(reader, "terminal.open", open))).toBe(`${cwd} is not a project directory of this server`);
      expect((await nativeCall(native, "terminal.restart", open)).error?.message).toBe(`${cwd} is not a project directory of this server`);
    }
    const id = `attach-${++serial}`;
    reader.send({ _tag: "Request", id, tag: "terminal.attach", payload: { threadId, cwd: server.stateDir } });
    for (;;) {
      const frame = await reader.nextJson();
      if (frame["requestId"] !== id) continue;
      expect(frame["_tag"]).toBe("Exit");
      expect(refusal(frame["exit"] as Exit)).toBe(`${server.stateDir} is not a project directory of this server`);
      break;
    }
    await mkdir(join(project, "sub"), { recursive: true });
    const opened = succeeded(await request(reader, "terminal.open", { threadId, terminalId: "term-1", cwd: join(project, "sub"), env: { PS1: "" } })) as {
      status: string;
    };
    expect(opened.status).toBe("running");
    succeeded(await request(reader, "terminal.close", { threadId }));
  });

  it("opens a paired client's terminal only on a thread the server has, on both framings", async () => {
    const token = await sessionToken(server, TERMINALS);
    const iface = await interfaceSocket(server, token);
    const native = await nativeSocket(server, token);
    const deleted = await ownerThread(server, projectId);
    const owner = await interfaceSocket(server, server.ownerToken);
    succeeded(await request(owner, "orchestration.dispatchCommand", { type: "thread.delete", commandId: randomUUID(), threadId: deleted }));
    for (const threadId of ["no-such-thread", deleted]) {
      const open = { threadId, terminalId: "term-1", cwd: project, env: { PS1: "" } };
      expect(refusal(await request(iface, "terminal.open", open))).toBe(`thread ${threadId} does not exist`);
      expect((await nativeCall(native, "terminal.open", open)).error).toEqual({ code: "not_found", message: `thread ${threadId} does not exist` });
      expect(refusal(await request(iface, "terminal.write", { threadId, terminalId: "term-1", data: "id\n" }))).toBe(`thread ${threadId} does not exist`);
    }
    const id = `attach-${++serial}`;
    iface.send({ _tag: "Request", id, tag: "terminal.attach", payload: { threadId: "no-such-thread", cwd: project } });
    for (;;) {
      const frame = await iface.nextJson();
      if (frame["requestId"] !== id) continue;
      expect(refusal(frame["exit"] as Exit)).toBe("thread no-such-thread does not exist");
      break;
    }
    expect(descendants(server.pid).filter((p) => p.command === "/bin/sh")).toHaveLength(0);
    await Promise.all([iface.close(), native.close(), owner.close()]);
  });

  it("lets a paired client reach only the terminals it opened, and the owner every one, on both framings", async () => {
    const threadId = await ownerThread(server, projectId);
    const first = await interfaceSocket(server, await sessionToken(server, TERMINALS));
    const secondToken = await sessionToken(server, TERMINALS);
    const second = await interfaceSocket(server, secondToken);
    const secondNative = await nativeSocket(server, secondToken);
    const owner = await interfaceSocket(server, server.ownerToken);
    // The first client's shell, with a secret on its screen.
    const pids = await terminalRunning(first, threadId, "echo secret=4711");
    expect(pids["secret"]).toBe(4711);

    // As a terminal that is not there: the interface framing's lookup failure, the native framing's message.
    const missing = `terminal term-1 on thread ${threadId} not found`;
    const target = { threadId, terminalId: "term-1" };
    const lookup = { _tag: "TerminalSessionLookupError", ...target };
    const failure = (exit: Exit): unknown => (exit._tag === "Failure" ? exit.cause[0]?.error : undefined);
    expect(failure(await request(second, "terminal.write", { ...target, data: "id\n" }))).toEqual(lookup);
    expect((await nativeCall(secondNative, "terminal.write", { ...target, data: "id\n" })).error?.message).toBe(missing);
    expect(failure(await request(second, "terminal.clear", target))).toEqual(lookup);
    expect((await nativeCall(secondNative, "terminal.resize", { ...target, cols: 80, rows: 24 })).error?.message).toBe(missing);
    const taken = "pty: this terminal belongs to another client";
    expect(refusal(await request(second, "terminal.open", { ...target, cwd: project }))).toBe(taken);
    expect((await nativeCall(secondNative, "terminal.restart", { ...target, cwd: project })).error?.message).toBe(taken);
    // Its attach finds nothing, its list shows nothing, and its close ends nothing.
    const id = `attach-${++serial}`;
    second.send({ _tag: "Request", id, tag: "terminal.attach", payload: target });
    for (;;) {
      const frame = await second.nextJson();
      if (frame["requestId"] !== id) continue;
      expect(failure(frame["exit"] as Exit)).toEqual(lookup);
      break;
    }
    const listOf = async (socket: FrameReader): Promise<Array<{ threadId: string; terminalId: string }>> => {
      const listId = `list-${++serial}`;
      socket.send({ _tag: "Request", id: listId, tag: "subscribeTerminalMetadata", payload: {} });
      for (;;) {
        const frame = await socket.nextJson();
        if (frame["_tag"] === "Chunk" && frame["requestId"] === listId) {
          socket.send({ _tag: "Interrupt", requestId: listId });
          return (frame["values"] as Array<{ terminals: Array<{ threadId: string; terminalId: string }> }>)[0]!.terminals;
        }
      }
    };
    expect((await listOf(second)).filter((t) => t.threadId === threadId)).toEqual([]);
    succeeded(await request(second, "terminal.close", { threadId }));
    expect((await listOf(first)).filter((t) => t.threadId === threadId)).toHaveLength(1);
    // The owner reaches it: reads what it shows, writes into it, closes it.
    expect(await attachOutput(owner, threadId).until("secret=4711")).toContain("secret=4711");
    succeeded(await request(owner, "terminal.write", { ...target, data: "true\n" }));
    succeeded(await request(owner, "terminal.close", { threadId }));
    expect((await listOf(first)).filter((t) => t.threadId === threadId)).toEqual([]);
    await Promise.all([first.close(), second.close(), secondNative.close(), owner.close()]);
  });
});

describe("browser tabs under a hostile client", () => {
  it("keep paired clients to their share of the server's tabs and always leave the owner room, on both framings", async () => {
    const open = (threadId: string) => ({ threadId, url: "http://127.0.0.1:9/" });
    // Two clients fill the paired clients' share on threads of their own naming; the native one is refused past it.
    const interfaceClient = await interfaceSocket(server, await sessionToken(server, OPERATE));
    const nativeClient = await nativeSocket(server, await sessionToken(server, OPERATE));
    for (let i = 0; i < 8; ++i) succeeded(await request(interfaceClient, "preview.open", open("tabs-a")));
    for (let i = 0; i < 8; ++i) expect((await nativeCall(nativeClient, "preview.open", open("tabs-b"))).t).toBe("result");
    const full = "The server's paired clients already have 16 browser tabs open, the most they may; close one to open another.";
    expect((await nativeCall(nativeClient, "preview.open", open("tabs-c"))).error?.message).toBe(full);
    const refused = (await request(interfaceClient, "preview.open", open("tabs-c"))) as { cause?: Array<{ error?: unknown }> };
    expect(refused.cause?.[0]?.error).toEqual({ _tag: "PreviewTabLimitError", threadId: "tabs-c", limit: 16, scope: "pairedClients" });
    // The owner still has room for a thread's worth, and a tab closed gives a paired client one back.
    const owner = await interfaceSocket(server, server.ownerToken);
    for (let i = 0; i < 8; ++i) succeeded(await request(owner, "preview.open", open("tabs-owner")));
    succeeded(await request(interfaceClient, "preview.close", { threadId: "tabs-a" }));
    succeeded(await request(interfaceClient, "preview.open", open("tabs-c")));
    for (const threadId of ["tabs-b", "tabs-c", "tabs-owner"]) succeeded(await request(owner, "preview.close", { threadId }));
    await Promise.all([interfaceClient.close(), nativeClient.close(), owner.close()]);
  });
});

describe("searches under a hostile client", () => {
  let repo: string;
  beforeAll(async () => {
    repo = await makeStateDir();
    const git = (...args: Array<string>) =>
      execFileSync("git", ["-C", repo, "-c", "user.email=e2e@example.invalid", "-c", "user.name=e2e", ...args], { stdio: "ignore" });
    git("init", "-q", "-b", "main");
    await writeFile(join(repo, "long.txt"), "a".repeat(3000) + "b\n");
    git("add", "-A");
    git("commit", "-q", "-m", "long");
    const owner = await interfaceSocket(server, server.ownerToken);
    succeeded(await request(owner, "orchestration.dispatchCommand", projectCreate(repo, "Backtracking").command));
    await owner.close();
  });
  const hostile = () => ({ cwd: repo, query: "(a*)*\\1c", useRegex: true });
  const greps = () => descendants(server.pid).filter((p) => p.command.includes(" grep ")).length;

  it("ends a search's git when the client cancels it, on both framings", async () => {
    const token = await sessionToken(server, READ);
    const native = await nativeSocket(server, token);
    native.send({ t: "call", id: 5, method: "projects.searchContents", params: hostile() });
    await waitFor("the search's git", () => (greps() > 0 ? true : undefined), 5_000);
    native.send({ t: "cancel", id: 5 });
    expect(await native.nextJson(5_000)).toEqual({ t: "done", id: 5 });
    await waitFor("the cancelled search's git to end", () => (greps() === 0 ? true : undefined), 3_000);
    // The connection goes on.
    expect(await nativeCall(native, "server.probe", {})).toEqual({ t: "result", id: serial, value: { ok: true } });

    const socket = await interfaceSocket(server, token);
    socket.send({ _tag: "Request", id: "search", tag: "projects.searchContents", payload: hostile() });
    await waitFor("the search's git", () => (greps() > 0 ? true : undefined), 5_000);
    socket.send({ _tag: "Interrupt", requestId: "search" });
    expect(await socket.nextJson(5_000)).toMatchObject({ _tag: "Exit", requestId: "search", exit: { _tag: "Failure" } });
    await waitFor("the interrupted search's git to end", () => (greps() === 0 ? true : undefined), 3_000);
  }, 60_000);

  it("runs at most two searches of one client at once and keeps git free for the others", async () => {
    const token = await sessionToken(server, READ);
    const sockets = await Promise.all([interfaceSocket(server, token), nativeSocket(server, token), interfaceSocket(server, token)]);
    const first = request(sockets[0]!, "projects.searchContents", hostile());
    const second = nativeCall(sockets[1]!, "projects.searchContents", hostile());
    await waitFor("both searches' git", () => (greps() === 2 ? true : undefined), 5_000);
    // The third is refused at once, whatever socket it comes on.
    const third = await within("a third search", 3_000, request(sockets[2]!, "projects.searchContents", hostile()));
    expect(refusal(third)).toBe("this client already runs as many searches as it may at once; wait for one to end");
    expect(greps()).toBe(2);
    // Another client's git is not held up.
    const other = await interfaceSocket(server, await sessionToken(server, READ));
    const asked = Date.now();
    succeeded(await request(other, "vcs.refreshStatus", { cwd: repo }));
    expect(Date.now() - asked).toBeLessThan(3_000);
    expect(refusal(await first)).toMatch(/^the search (took too long|used too much memory)$/);
    expect((await second).error?.message).toMatch(/^the search (took too long|used too much memory)$/);
  }, 60_000);
});

describe("the owner's searches under hostile clients", () => {
  it("are never queued behind paired clients' searches, on both framings", async () => {
    const repo = await makeStateDir();
    const git = (...args: Array<string>) =>
      execFileSync("git", ["-C", repo, "-c", "user.email=e2e@example.invalid", "-c", "user.name=e2e", ...args], { stdio: "ignore" });
    git("init", "-q", "-b", "main");
    await writeFile(join(repo, "long.txt"), "a".repeat(3000) + "b\n");
    await writeFile(join(repo, "plain.txt"), "needle\n");
    git("add", "-A");
    git("commit", "-q", "-m", "files");
    const own = await startKavri();
    const owner = await interfaceSocket(own, own.ownerToken);
    const ownerNative = await nativeSocket(own, own.ownerToken);
    succeeded(await request(owner, "orchestration.dispatchCommand", projectCreate(repo, "Busy").command));
    const greps = () => descendants(own.pid).filter((p) => p.command.includes(" grep ")).length;
    // Four read-only clients, each with an expensive search: two run, two wait for the paired clients' slots.
    const answered: Array<string> = [];
    const sockets = await Promise.all(Array.from({ length: 4 }, async () => interfaceSocket(own, await sessionToken(own, READ))));
    const hostile = sockets.map((socket, i) =>
      request(socket, "projects.searchContents", { cwd: repo, query: "(a*)*\\1c", useRegex: true }).then((exit) => {
        answered.push(`paired ${i}`);
        return exit;
      }),
    );
    await waitFor("the paired clients' two searches", () => (greps() === 2 ? true : undefined), 5_000);
    // The owner's plain searches, on both framings, are answered while every paired search still runs or waits.
    const plain = { cwd: repo, query: "needle" };
    const viaInterface = succeeded(await request(owner, "projects.searchContents", plain)) as { matches: Array<{ path: string }> };
    answered.push("owner");
    const viaNative = await nativeCall(ownerNative, "projects.searchContents", plain);
    answered.push("owner");
    expect(viaInterface.matches.map((match) => match.path)).toEqual(["plain.txt"]);
    expect((viaNative.value as { matches: Array<{ path: string }> }).matches.map((match) => match.path)).toEqual(["plain.txt"]);
    for (const exit of await Promise.all(hostile)) expect(refusal(exit)).toMatch(/^the search (took too long|used too much memory)$/);
    expect(answered.slice(0, 2)).toEqual(["owner", "owner"]);
    await own.stop();
  }, 90_000);
});

describe("assets and images under a hostile client", () => {
  const storedAttachment = async (target: KavriServer) => {
    const owner = await interfaceSocket(target, target.ownerToken);
    const created = projectCreate(await makeStateDir(), "Images");
    succeeded(await request(owner, "orchestration.dispatchCommand", created.command));
    const thread = threadCreate(created.projectId);
    succeeded(await request(owner, "orchestration.dispatchCommand", thread.command));
    const attachments = join(target.stateDir, "attachments");
    await mkdir(attachments, { recursive: true });
    const id = `${thread.threadId}-${randomUUID()}`;
    await writeFile(join(attachments, `${id}.png`), "\x89PNG");
    return { owner, threadId: thread.threadId, id, attachments };
  };
  const sessionIds = async (target: KavriServer): Promise<Array<string>> =>
    (JSON.parse((await call(target, "GET", "/api/auth/clients", { token: target.ownerToken })).text) as Array<{ sessionId: string }>).map(
      (client) => client.sessionId,
    );

  it("stops serving a paired client's asset URLs once its session is revoked, from both framings", async () => {
    const { id } = await storedAttachment(server);
    const before = await sessionIds(server);
    const link = await createPairingLink(server, { scopes: READ });
    const token = (await exchangeCredential(server, link.credential)).accessToken;
    const sessionId = (await sessionIds(server)).find((id) => !before.includes(id))!;
    const resource = { resource: { _tag: "attachment", attachmentId: id } };
    const viaInterface = succeeded(await request(await interfaceSocket(server, token), "assets.createUrl", resource)) as { relativeUrl: string };
    const viaNative = (await nativeCall(await nativeSocket(server, token), "assets.createUrl", resource)).value as { relativeUrl: string };
    const owners = succeeded(await request(await interfaceSocket(server, server.ownerToken), "assets.createUrl", resource)) as { relativeUrl: string };
    for (const url of [viaInterface, viaNative, owners]) expect((await call(server, "GET", url.relativeUrl)).status).toBe(200);
    const revoked = await call(server, "POST", "/api/auth/clients/revoke", { token: server.ownerToken, json: { sessionId } });
    expect(revoked.status).toBe(200);
    for (const url of [viaInterface, viaNative]) expect((await call(server, "GET", url.relativeUrl)).status).toBe(410);
    expect((await call(server, "GET", owners.relativeUrl)).status).toBe(200);
  });

  it("refuses a turn's images once its thread has stored its share, whichever framing sends them", async () => {
    const { threadId, attachments } = await storedAttachment(server);
    // What earlier turns stored: just under the thread's share of 160 MiB (a sparse file takes no room).
    const earlier = join(attachments, `${threadId}-${randomUUID()}.png`);
    await writeFile(earlier, "");
    await truncate(earlier, 160 * 1024 * 1024 - 8);
    const turn = () => imageTurn(threadId);
    const before = readdirSync(attachments).length;
    const operate = await sessionToken(server, ["orchestration:read", "orchestration:operate"]);
    expect(refusal(await request(await interfaceSocket(server, operate), "orchestration.dispatchCommand", turn()))).toBe(
      "this thread has stored as many images as it may (160 MiB)",
    );
    expect((await nativeCall(await nativeSocket(server, operate), "orchestration.dispatchCommand", turn())).error?.message).toBe(
      "this thread has stored as many images as it may (160 MiB)",
    );
    expect(readdirSync(attachments)).toHaveLength(before);
  });
});

describe("the server's share of stored images", () => {
  it("refuses a paired client's images once paired clients' share is stored, on both framings, and takes the owner's", async () => {
    const own = await startKavri();
    const root = await makeStateDir();
    const created = projectCreate(root, "Stored");
    const owner = await interfaceSocket(own, own.ownerToken);
    succeeded(await request(owner, "orchestration.dispatchCommand", created.command));
    const threadId = await ownerThread(own, created.projectId);
    // What other threads stored: just under half of the server's GiB (sparse files take no room).
    const attachments = join(own.stateDir, "attachments");
    await mkdir(attachments, { recursive: true });
    for (let i = 0; i < 4; ++i) {
      const earlier = join(attachments, `other-${i}-${randomUUID()}.png`);
      await writeFile(earlier, "");
      await truncate(earlier, 128 * 1024 * 1024 - (i === 0 ? 8 : 0));
    }
    const turn = () => imageTurn(threadId);
    const before = readdirSync(attachments).length;
    const full = "this server has stored as many images as it takes (512 MiB); deleting threads makes room";
    const operate = await sessionToken(own, OPERATE);
    expect(refusal(await request(await interfaceSocket(own, operate), "orchestration.dispatchCommand", turn()))).toBe(full);
    expect((await nativeCall(await nativeSocket(own, operate), "orchestration.dispatchCommand", turn())).error?.message).toBe(full);
    expect(readdirSync(attachments)).toHaveLength(before);
    // The owner's half is its own.
    succeeded(await request(owner, "orchestration.dispatchCommand", turn()));
    expect(readdirSync(attachments)).toHaveLength(before + 1);
    await own.stop();
  }, 60_000);
});

describe("keybinding rules under a hostile client", () => {
  const chain = (terms: number) => Array.from({ length: terms }, () => "a").join("&&");
  type Resolved = { keybindings: Array<{ command: string; shortcut: { key: string } }> };
  const ownerRule = { key: "mod+shift+k", command: "commandPalette.toggle", when: "!terminalFocus" };

  it("stores no rule the server could not read back, on both framings, and goes on serving", async () => {
    const own = await startKavri();
    const token = await sessionToken(own, OPERATE);
    const iface = await interfaceSocket(own, token);
    const native = await nativeSocket(own, token);
    for (const [when, message] of [
      [chain(100_000), "when is longer than 256 characters"],
      [`${"(".repeat(65)}a${")".repeat(65)}`, 'when is not a valid condition: names, "!", "&&", "||" and parentheses, nested at most 64 deep'],
    ] as const) {
      const rule = { key: "mod+k", command: "chat.new", when };
      expect(refusal(await request(iface, "server.upsertKeybinding", rule))).toBe(message);
      expect((await nativeCall(native, "server.upsertKeybinding", rule)).error).toEqual({ code: "invalid_params", message });
    }
    expect(existsSync(join(own.stateDir, "keybindings.json"))).toBe(false);
    // The owner's ordinary rule is kept, and a new client's configuration holds it.
    const owner = await interfaceSocket(own, own.ownerToken);
    const saved = succeeded(await request(owner, "server.upsertKeybinding", ownerRule)) as Resolved;
    expect(saved.keybindings.at(-1)).toMatchObject({ command: "commandPalette.toggle", shortcut: { key: "k" } });
    const config = succeeded(await request(await interfaceSocket(own, token), "server.getConfig", {})) as Resolved;
    expect(config.keybindings).toEqual(saved.keybindings);
    await own.stop();
  });

  it("starts and serves over a keybindings.json an earlier server let through, and keeps one too large to read aside", async () => {
    for (const [name, file, kept] of [
      // The rule of a 100,000-term condition: read, and passed over.
      ["a 300 KB condition", JSON.stringify([{ key: "mod+k", command: "chat.new", when: chain(100_000) }]), 2],
      // Rules of 1 MB conditions: a file too large to read counts as missing, and the save that replaces it keeps it.
      ["4 MB of rules", JSON.stringify(Array.from({ length: 4 }, (_, i) => ({ key: `mod+${i}`, command: `script.s${i}.run`, when: "a".repeat(1 << 20) }))), 1],
    ] as const) {
      const stateDir = await makeStateDir();
      await writeFile(join(stateDir, "keybindings.json"), file);
      const own = await startKavri({ stateDir });
      const reader = await interfaceSocket(own, await sessionToken(own, READ));
      const config = succeeded(await within(`${name}: server.getConfig`, 20_000, request(reader, "server.getConfig", {}))) as Resolved;
      expect(config.keybindings).toHaveLength(45);
      const owner = await interfaceSocket(own, own.ownerToken);
      const saved = succeeded(await request(owner, "server.upsertKeybinding", ownerRule)) as Resolved;
      expect(saved.keybindings.at(-1)?.command).toBe("commandPalette.toggle");
      expect((JSON.parse(readFileSync(join(stateDir, "keybindings.json"), "utf8")) as Array<unknown>).length).toBe(kept);
      const aside = readdirSync(stateDir).filter((entry) => entry.startsWith("keybindings.json.unreadable-"));
      expect(aside.map((entry) => readFileSync(join(stateDir, entry), "utf8"))).toEqual(kept === 1 ? [file] : []);
      await own.stop();
    }
  }, 60_000);

  it("keeps keybindings.json to 256 rules with a plain refusal, on both framings", async () => {
    const stateDir = await makeStateDir();
    const rules = Array.from({ length: 256 }, (_, i) => ({ command: `script.s${i}.run`, key: "mod+k" }));
    await writeFile(join(stateDir, "keybindings.json"), JSON.stringify(rules));
    const own = await startKavri({ stateDir });
    const token = await sessionToken(own, OPERATE);
    const message = "keybindings.json holds 256 rules, as many as it may; remove one first";
    const rule = { key: "mod+j", command: "chat.new" };
    expect(refusal(await request(await interfaceSocket(own, token), "server.upsertKeybinding", rule))).toBe(message);
    expect((await nativeCall(await nativeSocket(own, token), "server.upsertKeybinding", rule)).error).toEqual({ code: "rejected", message });
    expect(JSON.parse(readFileSync(join(stateDir, "keybindings.json"), "utf8"))).toEqual(rules);
    await own.stop();
  });
});

describe("answers a hostile client does not take", () => {
  it("wait on the socket within a bound of bytes, not 256 answers of a MiB each, and all arrive once it reads, on both framings", async () => {
    const own = await startKavri();
    const owner = await interfaceSocket(own, own.ownerToken);
    const root = await makeStateDir();
    // A MiB of control characters: each answer holds six MiB of escaped JSON.
    await writeFile(join(root, "control.txt"), Buffer.alloc(1024 * 1024, 1));
    succeeded(await request(owner, "orchestration.dispatchCommand", projectCreate(root, "Unread").command));
    const token = await sessionToken(own, READ);
    const calls = 100;
    const framings = [
      { socket: await nativeSocket(own, token), call: (n: number) => ({ t: "call", id: n, method: "projects.readFile", params: { cwd: root, relativePath: "control.txt" } }), last: (frame: Record<string, unknown>) => frame["id"] === calls },
      { socket: await interfaceSocket(own, token), call: (n: number) => ({ _tag: "Request", id: String(n), tag: "projects.readFile", payload: { cwd: root, relativePath: "control.txt" } }), last: (frame: Record<string, unknown>) => frame["requestId"] === String(calls) },
    ];
    const before = residentMegabytes(own.pid);
    for (const { socket, call } of framings) {
      // The client stops reading the socket, and asks on.
      (socket.socket as unknown as { _socket: { pause(): void } })._socket.pause();
      for (let n = 1; n <= calls; ++n) socket.send(call(n));
    }
    await new Promise((done) => setTimeout(done, 5_000));
    const held = residentMegabytes(own.pid) - before;
    console.log(`resident memory while the answers wait: ${held.toFixed(0)} MB more`);
    if (!underAddressSanitizer(own.pid)) expect(held).toBeLessThan(400);
    // Back-pressure, not loss: once the client reads, every answer comes.
    for (const { socket, last } of framings) {
      (socket.socket as unknown as { _socket: { resume(): void } })._socket.resume();
      let answers = 0;
      for (;;) {
        const frame = await socket.nextJson(30_000);
        answers += 1;
        if (last(frame)) break;
      }
      expect(answers).toBe(calls);
      await socket.close();
    }
    await owner.close();
  }, 120_000);
});

describe("streams under a hostile client", () => {
  const MAX_STREAMS = 1024;
  const tooMany = `too many open streams on this connection (at most ${MAX_STREAMS})`;
  // Each framing's stream opening, cancel and answers, over the same stream method.
  const framings = [
    {
      name: "native",
      open: (target: KavriServer, token: string) => nativeSocket(target, token),
      start: (socket: FrameReader, n: number) => socket.send({ t: "call", id: n, method: "subscribeBackgroundPolicy", params: {} }),
      cancel: (socket: FrameReader, n: number) => socket.send({ t: "cancel", id: n }),
      // The id a frame answers, and its refusal's text when it is one.
      read: (frame: Record<string, unknown>) => ({
        n: frame["id"] as number,
        refused: frame["t"] === "error" ? (frame["error"] as { message: string }).message : undefined,
        item: frame["t"] === "item",
      }),
    },
    {
      name: "interface",
      open: (target: KavriServer, token: string) => interfaceSocket(target, token),
      start: (socket: FrameReader, n: number) =>
        socket.send({ _tag: "Request", id: String(n), tag: "subscribeBackgroundPolicy", payload: {} }),
      cancel: (socket: FrameReader, n: number) => socket.send({ _tag: "Interrupt", requestId: String(n) }),
      read: (frame: Record<string, unknown>) => ({
        n: Number(frame["requestId"]),
        refused: frame["_tag"] === "Exit" ? refusal(frame["exit"] as Exit) : undefined,
        item: frame["_tag"] === "Chunk",
      }),
    },
  ];

  it.each(framings)("holds one $name connection to its share of open streams, and takes more as streams end", async (framing) => {
    const socket = await framing.open(server, await sessionToken(server, READ));
    const live = new Set<number>();
    const refused = new Map<number, string | undefined>();
    // Reads until stream `n` has sent its first item or been refused.
    const until = async (n: number) => {
      while (!live.has(n) && !refused.has(n)) {
        const answer = framing.read(await within("the streams", 30_000, socket.nextJson()));
        if (answer.item) live.add(answer.n);
        else refused.set(answer.n, answer.refused);
      }
    };
    for (let n = 1; n <= MAX_STREAMS + 1; ++n) framing.start(socket, n);
    for (let n = 1; n <= MAX_STREAMS + 1; ++n) await until(n);
    expect(refused).toEqual(new Map([[MAX_STREAMS + 1, tooMany]]));
    expect(live.size).toBe(MAX_STREAMS);
    // A cancelled stream leaves room for one more.
    framing.cancel(socket, 1);
    live.delete(1);
    framing.start(socket, MAX_STREAMS + 2);
    await until(MAX_STREAMS + 2);
    expect(live.has(MAX_STREAMS + 2)).toBe(true);
    await socket.close();
  }, 60_000);

  it.each(framings)("keeps the ids of at most 1024 finished streams of one $name connection, forgetting the oldest", async (framing) => {
    const socket = await framing.open(server, await sessionToken(server, READ));
    // Streams whose params cannot be read end at once with their error; sent a batch at a time, so that no
    // batch finds the connection's share of running streams taken.
    const finish = async (count: number) => {
      for (let first = 1; first <= count; first += 256) {
        const last = Math.min(count, first + 255);
        for (let n = first; n <= last; ++n)
          framing.name === "native"
            ? socket.send({ t: "call", id: n, method: "orchestration.subscribeThread", params: {} })
            : socket.send({ _tag: "Request", id: String(n), tag: "orchestration.subscribeThread", payload: {} });
        const ended = new Set<number>();
        while (ended.size < last - first + 1) {
          const answer = framing.read(await within("the streams' ends", 30_000, socket.nextJson()));
          expect(answer.refused).not.toBe(tooMany);
          if (!answer.item) ended.add(answer.n);
        }
      }
    };
    // The next frame after a cancel: its answer, or the Pong of the ping sent behind it when there is none.
    const afterCancel = async (n: number) => {
      framing.cancel(socket, n);
      socket.send(framing.name === "native" ? { t: "ping" } : { _tag: "Ping" });
      return socket.nextJson(5_000);
    };
    await finish(MAX_STREAMS + 1);
    expect(await afterCancel(1)).toEqual(framing.name === "native" ? { t: "pong" } : { _tag: "Pong" });
    expect(await afterCancel(2)).toMatchObject(framing.name === "native" ? { t: "done", id: 2 } : { _tag: "Exit", requestId: "2" });
    await socket.close();
  }, 60_000);

  it("refuses an interface request whose id is longer than 256 bytes, and goes on", async () => {
    const socket = await interfaceSocket(server, await sessionToken(server, READ));
    const ids: Array<[unknown, boolean]> = [
      ["x".repeat(254), true],
      ["x".repeat(255), false],
      ["x".repeat(1024 * 1024), false],
      [Array.from({ length: 100 }, (_, i) => i), false],
    ];
    for (const [id, taken] of ids) {
      socket.send({ _tag: "Request", id, tag: "subscribeBackgroundPolicy", payload: {} });
      const frame = await within("the answer", 5_000, socket.nextJson());
      expect(frame["requestId"]).toEqual(id);
      if (taken) expect(frame["_tag"]).toBe("Chunk");
      else expect(refusal(frame["exit"] as Exit)).toBe("the request id is longer than 256 bytes");
    }
    expect(await socket.exchange({ _tag: "Ping" })).toBe('{"_tag":"Pong"}');
    await socket.close();
  });
});

describe("frames the reader cannot read", () => {
  const deep = (depth: number) => "[".repeat(depth) + "]".repeat(depth);

  it.each([
    ["params nested 127 deep", () => deep(127)],
    ["params nested 200 deep", () => deep(200)],
    ["a number beyond a double", () => "1e99999"],
  ])("answers a call whose %s with the framing's error for its id, and goes on", async (_name, params) => {
    const socket = await nativeSocket(server, await sessionToken(server, READ));
    socket.send(`{"t":"call","id":41,"method":"server.probe","params":${params()}}`);
    const answer = (await within("the answer", 5_000, socket.nextJson())) as NativeAnswer;
    expect(answer).toMatchObject({ t: "error", id: 41, error: { code: "invalid_params" } });
    expect(answer.error?.message).toMatch(/^the call cannot be read: (recursion limit exceeded|number out of range) at line 1 column \d+$/);
    expect(await socket.exchange({ t: "call", id: 42, method: "server.probe", params: {} })).toBe('{"t":"result","id":42,"value":{"ok":true}}');
    await socket.close();
  });

  it.each([
    ["a number beyond a double", '{"_tag":"Request","id":"41","tag":"server.probe","payload":1e99999}', "number out of range at line 1 column 66"],
    ["broken text", '{"_tag":"Request","id":"41","tag":"server.probe","payload":{"a":', "EOF while parsing a value at line 1 column 64"],
  ])("answers an interface request holding %s with the same parse answer, and goes on", async (_name, frame, error) => {
    const socket = await interfaceSocket(server, await sessionToken(server, READ));
    socket.send(frame);
    expect(await within("the answer", 5_000, socket.nextJson())).toEqual({
      _tag: "Exit",
      requestId: "41",
      exit: { _tag: "Failure", cause: [{ _tag: "Fail", error: { _tag: "RpcError", message: `the call cannot be read: ${error}` } }] },
    });
    expect(await socket.exchange({ _tag: "Ping" })).toBe('{"_tag":"Pong"}');
    await socket.close();
  });

  it("reads a 60 MB message of 20 million empty objects no further than its first million values, on both framings", async () => {
    const own = await startKavri();
    const token = await sessionToken(own, READ);
    const objects = "[" + "{},".repeat(20_000_000) + "{}]";
    /** Sends a message in fragments, none over the socket's largest frame. */
    const sendWhole = (socket: FrameReader, text: string) => {
      const piece = 8 * 1024 * 1024;
      for (let at = 0; at < text.length; at += piece) socket.socket.send(text.slice(at, at + piece), { fin: at + piece >= text.length });
    };
    const before = peakMegabytes(own.pid);
    const native = await nativeSocket(own, token);
    sendWhole(native, `{"t":"call","id":41,"method":"server.probe","params":${objects}}`);
    const answer = (await within("the native answer", 30_000, native.nextJson())) as NativeAnswer;
    expect(answer).toMatchObject({ t: "error", id: 41, error: { code: "invalid_params" } });
    expect(answer.error?.message).toMatch(/^the call cannot be read: more than 1000000 values at line 1 column \d+$/);
    expect(await native.exchange({ t: "call", id: 42, method: "server.probe", params: {} })).toBe('{"t":"result","id":42,"value":{"ok":true}}');
    const socket = await interfaceSocket(own, token);
    sendWhole(socket, `{"_tag":"Request","id":"41","tag":"server.probe","payload":${objects}}`);
    const exit = (await within("the interface answer", 30_000, socket.nextJson())) as { requestId: string; exit: Exit };
    expect(exit.requestId).toBe("41");
    expect(refusal(exit.exit)).toMatch(/^the call cannot be read: more than 1000000 values at line 1 column \d+$/);
    expect(await socket.exchange({ _tag: "Ping" })).toBe('{"_tag":"Pong"}');
    // The socket holds the message's own 60 MB; the values it was read into, at most a million, not 20 million.
    const grown = peakMegabytes(own.pid) - before;
    console.log(`peak resident memory grew by ${grown.toFixed(0)} MB`);
    if (!underAddressSanitizer(own.pid)) expect(grown).toBeLessThan(512);
    await Promise.all([native.close(), socket.close()]);
  }, 120_000);

  it("answers a call whose params nest as deep as the reader allows", async () => {
    const socket = await nativeSocket(server, await sessionToken(server, READ));
    socket.send(`{"t":"call","id":43,"method":"server.probe","params":${deep(126)}}`);
    expect(await within("the answer", 5_000, socket.next())).toBe('{"t":"result","id":43,"value":{"ok":true}}');
    await socket.close();
  });
});

describe("memory after a round of hostile calls", () => {
  it("goes back near where it started once the round is over", async () => {
    const own = await startKavri({ env: { SHELL: "/bin/sh" } });
    const owner = await interfaceSocket(own, own.ownerToken);
    const root = await makeStateDir();
    execFileSync("git", ["-C", root, "init", "-q", "-b", "main"]);
    await writeFile(join(root, "bundle.min.js"), "var a=token(1);".repeat((4 * 1024 * 1024) / 15) + "\n");
    succeeded(await request(owner, "orchestration.dispatchCommand", projectCreate(root, "Round").command));
    await new Promise((done) => setTimeout(done, 1_000));
    const idle = residentMegabytes(own.pid);
    // The round: big reads and searches on many sockets at once, terminal output by the megabyte.
    const round = Array.from({ length: 12 }, async (_, i) => {
      const socket = await interfaceSocket(own, own.ownerToken);
      for (let n = 0; n < 4; ++n) {
        succeeded(await request(socket, "projects.readFile", { cwd: root, relativePath: "bundle.min.js" }));
        succeeded(await request(socket, "projects.searchContents", { cwd: root, query: "token" }));
      }
      // A rule of a 300 KB condition, refused, and a request the reader cannot read through.
      const when = Array.from({ length: 100_000 }, () => "a").join("&&");
      expect(refusal(await request(socket, "server.upsertKeybinding", { key: "mod+k", command: "chat.new", when }))).toBe(
        "when is longer than 256 characters",
      );
      socket.send('{"_tag":"Request","id":"unreadable","tag":"server.probe","payload":1e99999}');
      for (;;) if ((await socket.nextJson())["requestId"] === "unreadable") break;
      succeeded(await request(socket, "terminal.open", { threadId: `M${i}`, terminalId: "term-1", cwd: root, env: { PS1: "" } }));
      const view = attachOutput(socket, `M${i}`);
      succeeded(await request(socket, "terminal.write", { threadId: `M${i}`, terminalId: "term-1", data: "head -c 3000000 /dev/zero | tr '\\0' y; echo; echo fin''ished\n" }));
      await view.until("finished\r\n");
      view.stop();
      succeeded(await request(socket, "terminal.close", { threadId: `M${i}` }));
      await socket.close();
    });
    await Promise.all(round);
    const peak = residentMegabytes(own.pid);
    const settled = await waitFor(
      "the memory to come back",
      () => {
        const now = residentMegabytes(own.pid);
        return now < idle + 60 ? now : undefined;
      },
      20_000,
    ).catch(() => residentMegabytes(own.pid));
    console.log(`resident memory: ${idle.toFixed(0)} MB idle, ${peak.toFixed(0)} MB after the round, ${settled.toFixed(0)} MB settled`);
    // Under AddressSanitizer (scripts/test --sanitize) its own allocator serves the server and keeps what is freed in
    // quarantine by design; the return of memory this checks is the server's own allocator's, so only the plain build
    // can show it. The round itself must pass there as well.
    if (!underAddressSanitizer(own.pid)) expect(settled).toBeLessThan(idle + 60);
    expect(existsSync(own.stateDir)).toBe(true);
    await own.stop();
  }, 120_000);
});
