// A user's turn run end to end by the real agent programs: `kavri serve` with the real `claude` and `codex` from
// node_modules/.bin on its search path, each pointed at a loopback stand-in of its model API. The thread is in
// full access, so the one tool call each model asks for runs at once; the thread's log then holds the streamed
// answer, the tool's rows and the session back at ready.
import { execFileSync, spawn, type ChildProcess } from "node:child_process";
import { randomUUID } from "node:crypto";
import { mkdir, writeFile } from "node:fs/promises";
import http from "node:http";
import type { AddressInfo } from "node:net";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { afterAll, describe, expect, it } from "vitest";

import { projectCreate } from "./commands.ts";
import { cleanupKavri, makeStateDir, repoRoot, startKavri, waitFor, type KavriServer } from "./harness.ts";
import { call, issueTicket, ticketSocketUrl } from "./http.ts";
import { closeAllSockets, openSocket, type FrameReader } from "./socket.ts";

const binDir = join(repoRoot, "node_modules", ".bin");
const TURN_TIMEOUT_MS = 120_000;

interface ThreadDetail {
  readonly messages: ReadonlyArray<{ readonly role: string; readonly text: string }>;
  readonly activities: ReadonlyArray<{ readonly kind: string; readonly payload?: Record<string, unknown> }>;
  readonly session: { readonly status: string; readonly lastError?: string | null } | null;
}

const children = new Set<ChildProcess>();
const servers = new Set<http.Server>();

afterAll(async () => {
  await closeAllSockets();
  for (const child of children) child.kill("SIGKILL");
  for (const server of servers) server.close();
  await cleanupKavri();
});

/** The Messages API stand-in of the Claude driver's tests: text, then a Bash tool use, then the final text. */
const startMessagesApi = async (dir: string): Promise<string> => {
  const child = spawn("node", [join(repoRoot, "native/kavri/claude/testing/messages_api_standin.mjs"), join(dir, "requests.jsonl")], {
    // The stand-in ends when its input closes, so its input stays open for the test's whole run.
    stdio: ["pipe", "pipe", "inherit"],
  });
  children.add(child);
  const first = await new Promise<string>((resolve, reject) => {
    const lines = createInterface({ input: child.stdout! });
    lines.once("line", resolve);
    child.once("error", reject);
  });
  if (!first.startsWith("PORT ")) throw new Error(`the Messages API stand-in said ${first}`);
  return `http://127.0.0.1:${first.slice(5)}`;
};

const sse = (type: string, data: Record<string, unknown>) => `event: ${type}\ndata: ${JSON.stringify({ type, ...data })}\n\n`;

