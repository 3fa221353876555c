import { wsRpcMethod, type ServerConfig } from "@kavri/contracts";
import { RpcSchema } from "@effect/rpc";
import { Data, Either, Schema } from "effect";
import {
  ConnectionBlockedError,
  ConnectionTransientError,
  type ConnectionAttemptError,
  type PreparedConnection,
} from "../connection/model.ts";
import { systemScheduler, type Scheduler } from "../connection/scheduler.ts";
import { decodeTerminalOutputItem } from "./terminalOutputItem.ts";

/** The transport failed: the socket ended, a frame could not be read, or the server stopped answering pings. */
export class RpcClientError extends Data.TaggedError("RpcClientError")<{ readonly reason: string }> {
  override get message(): string {
    return `RpcClientError: ${this.reason}`;
  }
}

/** The server reported an unexpected failure of a call. */
export class RpcDefectError extends Data.TaggedError("RpcDefectError")<{ readonly defect: unknown }> {
  override get message(): string {
    return typeof this.defect === "string" ? this.defect : JSON.stringify(this.defect);
  }
}

/** The call was interrupted on the server. */
export class RpcInterruptedError extends Data.TaggedError("RpcInterruptedError")<{ readonly requestId: number }> {}

export const isRpcClientError = (value: unknown): value is RpcClientError =>
  typeof value === "object" && value !== null && (value as { _tag?: unknown })._tag === "RpcClientError";

/** The part of a browser WebSocket the session uses. */
export interface WebSocketLike {
  onopen: ((event: unknown) => void) | null;
  onmessage: ((event: { readonly data: unknown }) => void) | null;
  onclose: ((event: { readonly code?: number; readonly reason?: string }) => void) | null;
  onerror: ((event: unknown) => void) | null;
  send(data: string): void;
  close(code?: number, reason?: string): void;
}
export type WebSocketFactory = (url: string) => WebSocketLike;

const closeQuietly = (socket: WebSocketLike): void => {
  try {
    socket.close(1000);
  } catch {
    // Already closed.
  }
};

/** Request ids never repeat within a page, across all of its sessions. */
export class RequestIdCounter {
  private next = 0;
  take(): number {
    return this.next++;
  }
}
export const pageRequestIds = new RequestIdCounter();

export const SUBSCRIPTION_METHODS: ReadonlySet<string> = new Set([
  "orchestration.subscribeShell",
  "orchestration.subscribeThread",
  "subscribeAuthAccess",
  "subscribeServerConfig",
  "subscribeServerLifecycle",
  "subscribeTerminalEvents",
  "subscribeTerminalMetadata",
  "subscribePreviewEvents",
  "subscribeDiscoveredLocalServers",
  "subscribeResourceTelemetry",
  "previewAutomation.connect",
  "subscribeVcsStatus",
  "terminal.attach",
]);
export const STREAM_COMMAND_METHODS: ReadonlySet<string> = new Set([
  "server.updateServerWithProgress",
  "git.runStackedAction",
]);

const OPEN_TIMEOUT_MS = 15_000;
const PING_INTERVAL_MS = 5_000;
const MAX_MISSED_PONGS = 3;
const STREAM_BUFFER = 16;

export interface RpcSessionDeps {
  readonly webSocket: WebSocketFactory;
  readonly scheduler?: Scheduler;
  readonly requestIds?: RequestIdCounter;
}

interface MethodCodec {
  readonly encodePayload: (payload: unknown) => unknown;
  readonly decodeValue: (value: unknown) => unknown;
  readonly decodeError: (error: unknown) => unknown;
}

const codecs = new Map<string, MethodCodec>();

// Stream items checked without the schema when they take the common shape (undefined otherwise).
const FAST_ITEM_DECODERS: ReadonlyMap<string, (value: unknown) => unknown> = new Map([["terminal.attach", decodeTerminalOutputItem]]);

const decodeOr = (schema: Schema.Schema.All, value: unknown): Either.Either<unknown, unknown> =>
  Schema.decodeUnknownEither(schema as Schema.Schema<unknown, unknown, never>)(value);

const codecFor = (method: string): MethodCodec | undefined => {
  const cached = codecs.get(method);
  if (cached) return cached;
  const rpc = wsRpcMethod(method);
  if (!rpc) return undefined;
  const streamSchema = RpcSchema.isStreamSchema(rpc.successSchema) ? rpc.successSchema : undefined;
  const valueSchema = streamSchema ? streamSchema.success : rpc.successSchema;
  const errorSchemas = [rpc.errorSchema, ...(streamSchema ? [streamSchema.failure] : [])];
  const fast = FAST_ITEM_DECODERS.get(method);
  const codec: MethodCodec = {
    encodePayload: (payload) =>
      Schema.encodeUnknownSync(rpc.payloadSchema as Schema.Schema<unknown, unknown, never>)(payload),
    decodeValue: (value) => {
      const quick = fast?.(value);
      if (quick !== undefined) return quick;
      const decoded = decodeOr(valueSchema, value);
      if (Either.isLeft(decoded)) throw new RpcClientError({ reason: `could not decode a result of ${method}` });
      return decoded.right;
    },
    // A declared error decodes to its class; an error record the table does not know is passed on as it came.
    decodeError: (error) => {
      for (const schema of errorSchemas) {
        const decoded = decodeOr(schema, error);
        if (Either.isRight(decoded)) return decoded.right;
      }
      return error;
    },
  };
  codecs.set(method, codec);
  return codec;
};

