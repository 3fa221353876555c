import { systemScheduler } from "@kavri/client-runtime";
import type { DesktopUpdateState } from "@kavri/contracts";
import * as HttpClient from "@effect/platform/HttpClient";
import * as HttpClientRequest from "@effect/platform/HttpClientRequest";
import { Effect, Layer, ManagedRuntime, Tracer } from "effect";
import { describe, expect, test, vi } from "vitest";
import {
  applyWslEnvironmentConfiguration,
  configuredWslBackend,
  createSecondaryBootstrapsReader,
  resolveProjectPickerTarget,
  type WslConfiguration,
  createSharedTokenReader,
  followDesktopUpdateState,
  parseWslUncPath,
  resolveWslProjectSelection,
} from "./desktopBridgeGlue.ts";
import { BROWSER_CONNECTION_CATALOG_KEY, createBrowserHost, type DesktopHost } from "./desktopHost.ts";
import { createLocalApi } from "./localApi.ts";
import {
  createPrimaryFetch,
  createServerPairingCredential,
  listServerPairingLinks,
  primaryEnvironmentHttpLayer,
  primaryHttpFetch,
  primaryTargetFromBootstraps,
  revokeServerPairingLink,
  resolvePrimaryEnvironmentHttpUrl,
  type PrimaryHttpAccess,
} from "./primaryEnvironment.ts";

const bootstrap = (http: string | null, ws: string | null) => ({ id: "primary", label: "Local", httpBaseUrl: http, wsBaseUrl: ws });

describe("primary target", () => {
  test.each([
    [[bootstrap("http://127.0.0.1:4000", null)], "Desktop bootstrap is missing wsBaseUrl for the local environment."],
    [[bootstrap("", "ws://127.0.0.1:4000")], "Desktop bootstrap is missing httpBaseUrl for the local environment."],
    [[], "Desktop bootstrap is missing httpBaseUrl and wsBaseUrl for the local environment."],
    [[bootstrap("not a url", "ws://x/")], "Could not parse the desktop's http-base-url for the primary environment."],
  ])("%j fails with %j", (bootstraps, message) => {
    expect(() => primaryTargetFromBootstraps(bootstraps)).toThrow(message);
  });

  test("addresses come back normalised, and a resolved URL keeps the origin and drops the query", () => {
    const target = primaryTargetFromBootstraps([bootstrap("http://127.0.0.1:4000", "ws://127.0.0.1:4000")]);
    expect(target.target).toEqual({ httpBaseUrl: "http://127.0.0.1:4000/", wsBaseUrl: "ws://127.0.0.1:4000/" });
    const queried = primaryTargetFromBootstraps([bootstrap("http://127.0.0.1:4000/x?y=1", "ws://h/")]);
    expect(resolvePrimaryEnvironmentHttpUrl("/api/auth/clients", undefined, queried)).toBe("http://127.0.0.1:4000/api/auth/clients");
    expect(resolvePrimaryEnvironmentHttpUrl("/a", { q: "a b" }, queried)).toBe("http://127.0.0.1:4000/a?q=a+b");
  });
});

describe("primary HTTP access", () => {
  const access = (respond: (url: string, init: RequestInit) => Promise<Response>): PrimaryHttpAccess => ({
    http: { fetch: createPrimaryFetch(async () => "secret", respond), scheduler: systemScheduler },
    target: () => primaryTargetFromBootstraps([bootstrap("http://127.0.0.1:4000", "ws://127.0.0.1:4000")]),
  });

  test.each([
    [403, { _tag: "EnvironmentScopeRequiredError", requiredScope: "relay:read" }, 403],
    [418, { nothing: "declared" }, 418],
  ])("an HTTP %i answer maps to status %i", async (status, body, expected) => {
    const failure = (await listServerPairingLinks(access(async () => new Response(JSON.stringify(body), { status }))).catch(
      (error: unknown) => error,
    )) as Error & { status: number };
    expect(failure.message).toBe(`Primary environment request failed during list-pairing-links (HTTP ${expected}).`);
    expect(failure.status).toBe(expected);
  });

  test("a network failure maps to 500", async () => {
    const failure = (await listServerPairingLinks(access(() => Promise.reject(new TypeError("offline")))).catch(
      (error: unknown) => error,
    )) as Error;
    expect(failure.message).toBe("Primary environment request failed during list-pairing-links (HTTP 500).");
  });

  test("requests carry the bearer token, never cookies, and a blank label is not sent", async () => {
    const seen: Array<{ url: string; init: RequestInit }> = [];
    const result = await createServerPairingCredential(
      { label: "   " },
      access(async (url, init) => {
        seen.push({ url, init });
        return new Response(JSON.stringify({ id: "p1", credential: "cred", expiresAt: "2026-01-01T00:00:00.000Z" }));
      }),
    );
    expect(result).toEqual({ id: "p1", credential: "cred", expiresAt: "2026-01-01T00:00:00.000Z" });
    expect(seen[0]!.url).toBe("http://127.0.0.1:4000/api/auth/pairing-token");
    expect(new Headers(seen[0]!.init.headers).get("authorization")).toBe("Bearer secret");
    expect(seen[0]!.init.credentials).toBe("omit");
    expect(JSON.parse(seen[0]!.init.body as string)).toEqual({});
  });
});

