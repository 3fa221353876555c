// The integration methods over a real socket: an outside program's view of models, projects, threads and
// messages on a running `kavri serve`.
import { mkdir } from "node:fs/promises";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { cleanupKavri, makeStateDir, startKavri, type KavriServer } from "./harness.ts";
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
