// A user's turn run end to end by the real agent programs: `kavri serve` with the real `claude` and `codex` from
// node_modules/.bin on its search path, each pointed at a loopback stand-in of its model API. In full access the
// one tool call each model asks for runs at once; in approval-required the thread shows the approval, the test
// answers it over the socket and the tool runs; a turn whose model stalls mid-answer is stopped over the socket.
// The thread's log then holds the streamed answer, the tool's rows and the session's end state.
import { execFileSync } from "node:child_process";
import { randomUUID } from "node:crypto";
import { writeFile } from "node:fs/promises";
import http from "node:http";
import type { AddressInfo } from "node:net";
import { join } from "node:path";
import { afterAll, describe, expect, it } from "vitest";

import { agentBinDir as binDir, startClaudeServer, stopMessagesApis } from "./claudeServer.ts";
import { projectCreate } from "./commands.ts";
import { cleanupKavri, makeStateDir, startKavri, waitFor, type KavriServer } from "./harness.ts";
import { call, issueTicket, ticketSocketUrl } from "./http.ts";
import { closeAllSockets, openSocket, type FrameReader } from "./socket.ts";

const TURN_TIMEOUT_MS = 120_000;

interface ThreadDetail {
  readonly messages: ReadonlyArray<{ readonly role: string; readonly text: string }>;
  readonly activities: ReadonlyArray<{ readonly kind: string; readonly payload?: Record<string, unknown> }>;
  readonly session: {
    readonly status: string;
    readonly lastError?: string | null;
    readonly activeTurnId?: string | null;
  } | null;
  readonly latestTurn?: { readonly turnId: string; readonly state: string } | null;
}

type RuntimeMode = "full-access" | "approval-required";

const servers = new Set<http.Server>();

afterAll(async () => {
  await closeAllSockets();
  stopMessagesApis();
  for (const server of servers) {
    server.closeAllConnections(); // the stalled answers stay open otherwise
    server.close();
  }
  await cleanupKavri();
});

const sse = (type: string, data: Record<string, unknown>) => `event: ${type}\ndata: ${JSON.stringify({ type, ...data })}\n\n`;

/**
 * A Responses API stand-in, answering by what the conversation holds: after a tool's output, the final text; a
 * user text holding "kavri-stall", the start of an answer and then nothing more (the stream stays open, as a
 * model that stalls); anything else, text and a shell call.
 */
const startResponsesApi = async (): Promise<string> => {
  let answered = 0;
  const server = http.createServer((request, response) => {
    const chunks: Buffer[] = [];
    request.on("data", (chunk: Buffer) => chunks.push(chunk));
    request.on("end", () => {
      if (request.method !== "POST" || !request.url?.startsWith("/v1/responses")) {
        response.writeHead(404).end();
        return;
      }
      const body = Buffer.concat(chunks).toString("utf8");
      const afterTool = body.includes('"function_call_output"');
      const stall = !afterTool && body.includes("kavri-stall");
      const id = `resp_${++answered}`;
      const text = afterTool ? "The command printed kavri-codex-ran." : stall ? "Thinking it over" : "Running it now.";
      response.writeHead(200, { "content-type": "text/event-stream" });
      response.write(sse("response.created", { response: { id } }));
      response.write(
        sse("response.output_item.added", { output_index: 0, item: { type: "message", role: "assistant", id: "msg_1", content: [] } }),
      );
      for (const delta of text.split(/(?<= )/))
        response.write(sse("response.output_text.delta", { delta, item_id: "msg_1", output_index: 0, content_index: 0 }));
      if (stall) return; // never ends; closed with the server
      response.write(
        sse("response.output_item.done", {
          output_index: 0,
          item: { type: "message", role: "assistant", id: "msg_1", content: [{ type: "output_text", text }] },
        }),
      );
      if (!afterTool)
        response.write(
          sse("response.output_item.done", {
            output_index: 1,
            item: {
              type: "function_call",
              id: "fc_1",
              call_id: "call_1",
              name: "exec_command",
              arguments: JSON.stringify({ cmd: "touch kavri-codex-marker && echo kavri-codex-ran" }),
            },
          }),
        );
      response.end(
        sse("response.completed", {
          response: {
            id,
            usage: {
              input_tokens: 1,
              input_tokens_details: { cached_tokens: 0 },
              output_tokens: 1,
              output_tokens_details: { reasoning_tokens: 0 },
              total_tokens: 2,
            },
          },
        }),
      );
    });
  });
  servers.add(server);
  await new Promise<void>((done) => server.listen(0, "127.0.0.1", done));
  return `http://127.0.0.1:${(server.address() as AddressInfo).port}/v1`;
};

