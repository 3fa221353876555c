import { afterEach, describe, expect, it, vi } from "vitest";
import {
  EARLY_ANSWER_MAX_AGE_MS,
  EARLY_REQUESTS_GLOBAL,
  startEarlyRequests,
  takeEarlyAnswer,
  withEarlyAnswers,
  type EarlyRequest,
} from "../src/platform/earlyRequests.ts";
import { earlyRequestsSource } from "./earlyRequestsScript.ts";

const BASE = "http://127.0.0.1:4100/";
const PATHS = {
  global: EARLY_REQUESTS_GLOBAL,
  primaryId: "primary",
  descriptorPath: "/.well-known/kavricode/environment",
  ticketPath: "/api/auth/websocket-ticket",
  shellPath: "/api/orchestration/shell",
};
const page = window as unknown as Record<string, unknown>;

afterEach(() => {
  delete page["desktopBridge"];
  delete page[EARLY_REQUESTS_GLOBAL];
  vi.unstubAllGlobals();
});

const stubFetch = () => {
  const sent: Array<{ method: string; url: string; authorization: string | null; credentials: string | undefined }> = [];
  vi.stubGlobal(
    "fetch",
    vi.fn(async (url: string, init: RequestInit) => {
      sent.push({ method: init.method ?? "GET", url, authorization: new Headers(init.headers).get("authorization"), credentials: init.credentials });
      return new Response(url);
    }),
  );
  return sent;
};

const bridge = (bootstraps: unknown, token: () => Promise<string>) => ({
  getLocalEnvironmentBootstraps: () => bootstraps,
  getLocalEnvironmentBearerToken: token,
});

describe("the head script's early requests", () => {
  it("asks the primary for its descriptor at once, and with the shell's token for a ticket and the shell", async () => {
    const sent = stubFetch();
    let giveToken: (token: string) => void = () => undefined;
    page["desktopBridge"] = bridge(
      [
        { id: "other", httpBaseUrl: "http://127.0.0.1:9/", wsBaseUrl: "ws://127.0.0.1:9/" },
        { id: "primary", httpBaseUrl: `${BASE}ignored?query#hash`, wsBaseUrl: "ws://127.0.0.1:4100/" },
      ],
      () => new Promise<string>((resolve) => (giveToken = resolve)),
    );
    // the script as the page gets it: its source text with the paths written in
    new Function(earlyRequestsSource())();
    expect(sent).toEqual([{ method: "GET", url: `${BASE}.well-known/kavricode/environment`, authorization: null, credentials: "omit" }]);
    giveToken("secret");
    await vi.waitFor(() => expect(sent).toHaveLength(3));
    expect(sent.slice(1)).toEqual([
      { method: "POST", url: `${BASE}api/auth/websocket-ticket`, authorization: "Bearer secret", credentials: "omit" },
      { method: "GET", url: `${BASE}api/orchestration/shell`, authorization: "Bearer secret", credentials: "omit" },
    ]);
    expect((page[EARLY_REQUESTS_GLOBAL] as EarlyRequest[]).map((request) => request.method)).toEqual(["GET", "POST", "GET"]);
  });

  it.each([
    ["no desktop shell (a paired browser)", undefined],
    ["no primary in the bootstrap list", bridge([{ id: "other", httpBaseUrl: BASE, wsBaseUrl: "ws://x/" }], async () => "t")],
    ["a primary without its socket address", bridge([{ id: "primary", httpBaseUrl: BASE, wsBaseUrl: "" }], async () => "t")],
    ["a bootstrap list that throws", { getLocalEnvironmentBootstraps: () => { throw new Error("gone"); }, getLocalEnvironmentBearerToken: async () => "t" }],
  ])("asks for nothing with %s", async (_name, desktopBridge) => {
    const sent = stubFetch();
    if (desktopBridge) page["desktopBridge"] = desktopBridge;
    startEarlyRequests(PATHS);
    await Promise.resolve();
    expect(sent).toEqual([]);
    expect(page[EARLY_REQUESTS_GLOBAL]).toBeUndefined();
  });

  it("asks for the ticket and the shell only once the token is there", async () => {
    const sent = stubFetch();
    page["desktopBridge"] = bridge([{ id: "primary", httpBaseUrl: BASE, wsBaseUrl: "ws://x/" }], () => Promise.reject(new Error("locked")));
    startEarlyRequests(PATHS);
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(sent.map((request) => request.url)).toEqual([`${BASE}.well-known/kavricode/environment`]);
  });
});

