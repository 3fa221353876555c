import { RemoteEnvironmentAuthorization } from "../connection/authorization.ts";
import { makeConnectionDriver } from "../connection/driver.ts";
import {
  EMPTY_CONNECTION_CATALOG_DOCUMENT,
  registerConnectionInCatalog,
  removeConnectionFromCatalog,
  type ConnectionCatalogDocument,
  type SshTarget,
} from "../connection/model.ts";
import type { NetworkStatus } from "../connection/supervisor.ts";
import { EnvironmentRegistry } from "../environments/registry.ts";
import { RequestIdCounter } from "../rpc/session.ts";
import { descriptorJson, fakeFetch, json, ticketRoute, type FakeRoute } from "./fakeFetch.ts";
import { FakeSocket, serverConfigJson, success, type Frame } from "./fakeSocket.ts";
import { ManualScheduler } from "./manualScheduler.ts";

/**
 * A registry wired to in-process fakes: the catalog document lives in memory, HTTP goes to `routes`, and every
 * socket answers the configuration and command dispatches like a server would.
 */
export const fakeEnvironment = async (
  options: {
    readonly routes?: Record<string, FakeRoute>;
    readonly document?: ConnectionCatalogDocument;
    readonly failCacheClear?: boolean;
    readonly network?: NetworkStatus;
  } = {},
) => {
  const scheduler = new ManualScheduler();
  let network: NetworkStatus = options.network ?? "online";
  const networkListeners = new Set<(status: NetworkStatus) => void>();
  let document = options.document ?? EMPTY_CONNECTION_CATALOG_DOCUMENT;
  let environmentIdAtAddress = "env-1";
  const server = fakeFetch({
    "GET /.well-known/kavricode/environment": () => json(200, descriptorJson(environmentIdAtAddress)),
    "POST /api/auth/websocket-ticket": ticketRoute(),
    ...options.routes,
  });
  const sockets: Array<FakeSocket> = [];
  const dispatched: Array<Frame> = [];
  let sequence = 0;
  const answer = (frame: Frame, socket: FakeSocket) => {
    if (frame["tag"] === "server.getConfig") {
      queueMicrotask(() => socket.deliver(success(frame["id"], serverConfigJson({ environmentId: environmentIdAtAddress }))));
    } else if (frame["tag"] === "orchestration.dispatchCommand") {
      dispatched.push(frame["payload"] as Frame);
      queueMicrotask(() => socket.deliver(success(frame["id"], { sequence: ++sequence })));
    }
  };
  const cleared: Array<string> = [];
  const disconnected: Array<SshTarget> = [];
  const log: Array<string> = [];
  const logger = {
    info: (message: string) => log.push(message),
    warn: (message: string) => log.push(message),
    error: (message: string) => log.push(message),
  };
  const credentials = {
    get: async (connectionId: string) => document.credentials.find((item) => item.connectionId === connectionId)?.credential,
    put: async () => undefined,
    remove: async () => undefined,
  };
  const profiles = {
    get: async (connectionId: string) => document.profiles.find((item) => item.connectionId === connectionId),
    put: async () => undefined,
    remove: async () => undefined,
  };
  const ssh = {
    provision: async (target: SshTarget) => ({
      bootstrap: { target, httpBaseUrl: "http://127.0.0.1:4000/", wsBaseUrl: "ws://127.0.0.1:4000/", pairingToken: "p" },
      bearerToken: "ssh-token",
      environmentId: "env-1",
      label: "Provisioned",
    }),
    prepare: async (input: { target: SshTarget }) => ({
      bootstrap: { target: input.target, httpBaseUrl: "http://127.0.0.1:4000/", wsBaseUrl: "ws://127.0.0.1:4000/", pairingToken: "p" },
      bearerToken: "ssh-token",
    }),
    disconnect: async (target: SshTarget) => void disconnected.push(target),
  };
  const http = { fetch: server.fetch, scheduler };
  const driver = makeConnectionDriver({
    resolver: {
      authorization: new RemoteEnvironmentAuthorization(http),
      credentials,
      profiles,
      ssh,
      primaryAuth: { bearerToken: async () => "owner-token" },
    },
    session: {
      scheduler,
      requestIds: new RequestIdCounter(),
      webSocket: (url) => {
        const socket = new FakeSocket(url, answer);
        sockets.push(socket);
        queueMicrotask(() => socket.open());
        return socket;
      },
    },
  });
  const registry = await EnvironmentRegistry.create({
    targets: { list: async () => document.targets },
    registrations: {
      register: async (registration) => void (document = registerConnectionInCatalog(document, registration)),
      remove: async (target) => void (document = removeConnectionFromCatalog(document, target)),
    },
    profiles,
    credentials,
    cache: {
      clear: async (environmentId) => {
        cleared.push(environmentId);
        if (options.failCacheClear) throw new Error("cache unavailable");
      },
    },
    ssh,
    supervisor: {
      driver,
      scheduler,
      logger,
      connectivity: {
        status: () => network,
        subscribe: (listener) => {
          networkListeners.add(listener);
          return () => networkListeners.delete(listener);
        },
      },
    },
  });
  return {
    registry,
    scheduler,
    server,
    sockets,
    dispatched,
    cleared,
    disconnected,
    log,
    http,
    ssh,
    document: () => document,
    setNetwork: (status: NetworkStatus) => {
      network = status;
      for (const listener of [...networkListeners]) listener(status);
    },
    serveEnvironment: (environmentId: string) => {
      environmentIdAtAddress = environmentId;
    },
  };
};