interface PendingCall {
  readonly method: string;
  readonly onChunk?: (values: ReadonlyArray<unknown>) => void;
  readonly resolve: (value: unknown) => void;
  readonly reject: (error: unknown) => void;
}

export interface CallOptions {
  readonly signal?: AbortSignal;
}

const neverSettles = <A>(promise: Promise<A>): Promise<A> => {
  promise.catch(() => undefined);
  return promise;
};

/** One socket to one environment, speaking the interface framing. Never reused after the socket ends. */
export class RpcSession {
  readonly ready: Promise<void>;
  /** Never resolves; rejects with the disconnect error once the socket has ended. */
  readonly closed: Promise<never>;

  private readonly scheduler: Scheduler;
  private readonly requestIds: RequestIdCounter;
  private readonly socket: WebSocketLike;
  private readonly pending = new Map<number, PendingCall>();
  private opened = false;
  private endedWith: RpcClientError | undefined;
  private awaitingPong = false;
  private missedPongs = 0;
  private cancelTimer: () => void = () => undefined;
  private rejectClosed: (error: ConnectionAttemptError) => void = () => undefined;
  private resolveOpened: () => void = () => undefined;
  private configPromise: Promise<ServerConfig> | undefined;

  constructor(
    readonly prepared: PreparedConnection,
    deps: RpcSessionDeps,
  ) {
    this.scheduler = deps.scheduler ?? systemScheduler;
    this.requestIds = deps.requestIds ?? pageRequestIds;
    this.closed = neverSettles(
      new Promise<never>((_, reject) => {
        this.rejectClosed = reject;
      }),
    );
    const opened = new Promise<void>((resolve) => {
      this.resolveOpened = resolve;
    });
    this.ready = neverSettles(
      Promise.race([this.closed, opened.then(() => this.initialConfig())]).then(() => undefined),
    );
    this.socket = deps.webSocket(prepared.socketUrl);
    this.cancelTimer = this.scheduler.setTimer(OPEN_TIMEOUT_MS, () => this.end("SocketOpenError: open timed out"));
    this.socket.onopen = () => {
      if (this.endedWith) return;
      this.opened = true;
      this.cancelTimer();
      this.scheduleKeepAlive();
      this.resolveOpened();
    };
    this.socket.onmessage = (event) => this.receive(event.data);
    this.socket.onclose = (event) =>
      this.end(this.opened ? `SocketCloseError: closed with code ${event.code ?? "unknown"}` : "SocketOpenError");
    this.socket.onerror = () => this.end(this.opened ? "SocketCloseError: socket error" : "SocketOpenError");
  }

  get label(): string {
    return this.prepared.label;
  }

  get isEnded(): boolean {
    return this.endedWith !== undefined;
  }

  /** The server configuration, fetched at most once per session. */
  initialConfig(): Promise<ServerConfig> {
    this.configPromise ??= neverSettles(
      this.request("server.getConfig", {}).then(
        (config) => config as ServerConfig,
        (error: unknown) => {
          throw mapSessionCallError(error);
        },
      ),
    );
    return this.configPromise;
  }

  /** A liveness check that goes through the server's call handling. */
  async probe(): Promise<void> {
    const config = await this.initialConfig();
    const method = config.environment.capabilities.connectionProbe === true ? "server.probe" : "server.getConfig";
    try {
      await this.request(method, {});
    } catch (error) {
      throw mapSessionCallError(error);
    }
  }

  request(method: string, payload: unknown, options: CallOptions = {}): Promise<unknown> {
    return new Promise((resolve, reject) => {
      const id = this.start(method, payload, { method, resolve, reject }, reject);
      if (id === undefined) return;
      this.watchAbort(id, options.signal, reject);
    });
  }

