// What the end-to-end tests of agent turns share: `kavri serve` with the real `codex` app-server pointed at a
// loopback Responses API stand-in (the real `claude` comes with ./claudeServer.ts), projects on fresh git
// repositories, threads and their turns sent over the owner's socket, and the thread as the server shows it.
import { execFileSync } from "node:child_process";
import { randomUUID } from "node:crypto";
import { writeFile } from "node:fs/promises";
import http from "node:http";
import type { AddressInfo } from "node:net";
import { join } from "node:path";
import { expect } from "vitest";

import { agentBinDir as binDir } from "./claudeServer.ts";
import { projectCreate } from "./commands.ts";
import { makeStateDir, startKavri, waitFor, type KavriServer } from "./harness.ts";
import { call, issueTicket, ticketSocketUrl } from "./http.ts";
import { openSocket, type FrameReader } from "./socket.ts";

export const TURN_TIMEOUT_MS = 120_000;

export interface ThreadDetail {
  readonly messages: ReadonlyArray<{ readonly role: string; readonly text: string }>;
  readonly activities: ReadonlyArray<{ readonly kind: string; readonly payload?: Record<string, unknown>; readonly turnId?: string | null }>;
  readonly session: {
    readonly status: string;
    readonly lastError?: string | null;
    readonly activeTurnId?: string | null;
  } | null;
  readonly latestTurn?: { readonly turnId: string; readonly state: string } | null;
}

export type RuntimeMode = "full-access" | "auto-accept-edits" | "approval-required";

const servers = new Set<http.Server>();
const requestBodies: unknown[] = [];

/** The JSON bodies the Responses API stand-ins were sent, in the order they came. */
export const responsesRequests = (): readonly unknown[] => requestBodies;

/** Closes every Responses API stand-in (the stalled answers stay open otherwise). */
export const stopResponsesApis = (): void => {
  for (const server of servers) {
    server.closeAllConnections();
    server.close();
  }
  servers.clear();
};

const sse = (type: string, data: Record<string, unknown>) => `event: ${type}\ndata: ${JSON.stringify({ type, ...data })}\n\n`;

/** The message of the stand-in's refusal ("kavri-fail"). */
export const MODEL_REFUSAL = "The model `gpt-5.2` does not exist or you do not have access to it.";

/**
 * A Responses API stand-in, answering by the conversation's latest user message and what followed it: after a
 * tool's output, the final text; a user text holding "kavri-stall", the start of an answer and then nothing more
 * (the stream stays open, as a model that stalls); "kavri-sleep", text and a shell call that sleeps a minute;
 * "kavri-slow", text and the marker command after a few seconds' sleep; "kavri-fail", the API's refusal (HTTP 400
 * with a JSON error body, as for a request it will not serve); anything else, text and a shell call.
 */
