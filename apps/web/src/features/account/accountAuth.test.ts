// @vitest-environment node
import { createServer, type IncomingMessage, type Server, type ServerResponse } from "node:http";
import type { AddressInfo } from "node:net";
import { afterEach, describe, expect, it } from "vitest";
import { createAccountApiKeyClient, createAccountAuthStore, getKavriAccountUrl, type AccountSessionShell } from "./accountAuth.ts";

/** A loopback stand-in of the account service; `route` answers each request. */
const standIn = async (route: (method: string, path: string, body: unknown, auth: string | undefined) => { status: number; body?: unknown }) => {
  const calls: string[] = [];
  const server: Server = createServer((request: IncomingMessage, response: ServerResponse) => {
    let text = "";
    request.on("data", (chunk) => (text += chunk));
    request.on("end", () => {
      calls.push(`${request.method} ${request.url}`);
      const answer = route(request.method ?? "", request.url ?? "", text ? JSON.parse(text) : undefined, request.headers.authorization);
      response.writeHead(answer.status, { "content-type": "application/json" });
      response.end(answer.body === undefined ? "" : JSON.stringify(answer.body));
    });
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  servers.push(server);
  return { baseUrl: `http://127.0.0.1:${(server.address() as AddressInfo).port}`, calls };
};
const servers: Server[] = [];
afterEach(async () => {
  await Promise.all(servers.splice(0).map((server) => new Promise((resolve) => server.close(resolve))));
});

const fakeShell = (saved: string | null = null, store = true) => {
  const log: string[] = [];
  const shell: AccountSessionShell = {
    getAccountSession: async () => (log.push("get"), saved),
    setAccountSession: async (token) => (log.push(`set ${token}`), store),
    clearAccountSession: async () => void log.push("clear"),
    openExternal: async (url) => (log.push(`open ${url}`), true),
  };
  return { shell, log };
};

const flow = (extra: Record<string, unknown> = {}) => ({
  flowId: "f/1",
  pollToken: "pt",
  verificationUrl: "https://accounts.example/verify?code=ABCD",
  expiresInSeconds: 5,
  pollIntervalSeconds: 0.01,
  ...extra,
});

describe("the account session", () => {
  it("clears a saved token the service answers 401 for, and ends loaded and signed out", async () => {
    const service = await standIn(() => ({ status: 401 }));
    const { shell, log } = fakeShell("old-token");
    const store = createAccountAuthStore({ baseUrl: service.baseUrl, shell });
    expect(store.getState().isLoaded).toBe(false);
    await store.start();
    await store.start();
    expect(store.getState()).toMatchObject({ isLoaded: true, isSignedIn: false, account: null });
    expect(log).toEqual(["get", "clear"]);
    expect(store.getToken()).toBeNull();
  });

  it("signs in through the device flow: polls while the service answers 202, then stores and publishes the account", async () => {
    let polls = 0;
    const service = await standIn((method, path, body, auth) => {
      if (path === "/v1/auth/device-flows") {
        expect(body).toEqual({ label: "KavriCode on Linux x86_64" });
        return { status: 200, body: flow() };
      }
      if (path === "/v1/auth/device-flows/f%2F1/poll") {
        expect(body).toEqual({ pollToken: "pt" });
        return ++polls < 3 ? { status: 202 } : { status: 200, body: { accessToken: "new-token" } };
      }
      if (path === "/v1/auth/me") return auth === "Bearer new-token" ? { status: 200, body: { accountId: "a1", email: "ada@example.com" } } : { status: 401 };
      return { status: 404 };
    });
    const { shell, log } = fakeShell();
    const store = createAccountAuthStore({ baseUrl: service.baseUrl, shell, platform: () => " Linux x86_64 " });
    const states: boolean[] = [];
    store.subscribe(() => states.push(store.getState().isSigningIn));
    await store.beginSignIn();
    expect(polls).toBe(3);
    expect(store.getState()).toMatchObject({ isSignedIn: true, isSigningIn: false, account: { accountId: "a1", email: "ada@example.com" } });
    expect(store.getToken()).toBe("new-token");
    expect(log).toEqual(["open https://accounts.example/verify?code=ABCD", "set new-token"]);
    expect(states[0]).toBe(true);
    expect(states.at(-1)).toBe(false);
    await store.signOut();
    expect(store.getState().isSignedIn).toBe(false);
    expect(service.calls.at(-1)).toBe("POST /v1/auth/logout");
  });

  it("fails an expired flow with the expiry message, and reopen without a flow asks to start again", async () => {
    const service = await standIn((method, path) =>
      path === "/v1/auth/device-flows" ? { status: 200, body: flow({ expiresInSeconds: 0.05 }) } : { status: 202 },
    );
    const store = createAccountAuthStore({ baseUrl: service.baseUrl, shell: fakeShell().shell });
    await expect(store.beginSignIn()).rejects.toThrow("KavriCode sign-in expired. Start it again.");
    expect(store.getState().isSigningIn).toBe(false);
    await expect(store.reopenSignIn()).rejects.toThrow("Start KavriCode sign-in again.");
  });

  it("is inert without an account service: loaded, signed out, never asking the shell", async () => {
    const { shell, log } = fakeShell("token");
    const store = createAccountAuthStore({ baseUrl: getKavriAccountUrl(""), shell });
    await store.start();
    await store.beginSignIn();
    await store.signOut();
    expect(store.getState()).toMatchObject({ configured: false, isLoaded: true, isSignedIn: false });
    expect(log).toEqual([]);
    expect(getKavriAccountUrl(" https://accounts.example/ ")).toBe("https://accounts.example");
  });
});

describe("the API key client", () => {
  it.each([
    [500, "", "Could not load API keys (500)."],
    [403, JSON.stringify({ message: "Keys are disabled for this account." }), "Keys are disabled for this account."],
    [400, JSON.stringify({ message: "" }), "Could not load API keys (400)."],
  ])("a %i answer with body %j fails with %j", async (status, body, message) => {
    const client = createAccountApiKeyClient("http://service", () => "tok", async () => new Response(body || null, { status }));
    await expect(client.list()).rejects.toThrow(message);
  });

  it("needs a session, sends the bearer and a JSON type only with a body", async () => {
    const seen: Array<{ url: string; headers: Record<string, string> }> = [];
    const fetcher = async (url: RequestInfo | URL, init?: RequestInit) => {
      seen.push({ url: String(url), headers: init?.headers as Record<string, string> });
      return new Response(JSON.stringify({ keys: [] }), { status: 200 });
    };
    await expect(createAccountApiKeyClient("http://service", () => null, fetcher).list()).rejects.toThrow("Sign in to your KavriCode account first.");
    const client = createAccountApiKeyClient("http://service", () => "tok", fetcher);
    await client.list();
    await client.create("ci");
    await client.revoke("k/1");
    expect(seen.map((call) => call.url)).toEqual([
      "http://service/v1/account/api-keys",
      "http://service/v1/account/api-keys",
      "http://service/v1/account/api-keys/k%2F1",
    ]);
    expect(seen[0]!.headers).toEqual({ authorization: "Bearer tok" });
    expect(seen[1]!.headers).toEqual({ authorization: "Bearer tok", "content-type": "application/json" });
  });
});
