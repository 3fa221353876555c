// The integration methods over a real socket: an outside program's view of models, projects, threads and
// messages on a running `kavri serve`.
import { mkdir } from "node:fs/promises";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startClaudeServer, stopMessagesApis } from "./claudeServer.ts";
import { cleanupKavri, makeStateDir, startKavri, type KavriServer } from "./harness.ts";
import { issueTicket, ticketSocketUrl } from "./http.ts";
import { closeAllSockets, openSocket, type FrameReader } from "./socket.ts";

let server: KavriServer;
let socket: FrameReader;
let nextId = 1;

beforeAll(async () => {
  const home = await makeStateDir();
  // No agent program on the search path: turns are recorded, none is run.
  server = await startKavri({ env: { HOME: home, PATH: "/usr/bin:/bin" } });
  socket = await openOwnerSocket();
});
afterAll(async () => {
  await closeAllSockets();
  stopMessagesApis();
  await cleanupKavri();
});

const openOwnerSocket = () =>
  openSocket(`${server.wsBase}/ws?protocol=1&token=${encodeURIComponent(server.ownerToken)}`);

// Results are read member by member, as a client script would.
type Answer = { value: any; error: { code: string; message: string; details?: unknown } | undefined };

const call = async (method: string, params: unknown, on: FrameReader = socket): Promise<Answer> => {
  const id = nextId++;
  const frame = JSON.parse(await on.exchange({ t: "call", id, method, params })) as Answer & { id: number };
  expect(frame.id).toBe(id);
  return { value: frame.value, error: frame.error };
};

const apiError = (code: string, apiCode: string, message: string) => ({
  error: { code, message, details: { code: apiCode } },
  value: undefined,
});

describe("integration methods on a running server", () => {
  it("lists the Claude models with one default and their keys in byte order", async () => {
    const { value } = await call("integration.models", null);
    expect(value.models.length).toBeGreaterThan(0);
    expect(value.models.filter((m: { isDefault: boolean }) => m.isDefault)).toHaveLength(1);
    for (const model of value.models)
      expect(Object.keys(model)).toEqual(["contextWindow", "defaultEffort", "efforts", "id", "isDefault", "name"]);
  });

  it("answers names and params it cannot read before running anything", async () => {
    expect(await call("integration.getthread", {})).toEqual({
      error: { code: "unknown_method", message: "unknown method integration.getthread" },
      value: undefined,
    });
    expect(await call("integration.getThread", null)).toEqual(
      apiError("invalid_params", "invalid_request", "Invalid request: missing field `threadId`"),
    );
    expect(await call("integration.respondApproval", { threadId: "t", requestId: "r", decision: "Accept" })).toEqual(
      apiError("invalid_params", "invalid_request", "decision must be one of accept, acceptForSession, decline, cancel."),
    );
  });

  it("finds one project for a folder however it is written, and for concurrent callers", async () => {
    const root = await makeStateDir();
    expect(await call("integration.ensureProject", { path: "src" })).toEqual(
      apiError("invalid_params", "invalid_path", "src is not an absolute path."),
    );
    expect(await call("integration.ensureProject", { path: join(root, "w/x/../app/") })).toEqual(
      apiError("rejected", "path_not_found", `${join(root, "w/app")} does not exist.`),
    );
    const created = await call("integration.ensureProject", { path: `${root}/w/x/../app/`, createFolder: true });
    expect(created.value.status).toBe("created");
    expect(created.value.folderCreated).toBe(true);
    expect(created.value.project.defaultModel).toEqual(expect.any(String));
    const again = await call("integration.ensureProject", { path: join(root, "w/app") });
    expect(again.value).toEqual({ folderCreated: false, project: created.value.project, status: "existing" });

    await mkdir(join(root, "same"));
    const [a, b] = await Promise.all([openOwnerSocket(), openOwnerSocket()]);
    const both = await Promise.all([
      call("integration.ensureProject", { path: join(root, "same") }, a),
      call("integration.ensureProject", { path: join(root, "same") }, b),
    ]);
    expect(both.map((r) => r.value.status).sort()).toEqual(["created", "existing"]);
    expect(both[0]!.value.project).toEqual(both[1]!.value.project);
  });

  it("creates a thread once per client message id and sends further messages", async () => {
    const root = await makeStateDir();
    const { value: ensured } = await call("integration.ensureProject", { path: root });
    const projectId = ensured.project.projectId as string;
    const params = { threadId: "api-thread", projectId, text: "  Fix the build  ", clientMessageId: "m1" };

    expect(await call("integration.createThread", { ...params, clientMessageId: "x".repeat(121) })).toEqual(
      apiError("invalid_params", "invalid_request", "clientMessageId must be at most 120 characters"),
    );
    const first = await call("integration.createThread", params);
    expect(first.error).toBeUndefined();
    expect(first.value.messageId).toBe("api:m1");
    expect(first.value.thread).toMatchObject({
      threadId: "api-thread",
      projectId,
      title: "Fix the build",
      origin: "tamberlyn",
      settled: false,
      context: null,
    });
    const retried = await call("integration.createThread", { ...params, text: "something else" });
    expect(retried.value.messageId).toBe("api:m1");
    expect(retried.value.thread.title).toBe("Fix the build");

    const sent = await call("integration.sendMessage", { threadId: "api-thread", text: "and the tests", clientMessageId: "m2" });
    expect(sent.value).toEqual({ messageId: "api:m2", steered: expect.any(Boolean) });
    expect(await call("integration.sendMessage", { threadId: "api-thread", text: "again", clientMessageId: "m2" })).toEqual(sent);
    expect(await call("integration.sendMessage", { threadId: "nope", text: "x", clientMessageId: "m3" })).toEqual(
      apiError("not_found", "not_found", "Thread not found."),
    );

    const model = first.value.thread.model as string;
    const unchanged = await call("integration.updateSettings", { threadId: "api-thread", model: `${model}[1m]` });
    expect(unchanged.value).toEqual({ appliesFrom: "now", effort: first.value.thread.effort, model });
    expect(await call("integration.updateSettings", { threadId: "api-thread", effort: "no-such-effort" })).toMatchObject({
      error: { code: "invalid_params", details: { code: "invalid_request" } },
    });
  });
});