describe("primary HTTP client on its long-lived runtime", () => {
  const over = (respond: (url: string, init: RequestInit) => Promise<Response>, token = async () => "secret") => {
    const runtime = ManagedRuntime.make(primaryEnvironmentHttpLayer(token, (url, init) => respond(String(url), init ?? {})));
    const access: PrimaryHttpAccess = {
      http: { fetch: primaryHttpFetch(runtime), scheduler: systemScheduler },
      target: () => primaryTargetFromBootstraps([bootstrap("http://127.0.0.1:4000", "ws://127.0.0.1:4000")]),
    };
    return access;
  };

  test("every request carries the bearer token and omits credentials; bodies and answers pass through", async () => {
    const seen: Array<{ url: string; init: RequestInit }> = [];
    const access = over(async (url, init) => {
      seen.push({ url, init });
      return url.endsWith("/revoke")
        ? new Response(JSON.stringify({ revoked: true }))
        : new Response(JSON.stringify({ id: "p1", credential: "cred", label: "Phone", expiresAt: "2026-01-01T00:00:00.000Z" }));
    });
    const created = await createServerPairingCredential({ label: " Phone " }, access);
    expect(created).toMatchObject({ id: "p1", label: "Phone" });
    await expect(revokeServerPairingLink("p1", access)).resolves.toBeUndefined();
    expect(seen.map(({ url, init }) => [url, init.method, new Headers(init.headers).get("authorization"), init.credentials])).toEqual([
      ["http://127.0.0.1:4000/api/auth/pairing-token", "POST", "Bearer secret", "omit"],
      ["http://127.0.0.1:4000/api/auth/pairing-links/revoke", "POST", "Bearer secret", "omit"],
    ]);
    expect(await new Response(seen[0]!.init.body as BodyInit).json()).toEqual({ label: "Phone" });
    expect(await new Response(seen[1]!.init.body as BodyInit).json()).toEqual({ id: "p1" });
  });

  test("a trace of a request shows neither the bearer token nor a proof-of-possession header", async () => {
    const headers = new Map<string, unknown>();
    const tracer = Tracer.make({
      span: (name, parent, context, links, startTime, kind) => ({
        _tag: "Span",
        name,
        spanId: "span",
        traceId: "trace",
        parent,
        context,
        links,
        sampled: true,
        kind,
        status: { _tag: "Started", startTime },
        attributes: new Map(),
        end: () => undefined,
        attribute: (key, value) => void (key.startsWith("http.request.header.") && headers.set(key.slice(20), value)),
        event: () => undefined,
        addLinks: () => undefined,
      }),
      context: (execute) => execute(),
    });
    const runtime = ManagedRuntime.make(
      Layer.mergeAll(primaryEnvironmentHttpLayer(async () => "secret", async () => new Response("{}")), Layer.setTracer(tracer)),
    );
    await runtime.runPromise(
      Effect.flatMap(HttpClient.HttpClient, (client) =>
        client.execute(HttpClientRequest.get("http://127.0.0.1:4000/api/auth/session", { headers: { dpop: "proof", "x-trace-me": "plain" } })),
      ),
    );
    expect(Object.fromEntries(headers)).toEqual({ authorization: "<redacted>", dpop: "<redacted>", "x-trace-me": "plain" });
    await runtime.dispose();
  });

  test("a declared 403 keeps its status, and a failing token read fails the request without reaching the server", async () => {
    const forbidden = over(async () => new Response(JSON.stringify({ _tag: "EnvironmentScopeRequiredError", requiredScope: "relay:read" }), { status: 403 }));
    await expect(listServerPairingLinks(forbidden)).rejects.toMatchObject({ status: 403 });
    let reached = 0;
    const noToken = over(
      async () => {
        reached += 1;
        return new Response("[]");
      },
      () => Promise.reject(new Error("shell gone")),
    );
    await expect(listServerPairingLinks(noToken)).rejects.toMatchObject({ operation: "list-pairing-links", status: 500 });
    expect(reached).toBe(0);
  });
});