  /** The items of a stream method; leaving the loop early interrupts the call on the server. */
  stream(method: string, payload: unknown, options: CallOptions = {}): AsyncIterableIterator<unknown> {
    const queue: Array<unknown> = [];
    let heldAcks = 0;
    let done = false;
    let failure: { error: unknown } | undefined;
    let wake: (() => void) | undefined;
    const notify = () => {
      wake?.();
      wake = undefined;
    };
    let id: number | undefined;
    // Sent for every chunk: its text is built once per stream.
    let ackFrame: string | undefined;
    const ack = () => this.sendText((ackFrame ??= JSON.stringify({ _tag: "Ack", requestId: id })));
    const startIfNeeded = () => {
      if (id !== undefined || done) return;
      id = this.start(
        method,
        payload,
        {
          method,
          onChunk: (values) => {
            queue.push(...values);
            if (queue.length <= STREAM_BUFFER) ack();
            else heldAcks++;
            notify();
          },
          resolve: () => {
            done = true;
            notify();
          },
          reject: (error) => {
            done = true;
            failure = { error };
            notify();
          },
        },
        (error) => {
          done = true;
          failure = { error };
        },
      );
      if (id !== undefined) this.watchAbort(id, options.signal, () => undefined);
    };
    const finish = () => {
      if (!done && id !== undefined && this.pending.delete(id)) this.send({ _tag: "Interrupt", requestId: id });
      done = true;
      queue.length = 0;
      notify();
    };
    const iterator: AsyncIterableIterator<unknown> = {
      next: async () => {
        startIfNeeded();
        for (;;) {
          if (queue.length > 0) {
            const value = queue.shift();
            if (heldAcks > 0 && queue.length <= STREAM_BUFFER) {
              heldAcks--;
              ack();
            }
            return { value, done: false };
          }
          if (failure) throw failure.error;
          if (done) return { value: undefined, done: true };
          await new Promise<void>((resolve) => {
            wake = resolve;
          });
        }
      },
      return: async () => {
        finish();
        return { value: undefined, done: true };
      },
      [Symbol.asyncIterator]: () => iterator,
    };
    return iterator;
  }

  /** Closes the socket normally; pending calls fail as for any other end. */
  close(): void {
    if (this.endedWith) return;
    this.end("SocketCloseError: closed by the client", true);
  }

  private start(
    method: string,
    payload: unknown,
    call: PendingCall,
    reject: (error: unknown) => void,
  ): number | undefined {
    if (this.endedWith) {
      reject(this.endedWith);
      return undefined;
    }
    const codec = codecFor(method);
    let encoded: unknown = payload;
    try {
      if (codec) encoded = codec.encodePayload(payload);
    } catch (cause) {
      reject(new RpcClientError({ reason: `could not encode the payload of ${method}: ${String(cause)}` }));
      return undefined;
    }
    const id = this.requestIds.take();
    this.pending.set(id, call);
    this.send({ _tag: "Request", id, tag: method, payload: encoded, headers: [] });
    return id;
  }

  private watchAbort(id: number, signal: AbortSignal | undefined, reject: (error: unknown) => void): void {
    if (!signal) return;
    const abort = () => {
      if (!this.pending.delete(id)) return;
      this.send({ _tag: "Interrupt", requestId: id });
      reject(signal.reason ?? new RpcInterruptedError({ requestId: id }));
    };
    if (signal.aborted) abort();
    else signal.addEventListener("abort", abort, { once: true });
  }

  private send(frame: unknown): void {
    this.sendText(JSON.stringify(frame));
  }

  private sendText(text: string): void {
    if (this.endedWith) return;
    try {
      this.socket.send(text);
    } catch (cause) {
      this.end(`SocketCloseError: send failed (${String(cause)})`);
    }
  }

  private scheduleKeepAlive(): void {
    this.cancelTimer = this.scheduler.setTimer(PING_INTERVAL_MS, () => {
      if (this.endedWith) return;
      if (this.awaitingPong) {
        this.missedPongs++;
        if (this.missedPongs >= MAX_MISSED_PONGS) return this.end("ping timeout");
      }
      this.awaitingPong = true;
      this.send({ _tag: "Ping" });
      this.scheduleKeepAlive();
    });
  }

  private receive(data: unknown): void {
    if (this.endedWith) return;
    let parsed: unknown;
    try {
      parsed = JSON.parse(typeof data === "string" ? data : String(data));
    } catch {
      return this.failAll(new RpcClientError({ reason: "could not decode a frame: not JSON" }));
    }
    for (const frame of Array.isArray(parsed) ? parsed : [parsed]) this.receiveFrame(frame);
  }

  private receiveFrame(frame: unknown): void {
    const record = frame as Record<string, unknown> | null;
    const tag = typeof record === "object" && record !== null ? record["_tag"] : undefined;
    switch (tag) {
      case "Pong":
        this.awaitingPong = false;
        this.missedPongs = 0;
        return;
      case "Chunk": {
        const call = this.pending.get(record!["requestId"] as number);
        const values = record!["values"];
        if (!Array.isArray(values)) return this.failAll(new RpcClientError({ reason: "could not decode a Chunk frame" }));
        if (!call?.onChunk) return;
        const codec = codecFor(call.method);
        try {
          call.onChunk(codec ? values.map(codec.decodeValue) : values);
        } catch (error) {
          this.pending.delete(record!["requestId"] as number);
          call.reject(error);
        }
        return;
      }
      case "Exit":
        return this.receiveExit(record!);
      case "Defect":
        return this.failAll(new RpcDefectError({ defect: record!["defect"] }));
      default:
        return this.failAll(new RpcClientError({ reason: `could not decode a frame with tag ${JSON.stringify(tag)}` }));
    }
  }

