// An agent drives the in-app browser for real: `kavri serve` starts the real `claude` for a thread with the
// server's own MCP endpoint in its configuration, the Messages API stand-in asks for two preview tools, and a
// preview host (a socket acting as the interface window) answers the automation requests they become. The
// model's next request carries the host's answers as the tools' results. The agent's credential, read from
// the CLI's environment, is refused once the thread is deleted.
import { randomUUID } from "node:crypto";
import { readFile } from "node:fs/promises";
import { afterAll, describe, expect, it } from "vitest";

import { TURN_TIMEOUT_MS, answerText, finished, processesBelow, send, startThread, waitForThread } from "./agentTurns.ts";
import { startClaudeServer, stopMessagesApis } from "./claudeServer.ts";
import { cleanupKavri, waitFor, type KavriServer } from "./harness.ts";
import { issueTicket, ticketSocketUrl } from "./http.ts";
import { closeAllSockets, openSocket, type FrameReader } from "./socket.ts";

afterAll(async () => {
  await closeAllSockets();
  stopMessagesApis();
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
const agentToken = async (server: KavriServer): Promise<string> => {
  const pids = processesBelow(server.pid, "claude");
  for (const pid of pids) {
    const environ = await readFile(`/proc/${pid}/environ`, "utf8").catch(() => "");
    const entry = environ.split("\0").find((line) => line.startsWith("KAVRICODE_MCP_BEARER_TOKEN="));
    if (entry) return entry.slice("KAVRICODE_MCP_BEARER_TOKEN=".length);
  }
  throw new Error(`no claude process below ${server.pid} holds an MCP token`);
};

describe("the preview tools through the real claude CLI", () => {
  it(
    "runs preview_status and preview_click on the host and hands the host's answers back to the model",
    async () => {
      const server = await startClaudeServer();
      const host = await startPreviewHost(server);
      const { threadId } = await startThread(server, "claudeAgent", "claude-sonnet-4-5", "full-access", "kavri-preview: look at the page.");
      const detail = await waitForThread(server, threadId, "the preview turn to finish", (current) => finished(current) && answerText(current).includes("Click:"));

      expect(host.seen.map((request) => request.operation)).toEqual(["status", "click"]);
      const [status, click] = host.seen;
      expect(status!.tabIdExplicit).toBe(false);
      expect(status!.timeoutMs).toBe(15000);
      expect(click!.timeoutMs).toBe(2500);
      expect(click!.input).toEqual({ locator: "text=Go", timeoutMs: 2500 });
      // The model saw the host's status as the tool's text, members in byte order, and the click as {}.
      expect(answerText(detail)).toContain(`Preview status: ${JSON.stringify(STATUS)}. Click: {}.`);

      // The agent's credential works until the thread goes, then no more.
      const token = await agentToken(server);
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
      await host.socket.close();
    },
    TURN_TIMEOUT_MS * 2,
  );
});
