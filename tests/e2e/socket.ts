// A thin message reader over the `ws` client, keeping every text message as the raw text the server wrote.
import WebSocket from "ws";

const MESSAGE_TIMEOUT_MS = 20_000;

export class FrameReader {
  private readonly texts: Array<string> = [];
  private readonly waiters: Array<(text: string | undefined) => void> = [];
  private closedWith: { code: number; reason: string } | undefined;
  private readonly closeWaiters: Array<(closed: { code: number; reason: string }) => void> = [];

  constructor(readonly socket: WebSocket) {
    socket.on("message", (data, isBinary) => {
      const text = isBinary ? `<binary ${String(data)}>` : data.toString();
      const waiter = this.waiters.shift();
      if (waiter) waiter(text);
      else this.texts.push(text);
    });
    socket.on("close", (code, reason) => {
      this.closedWith = { code, reason: reason.toString() };
      for (const waiter of this.waiters.splice(0)) waiter(undefined);
      for (const waiter of this.closeWaiters.splice(0)) waiter(this.closedWith);
    });
  }

  /** The next text message, as written. */
  next(timeoutMs = MESSAGE_TIMEOUT_MS): Promise<string> {
    const queued = this.texts.shift();
    if (queued !== undefined) return Promise.resolve(queued);
    if (this.closedWith) return Promise.reject(new Error(`socket closed (${this.closedWith.code}) before a message`));
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        const index = this.waiters.indexOf(take);
        if (index >= 0) this.waiters.splice(index, 1);
        reject(new Error(`no message within ${timeoutMs} ms`));
      }, timeoutMs);
      const take = (text: string | undefined) => {
        clearTimeout(timer);
        if (text === undefined) reject(new Error(`socket closed (${this.closedWith?.code}) before a message`));
        else resolve(text);
      };
      this.waiters.push(take);
    });
  }

  async nextJson(timeoutMs?: number): Promise<Record<string, unknown>> {
    return JSON.parse(await this.next(timeoutMs)) as Record<string, unknown>;
  }

  send(frame: unknown): void {
    this.socket.send(typeof frame === "string" ? frame : JSON.stringify(frame));
  }

  /** Sends one frame and reads the next message: for connections with nothing else in flight. */
  async exchange(frame: unknown): Promise<string> {
    this.send(frame);
    return this.next();
  }

  closed(): Promise<{ code: number; reason: string }> {
    if (this.closedWith) return Promise.resolve(this.closedWith);
    return new Promise((resolve) => this.closeWaiters.push(resolve));
  }

  async close(): Promise<void> {
    if (this.closedWith || this.socket.readyState === WebSocket.CLOSED) return;
    const done = this.closed();
    this.socket.close(1000);
    const timer = setTimeout(() => this.socket.terminate(), 5_000);
    await done;
    clearTimeout(timer);
  }
}

const opened = new Set<FrameReader>();

/** Opens a socket; rejects with the refusal's status and body when the server does not upgrade. */
export const openSocket = (url: string, headers: Record<string, string> = {}): Promise<FrameReader> =>
  new Promise((resolve, reject) => {
    const socket = new WebSocket(url, { headers });
    // Attach the reader at once so no message sent right after the upgrade is missed.
    const reader = new FrameReader(socket);
    socket.once("open", () => {
      opened.add(reader);
      resolve(reader);
    });
    socket.once("unexpected-response", (_request, response) => {
      let body = "";
      response.on("data", (chunk: Buffer) => (body += chunk.toString()));
      response.on("end", () => {
        socket.terminate();
        reject(new UpgradeRefused(response.statusCode ?? 0, body));
      });
    });
    socket.once("error", (error) => reject(error));
  });

export class UpgradeRefused extends Error {
  constructor(
    readonly status: number,
    readonly body: string,
  ) {
    super(`upgrade refused with ${status}: ${body}`);
  }
}

/** The refusal of an upgrade that must not succeed. */
export const refusedUpgrade = async (url: string, headers: Record<string, string> = {}): Promise<UpgradeRefused> => {
  try {
    const reader = await openSocket(url, headers);
    await reader.close();
  } catch (error) {
    if (error instanceof UpgradeRefused) return error;
    throw error;
  }
  throw new Error(`the server upgraded ${url}`);
};

export const closeAllSockets = async (): Promise<void> => {
  await Promise.all([...opened].map((reader) => reader.close()));
  opened.clear();
};