export const startResponsesApi = async (): Promise<string> => {
  let answered = 0;
  const server = http.createServer((request, response) => {
    const chunks: Buffer[] = [];
    request.on("data", (chunk: Buffer) => chunks.push(chunk));
    request.on("end", () => {
      if (request.method !== "POST" || !request.url?.startsWith("/v1/responses")) {
        response.writeHead(404).end();
        return;
      }
      const whole = Buffer.concat(chunks).toString("utf8");
      try {
        requestBodies.push(JSON.parse(whole));
      } catch {
        requestBodies.push(whole);
      }
      // What the model answers: the latest user message and what followed it, not the earlier turns.
      const body = whole.slice(Math.max(0, whole.lastIndexOf('"role":"user"')));
      if (body.includes("kavri-fail")) {
        response.writeHead(400, { "content-type": "application/json" });
        response.end(JSON.stringify({ error: { message: MODEL_REFUSAL, type: "invalid_request_error", param: null, code: null } }));
        return;
      }
      const afterTool = body.includes('"function_call_output"');
      const stall = !afterTool && body.includes("kavri-stall");
      const marker = "touch kavri-codex-marker && echo kavri-codex-ran";
      const command = body.includes("kavri-sleep") ? "sleep 60" : body.includes("kavri-slow") ? `sleep 4 && ${marker}` : marker;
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
              arguments: JSON.stringify({ cmd: command }),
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

export const gitRepository = async (): Promise<string> => {
  const dir = await makeStateDir();
  execFileSync("git", ["init", "-q", dir]);
  await writeFile(join(dir, "README.md"), "# e2e\n");
  return dir;
};

export const dispatch = async (socket: FrameReader, command: Record<string, unknown>): Promise<void> => {
  const answer = JSON.parse(
    await socket.exchange({ _tag: "Request", id: randomUUID(), tag: "orchestration.dispatchCommand", payload: command }),
  ) as { exit?: { _tag: string } };
  expect(answer.exit?._tag, JSON.stringify(answer)).toBe("Success");
};

export const threadDetail = async (server: KavriServer, threadId: string): Promise<ThreadDetail> => {
  const answer = await call(server, "GET", `/api/orchestration/threads/${threadId}`, { token: server.ownerToken });
  expect(answer.status, answer.text).toBe(200);
  return (JSON.parse(answer.text) as { thread: ThreadDetail }).thread;
};

/** Sends one command over a socket of its own. */
export const send = async (server: KavriServer, command: Record<string, unknown>): Promise<void> => {
  const socket = await openSocket(ticketSocketUrl(server, await issueTicket(server, server.ownerToken)));
  try {
    await dispatch(socket, command);
  } finally {
    await socket.close();
  }
};

/** Makes `repo` a project; returns its id. */
export const createProject = async (server: KavriServer, repo: string, title = "Provider turn"): Promise<string> => {
  const project = projectCreate(repo, title);
  await send(server, project.command);
  return project.projectId;
};

/** A thread on `instanceId` in `projectId`; returns its id. */
export const createThread = async (
  server: KavriServer,
  projectId: string,
  instanceId: string,
  model: string,
  runtimeMode: RuntimeMode,
  interactionMode: "default" | "plan" = "default",
): Promise<string> => {
  const threadId = `thread-${randomUUID()}`;
  await send(server, {
    type: "thread.create",
    commandId: randomUUID(),
    threadId,
    projectId,
    title: "Provider turn",
    modelSelection: { instanceId, model },
    runtimeMode,
    interactionMode,
    branch: null,
    worktreePath: null,
    createdAt: new Date().toISOString(),
  });
  return threadId;
};

/** Sends one user message to the thread. */
export const sendTurn = async (server: KavriServer, threadId: string, text: string, runtimeMode: RuntimeMode): Promise<void> =>
  send(server, {
    type: "thread.turn.start",
    commandId: randomUUID(),
    threadId,
    message: { messageId: randomUUID(), role: "user", text, attachments: [] },
    runtimeMode,
    interactionMode: "default",
    createdAt: new Date().toISOString(),
  });

/** Creates a project on a git repository (a fresh one unless `repo` is given) and a thread on `instanceId`, and sends one message. */
export const startThread = async (
  server: KavriServer,
  instanceId: string,
  model: string,
  runtimeMode: RuntimeMode,
  text = "Run the marker command.",
  repo?: string,
): Promise<{ threadId: string; repo: string }> => {
  const root = repo ?? (await gitRepository());
  const projectId = await createProject(server, root);
  const threadId = await createThread(server, projectId, instanceId, model, runtimeMode);
  await sendTurn(server, threadId, text, runtimeMode);
  return { threadId, repo: root };
};

/** Polls the thread until `check` accepts it; a time-out shows the thread and the server's output. */
export const waitForThread = async (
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

export const answerText = (detail: ThreadDetail) =>
  detail.messages.filter((message) => message.role === "assistant").map((message) => message.text).join("");

export const finished = (detail: ThreadDetail) => detail.session?.status === "ready" && answerText(detail).length > 0;

/** A full-access turn, run until the session is back at ready with an answer. */
export const runTurn = async (server: KavriServer, instanceId: string, model: string): Promise<{ detail: ThreadDetail; repo: string }> => {
  const { threadId, repo } = await startThread(server, instanceId, model, "full-access");
  const detail = await waitForThread(server, threadId, `the ${instanceId} turn to finish`, finished);
  return { detail, repo };
};

export const requestIds = (detail: ThreadDetail, kind: string) =>
  detail.activities.filter((activity) => activity.kind === kind).map((activity) => String(activity.payload?.["requestId"]));

/** Polls the thread until `done` accepts it with no approval left open, accepting over the socket every approval it shows. */
export const waitAcceptingApprovals = (
  server: KavriServer,
  threadId: string,
  what: string,
  done: (detail: ThreadDetail) => boolean,
): Promise<ThreadDetail> => {
  const answered = new Set<string>();
  return waitForThread(server, threadId, what, async (current) => {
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
    return open.length === 0 && done(current);
  });
};

/**
 * An approval-required turn: every approval the thread shows is accepted over the socket (an agent may ask again,
 * as Codex does to leave its sandbox) until the session is back at ready with its final answer.
 */
export const runApprovedTurn = async (server: KavriServer, instanceId: string, model: string, finalText: string) => {
  const { threadId, repo } = await startThread(server, instanceId, model, "approval-required");
  const asked = await waitForThread(server, threadId, `the ${instanceId} approval request`, (detail) =>
    detail.activities.some((activity) => activity.kind === "approval.requested"),
  );
  const detail = await waitAcceptingApprovals(server, threadId, `the approved ${instanceId} turn to finish`, (current) =>
    finished(current) && answerText(current).includes(finalText),
  );
  return { asked, detail, repo };
};

/** A turn whose model stalls after its first words; returns the thread once those words are in the log. */
export const startStalledTurn = async (server: KavriServer, instanceId: string, model: string) => {
  const { threadId } = await startThread(server, instanceId, model, "full-access", "kavri-stall: think it over.");
  const streaming = await waitForThread(
    server,
    threadId,
    `the ${instanceId} answer to start streaming`,
    (detail) => answerText(detail).includes("Thinking") && Boolean(detail.session?.activeTurnId),
  );
  return { threadId, streaming };
};

/**
 * Waits until the thread's session is settled `interrupted` (its latest turn may read otherwise once the turn's
 * checkpoint summary lands, which follows the stop).
 */
export const waitForInterrupted = (server: KavriServer, threadId: string, what: string) =>
  waitForThread(server, threadId, what, (detail) => detail.session?.status === "interrupted" && !detail.session.activeTurnId);

/** A turn whose model stalls after its first words, stopped over the socket once those words are in the log. */
export const runInterruptedTurn = async (server: KavriServer, instanceId: string, model: string) => {
  const { threadId, streaming } = await startStalledTurn(server, instanceId, model);
  await send(server, {
    type: "thread.turn.interrupt",
    commandId: randomUUID(),
    threadId,
    turnId: streaming.session?.activeTurnId,
    createdAt: new Date().toISOString(),
  });
  return waitForInterrupted(server, threadId, `the ${instanceId} turn to be interrupted`);
};

export const toolKinds = (detail: ThreadDetail) => detail.activities.map((activity) => activity.kind).filter((kind) => kind.startsWith("tool."));

/**
 * `kavri serve` with the real codex app-server pointed at a Responses API stand-in of its own; `extraArgs` go
 * after the instance's own launch arguments.
 */
export const startCodexServer = async (extraArgs = ""): Promise<KavriServer> => {
  const stateDir = await makeStateDir();
  const codexHome = await makeStateDir();
  const baseUrl = await startResponsesApi();
  // The instance's launch arguments: the `-c` overrides that point Codex at the stand-in (no blanks inside).
  const provider = `{name="local",base_url="${baseUrl}",wire_api="responses",env_key="OPENAI_API_KEY"}`;
  const launchArgs = `-c model_provider=local -c model_providers.local=${provider}${extraArgs ? ` ${extraArgs}` : ""}`;
  await writeFile(join(stateDir, "settings.json"), JSON.stringify({ providers: { codex: { launchArgs } } }));
  return startKavri({
    stateDir,
    env: { PATH: `${binDir}:${process.env["PATH"] ?? ""}`, OPENAI_API_KEY: "test-key", CODEX_HOME: codexHome },
  });
};

export const kinds = (detail: ThreadDetail) => detail.activities.map((activity) => activity.kind);

/** The processes below `pid` whose command line holds `needle`. */
export const processesBelow = (pid: number, needle: string): number[] => {
  const table = execFileSync("ps", ["-e", "-o", "pid=,ppid=,args="], { encoding: "utf8" })
    .split("\n")
    .map((line) => /^\s*(\d+)\s+(\d+)\s+(.*)$/u.exec(line))
    .filter((match): match is RegExpExecArray => match !== null)
    .map((match) => ({ pid: Number(match[1]), ppid: Number(match[2]), args: match[3]! }));
  const below = new Set([pid]);
  for (let grew = true; grew; ) {
    grew = false;
    for (const row of table)
      if (below.has(row.ppid) && !below.has(row.pid)) {
        below.add(row.pid);
        grew = true;
      }
  }
  return table.filter((row) => row.pid !== pid && below.has(row.pid) && row.args.includes(needle)).map((row) => row.pid);
};
