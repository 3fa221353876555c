// The interface framing against a real server: ticket issue and use, pings, request ids and frame key order.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { cleanupKavri, startKavri, type KavriServer } from "./harness.ts";
import { call, issueTicket, ticketSocketUrl } from "./http.ts";
import { closeAllSockets, openSocket, refusedUpgrade } from "./socket.ts";

let server: KavriServer;

beforeAll(async () => {
  server = await startKavri();
});
afterAll(async () => {
  await closeAllSockets();
  await cleanupKavri();
});

describe("interface framing", () => {
  it("opens one socket per ticket", async () => {
    const ticket = await issueTicket(server, server.ownerToken);
    expect(ticket).toMatch(/^[0-9a-f]{64}$/);
    expect(await issueTicket(server, server.ownerToken)).not.toBe(ticket);
    const socket = await openSocket(ticketSocketUrl(server, ticket));
    expect(await socket.exchange({ _tag: "Ping" })).toBe('{"_tag":"Pong"}');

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