describe("taking an early answer", () => {
  const early = (overrides: Partial<EarlyRequest> = {}): EarlyRequest => ({
    method: "GET",
    url: `${BASE}api/orchestration/shell`,
    authorization: "Bearer secret",
    sentAt: 1_000,
    answer: Promise.resolve(new Response("early")),
    ...overrides,
  });
  const asked = (requests: EarlyRequest[], fetched: string[]) =>
    withEarlyAnswers(
      async (url) => {
        fetched.push(url);
        return new Response("fresh");
      },
      (method, url, authorization) => takeEarlyAnswer(method, url, authorization, 2_000, requests),
    );

  it("answers the same request once with the early answer, then asks afresh", async () => {
    const requests = [early()];
    const fetched: string[] = [];
    const fetch = asked(requests, fetched);
    const init = { method: "GET", headers: { authorization: "Bearer secret" } };
    expect(await (await fetch(`${BASE}api/orchestration/shell`, init)).text()).toBe("early");
    expect(await (await fetch(`${BASE}api/orchestration/shell`, init)).text()).toBe("fresh");
    expect(fetched).toEqual([`${BASE}api/orchestration/shell`]);
    expect(requests).toEqual([]);
  });

  it.each([
    ["another credential", { method: "GET", headers: { authorization: "Bearer other" } }, `${BASE}api/orchestration/shell`],
    ["no credential", { method: "GET" }, `${BASE}api/orchestration/shell`],
    ["another method", { method: "POST", headers: { authorization: "Bearer secret" } }, `${BASE}api/orchestration/shell`],
    ["another address", { method: "GET", headers: { authorization: "Bearer secret" } }, "http://127.0.0.1:4200/api/orchestration/shell"],
    ["a body", { method: "GET", headers: { authorization: "Bearer secret" }, body: "{}" }, `${BASE}api/orchestration/shell`],
  ])("asks afresh for a request with %s, and leaves the early one", async (_name, init, url) => {
    const requests = [early()];
    const fetched: string[] = [];
    expect(await (await asked(requests, fetched)(url, init as RequestInit)).text()).toBe("fresh");
    expect(fetched).toEqual([url]);
    expect(requests).toHaveLength(1);
  });

  it("asks afresh when the early request failed", async () => {
    const fetched: string[] = [];
    const failed = Promise.reject(new TypeError("Failed to fetch"));
    failed.catch(() => undefined);
    const fetch = asked([early({ answer: failed })], fetched);
    expect(await (await fetch(`${BASE}api/orchestration/shell`, { headers: { authorization: "Bearer secret" } })).text()).toBe("fresh");
    expect(fetched).toHaveLength(1);
  });

  it("drops early answers past their age, and takes one just within it", () => {
    const requests = [early({ sentAt: 0 }), early({ method: "POST", sentAt: 1_000 })];
    expect(takeEarlyAnswer("GET", `${BASE}api/orchestration/shell`, "Bearer secret", EARLY_ANSWER_MAX_AGE_MS + 1, requests)).toBeUndefined();
    expect(requests.map((request) => request.method)).toEqual(["POST"]);
    expect(takeEarlyAnswer("post", `${BASE}api/orchestration/shell`, "Bearer secret", EARLY_ANSWER_MAX_AGE_MS + 1_000, requests)).toBeDefined();
  });
});