const gitRepository = async (): Promise<string> => {
  const dir = await makeStateDir();
  execFileSync("git", ["init", "-q", dir]);
  await writeFile(join(dir, "README.md"), "# e2e\n");
  return dir;
};

const dispatch = async (socket: FrameReader, command: Record<string, unknown>): Promise<void> => {
  const answer = JSON.parse(
    await socket.exchange({ _tag: "Request", id: randomUUID(), tag: "orchestration.dispatchCommand", payload: command }),
  ) as { exit?: { _tag: string } };
  expect(answer.exit?._tag, JSON.stringify(answer)).toBe("Success");
};

const threadDetail = async (server: KavriServer, threadId: string): Promise<ThreadDetail> => {
  const answer = await call(server, "GET", `/api/orchestration/threads/${threadId}`, { token: server.ownerToken });
  expect(answer.status, answer.text).toBe(200);
  return (JSON.parse(answer.text) as { thread: ThreadDetail }).thread;
};

/** Sends one command over a socket of its own. */
const send = async (server: KavriServer, command: Record<string, unknown>): Promise<void> => {
  const socket = await openSocket(ticketSocketUrl(server, await issueTicket(server, server.ownerToken)));
  try {
    await dispatch(socket, command);
  } finally {
    await socket.close();
  }
};

/** Creates a project on a fresh git repository and a thread on `instanceId`, and sends one message. */
const startThread = async (
  server: KavriServer,
  instanceId: string,
  model: string,
  runtimeMode: RuntimeMode,
  text = "Run the marker command.",
): Promise<{ threadId: string; repo: string }> => {
  const repo = await gitRepository();
  const project = projectCreate(repo, "Provider turn");
  await send(server, project.command);
  const threadId = `thread-${randomUUID()}`;
  const now = () => new Date().toISOString();
  await send(server, {
    type: "thread.create",
    commandId: randomUUID(),
    threadId,
    projectId: project.projectId,
    title: "Provider turn",
    modelSelection: { instanceId, model },
    runtimeMode,
    interactionMode: "default",
    branch: null,
    worktreePath: null,
    createdAt: now(),
  });
  await send(server, {
    type: "thread.turn.start",
    commandId: randomUUID(),
    threadId,
    message: { messageId: randomUUID(), role: "user", text, attachments: [] },
    runtimeMode,
    interactionMode: "default",
    createdAt: now(),
  });
  return { threadId, repo };
};

/** Polls the thread until `check` accepts it; a time-out shows the thread and the server's output. */
const waitForThread = async (
  server: KavriServer,
  threadId: string,
  what: string,
  check: (detail: ThreadDetail) => boolean | Promise<boolean>,
): Promise<ThreadDetail> => {
  let last: ThreadDetail | undefined;
  try {
    return await waitFor(
      what,
      async () => {
        last = await threadDetail(server, threadId);
        return (await check(last)) ? last : undefined;
      },
      TURN_TIMEOUT_MS,
    );
  } catch (error) {
    throw new Error(`${String(error)}\nthread: ${JSON.stringify(last, null, 1)}\nserver output:\n${server.output()}`);
  }
};

