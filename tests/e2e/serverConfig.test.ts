// The interface framing's configuration call against a real server: the document and the Exit frame's key order.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { cleanupKavri, startKavri, type KavriServer } from "./harness.ts";
import { issueTicket, ticketSocketUrl } from "./http.ts";
import { closeAllSockets, openSocket } from "./socket.ts";

let server: KavriServer;

beforeAll(async () => {
  server = await startKavri();
});
afterAll(async () => {
  await closeAllSockets();
  await cleanupKavri();
});

describe("server configuration over the interface framing", () => {
  it("answers server.getConfig with the whole document, Exit keys in order", async () => {
    const socket = await openSocket(ticketSocketUrl(server, await issueTicket(server, server.ownerToken)));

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
    await socket.close();
  });
});
