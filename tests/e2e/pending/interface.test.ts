// The interface framing against a real server: ticket issue and use, the configuration call, frame key order.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { cleanupKavri, startKavri, type KavriServer } from "../harness.ts";
import { call, issueTicket, ticketSocketUrl } from "../http.ts";
import { closeAllSockets, openSocket, refusedUpgrade } from "../socket.ts";

let server: KavriServer;

beforeAll(async () => {
  server = await startKavri();
});
afterAll(async () => {
  await closeAllSockets();
  await cleanupKavri();
});

describe("interface framing", () => {
  it("serves the configuration over a ticket socket, and the ticket opens only once", async () => {
    const ticket = await issueTicket(server, server.ownerToken);
    expect(ticket).toMatch(/^[0-9a-f]{64}$/);
    const socket = await openSocket(ticketSocketUrl(server, ticket));

    const raw = await socket.exchange({ _tag: "Request", id: "1", tag: "server.getConfig", payload: {} });
    expect(raw.startsWith('{"_tag":"Exit","exit":{"_tag":"Success","value":{')).toBe(true);
    expect(raw.endsWith(',"requestId":"1"}')).toBe(true);
    const frame = JSON.parse(raw) as { exit: { _tag: string; value: Record<string, unknown> }; requestId: unknown };
    expect(Object.keys(frame)).toEqual(["_tag", "exit", "requestId"]);
    const config = frame.exit.value;
    const providers = config["providers"] as Array<{ driver: string }>;
    expect(providers).toHaveLength(2);
    expect(providers.map((provider) => provider.driver)).toEqual(["claudeAgent", "codex"]);
    expect(config["keybindings"]).toHaveLength(45);
    expect((config["environment"] as { environmentId: string }).environmentId).toBe(server.environmentId);

    const refusal = await refusedUpgrade(ticketSocketUrl(server, ticket));
    expect({ status: refusal.status, body: refusal.body }).toEqual({ status: 401, body: "invalid or expired ticket" });
    await socket.close();
  });

  it("answers pings and keeps numeric and string request ids apart", async () => {
    const socket = await openSocket(ticketSocketUrl(server, await issueTicket(server, server.ownerToken)));
    expect(await socket.exchange({ _tag: "Ping" })).toBe('{"_tag":"Pong"}');
    expect(await socket.exchange({ _tag: "Request", id: 7, tag: "server.reportHostPowerState", payload: { x: 1 } })).toBe(
      '{"_tag":"Exit","exit":{"_tag":"Success","value":null},"requestId":7}',
    );
    expect(await socket.exchange({ _tag: "Request", id: "7", tag: "server.reportClientActivity" })).toBe(
      '{"_tag":"Exit","exit":{"_tag":"Success","value":null},"requestId":"7"}',
    );
    await socket.close();
  });

  it("refuses a ticket request without a bearer token", async () => {
    const answer = await call(server, "POST", "/api/auth/websocket-ticket");
    expect(answer.status).toBe(401);
    expect(JSON.parse(answer.text)).toMatchObject({ _tag: "EnvironmentAuthInvalidError", reason: "missing_credential" });
  });

  it("refuses a ticket that was never issued, even an empty one", async () => {
    for (const ticket of ["0".repeat(64), ""]) {
      const refusal = await refusedUpgrade(ticketSocketUrl(server, ticket));
      expect({ status: refusal.status, body: refusal.body }).toEqual({ status: 401, body: "invalid or expired ticket" });
    }
  });
});