/** A Responses API stand-in: the first request gets text and a shell call, the ones after it the final text. */
const startResponsesApi = async (): Promise<string> => {
  let answered = 0;
  const server = http.createServer((request, response) => {
    request.resume();
    request.on("end", () => {
      if (request.method !== "POST" || !request.url?.startsWith("/v1/responses")) {
        response.writeHead(404).end();
        return;
      }
      const first = answered++ === 0;
      const text = first ? "Running it now." : "The command printed kavri-codex-ran.";
      response.writeHead(200, { "content-type": "text/event-stream" });
      response.write(sse("response.created", { response: { id: `resp_${answered}` } }));
      response.write(
        sse("response.output_item.added", { output_index: 0, item: { type: "message", role: "assistant", id: "msg_1", content: [] } }),
      );
      for (const delta of text.split(/(?<= )/))
        response.write(sse("response.output_text.delta", { delta, item_id: "msg_1", output_index: 0, content_index: 0 }));
      response.write(
        sse("response.output_item.done", {
          output_index: 0,
          item: { type: "message", role: "assistant", id: "msg_1", content: [{ type: "output_text", text }] },
        }),
      );
      if (first)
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
            id: `resp_${answered}`,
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

/** Creates a project on a fresh git repository and a full-access thread on `instanceId`, and sends one message. */
const runTurn = async (server: KavriServer, instanceId: string, model: string): Promise<{ detail: ThreadDetail; repo: string }> => {
  const repo = await gitRepository();
  const socket = await openSocket(ticketSocketUrl(server, await issueTicket(server, server.ownerToken)));
  const project = projectCreate(repo, "Provider turn");
  await dispatch(socket, project.command);
  const threadId = `thread-${randomUUID()}`;
  const now = () => new Date().toISOString();
  await dispatch(socket, {
    type: "thread.create",
    commandId: randomUUID(),
    threadId,
    projectId: project.projectId,
    title: "Provider turn",
    modelSelection: { instanceId, model },
    runtimeMode: "full-access",
    interactionMode: "default",
    branch: null,
    worktreePath: null,
    createdAt: now(),
  });
  await dispatch(socket, {
    type: "thread.turn.start",
    commandId: randomUUID(),
    threadId,
    message: { messageId: randomUUID(), role: "user", text: "Run the marker command.", attachments: [] },
    runtimeMode: "full-access",
    interactionMode: "default",
    createdAt: now(),
  });
  await socket.close();
  let last: ThreadDetail | undefined;
  try {
    const detail = await waitFor(
      `the ${instanceId} turn to finish`,
      async () => {
        last = await threadDetail(server, threadId);
        const answered = last.messages.some((message) => message.role === "assistant" && message.text.length > 0);
        return last.session?.status === "ready" && answered ? last : undefined;
      },
      TURN_TIMEOUT_MS,
    );
    return { detail, repo };
  } catch (error) {
    throw new Error(`${String(error)}\nthread: ${JSON.stringify(last, null, 1)}\nserver output:\n${server.output()}`);
  }
};

const toolKinds = (detail: ThreadDetail) => detail.activities.map((activity) => activity.kind).filter((kind) => kind.startsWith("tool."));

describe("a turn through the real agent programs", () => {
  it(
    "streams Claude's answer, runs its Bash call at once and leaves the session ready",
    async () => {
      const dir = await makeStateDir();
      const home = join(dir, "home");
      await mkdir(join(home, ".claude"), { recursive: true });
      const baseUrl = await startMessagesApi(dir);
      const server = await startKavri({
        env: {
          PATH: `${binDir}:${process.env["PATH"] ?? ""}`,
          ANTHROPIC_BASE_URL: baseUrl,
          ANTHROPIC_API_KEY: "sk-kavri-test",
          DISABLE_TELEMETRY: "1",
          CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC: "1",
          HOME: home,
          CLAUDE_CONFIG_DIR: join(home, ".claude"),
          // Run as root (as CI does), the CLI refuses bypassPermissions outside a sandbox it is told about.
          IS_SANDBOX: "1",
        },
      });
      const { detail, repo } = await runTurn(server, "claudeAgent", "claude-sonnet-4-5");
      const answer = detail.messages.filter((message) => message.role === "assistant").map((message) => message.text).join("");
      expect(answer).toContain("Running the command now.");
      expect(answer).toContain("The command printed kavri-tool-ran.");
      expect(toolKinds(detail)).toContain("tool.completed");
      expect(detail.activities.map((activity) => activity.kind)).not.toContain("approval.requested");
      expect(execFileSync("ls", [repo]).toString()).toContain("kavri-marker");
      expect(detail.session?.lastError ?? null).toBeNull();
    },
    TURN_TIMEOUT_MS + 30_000,
  );

  it(
    "streams Codex's answer, runs its shell call at once and leaves the session ready",
    async () => {
      const stateDir = await makeStateDir();
      const codexHome = await makeStateDir();
      const baseUrl = await startResponsesApi();
      // The instance's launch arguments: the `-c` overrides that point Codex at the stand-in (no blanks inside).
      const provider = `{name="local",base_url="${baseUrl}",wire_api="responses",env_key="OPENAI_API_KEY"}`;
      await writeFile(
        join(stateDir, "settings.json"),
        JSON.stringify({ providers: { codex: { launchArgs: `-c model_provider=local -c model_providers.local=${provider}` } } }),
      );
      const server = await startKavri({
        stateDir,
        env: { PATH: `${binDir}:${process.env["PATH"] ?? ""}`, OPENAI_API_KEY: "test-key", CODEX_HOME: codexHome },
      });
      const { detail, repo } = await runTurn(server, "codex", "gpt-5.2");
      const answer = detail.messages.filter((message) => message.role === "assistant").map((message) => message.text).join("");
      expect(answer).toContain("Running it now.");
      expect(answer).toContain("The command printed kavri-codex-ran.");
      expect(toolKinds(detail).length).toBeGreaterThan(0);
      expect(detail.activities.map((activity) => activity.kind)).not.toContain("approval.requested");
      expect(execFileSync("ls", [repo]).toString()).toContain("kavri-codex-marker");
      expect(detail.session?.lastError ?? null).toBeNull();
    },
    TURN_TIMEOUT_MS + 30_000,
  );
});
