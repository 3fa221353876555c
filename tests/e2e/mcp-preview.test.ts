// An agent drives the in-app browser for real: `kavri serve` starts the real `claude` (or `codex app-server`)
// for a thread with the server's own MCP endpoint in its configuration, the model API stand-in asks for two
// preview tools, and a preview host (a socket acting as the interface window) answers the automation requests
// they become. The model's next request carries the host's answers as the tools' results. The agent's
// credential, read from the agent process's environment, is refused once the thread is deleted.
import { randomUUID } from "node:crypto";
import { readFile, writeFile } from "node:fs/promises";
import http from "node:http";
import type { AddressInfo } from "node:net";
import { join } from "node:path";
import { afterAll, describe, expect, it } from "vitest";

import {
  TURN_TIMEOUT_MS,
  answerText,
  finished,
  processesBelow,
  send,
  startThread,
  waitForThread,
  type ThreadDetail,
} from "./agentTurns.ts";
import { agentBinDir, startClaudeServer, stopMessagesApis } from "./claudeServer.ts";
import { cleanupKavri, makeStateDir, startKavri, waitFor, type KavriServer } from "./harness.ts";
import { issueTicket, ticketSocketUrl } from "./http.ts";
import { closeAllSockets, openSocket, type FrameReader } from "./socket.ts";

const responsesApis = new Set<http.Server>();

afterAll(async () => {
  await closeAllSockets();
  stopMessagesApis();
  for (const api of responsesApis) {
    api.closeAllConnections();
    api.close();
  }
  await cleanupKavri();
});

interface HostRequest {
  readonly requestId: string;
  readonly operation: string;
  readonly input: Record<string, unknown>;
  readonly timeoutMs: number;
  readonly tabIdExplicit: boolean;
}

const STATUS = { title: "Kavri preview page", url: "http://localhost:5173/", visible: true };

/** The interface window's side of the broker: registers, then answers every request by its operation. */
const startPreviewHost = async (server: KavriServer): Promise<{ socket: FrameReader; seen: HostRequest[] }> => {
  const socket = await openSocket(ticketSocketUrl(server, await issueTicket(server, server.ownerToken)));
  const seen: HostRequest[] = [];
  socket.send({
    _tag: "Request",
    id: "host",
    tag: "previewAutomation.connect",
    payload: { clientId: "window-1", environmentId: server.environmentId },
  });
  let connectionId = "";
  const connected = new Promise<void>((ready) => {
    void (async () => {
      for (;;) {
        let frame: Record<string, unknown>;
        try {
          frame = await socket.nextJson(TURN_TIMEOUT_MS);
        } catch {
          return;  // the socket closed with the test
        }
        if (frame["_tag"] !== "Chunk" || frame["requestId"] !== "host") continue;
        for (const value of frame["values"] as Array<Record<string, unknown>>) {
          if (value["type"] === "connected") {
            connectionId = String(value["connectionId"]);
            ready();
            continue;
          }
          if (value["type"] !== "request") continue;
          const request = value["request"] as HostRequest;
          seen.push(request);
          const answer = request.operation === "status" ? { ok: true, result: STATUS } : { ok: true, result: { clicked: true } };
          socket.send({
            _tag: "Request",
            id: `respond-${request.requestId}`,
            tag: "previewAutomation.respond",
            payload: { clientId: "window-1", connectionId, requestId: request.requestId, ...answer },
          });
        }
      }
    })();
  });
  await connected;
  return { socket, seen };
};

const postMcp = (server: KavriServer, token: string, body: unknown) =>
  fetch(`${server.httpBase}/mcp`, {
    method: "POST",
    headers: { authorization: `Bearer ${token}`, "content-type": "application/json", accept: "application/json, text/event-stream" },
    body: JSON.stringify(body),
  });