type Item = Record<string, any>;

/** An `integration.subscribe` call on a socket of its own: its items in arrival order. */
const subscribe = async (params: unknown, base: KavriServer = server) => {
  const on = await openSocket(`${base.wsBase}/ws?protocol=1&token=${encodeURIComponent(base.ownerToken)}`);
  const id = nextId++;
  on.send({ t: "call", id, method: "integration.subscribe", params });
  const next = async (timeoutMs?: number): Promise<Item> => {
    const frame = JSON.parse(await on.next(timeoutMs)) as { t: string; id: number; value?: Item; error?: unknown };
    expect(frame.id).toBe(id);
    if (frame.t !== "item") throw new Error(`stream frame ${JSON.stringify(frame)}`);
    return frame.value!;
  };
  /** Items up to and including the first for which `done` holds. */
  const until = async (done: (item: Item) => boolean, timeoutMs?: number): Promise<Item[]> => {
    const items: Item[] = [];
    for (;;) {
      const item = await next(timeoutMs);
      items.push(item);
      if (done(item)) return items;
    }
  };
  return { next, until, close: () => on.close() };
};

describe("the integration stream on a running server", () => {
  it("starts at the head, follows new threads live, and resumes from a history's cursor", async () => {
    const live = await subscribe(null);
    const ready = await live.next();
    expect(Object.keys(ready)).toEqual(["at", "cursor", "type"]);
    expect(ready.type).toBe("ready");

    const root = await makeStateDir();
    const { value: ensured } = await call("integration.ensureProject", { path: root });
    const projectId = ensured.project.projectId as string;
    const created = await call("integration.createThread", {
      threadId: "streamed",
      projectId,
      text: "Deploy with ghp_16C7e42F292c6912E7710c838347Ae178B4a please",
      clientMessageId: "s1",
    });
    expect(created.error).toBeUndefined();
    const seen = await live.until((item) => item.type === "user.message");
    const types = seen.map((item) => item.type);
    expect(types).toContain("project.created");
    expect(types).toContain("thread.created");
    const message = seen.at(-1)!;
    expect(message).toMatchObject({ origin: "tamberlyn", clientMessageId: "s1", threadId: "streamed", projectId });
    expect(message.text).toBe("Deploy with ghp_*** please");
    const cursors = seen.map((item) => item.cursor as number);
    expect(cursors).toEqual([...cursors].sort((a, b) => a - b));
    expect(cursors[0]).toBeGreaterThan(ready.cursor);
    await live.close();

    const history = await call("integration.threadHistory", { threadId: "streamed", limit: 1 });
    expect(history.value.events.map((item: Item) => item.type)).toEqual(["thread.created"]);
    expect(history.value.truncated).toBe(true);
    expect(history.value.cursor).toBeGreaterThanOrEqual(message.cursor);

    const resumed = await subscribe({ after: history.value.cursor });
    expect(await resumed.next()).toMatchObject({ type: "ready", cursor: history.value.cursor });
    // the thread waits for a turn no agent runs here, so a further message is what changes it
    await call("integration.sendMessage", { threadId: "streamed", text: "and then?", clientMessageId: "s2" });
    const next = await resumed.until((item) => item.type === "user.message");
    expect(next.at(-1)).toMatchObject({ clientMessageId: "s2", text: "and then?" });
    expect(next.at(-1)!.cursor).toBeGreaterThan(history.value.cursor);
    await resumed.close();

    const ahead = await subscribe({ after: history.value.cursor + 1000 });
    const [first, second] = [await ahead.next(), await ahead.next()];
    expect(first.type).toBe("ready");
    expect(second).toMatchObject({ type: "resync", reason: "unknown-cursor", cursor: first.cursor });
    await ahead.close();

    const got = await call("integration.getThread", { threadId: "streamed" });
    expect(got.value.pending).toEqual([]);
    const listed = await call("integration.listThreads", { projectId });
    expect(listed.value.threads.map((t: Item) => t.threadId)).toEqual(["streamed"]);
  });

  it("serves the same stream on the interface framing", async () => {
    const ui = await openSocket(ticketSocketUrl(server, await issueTicket(server, server.ownerToken)));
    ui.send({ _tag: "Request", id: "sub", tag: "integration.subscribe", payload: null });
    const items: Item[] = [];
    const nextItem = async (): Promise<Item> => {
      while (items.length === 0) {
        const frame = await ui.nextJson();
        expect(frame["requestId"]).toBe("sub");
        if (frame["_tag"] !== "Chunk") throw new Error(`stream frame ${JSON.stringify(frame)}`);
        items.push(...(frame["values"] as Item[]));
      }
      return items.shift()!;
    };
    const ready = await nextItem();
    expect(ready.type).toBe("ready");
    const root = await makeStateDir();
    const { value: ensured } = await call("integration.ensureProject", { path: root });
    expect(await nextItem()).toMatchObject({ type: "project.created", projectId: ensured.project.projectId });
    await ui.close();
  });

  it("refuses params it cannot read before any marker", async () => {
    const on = await openOwnerSocket();
    on.send({ t: "call", id: 9001, method: "integration.subscribe", params: { after: -1 } });
    const frame = JSON.parse(await on.next());
    expect(frame).toMatchObject({ t: "error", id: 9001, error: { code: "invalid_params" } });
    expect(frame.error.details).toBeUndefined();
  });

  it(
    "shows a real Claude turn as messages, a tool summary and its completion with tokens",
    async () => {
      const claude = await startClaudeServer();
      const root = await makeStateDir();
      const owner = await openSocket(`${claude.wsBase}/ws?protocol=1&token=${encodeURIComponent(claude.ownerToken)}`);
      const { value: ensured } = await call("integration.ensureProject", { path: root }, owner);
      const stream = await subscribe({ deltas: true }, claude);
      expect((await stream.next()).type).toBe("ready");
      const created = await call(
        "integration.createThread",
        { threadId: "claude-turn", projectId: ensured.project.projectId, text: "Run the tool please", clientMessageId: "c1" },
        owner,
      );
      expect(created.error).toBeUndefined();
      const items = await stream.until((item) => {
        if (item.type === "approval.requested")
          void call("integration.respondApproval", { threadId: "claude-turn", requestId: item.requestId, decision: "accept" }, owner);
        return item.type === "turn.completed";
      }, 120_000);
      const types = items.map((item) => item.type);
      expect(types).toContain("message.delta");
      expect(types).toContain("message.completed");
      const activity = items.find((item) => item.type === "activity");
      expect(activity).toMatchObject({ kind: "command", status: "completed", threadId: "claude-turn" });
      expect(activity!.text).toContain("kavri-tool-ran");
      const completed = items.at(-1)!;
      expect(completed.outcome).toBe("completed");
      expect(completed.tokens).toEqual({ input: expect.any(Number), output: expect.any(Number) });
      expect(completed.tokens.output).toBeGreaterThan(0);
      expect(completed.totals.turns).toBe(1);
      await stream.close();
    },
    180_000,
  );
});