  private receiveExit(frame: Record<string, unknown>): void {
    const id = frame["requestId"] as number;
    const call = this.pending.get(id);
    if (!call) return;
    this.pending.delete(id);
    const exit = frame["exit"] as Record<string, unknown> | undefined;
    const codec = codecFor(call.method);
    if (exit?.["_tag"] === "Success") {
      if (call.onChunk) return call.resolve(undefined);
      try {
        return call.resolve(codec ? codec.decodeValue(exit["value"]) : exit["value"]);
      } catch (error) {
        return call.reject(error);
      }
    }
    const cause = Array.isArray(exit?.["cause"]) ? (exit["cause"] as Array<Record<string, unknown>>) : [];
    const reason = cause[0];
    switch (reason?.["_tag"]) {
      case "Fail":
        return call.reject(codec ? codec.decodeError(reason["error"]) : reason["error"]);
      case "Die":
        return call.reject(new RpcDefectError({ defect: reason["defect"] }));
      case "Interrupt":
        return call.reject(new RpcInterruptedError({ requestId: id }));
      default:
        return call.reject(new RpcClientError({ reason: "could not decode an Exit frame" }));
    }
  }

  private failAll(error: unknown): void {
    const calls = [...this.pending.values()];
    this.pending.clear();
    for (const call of calls) call.reject(error);
  }

  /** `whenOpen`: the client let go of a socket that may still be connecting, which then closes once it opens. */
  private end(reason: string, whenOpen = false): void {
    if (this.endedWith) return;
    this.endedWith = new RpcClientError({ reason });
    this.cancelTimer();
    const socket = this.socket;
    socket.onmessage = socket.onclose = socket.onerror = null;
    if (whenOpen && !this.opened) {
      // Still connecting (a session replaced as it starts, when a page pairs again with a server it knows): closed
      // once it opens, since closing it now makes the browser report a failed connection. One that never opens ends
      // by itself. A socket that fails to open in time is closed at once, as the failure it is.
      socket.onopen = () => closeQuietly(socket);
    } else {
      socket.onopen = null;
      closeQuietly(socket);
    }
    this.failAll(this.endedWith);
    this.rejectClosed(
      new ConnectionTransientError({
        reason: "transport",
        detail: this.opened
          ? `${this.label} disconnected.`
          : `${this.label} could not establish a WebSocket connection.`,
      }),
    );
  }
}

/** Failures of the configuration fetch and the probe, as connection errors. */
export const mapSessionCallError = (error: unknown): ConnectionAttemptError => {
  if (error instanceof ConnectionTransientError || error instanceof ConnectionBlockedError) return error;
  const tagged = error as { readonly _tag?: string; readonly message?: string };
  const detail = typeof tagged?.message === "string" ? tagged.message : String(error);
  switch (tagged?._tag) {
    case "EnvironmentAuthorizationError":
      return new ConnectionBlockedError({ reason: "permission", detail });
    case "RpcClientError":
      return new ConnectionTransientError({ reason: "transport", detail });
    default:
      return new ConnectionTransientError({ reason: "remote-unavailable", detail });
  }
};

export const openRpcSession = (prepared: PreparedConnection, deps: RpcSessionDeps): RpcSession =>
  new RpcSession(prepared, deps);

const TRANSPORT_PATTERNS: ReadonlyArray<RegExp> = [
  /\bSocketCloseError\b/i,
  /\bSocketOpenError\b/i,
  /\bSocket is not connected\b/i,
  /Unable to connect to the KavriCode server WebSocket\./i,
  /\bis not connected\.$/i,
  /\bdisconnected\.$/i,
  /\bcould not establish a WebSocket connection\.$/i,
  /\bClientProtocolError\b/i,
  /\bRpcClientError\b/i,
  /\bping timeout\b/i,
];

export const isTransportConnectionErrorMessage = (message: string | null | undefined): boolean => {
  const trimmed = message?.trim();
  if (!trimmed) return false;
  return TRANSPORT_PATTERNS.some((pattern) => pattern.test(trimmed));
};

/** Thread views show no error for a dropped connection. */
export const sanitizeThreadErrorMessage = (message: string | null | undefined): string | undefined =>
  message == null || isTransportConnectionErrorMessage(message) ? undefined : message;