describe("local API", () => {
  const host = (opened: boolean) => ({ openExternal: vi.fn(async () => opened) }) as unknown as DesktopHost;

  test.each(["https://example.com/a", "http://127.0.0.1:3000/", "mailto:me@example.com"])("opens %s", async (url) => {
    const h = host(true);
    await createLocalApi(h).shell.openExternal(url);
    expect(h.openExternal).toHaveBeenCalledWith(url);
  });

  test.each([
    ["file:///etc/passwd", "Refusing to open a file: link: only http, https and mailto links open outside KavriCode."],
    ["vscode://open?x", "Refusing to open a vscode: link: only http, https and mailto links open outside KavriCode."],
    ["javascript:alert(1)", "Refusing to open a javascript: link: only http, https and mailto links open outside KavriCode."],
    ["no scheme", "Refusing to open a link that is not a valid URL."],
  ])("refuses %s without asking the shell", async (url, message) => {
    const h = host(true);
    await expect(createLocalApi(h).shell.openExternal(url)).rejects.toThrow(message);
    expect(h.openExternal).not.toHaveBeenCalled();
  });

  test("a shell that could not open the link fails with its message", async () => {
    await expect(createLocalApi(host(false)).shell.openExternal("https://x.test")).rejects.toThrow("Unable to open link.");
  });
});

test("a throwing bootstraps read keeps the earlier list and reports the failure", () => {
  let fail = false;
  const reader = createSecondaryBootstrapsReader(
    () =>
      ({
        getLocalEnvironmentBootstraps: () => {
          if (fail) throw new Error("bridge gone");
          return [bootstrap("http://a/", "ws://a/"), { id: "wsl:default", label: "WSL", httpBaseUrl: null, wsBaseUrl: null }];
        },
      }) as unknown as DesktopHost,
  );
  expect(reader.latest().map((b) => b.id)).toEqual(["wsl:default"]);
  fail = true;
  expect(reader.result().ok).toBe(false);
  expect(reader.latest().map((b) => b.id)).toEqual(["wsl:default"]);
});

test("the primary token is requested once for concurrent callers and again after a failure", async () => {
  const read = vi.fn<() => Promise<string>>().mockRejectedValueOnce(new Error("not yet")).mockResolvedValue("tok");
  const token = createSharedTokenReader(read);
  const [a, b] = await Promise.allSettled([token(), token()]);
  expect([a.status, b.status]).toEqual(["rejected", "rejected"]);
  expect(await Promise.all([token(), token()])).toEqual(["tok", "tok"]);
  expect(read).toHaveBeenCalledTimes(2);
});

test("an update state pushed before the initial read wins; the read result is then not emitted", async () => {
  let push: (state: DesktopUpdateState) => void = () => undefined;
  let answer: (state: DesktopUpdateState) => void = () => undefined;
  const host = {
    onUpdateState: (listener: (state: DesktopUpdateState) => void) => {
      push = listener;
      return () => undefined;
    },
    getUpdateState: () => new Promise<DesktopUpdateState>((resolve) => (answer = resolve)),
  } as unknown as DesktopHost;
  const seen: Array<string> = [];
  followDesktopUpdateState(host, (state) => seen.push(state.status));
  push({ status: "checking" } as DesktopUpdateState);
  answer({ status: "idle" } as DesktopUpdateState);
  await new Promise((resolve) => setTimeout(resolve, 0));
  expect(seen).toEqual(["checking"]);
});

