import { describe, expect, it } from "vitest";
import type { PreparedConnection } from "../connection/model.ts";
import { ManualScheduler, flushMicrotasks } from "../testing/manualScheduler.ts";
import { FakeSocket, configServer, failure, serverConfigJson, success, type Frame } from "../testing/fakeSocket.ts";
import {
  RequestIdCounter,
  RpcSession,
  isRpcClientError,
  isTransportConnectionErrorMessage,
  pageRequestIds,
  sanitizeThreadErrorMessage,
} from "./session.ts";

const prepared: PreparedConnection = {
  environmentId: "env-1",
  label: "Workstation",
  httpBaseUrl: "http://127.0.0.1:4000/",
  socketUrl: "ws://127.0.0.1:4000/ws?wsTicket=t",
  httpAuthorization: { _tag: "PreparedHttpAuthorization", kind: "Bearer", token: "tok" },
  target: { _tag: "BearerConnectionTarget", environmentId: "env-1", label: "Workstation", connectionId: "bearer:env-1" },
};

const setup = (
  onRequest?: (frame: Frame, socket: FakeSocket) => void,
  requestIds: RequestIdCounter = new RequestIdCounter(),
) => {
  const scheduler = new ManualScheduler();
  const sockets: Array<FakeSocket> = [];
  const open = () =>
    new RpcSession(prepared, {
      scheduler,
      requestIds,
      webSocket: (url) => {
        const socket = new FakeSocket(url, onRequest);
        sockets.push(socket);
        return socket;
      },
    });
  return { scheduler, sockets, open };
};

const settle = async <A>(promise: Promise<A>) => {
  let outcome: { ok: true; value: A } | { ok: false; error: unknown } | undefined;
  promise.then(
    (value) => (outcome = { ok: true, value }),
    (error: unknown) => (outcome = { ok: false, error }),
  );
  await flushMicrotasks();
  return () => outcome;
};

