// The interface's real connection layer wired to Node: `ws` sockets, Node's fetch and the system clock.
import {
  EnvironmentRegistry,
  RemoteEnvironmentAuthorization,
  connectionStatusText,
  makeConnectionDriver,
  presentEnvironmentConnection,
  systemScheduler,
  type ConnectionLogger,
  type SupervisorConnectionState,
  type WebSocketFactory,
  type WebSocketLike,
} from "@kavri/client-runtime";
import WebSocket from "ws";

/** `ws` speaks the browser's handler properties; its extra `error` events must not crash the test process. */
export const nodeWebSocket: WebSocketFactory = (url) => {
  const socket = new WebSocket(url);
  socket.on("error", () => undefined);
  return socket as unknown as WebSocketLike;
};

export const quietLogger: ConnectionLogger = { info: () => undefined, warn: () => undefined, error: () => undefined };

/** A registry with nothing saved, whose primary environment authenticates with `ownerToken()`. */
export const makeRegistry = async (ownerToken: () => string) => {
  const http = { fetch: (url: string, init: RequestInit) => fetch(url, init), scheduler: systemScheduler };
  const none = { get: async () => undefined, put: async () => undefined, remove: async () => undefined };
  const driver = makeConnectionDriver({
    resolver: {
      authorization: new RemoteEnvironmentAuthorization(http),
      credentials: none,
      profiles: none,
      primaryAuth: { bearerToken: async () => ownerToken() },
    },
    session: { webSocket: nodeWebSocket },
  });
  return EnvironmentRegistry.create({
    targets: { list: async () => [] },
    registrations: { register: async () => undefined, remove: async () => undefined },
    profiles: none,
    credentials: none,
    cache: { clear: async () => undefined },
    supervisor: { driver, logger: quietLogger },
  });
};

export const statusText = (state: SupervisorConnectionState): string => {
  const presented = presentEnvironmentConnection(state);
  return connectionStatusText(presented.phase, presented.error);
};

/** Every state an environment's supervisor publishes, with a way to wait for the first one that matches. */
export class StateLog {
  readonly states: Array<SupervisorConnectionState> = [];
  private readonly waiters: Array<{ match: (state: SupervisorConnectionState) => boolean; resolve: (s: SupervisorConnectionState) => void }> =
    [];

  readonly push = (state: SupervisorConnectionState): void => {
    this.states.push(state);
    for (const waiter of [...this.waiters]) {
      if (!waiter.match(state)) continue;
      this.waiters.splice(this.waiters.indexOf(waiter), 1);
      waiter.resolve(state);
    }
  };

  /** The first state from index `from` on that matches, waiting for it when it has not come yet. */
  waitFor(
    what: string,
    match: (state: SupervisorConnectionState) => boolean,
    from = 0,
    timeoutMs = 45_000,
  ): Promise<SupervisorConnectionState> {
    const seen = this.states.slice(from).find(match);
    if (seen) return Promise.resolve(seen);
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => {
        const trail = this.states.map((state) => `${state.phase}/${state.attempt}: ${statusText(state)}`).join("\n");
        reject(new Error(`timed out waiting for ${what}; states so far:\n${trail}`));
      }, timeoutMs);
      this.waiters.push({
        match,
        resolve: (state) => {
          clearTimeout(timer);
          resolve(state);
        },
      });
    });
  }
}
