// How a settings sync session reaches the account service and keeps its state: this installation's device id,
// the engine's snapshot per account in the page's storage, the push and pull requests with the session token,
// and the socket whose "sync" messages hint that another device changed something.
import {
  SyncPullRequest,
  SyncPullResponse,
  SyncPushRequest,
  SyncPushResponse,
  type SyncDeviceId,
} from "@kavri/contracts";
import type { SettingsSyncStorage, SettingsSyncTransport, SyncEngineSnapshot } from "@kavri/client-runtime";
import { Schema } from "effect";
import type { StateStorage } from "../../lib/storage.ts";
import type { AccountSyncStage } from "./accountSyncHealth.ts";

export const ACCOUNT_SYNC_DEVICE_ID_KEY = "kavricode:account-sync:device-id";
export const accountSyncSnapshotKey = (accountId: string) =>
  `kavricode:account-sync:snapshot:${encodeURIComponent(accountId)}`;
export const ACCOUNT_SYNC_RECONNECT_MS = 2_000;

const hex = (bytes: Uint8Array) => [...bytes].map((b) => b.toString(16).padStart(2, "0")).join("");

/** The stored device id (trimmed; empty counts as none), or a new one of 16 random bytes, stored. */
export const readAccountSyncDeviceId = async (
  storage: StateStorage,
  randomBytes: (bytes: Uint8Array) => Uint8Array = (bytes) => crypto.getRandomValues(bytes),
): Promise<SyncDeviceId> => {
  const stored = (await storage.getItem(ACCOUNT_SYNC_DEVICE_ID_KEY))?.trim();
  if (stored) return stored as SyncDeviceId;
  const created = hex(randomBytes(new Uint8Array(16)));
  await storage.setItem(ACCOUNT_SYNC_DEVICE_ID_KEY, created);
  return created as SyncDeviceId;
};

/** The engine's snapshot of one account, as JSON text under its own key. */
export const accountSyncSnapshotStorage = (storage: StateStorage, accountId: string): SettingsSyncStorage => {
  const key = accountSyncSnapshotKey(accountId);
  return {
    load: async () => {
      const text = await storage.getItem(key);
      if (text === null) return undefined;
      let value: unknown;
      try {
        value = JSON.parse(text);
      } catch {
        value = undefined;
      }
      if (typeof value !== "object" || value === null || typeof (value as { deviceId?: unknown }).deviceId !== "string")
        throw new Error("The local account-sync snapshot is invalid.");
      return value as SyncEngineSnapshot;
    },
    save: async (snapshot) => {
      await storage.setItem(key, JSON.stringify(snapshot));
    },
  };
};

export interface HintSocket {
  onopen: (() => void) | null;
  onmessage: ((event: { readonly data: unknown }) => void) | null;
  onclose: (() => void) | null;
  onerror: (() => void) | null;
  send(data: string): void;
  close(): void;
}

export interface AccountSyncTransportDeps {
  readonly baseUrl: string;
  readonly deviceId: SyncDeviceId;
  readonly getToken: () => string | null | Promise<string | null>;
  readonly recordFailure: (stage: AccountSyncStage, error: unknown) => void;
  readonly fetch?: typeof fetch;
  readonly openSocket?: (url: string) => HintSocket;
  readonly setTimer?: (run: () => void, ms: number) => unknown;
  readonly clearTimer?: (handle: unknown) => void;
  /** The window, for its "online" event; none outside a page. */
  readonly events?: Pick<Window, "addEventListener" | "removeEventListener">;
}

const UNAVAILABLE = "The KavriCode account session is unavailable.";

/** The address of the hint socket: the service's host with "wss" for an https base, else "ws". */
export const accountSyncEventsUrl = (baseUrl: string): string => {
  const url = new URL("/v1/sync/events", baseUrl);
  url.protocol = url.protocol === "https:" ? "wss:" : "ws:";
  return url.toString();
};

export const createAccountSyncTransport = (deps: AccountSyncTransportDeps): SettingsSyncTransport => {
  const doFetch = deps.fetch ?? ((input, init) => fetch(input, init));
  const post = async (path: string, body: unknown): Promise<unknown> => {
    const token = await deps.getToken();
    if (!token) throw new Error(UNAVAILABLE);
    const response = await doFetch(`${deps.baseUrl.replace(/\/+$/, "")}${path}`, {
      method: "POST",
      headers: { authorization: `Bearer ${token}`, "content-type": "application/json" },
      body: JSON.stringify(body),
    });
    if (!response.ok) {
      const error = new Error(`KavriCode sync request failed (${response.status}).`);
      deps.recordFailure("transport", error);
      throw error;
    }
    return response.json();
  };
  return {
    push: async (request) =>
      Schema.decodeUnknownSync(SyncPushResponse)(
        await post("/v1/sync/push", Schema.encodeSync(SyncPushRequest)(request)),
      ),
    pull: async (request) =>
      Schema.decodeUnknownSync(SyncPullResponse)(
        await post("/v1/sync/pull", Schema.encodeSync(SyncPullRequest)(request)),
      ),
    subscribe: (onChange) => {
      const openSocket = deps.openSocket ?? ((url: string) => new WebSocket(url) as unknown as HintSocket);
      const setTimer = deps.setTimer ?? ((run, ms) => setTimeout(run, ms));
      const clearTimer = deps.clearTimer ?? ((handle) => clearTimeout(handle as ReturnType<typeof setTimeout>));
      let stopped = false;
      let socket: HintSocket | null = null;
      let timer: unknown = null;
      const reconnectLater = () => {
        if (stopped || timer !== null) return;
        timer = setTimer(() => {
          timer = null;
          void connect();
        }, ACCOUNT_SYNC_RECONNECT_MS);
      };
      const connect = async () => {
        if (stopped) return;
        const token = await deps.getToken();
        if (stopped) return;
        if (!token) return reconnectLater();
        const opened = openSocket(accountSyncEventsUrl(deps.baseUrl));
        socket = opened;
        opened.onopen = () => {
          opened.send(JSON.stringify({ type: "authenticate", token, deviceId: deps.deviceId }));
          // Another device may have pushed while no socket was listening (before the first one, or between a drop and
          // the reconnect): its hint is gone, so catch up now rather than at the next timed reconcile.
          onChange();
        };
        opened.onmessage = (event) => {
          try {
            if ((JSON.parse(String(event.data)) as { type?: unknown }).type === "sync") onChange();
          } catch {
            // not a hint
          }
        };
        opened.onerror = () => opened.close();
        opened.onclose = () => {
          if (socket === opened) socket = null;
          reconnectLater();
        };
      };
      const online = () => onChange();
      deps.events?.addEventListener("online", online);
      void connect();
      return () => {
        stopped = true;
        deps.events?.removeEventListener("online", online);
        if (timer !== null) clearTimer(timer);
        socket?.close();
      };
    },
  };
};