describe("RpcSession", () => {
  it("numbers requests from 0 with one page-wide counter shared by every session", async () => {
    expect(pageRequestIds.take()).toBe(0);
    const { open, sockets } = setup();
    const first = open();
    const second = open();
    void first.request("server.getSettings", {}).catch(() => undefined);
    void second.request("server.getSettings", {}).catch(() => undefined);
    void first.request("server.getSettings", {}).catch(() => undefined);
    expect(sockets.flatMap((socket) => socket.requests().map((frame) => frame["id"]))).toEqual([0, 2, 1]);
    expect(sockets[0]!.requests()[0]).toMatchObject({ _tag: "Request", tag: "server.getSettings", payload: {}, headers: [] });
  });

  it("becomes ready once the socket is open and the configuration arrived, fetching it once", async () => {
    const { open, sockets } = setup(configServer({ connectionProbe: false }));
    const session = open();
    sockets[0]!.open();
    await session.ready;
    await session.probe();
    await session.initialConfig();
    expect(sockets[0]!.requests().map((frame) => frame["tag"])).toEqual(["server.getConfig", "server.getConfig"]);
  });

  it("probes with server.probe when the server offers it", async () => {
    const { open, sockets } = setup(configServer({ connectionProbe: true }));
    const session = open();
    sockets[0]!.open();
    await session.probe();
    expect(sockets[0]!.requests().map((frame) => frame["tag"])).toEqual(["server.getConfig", "server.probe"]);
  });

  it.each([
    {
      error: { _tag: "EnvironmentAuthorizationError", message: "The authenticated token is missing required scope: x" },
      expected: { _tag: "ConnectionBlockedError", reason: "permission" },
    },
    {
      error: { _tag: "ServerSettingsError", settingsPath: "/s", detail: "bad", message: "settings are broken" },
      expected: { _tag: "ConnectionTransientError", reason: "remote-unavailable" },
    },
  ])("maps a configuration failure $error._tag", async ({ error, expected }) => {
    const { open, sockets } = setup((frame, socket) => queueMicrotask(() => socket.deliver(failure(frame["id"], error))));
    const session = open();
    sockets[0]!.open();
    await expect(session.ready).rejects.toMatchObject(expected);
  });

  it("ends after three unanswered pings and fails calls in flight with RpcClientError", async () => {
    const { open, sockets, scheduler } = setup(configServer());
    const session = open();
    const socket = sockets[0]!;
    socket.open();
    await session.ready;
    const inFlight = await settle(session.request("server.getSettings", {}));
    await scheduler.advance(5_000);
    socket.deliver({ _tag: "Pong" });
    await scheduler.advance(15_000);
    expect(session.isEnded).toBe(false);
    expect(socket.framesOf("Ping")).toHaveLength(4);
    await scheduler.advance(5_000);
    expect(session.isEnded).toBe(true);
    expect(isRpcClientError((inFlight() as { error: unknown }).error)).toBe(true);
    expect(String((inFlight() as { error: Error }).error.message)).toContain("ping timeout");
    await expect(session.closed).rejects.toMatchObject({ reason: "transport", detail: "Workstation disconnected." });
    await expect(session.request("server.getSettings", {})).rejects.toMatchObject({ _tag: "RpcClientError" });
  });

  it("closes a socket dropped while it connects only once it opens, and an open one at once", async () => {
    const { open, sockets } = setup(configServer({ connectionProbe: false }));
    const connecting = open();
    connecting.close();
    await expect(connecting.ready).rejects.toBeDefined();
    expect(sockets[0]!.closedWith).toBeUndefined();
    sockets[0]!.open();
    expect(sockets[0]!.closedWith).toBe(1000);
    // nothing the late socket says reaches the ended session
    sockets[0]!.deliverRaw("not a frame");
    sockets[0]!.drop();

    const opened = open();
    sockets[1]!.open();
    await opened.ready;
    opened.close();
    expect(sockets[1]!.closedWith).toBe(1000);
  });

  it("gives up opening after 15 seconds", async () => {
    const { open, scheduler } = setup();
    const session = open();
    const ready = await settle(session.ready);
    await scheduler.advance(14_999);
    expect(ready()).toBeUndefined();
    await scheduler.advance(1);
    expect(ready()).toMatchObject({
      ok: false,
      error: { detail: "Workstation could not establish a WebSocket connection." },
    });
  });

  it("closes a socket that did not open in time at once", async () => {
    const { open, scheduler, sockets } = setup();
    const session = open();
    session.ready.catch(() => undefined);
    await scheduler.advance(15_000);
    expect(sockets[0]!.closedWith).toBe(1000);
  });

  it("reads several frames from one message and fails all calls on an undecodable frame", async () => {
    const { open, sockets } = setup();
    const session = open();
    const socket = sockets[0]!;
    socket.open();
    const a = session.request("server.getSettings", {});
    const b = session.request("server.getSettings", {});
    const c = session.request("server.getSettings", {});
    const [ida, idb] = socket.requests().map((frame) => frame["id"]);
    socket.deliverRaw(JSON.stringify([failure(ida, { _tag: "Odd", message: "m" }), failure(idb, { _tag: "Odd2", message: "n" })]));
    await expect(a).rejects.toMatchObject({ _tag: "Odd" });
    await expect(b).rejects.toMatchObject({ _tag: "Odd2" });
    socket.deliverRaw("{not json");
    await expect(c).rejects.toMatchObject({ _tag: "RpcClientError" });
  });

  it("acknowledges chunks once queued, holds acknowledgements for a slow consumer, interrupts when left early", async () => {
    const { open, sockets } = setup();
    const session = open();
    const socket = sockets[0]!;
    socket.open();
    const stream = session.stream("subscribeServerLifecycle", {});
    const first = stream.next();
    await flushMicrotasks();
    const id = socket.requests("subscribeServerLifecycle")[0]!["id"];
    const event = (sequence: number) => ({
      version: 1,
      sequence,
      type: "welcome",
      payload: { environment: serverConfigJson().environment, cwd: "/srv", projectName: "srv" },
    });
    for (let index = 0; index < 18; index++) socket.deliver({ _tag: "Chunk", requestId: id, values: [event(index)] });
    expect(socket.framesOf("Ack")).toHaveLength(16);
    expect((await first).done).toBe(false);
    await stream.next();
    expect(socket.framesOf("Ack")).toHaveLength(17);
    await stream.next();
    expect(socket.framesOf("Ack")).toHaveLength(18);
    await stream.return!();
    expect(socket.framesOf("Interrupt")).toEqual([{ _tag: "Interrupt", requestId: id }]);
  });

  // A session whose socket is open, with a terminal.attach stream started (its first item asked for).
  const attachTerminal = async () => {
    const { open, sockets } = setup();
    const session = open();
    const socket = sockets[0]!;
    socket.open();
    const stream = session.stream("terminal.attach", { threadId: "t", terminalId: "term-1", cwd: "/w" });
    const first = stream.next();
    await flushMicrotasks();
    return { socket, stream, first, id: socket.requests("terminal.attach")[0]!["id"] };
  };

  it("delivers a terminal's output and other items as decoded, and fails the stream on a malformed output item", async () => {
    const { socket, stream, first, id } = await attachTerminal();
    const output = { type: "output", threadId: "t", terminalId: "term-1", data: "hi" };
    socket.deliver({ _tag: "Chunk", requestId: id, values: [{ ...output, extra: true }] });
    socket.deliver({ _tag: "Chunk", requestId: id, values: [{ type: "closed", threadId: "t", terminalId: "term-1", sequence: 3 }] });
    expect((await first).value).toStrictEqual(output);
    expect((await stream.next()).value).toStrictEqual({ type: "closed", threadId: "t", terminalId: "term-1", sequence: 3 });
    expect(socket.framesOf("Ack")).toEqual([
      { _tag: "Ack", requestId: id },
      { _tag: "Ack", requestId: id },
    ]);
    socket.deliver({ _tag: "Chunk", requestId: id, values: [{ ...output, data: null }] });
    await expect(stream.next()).rejects.toMatchObject({ _tag: "RpcClientError" });
  });

  it("delivers a terminal chunk of many items in order, with one acknowledgement per chunk once drained", async () => {
    const { socket, stream, first, id } = await attachTerminal();
    // A busy terminal's batch: many output items, then its exit, in one message.
    const outputs = Array.from({ length: 40 }, (_, index) => ({ type: "output", threadId: "t", terminalId: "term-1", data: `${index}`, sequence: index + 1 }));
    const exited = { type: "exited", threadId: "t", terminalId: "term-1", exitCode: 0, exitSignal: null, sequence: 41 };
    socket.deliver({ _tag: "Chunk", requestId: id, values: [...outputs, exited] });
    socket.deliver({ _tag: "Chunk", requestId: id, values: [outputs[0]] });
    // More than the stream's buffer is queued: the acknowledgements wait for the consumer.
    expect(socket.framesOf("Ack")).toHaveLength(0);
    const received = [(await first).value];
    while (received.length < 42) received.push((await stream.next()).value);
    expect(received.slice(0, 40)).toStrictEqual(outputs);
    expect(received[40]).toMatchObject({ type: "exited", exitCode: 0, sequence: 41 });
    expect(received[41]).toStrictEqual(outputs[0]);
    expect(socket.framesOf("Ack")).toEqual([
      { _tag: "Ack", requestId: id },
      { _tag: "Ack", requestId: id },
    ]);
  });

  it("interrupts an abandoned unary call", async () => {
    const { open, sockets } = setup();
    const session = open();
    sockets[0]!.open();
    const abort = new AbortController();
    const call = session.request("server.getSettings", {}, { signal: abort.signal });
    abort.abort(new Error("left"));
    await expect(call).rejects.toThrow("left");
    expect(sockets[0]!.framesOf("Interrupt")).toEqual([{ _tag: "Interrupt", requestId: 0 }]);
    sockets[0]!.deliver(success(0, {}));
  });
});

describe("transport error messages", () => {
  it.each([
    ["Workstation is not connected.", true],
    ["Workstation is not connected", false],
    ["  RpcClientError: ping timeout ", true],
    ["socketcloseerror happened", true],
    ["Unable to connect to the KavriCode server WebSocket. Retry", true],
    ["Workstation disconnected.", true],
    ["The turn failed: rate limit", false],
    ["   ", false],
    [undefined, false],
  ])("%j is a transport error: %s", (message, expected) => {
    expect(isTransportConnectionErrorMessage(message)).toBe(expected);
    if (message !== undefined) expect(sanitizeThreadErrorMessage(message)).toBe(expected ? undefined : message);
  });
});
