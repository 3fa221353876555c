import type { WebSocketLike } from "../rpc/session.ts";

export type Frame = Record<string, unknown>;

export const serverConfigJson = (options: { environmentId?: string; connectionProbe?: boolean } = {}) => ({
  environment: {
    environmentId: options.environmentId ?? "env-1",
    label: "Workstation",
    platform: { os: "linux", arch: "x64" },
    serverVersion: "1.0.0",
    capabilities: options.connectionProbe === undefined ? {} : { connectionProbe: options.connectionProbe },
  },
  auth: { policy: "desktop-managed-local", bootstrapMethods: [], sessionMethods: [] },
  cwd: "/srv",
  keybindingsConfigPath: "/srv/keybindings.json",
  keybindings: [],
  issues: [],
  providers: [],
  availableEditors: [],
  observability: {
    logsDirectoryPath: "/srv/logs",
    localTracingEnabled: false,
    otlpTracesEnabled: false,
    otlpMetricsEnabled: false,
  },
  settings: {},
});

export const success = (requestId: unknown, value: unknown): Frame => ({
  _tag: "Exit",
  exit: { _tag: "Success", value },
  requestId,
});
export const failure = (requestId: unknown, error: unknown): Frame => ({
  _tag: "Exit",
  exit: { _tag: "Failure", cause: [{ _tag: "Fail", error }] },
  requestId,
});

/**
 * The client end of an in-process socket; a test plays the server by reading `sent` and calling `deliver`.
 * `onRequest` answers requests automatically when given.
 */
export class FakeSocket implements WebSocketLike {
  onopen: WebSocketLike["onopen"] = null;
  onmessage: WebSocketLike["onmessage"] = null;
  onclose: WebSocketLike["onclose"] = null;
  onerror: WebSocketLike["onerror"] = null;
  readonly sent: Array<Frame> = [];
  closedWith: number | undefined;

  constructor(
    readonly url: string,
    private readonly onRequest?: (frame: Frame, socket: FakeSocket) => void,
  ) {}

  send(data: string): void {
    const frame = JSON.parse(data) as Frame;
    this.sent.push(frame);
    if (frame["_tag"] === "Request") this.onRequest?.(frame, this);
  }

  close(code?: number): void {
    this.closedWith ??= code ?? 1005;
  }

  open(): void {
    this.onopen?.({});
  }

  deliver(...frames: Array<Frame>): void {
    for (const frame of frames) this.onmessage?.({ data: JSON.stringify(frame) });
  }

  deliverRaw(data: string): void {
    this.onmessage?.({ data });
  }

  drop(code = 1006): void {
    this.onclose?.({ code });
  }

  requests(method?: string): Array<Frame> {
    return this.sent.filter((frame) => frame["_tag"] === "Request" && (method === undefined || frame["tag"] === method));
  }

  framesOf(tag: string): Array<Frame> {
    return this.sent.filter((frame) => frame["_tag"] === tag);
  }
}

/** A server that answers `server.getConfig` (and `server.probe`) and leaves the rest to the test. */
export const configServer =
  (options: { environmentId?: string; connectionProbe?: boolean; silent?: boolean } = {}) =>
  (frame: Frame, socket: FakeSocket): void => {
    if (options.silent) return;
    if (frame["tag"] === "server.getConfig") {
      queueMicrotask(() => socket.deliver(success(frame["id"], serverConfigJson(options))));
    } else if (frame["tag"] === "server.probe") {
      queueMicrotask(() => socket.deliver(success(frame["id"], {})));
    }
  };