/** The MCP token the server handed the thread's claude process. */
const agentToken = async (server: KavriServer, program: string): Promise<string> => {
  const pids = processesBelow(server.pid, program);
  for (const pid of pids) {
    const environ = await readFile(`/proc/${pid}/environ`, "utf8").catch(() => "");
    const entry = environ.split("\0").find((line) => line.startsWith("KAVRICODE_MCP_BEARER_TOKEN="));
    if (entry) return entry.slice("KAVRICODE_MCP_BEARER_TOKEN=".length);
  }
  throw new Error(`no ${program} process below ${server.pid} holds an MCP token`);
};

/** What both agents' turns must show: the host saw both calls, and the model got the host's answers back. */
const expectPreviewTurn = (seen: HostRequest[], detail: ThreadDetail) => {
  expect(seen.map((request) => request.operation)).toEqual(["status", "click"]);
  const [status, click] = seen;
  expect(status!.tabIdExplicit).toBe(false);
  expect(status!.timeoutMs).toBe(15000);
  expect(click!.timeoutMs).toBe(2500);
  expect(click!.input).toEqual({ locator: "text=Go", timeoutMs: 2500 });
  // The host's status as the tool's text, members in byte order, and the click as {}.
  expect(answerText(detail)).toContain(`Preview status: ${JSON.stringify(STATUS)}. Click: {}.`);
};

/** The agent's credential works until its thread is deleted, then no more. */
const expectRevokedWithTheThread = async (server: KavriServer, threadId: string, program: string) => {
  const token = await agentToken(server, program);
  const ping = await postMcp(server, token, { jsonrpc: "2.0", id: 1, method: "ping" });
  expect(ping.status).toBe(200);
  expect(await ping.text()).toBe('{"id":1,"jsonrpc":"2.0","result":{}}');
  await send(server, { type: "thread.delete", commandId: randomUUID(), threadId });
  const refused = await waitFor(
    "the thread's credential to be revoked",
    async () => {
      const answer = await postMcp(server, token, { jsonrpc: "2.0", id: 2, method: "ping" });
      return answer.status === 401 ? answer : undefined;
    },
    TURN_TIMEOUT_MS,
  );
  expect(refused.headers.get("www-authenticate")).toBe("Bearer");
  expect(await refused.json()).toEqual({
    error: "invalid_mcp_credential",
    message: "A valid provider-scoped MCP bearer credential is required.",
  });
};

describe("the preview tools through the real claude CLI", () => {
  it(
    "runs preview_status and preview_click on the host and hands the host's answers back to the model",
    async () => {
      const server = await startClaudeServer();
      const host = await startPreviewHost(server);
      const { threadId } = await startThread(server, "claudeAgent", "claude-sonnet-4-5", "full-access", "kavri-preview: look at the page.");
      const detail = await waitForThread(server, threadId, "the preview turn to finish", (current) => finished(current) && answerText(current).includes("Click:"));

      expectPreviewTurn(host.seen, detail);
      await expectRevokedWithTheThread(server, threadId, "claude");
      await host.socket.close();
    },
    TURN_TIMEOUT_MS * 2,
  );
});

const sse = (type: string, data: Record<string, unknown>) => `event: ${type}\ndata: ${JSON.stringify({ type, ...data })}\n\n`;

interface ResponsesApi {
  readonly baseUrl: string;
}

/**
 * A Responses API stand-in for the preview scenario: a call of the offered preview_status tool, then of
 * preview_click, each once the previous output is back, then a text quoting both outputs as Codex handed them over.
 */
