// The optional account of the account service: restore the saved session, sign in through the device flow (the
// user confirms in the system browser), sign out, and hand out the session token. The token is kept by the desktop
// shell, never in browser storage. A build without an account service is unconfigured and every action is inert.
import { createSignal, onCleanup, type Accessor } from "solid-js";

export interface AccountIdentity {
  readonly accountId: string;
  readonly email: string;
}

export interface AccountAuthState {
  readonly configured: boolean;
  readonly isLoaded: boolean;
  readonly isSignedIn: boolean;
  readonly isSigningIn: boolean;
  readonly account: AccountIdentity | null;
}

export interface AccountAuthValue extends AccountAuthState {
  readonly getToken: () => string | null;
  readonly beginSignIn: () => Promise<void>;
  readonly reopenSignIn: () => Promise<void>;
  readonly signOut: () => Promise<void>;
}

/** What the store asks of the shell. */
export interface AccountSessionShell {
  readonly getAccountSession: () => Promise<string | null>;
  /** False when the shell cannot store it. */
  readonly setAccountSession: (token: string) => Promise<boolean>;
  readonly clearAccountSession: () => Promise<void>;
  readonly openExternal: (url: string) => Promise<boolean>;
}

export interface AccountAuthStoreDeps {
  /** The account service's base address; empty means the build has none. */
  readonly baseUrl: string;
  readonly shell: AccountSessionShell;
  readonly fetch?: typeof fetch;
  readonly platform?: () => string;
  readonly now?: () => number;
  readonly warn?: (message: string, error: unknown) => void;
}

interface DeviceFlow {
  readonly flowId: string;
  readonly pollToken: string;
  readonly verificationUrl: string;
  readonly expiresInSeconds: number;
  readonly pollIntervalSeconds: number;
}

export const SIGN_IN_CANCELLED = "Sign-in cancelled.";

/** The build's account service address, trimmed and without a trailing "/". */
export const getKavriAccountUrl = (raw: unknown = (import.meta.env as Record<string, unknown> | undefined)?.["VITE_KAVRI_ACCOUNT_URL"]): string =>
  typeof raw === "string" ? raw.trim().replace(/\/+$/u, "") : "";

const requestFailed = (status: number) => new Error(`KavriCode account request failed (${status}).`);

export async function openAccountVerificationPage(url: string, openExternal: (url: string) => Promise<boolean>): Promise<void> {
  let opened = false;
  try {
    opened = await openExternal(url);
  } catch {
    opened = false;
  }
  if (!opened) throw new Error("KavriCode could not open the sign-in page. Check your default browser and try again.");
}

export function createAccountAuthStore(deps: AccountAuthStoreDeps) {
  const configured = deps.baseUrl !== "";
  const doFetch = deps.fetch ?? ((input: RequestInfo | URL, init?: RequestInit) => fetch(input, init));
  const now = deps.now ?? (() => Date.now());
  const warn = deps.warn ?? ((message: string, error: unknown) => console.warn(message, error));
  let state: AccountAuthState = { configured, isLoaded: !configured, isSignedIn: false, isSigningIn: false, account: null };
  let token: string | null = null;
  let started = false;
  let flow: { abort: AbortController; verificationUrl: string | null } | null = null;
  const listeners = new Set<() => void>();

  const publish = (patch: Partial<Omit<AccountAuthState, "isSignedIn" | "configured">>) => {
    const next = { ...state, ...patch };
    const changed = (Object.keys(next) as Array<keyof AccountAuthState>).some((key) => next[key] !== state[key]);
    if (!changed) return;
    state = { ...next, isSignedIn: next.account !== null };
    for (const listener of [...listeners]) listener();
  };

  const readAccount = async (sessionToken: string): Promise<AccountIdentity | null> => {
    const response = await doFetch(`${deps.baseUrl}/v1/auth/me`, { headers: { Authorization: `Bearer ${sessionToken}` } });
    if (response.status === 401) return null;
    if (!response.ok) throw requestFailed(response.status);
    const body = (await response.json()) as AccountIdentity;
    return { accountId: body.accountId, email: body.email };
  };

  const storeToken = async (value: string) => {
    if (value === "") {
      await deps.shell.clearAccountSession();
      return;
    }
    if (!(await deps.shell.setAccountSession(value))) throw new Error("Desktop secure storage is unavailable for the account session.");
  };

  const post = (path: string, body: unknown, signal?: AbortSignal) =>
    doFetch(`${deps.baseUrl}${path}`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(body),
      ...(signal ? { signal } : {}),
    });

  const wait = (ms: number, signal: AbortSignal) =>
    new Promise<void>((resolve, reject) => {
      const cancelled = () => {
        clearTimeout(timer);
        reject(new DOMException(SIGN_IN_CANCELLED, "AbortError"));
      };
      const timer = setTimeout(() => {
        signal.removeEventListener("abort", cancelled);
        resolve();
      }, ms);
      if (signal.aborted) cancelled();
      else signal.addEventListener("abort", cancelled, { once: true });
    });

  const start = async () => {
    if (!configured || started) return;
    started = true;
    try {
      token = await deps.shell.getAccountSession();
      const account = token ? await readAccount(token) : null;
      if (account === null && token !== null) {
        token = null;
        await deps.shell.clearAccountSession();
      }
      publish({ account });
    } catch (error) {
      warn("KavriCode could not restore the account session.", error);
    } finally {
      publish({ isLoaded: true });
    }
  };

  const beginSignIn = async () => {
    if (!configured || state.isSigningIn) return;
    flow?.abort.abort();
    const current = { abort: new AbortController(), verificationUrl: null as string | null };
    flow = current;
    const signal = current.abort.signal;
    publish({ isSigningIn: true });
    try {
      const platform = (deps.platform ?? (() => (typeof navigator === "undefined" ? "" : navigator.platform)))().trim();
      const response = await post("/v1/auth/device-flows", { label: `KavriCode on ${platform || "this device"}` }, signal);
      if (!response.ok && response.status !== 202) throw requestFailed(response.status);
      const device = (await response.json()) as DeviceFlow;
      current.verificationUrl = device.verificationUrl;
      await openAccountVerificationPage(device.verificationUrl, deps.shell.openExternal);
      const deadline = now() + device.expiresInSeconds * 1_000;
      while (now() < deadline && !signal.aborted) {
        await wait(device.pollIntervalSeconds * 1_000, signal);
        const polled = await post(`/v1/auth/device-flows/${encodeURIComponent(device.flowId)}/poll`, { pollToken: device.pollToken }, signal);
        if (polled.status === 202) continue;
        if (!polled.ok) throw requestFailed(polled.status);
        const { accessToken } = (await polled.json()) as { accessToken: string };
        const account = await readAccount(accessToken);
        if (account === null) throw new Error("The new KavriCode session could not be verified.");
        await storeToken(accessToken);
        token = accessToken;
        publish({ account });
        return;
      }
      throw new Error("KavriCode sign-in expired. Start it again.");
    } finally {
      if (flow === current) {
        flow = null;
        publish({ isSigningIn: false });
      }
    }
  };

  return {
    getState: () => state,
    subscribe: (listener: () => void) => {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
    start,
    getToken: () => token,
    beginSignIn,
    reopenSignIn: async () => {
      const url = flow?.verificationUrl;
      if (!url) throw new Error("Start KavriCode sign-in again.");
      await openAccountVerificationPage(url, deps.shell.openExternal);
    },
    signOut: async () => {
      flow?.abort.abort();
      const held = token;
      token = null;
      if (configured) await deps.shell.clearAccountSession();
      publish({ account: null });
      if (held !== null) {
        await doFetch(`${deps.baseUrl}/v1/auth/logout`, { method: "POST", headers: { Authorization: `Bearer ${held}` } }).catch(() => undefined);
      }
    },
  };
}

