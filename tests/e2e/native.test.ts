// The native framing against a real server: handshake forms, ping, unknown methods, full 64-bit ids, the probe.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { cleanupKavri, startKavri, type KavriServer } from "./harness.ts";
import { closeAllSockets, openSocket, refusedUpgrade, type FrameReader } from "./socket.ts";

let server: KavriServer;

beforeAll(async () => {
  server = await startKavri();
});
afterAll(async () => {
  await closeAllSockets();
  await cleanupKavri();
});

const queryUrl = () => `${server.wsBase}/ws?protocol=1&token=${encodeURIComponent(server.ownerToken)}`;
const headerUrl = () => `${server.wsBase}/ws`;
const ownerHeaders = () => ({ authorization: `Bearer ${server.ownerToken}`, "x-kavri-protocol": "1" });

describe("native framing", () => {
  const handshakes: ReadonlyArray<[string, () => Promise<FrameReader>]> = [
    ["token and protocol in the query", () => openSocket(queryUrl())],
    ["bearer and protocol headers", () => openSocket(headerUrl(), ownerHeaders())],
  ];

  it.each(handshakes)("answers a ping with a pong over %s", async (_name, open) => {
    const socket = await open();
    expect(await socket.exchange({ t: "ping" })).toBe('{"t":"pong"}');
    await socket.close();
  });

  it("answers an unknown method with the unknown_method error for that id", async () => {
    const socket = await openSocket(queryUrl());
    expect(await socket.exchange({ t: "call", id: 7, method: "foo", params: {} })).toBe(
      '{"t":"error","id":7,"error":{"code":"unknown_method","message":"unknown method foo"}}',
    );
    await socket.close();
  });

  it("echoes the largest 64-bit id exactly and answers the probe", async () => {
    const socket = await openSocket(headerUrl(), ownerHeaders());
    // Written as text: a JavaScript number cannot hold this id.
    socket.send('{"t":"call","id":18446744073709551615,"method":"server.probe","params":{}}');
    expect(await socket.next()).toBe('{"t":"result","id":18446744073709551615,"value":{"ok":true}}');
    await socket.close();
  });

  it("ignores frames it cannot read and still answers the next one", async () => {
    const socket = await openSocket(queryUrl());
    socket.send("not json");
    socket.send('{"t":"call","id":1,"method":"server.probe"}');
    socket.send('{"t":"Call","id":2,"method":"server.probe","params":{}}');
    expect(await socket.exchange({ t: "call", id: 3, method: "server.probe", params: null })).toBe(
      '{"t":"result","id":3,"value":{"ok":true}}',
    );
    await socket.close();
  });

  const refusals: ReadonlyArray<[string, () => string, () => Record<string, string>, number, string]> = [
    ["no protocol version", () => `${server.wsBase}/ws?token=${server.ownerToken}`, () => ({}), 426, "protocol 1 required"],
    ["protocol 2 in the header", queryUrl, () => ({ "x-kavri-protocol": "2" }), 426, "protocol 1 required"],
    ["no token", () => `${server.wsBase}/ws?protocol=1`, () => ({}), 401, "invalid token"],
    ["a wrong token", () => `${server.wsBase}/ws?protocol=1&token=wrong`, () => ({}), 401, "invalid token"],
  ];

  it.each(refusals)("refuses the upgrade with %s", async (_name, url, headers, status, body) => {
    const refusal = await refusedUpgrade(url(), headers());
    expect({ status: refusal.status, body: refusal.body }).toEqual({ status, body });
  });
});