const startPreviewResponsesApi = async (): Promise<ResponsesApi> => {
  let answered = 0;
  const api = http.createServer((request, response) => {
    const chunks: Buffer[] = [];
    request.on("data", (chunk: Buffer) => chunks.push(chunk));
    request.on("end", () => {
      if (request.method !== "POST" || !request.url?.startsWith("/v1/responses")) {
        response.writeHead(404).end();
        return;
      }
      const body = JSON.parse(Buffer.concat(chunks).toString("utf8")) as Record<string, unknown>;
      const input = (body["input"] as Array<Record<string, unknown>> | undefined) ?? [];
      // The tool's text as Codex hands it back, without the timing lines Codex puts before it.
      const output = (callId: string) => {
        const item = input.find((entry) => entry["type"] === "function_call_output" && entry["call_id"] === callId);
        if (item === undefined) return null;
        const text = typeof item["output"] === "string" ? item["output"] : JSON.stringify(item["output"]);
        return text.replace(/^Wall time: [^\n]*\nOutput:\n/u, "");
      };
      // Codex offers an MCP server's tools inside a namespace of their own.
      const offered = (body["tools"] as Array<Record<string, unknown>> | undefined) ?? [];
      const tools = offered.flatMap((tool): Array<{ namespace: string | undefined; name: string }> =>
        tool["type"] === "namespace"
          ? ((tool["tools"] as Array<Record<string, unknown>> | undefined) ?? []).map((inner) => ({ namespace: String(tool["name"]), name: String(inner["name"]) }))
          : [{ namespace: undefined, name: String(tool["name"] ?? "") }],
      );
      const toolNamed = (name: string) => tools.find((tool) => tool.name === name && tool.namespace !== undefined);
      const id = `resp_${++answered}`;
      response.writeHead(200, { "content-type": "text/event-stream" });
      response.write(sse("response.created", { response: { id } }));
      const status = output("call_status");
      const click = output("call_click");
      let item: Record<string, unknown>;
      if (status !== null && click !== null) {
        const text = `Preview status: ${status}. Click: ${click}.`;
        item = { type: "message", role: "assistant", id: "msg_1", content: [{ type: "output_text", text }] };
      } else {
        const tool = toolNamed(status === null ? "preview_status" : "preview_click");
        if (tool === undefined) {
          const text = `No preview tools were offered: ${tools.map((t) => t.name).join(",")}.`;
          item = { type: "message", role: "assistant", id: "msg_1", content: [{ type: "output_text", text }] };
        } else {
          const args = status === null ? {} : { locator: "text=Go", timeoutMs: 2500 };
          const callId = status === null ? "call_status" : "call_click";
          item = { type: "function_call", id: `fc_${callId}`, call_id: callId, name: tool.name, namespace: tool.namespace, arguments: JSON.stringify(args) };
        }
      }
      response.write(sse("response.output_item.added", { output_index: 0, item }));
      response.write(sse("response.output_item.done", { output_index: 0, item }));
      const usage = { input_tokens: 1, input_tokens_details: { cached_tokens: 0 }, output_tokens: 1, output_tokens_details: { reasoning_tokens: 0 }, total_tokens: 2 };
      response.end(sse("response.completed", { response: { id, usage } }));
    });
  });
  responsesApis.add(api);
  await new Promise<void>((done) => api.listen(0, "127.0.0.1", done));
  return { baseUrl: `http://127.0.0.1:${(api.address() as AddressInfo).port}/v1` };
};

describe("the preview tools through the real codex app-server", () => {
  it(
    "runs preview_status and preview_click on the host and hands the host's answers back to the model",
    async () => {
      const stateDir = await makeStateDir();
      const codexHome = await makeStateDir();
      const api = await startPreviewResponsesApi();
      const provider = `{name="local",base_url="${api.baseUrl}",wire_api="responses",env_key="OPENAI_API_KEY"}`;
      await writeFile(
        join(stateDir, "settings.json"),
        JSON.stringify({ providers: { codex: { launchArgs: `-c model_provider=local -c model_providers.local=${provider}` } } }),
      );
      const server = await startKavri({
        stateDir,
        env: { PATH: `${agentBinDir}:${process.env["PATH"] ?? ""}`, OPENAI_API_KEY: "test-key", CODEX_HOME: codexHome },
      });
      const host = await startPreviewHost(server);
      const { threadId } = await startThread(server, "codex", "gpt-5.2", "full-access", "kavri-preview: look at the page.");
      const detail = await waitForThread(server, threadId, "the preview turn to finish", (current) => finished(current) && answerText(current).includes("Click:"));
      expectPreviewTurn(host.seen, detail);
      await expectRevokedWithTheThread(server, threadId, "codex");
      await host.socket.close();
    },
    TURN_TIMEOUT_MS * 2,
  );
});