const answerText = (detail: ThreadDetail) =>
  detail.messages.filter((message) => message.role === "assistant").map((message) => message.text).join("");

const finished = (detail: ThreadDetail) => detail.session?.status === "ready" && answerText(detail).length > 0;

/** A full-access turn, run until the session is back at ready with an answer. */
const runTurn = async (server: KavriServer, instanceId: string, model: string): Promise<{ detail: ThreadDetail; repo: string }> => {
  const { threadId, repo } = await startThread(server, instanceId, model, "full-access");
  const detail = await waitForThread(server, threadId, `the ${instanceId} turn to finish`, finished);
  return { detail, repo };
};

const requestIds = (detail: ThreadDetail, kind: string) =>
  detail.activities.filter((activity) => activity.kind === kind).map((activity) => String(activity.payload?.["requestId"]));

/**
 * An approval-required turn: every approval the thread shows is accepted over the socket (an agent may ask again,
 * as Codex does to leave its sandbox) until the session is back at ready with its final answer.
 */
const runApprovedTurn = async (server: KavriServer, instanceId: string, model: string, finalText: string) => {
  const { threadId, repo } = await startThread(server, instanceId, model, "approval-required");
  const asked = await waitForThread(server, threadId, `the ${instanceId} approval request`, (detail) =>
    detail.activities.some((activity) => activity.kind === "approval.requested"),
  );
  const answered = new Set<string>();
  const detail = await waitForThread(server, threadId, `the approved ${instanceId} turn to finish`, async (current) => {
    const open = requestIds(current, "approval.requested").filter((id) => !answered.has(id));
    for (const requestId of open) {
      answered.add(requestId);
      await send(server, {
        type: "thread.approval.respond",
        commandId: randomUUID(),
        threadId,
        requestId,
        decision: "accept",
        createdAt: new Date().toISOString(),
      });
    }
    return open.length === 0 && finished(current) && answerText(current).includes(finalText);
  });
  return { asked, detail, repo };
};

/** A turn whose model stalls after its first words, stopped over the socket once those words are in the log. */
const runInterruptedTurn = async (server: KavriServer, instanceId: string, model: string) => {
  const { threadId } = await startThread(server, instanceId, model, "full-access", "kavri-stall: think it over.");
  const streaming = await waitForThread(
    server,
    threadId,
    `the ${instanceId} answer to start streaming`,
    (detail) => answerText(detail).includes("Thinking") && Boolean(detail.session?.activeTurnId),
  );
  await send(server, {
    type: "thread.turn.interrupt",
    commandId: randomUUID(),
    threadId,
    turnId: streaming.session?.activeTurnId,
    createdAt: new Date().toISOString(),
  });
  return waitForThread(
    server,
    threadId,
    `the ${instanceId} turn to be interrupted`,
    (detail) => detail.session?.status === "interrupted" && detail.latestTurn?.state === "interrupted",
  );
};

const toolKinds = (detail: ThreadDetail) => detail.activities.map((activity) => activity.kind).filter((kind) => kind.startsWith("tool."));

/** `kavri serve` with the real codex app-server pointed at a Responses API stand-in of its own. */
const startCodexServer = async (): Promise<KavriServer> => {
  const stateDir = await makeStateDir();
  const codexHome = await makeStateDir();
  const baseUrl = await startResponsesApi();
  // The instance's launch arguments: the `-c` overrides that point Codex at the stand-in (no blanks inside).
  const provider = `{name="local",base_url="${baseUrl}",wire_api="responses",env_key="OPENAI_API_KEY"}`;
  await writeFile(
    join(stateDir, "settings.json"),
    JSON.stringify({ providers: { codex: { launchArgs: `-c model_provider=local -c model_providers.local=${provider}` } } }),
  );
  return startKavri({
    stateDir,
    env: { PATH: `${binDir}:${process.env["PATH"] ?? ""}`, OPENAI_API_KEY: "test-key", CODEX_HOME: codexHome },
  });
};