export type AccountAuthStore = ReturnType<typeof createAccountAuthStore>;

/** The store's state with its actions; a new object only when the state changes. */
export const accountAuthValue = (store: AccountAuthStore, state: AccountAuthState): AccountAuthValue => ({
  ...state,
  getToken: store.getToken,
  beginSignIn: store.beginSignIn,
  reopenSignIn: store.reopenSignIn,
  signOut: store.signOut,
});

/** A reactive account value that starts restoring the saved session when first created. */
export function createAccountAuth(store: AccountAuthStore): Accessor<AccountAuthValue> {
  const [value, setValue] = createSignal(accountAuthValue(store, store.getState()));
  const unsubscribe = store.subscribe(() => setValue(accountAuthValue(store, store.getState())));
  onCleanup(unsubscribe);
  void store.start();
  return value;
}

export interface AccountApiKey {
  readonly id: string;
  readonly label: string;
  readonly prefix: string;
  readonly createdAt: string;
  readonly lastUsedAt: string | null;
}

export function createAccountApiKeyClient(baseUrl: string, getToken: () => string | null, doFetch: typeof fetch = (input, init) => fetch(input, init)) {
  const call = async (method: string, path: string, fallback: string, body?: unknown): Promise<unknown> => {
    const token = getToken();
    if (!token) throw new Error("Sign in to your KavriCode account first.");
    const headers: Record<string, string> = { authorization: `Bearer ${token}` };
    if (body !== undefined) headers["content-type"] = "application/json";
    const response = await doFetch(`${baseUrl}${path}`, { method, headers, ...(body !== undefined ? { body: JSON.stringify(body) } : {}) });
    if (!response.ok) {
      let message: unknown;
      try {
        message = ((await response.json()) as { message?: unknown } | null)?.message;
      } catch {
        message = undefined;
      }
      throw new Error(typeof message === "string" && message !== "" ? message : `${fallback} (${response.status}).`);
    }
    return response.status === 204 ? null : response.json().catch(() => null);
  };
  return {
    list: async () => ((await call("GET", "/v1/account/api-keys", "Could not load API keys")) as { keys: AccountApiKey[] }).keys,
    create: async (label: string) =>
      (await call("POST", "/v1/account/api-keys", "Could not create the key", { label })) as { key: string; apiKey: AccountApiKey },
    revoke: async (id: string) => {
      await call("DELETE", `/v1/account/api-keys/${encodeURIComponent(id)}`, "Could not revoke the key");
    },
  };
}

/** The shell's session commands where the desktop provides them; a browser page can keep no account session. */
export const pageAccountSessionShell = (host: {
  readonly openExternal: (url: string) => Promise<boolean>;
  readonly getAccountSession?: () => Promise<string | null>;
  readonly setAccountSession?: (token: string) => Promise<boolean>;
  readonly clearAccountSession?: () => Promise<void>;
}): AccountSessionShell => ({
  getAccountSession: host.getAccountSession ?? (async () => null),
  setAccountSession: host.setAccountSession ?? (async () => false),
  clearAccountSession: host.clearAccountSession ?? (async () => undefined),
  openExternal: (url) => host.openExternal(url),
});

let shared: AccountAuthStore | undefined;

/** The page's one account store, over the page's host. */
export const accountAuthStore = (host: Parameters<typeof pageAccountSessionShell>[0]): AccountAuthStore =>
  (shared ??= createAccountAuthStore({ baseUrl: getKavriAccountUrl(), shell: pageAccountSessionShell(host) }));