test.each([
  ["\\\\wsl.localhost\\Ubuntu\\home\\me", { distro: "Ubuntu", linuxPath: "/home/me" }],
  ["//wsl$/Ubuntu/", { distro: "Ubuntu", linuxPath: "/" }],
  ["\\\\wsl.localhost\\Ubuntu", { distro: "Ubuntu", linuxPath: "/" }],
  ["\\\\wsl.localhost\\My Distro\\x", null],
  ["C:\\Users\\me", null],
])("WSL path %j", (text, expected) => {
  expect(parseWslUncPath(text)).toEqual(expected);
});

test("a default WSL backend without a running distro never matches; a running one matches in any letter case", () => {
  const path = "\\\\WSL.LOCALHOST\\ubuntu\\src";
  expect(resolveWslProjectSelection(path, [{ environmentId: "e", backendId: "wsl:default", runningDistro: null }])).toBeNull();
  expect(resolveWslProjectSelection(path, [{ environmentId: "e", backendId: "wsl:default", runningDistro: "Ubuntu" }])).toEqual({
    environmentId: "e",
    path: "/src",
  });
});

describe("WSL configuration", () => {
  const config = (distro: string | null, over: Partial<WslConfiguration> = {}): WslConfiguration => ({
    enabled: true,
    wslOnly: true,
    distro,
    distros: [{ name: "Ubuntu", isDefault: true }],
    ...over,
  });

  test.each([
    [null, null],
    [config(null), { backendId: "wsl:default", runningDistro: null }],
    [config("  "), null],
    [config("ubuntu"), { backendId: "wsl:Ubuntu", runningDistro: "Ubuntu" }],
    [config("Debian"), { backendId: "wsl:Debian", runningDistro: "Debian" }],
  ])("configured backend of %j", (configuration, expected) => {
    expect(configuredWslBackend(configuration)).toEqual(expected);
  });

  test("the picker targets the WSL backend only for the primary in WSL-only mode; a desktop instance always wins", () => {
    expect(resolveProjectPickerTarget("p", "p", null, config("Ubuntu"))).toBe("wsl:Ubuntu");
    expect(resolveProjectPickerTarget("other", "p", null, config("Ubuntu"))).toBeNull();
    expect(resolveProjectPickerTarget("p", "p", null, config("Ubuntu", { wslOnly: false }))).toBeNull();
    expect(resolveProjectPickerTarget("p", "p", "instance-1", null)).toBe("instance-1");
  });

  test("the primary gains a WSL candidate only when it has none", () => {
    expect(applyWslEnvironmentConfiguration([], "p", config(null), "Ubuntu")).toEqual([
      { environmentId: "p", backendId: "wsl:default", runningDistro: "Ubuntu" },
    ]);
    const existing = [{ environmentId: "p", backendId: "wsl:x", runningDistro: null }];
    expect(applyWslEnvironmentConfiguration(existing, "p", config(null), null)).toBe(existing);
  });
});

describe("browser host", () => {
  test("saved connections and client settings live in the page's storage; links open in a new tab without an opener", async () => {
    localStorage.clear();
    const tab = { opener: {} as unknown };
    const page = { localStorage, open: vi.fn(() => tab), confirm: vi.fn(() => true) } as unknown as Window;
    const host = createBrowserHost(page);
    expect(await host.getConnectionCatalog()).toBeNull();
    expect(await host.setConnectionCatalog('{"schemaVersion":1}')).toBe(true);
    expect(localStorage.getItem(BROWSER_CONNECTION_CATALOG_KEY)).toBe('{"schemaVersion":1}');
    expect(host.getLocalEnvironmentBootstraps()).toEqual([]);
    expect(await host.pickFolder()).toBeNull();
    expect(await createLocalApi(host).dialogs.confirm("Sure?")).toBe(true);
    await createLocalApi(host).shell.openExternal("https://example.com/");
    expect(page.open).toHaveBeenCalledWith("https://example.com/", "_blank");
    expect(tab.opener).toBeNull();
    await expect(host.getLocalEnvironmentBearerToken()).rejects.toThrow("unavailable in a browser page");
  });
});