const kinds = (detail: ThreadDetail) => detail.activities.map((activity) => activity.kind);

describe("a turn through the real agent programs", () => {
  it(
    "streams Claude's answer, runs its Bash call at once and leaves the session ready",
    async () => {
      const server = await startClaudeServer();
      const { detail, repo } = await runTurn(server, "claudeAgent", "claude-sonnet-4-5");
      const answer = answerText(detail);
      expect(answer).toContain("Running the command now.");
      expect(answer).toContain("The command printed kavri-tool-ran.");
      expect(toolKinds(detail)).toContain("tool.completed");
      expect(kinds(detail)).not.toContain("approval.requested");
      expect(execFileSync("ls", [repo]).toString()).toContain("kavri-marker");
      expect(detail.session?.lastError ?? null).toBeNull();
    },
    TURN_TIMEOUT_MS + 30_000,
  );

  it(
    "streams Codex's answer, runs its shell call at once and leaves the session ready",
    async () => {
      const server = await startCodexServer();
      const { detail, repo } = await runTurn(server, "codex", "gpt-5.2");
      const answer = answerText(detail);
      expect(answer).toContain("Running it now.");
      expect(answer).toContain("The command printed kavri-codex-ran.");
      expect(toolKinds(detail).length).toBeGreaterThan(0);
      expect(kinds(detail)).not.toContain("approval.requested");
      expect(execFileSync("ls", [repo]).toString()).toContain("kavri-codex-marker");
      expect(detail.session?.lastError ?? null).toBeNull();
    },
    TURN_TIMEOUT_MS + 30_000,
  );

  it(
    "asks before Claude's Bash call in approval-required, runs it once accepted and completes the turn",
    async () => {
      const server = await startClaudeServer();
      const { asked, detail, repo } = await runApprovedTurn(
        server,
        "claudeAgent",
        "claude-sonnet-4-5",
        "The command printed kavri-tool-ran.",
      );
      // The words before the tool call were in the log while the approval waited.
      expect(answerText(asked)).toContain("Running the command now.");
      expect(toolKinds(asked)).not.toContain("tool.completed");
      expect(kinds(detail)).toContain("approval.resolved");
      expect(toolKinds(detail)).toContain("tool.completed");
      expect(execFileSync("ls", [repo]).toString()).toContain("kavri-marker");
      expect(detail.latestTurn?.state).toBe("completed");
      expect(detail.session?.lastError ?? null).toBeNull();
    },
    2 * TURN_TIMEOUT_MS + 30_000,
  );

  it(
    "asks before Codex's shell call in approval-required, answers the app-server and completes the turn",
    async () => {
      const server = await startCodexServer();
      const { asked, detail } = await runApprovedTurn(server, "codex", "gpt-5.2", "The command printed kavri-codex-ran.");
      expect(answerText(asked)).toContain("Running it now.");
      expect(kinds(detail)).toContain("approval.resolved");
      expect(detail.latestTurn?.state).toBe("completed");
      expect(detail.session?.lastError ?? null).toBeNull();
    },
    2 * TURN_TIMEOUT_MS + 30_000,
  );

  it(
    "stops a Claude turn whose model stalls mid-answer",
    async () => {
      const server = await startClaudeServer();
      const detail = await runInterruptedTurn(server, "claudeAgent", "claude-sonnet-4-5");
      expect(answerText(detail)).toContain("Thinking");
      expect(detail.session?.activeTurnId ?? null).toBeNull();
    },
    2 * TURN_TIMEOUT_MS + 30_000,
  );

  it(
    "stops a Codex turn whose model stalls mid-answer",
    async () => {
      const server = await startCodexServer();
      const detail = await runInterruptedTurn(server, "codex", "gpt-5.2");
      expect(answerText(detail)).toContain("Thinking");
      expect(detail.session?.activeTurnId ?? null).toBeNull();
    },
    2 * TURN_TIMEOUT_MS + 30_000,
  );
});
