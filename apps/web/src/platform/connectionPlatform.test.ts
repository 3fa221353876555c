import type { DesktopEnvironmentBootstrap, ExecutionEnvironmentDescriptor } from "@kavri/contracts";
import { ConnectionOnboarding, type PlatformConnectionRegistration } from "@kavri/client-runtime";
import { descriptorJson, fakeFetch, json } from "@kavri/client-runtime/testing/fakeFetch";
import { ManualScheduler } from "@kavri/client-runtime/testing/manualScheduler";
import { describe, expect, test, vi } from "vitest";
import {
  askedEarly,
  CLIENT_SCOPES,
  clientPresentation,
  environmentOwnedData,
  onEnvironmentForgotten,
  pairingPresentation,
} from "./connectionRuntime.ts";
import type { BootstrapsResult } from "./desktopBridgeGlue.ts";
import { createPlatformConnectionSource, type PlatformSourceDeps } from "./platformConnectionSource.ts";
import { primaryTargetFromBootstraps } from "./primaryEnvironment.ts";
import { createSlowRpcTracker } from "./slowRpcRequests.ts";

const descriptor = (environmentId: string, label = "Local") =>
  ({ environmentId, label }) as unknown as ExecutionEnvironmentDescriptor;

const setup = (overrides: Partial<PlatformSourceDeps> = {}) => {
  const scheduler = new ManualScheduler();
  const warnings: Array<string> = [];
  let primary: DesktopEnvironmentBootstrap = { id: "primary", label: "Local", httpBaseUrl: "http://127.0.0.1:4000", wsBaseUrl: null };
  let secondaries: BootstrapsResult = { ok: true, bootstraps: [] };
  const exchange = vi.fn(async () => ({ access_token: "access", expires_in: 3_600 }));
  const deps: PlatformSourceDeps = {
    scheduler,
    logger: { info: () => undefined, warn: (message) => warnings.push(message), error: () => undefined },
    presentation: clientPresentation("Linux x86_64"),
    readPrimaryTarget: () => primaryTargetFromBootstraps([primary]),
    fetchPrimaryDescriptor: async () => descriptor("env-primary"),
    readSecondaries: () => secondaries,
    fetchDescriptor: async () => descriptor("env-wsl", "WSL"),
    exchangeBootstrapToken: exchange,
    ...overrides,
  };
  const platform = createPlatformConnectionSource(deps);
  return {
    scheduler,
    warnings,
    exchange,
    platform,
    setPrimary: (next: DesktopEnvironmentBootstrap) => (primary = next),
    setSecondaries: (next: BootstrapsResult) => (secondaries = next),
  };
};

const ids = (list: ReadonlyArray<PlatformConnectionRegistration>) => list.map((r) => r.target.environmentId);

describe("platform connection source", () => {
  test("without a primary wsBaseUrl no primary is emitted and each poll warns; once reported, the next poll registers it", async () => {
    const s = setup();
    const emitted: Array<ReadonlyArray<PlatformConnectionRegistration>> = [];
    const stop = s.platform.source.subscribe((list) => emitted.push(list));
    await s.scheduler.advance(0);
    await s.scheduler.advance(3_000);
    expect(emitted.map(ids)).toEqual([[], []]);
    expect(s.warnings).toEqual([
      "Could not read the primary environment topology.",
      "Could not read the primary environment topology.",
    ]);
    s.setPrimary({ id: "primary", label: "Local", httpBaseUrl: "http://127.0.0.1:4000", wsBaseUrl: "ws://127.0.0.1:4000" });
    await s.scheduler.advance(3_000);
    expect(emitted.map(ids)).toEqual([[], [], ["env-primary"]]);
    expect(emitted[2]![0]).toEqual({
      _tag: "PrimaryConnectionRegistration",
      target: {
        _tag: "PrimaryConnectionTarget",
        environmentId: "env-primary",
        label: "Local",
        httpBaseUrl: "http://127.0.0.1:4000/",
        wsBaseUrl: "ws://127.0.0.1:4000/",
      },
    });
    stop();
  });

  test("a primary already registered stays while the bootstrap read fails", async () => {
    const s = setup();
    s.setPrimary({ id: "primary", label: "Local", httpBaseUrl: "http://h:1", wsBaseUrl: "ws://h:1" });
    expect(ids(await s.platform.poll())).toEqual(["env-primary"]);
    s.setPrimary({ id: "primary", label: "Local", httpBaseUrl: null, wsBaseUrl: null });
    expect(ids(await s.platform.poll())).toEqual(["env-primary"]);
  });

  test("a secondary is rebuilt when its token changes, and a 3 s token is refreshed on the very next poll", async () => {
    const s = setup();
    const wsl = (token: string): BootstrapsResult => ({
      ok: true,
      bootstraps: [{ id: "wsl:default", label: "WSL: Ubuntu", httpBaseUrl: "http://w:1", wsBaseUrl: "ws://w:1", bootstrapToken: token }],
    });
    s.setSecondaries(wsl("t1"));
    const first = await s.platform.poll();
    expect(first.map((r) => r.target)).toContainEqual({
      _tag: "BearerConnectionTarget",
      environmentId: "env-wsl",
      label: "WSL: Ubuntu",
      connectionId: "local:wsl:default",
    });
    await s.platform.poll();
    expect(s.exchange).toHaveBeenCalledTimes(1);
    s.setSecondaries(wsl("t2"));
    await s.platform.poll();
    expect(s.exchange).toHaveBeenCalledTimes(2);
    s.exchange.mockResolvedValue({ access_token: "short", expires_in: 3 });
    s.setSecondaries(wsl("t3"));
    await s.platform.poll();
    await s.platform.poll();
    expect(s.exchange).toHaveBeenCalledTimes(4);
  });

  test("a secondary not ready yet is left out and logged", async () => {
    const s = setup();
    s.setSecondaries({ ok: true, bootstraps: [{ id: "wsl:x", label: "", httpBaseUrl: null, wsBaseUrl: null }] });
    expect(await s.platform.poll()).toEqual([]);
    expect(s.warnings).toContain("Could not connect a desktop-local backend.");
  });
});

describe("slow request tracking", () => {
  test.each([
    ["server.updateServer", 120_000],
    ["orchestration.dispatchCommand", 15_000],
  ])("%s turns slow only after %i ms", async (method, threshold) => {
    const scheduler = new ManualScheduler();
    const tracker = createSlowRpcTracker(scheduler);
    tracker.trackRpcRequestSent("e:1", method);
    await scheduler.advance(threshold - 1);
    expect(tracker.getSlowRpcAckRequests()).toEqual([]);
    await scheduler.advance(1);
    expect(tracker.getSlowRpcAckRequests().map((r) => [r.requestId, r.thresholdMs])).toEqual([["e:1", threshold]]);
    tracker.acknowledgeRpcRequest("e:1");
    expect(tracker.getSlowRpcAckRequests()).toEqual([]);
  });

  test.each(["orchestration.subscribeShell", "previewAutomation.connect"])("%s never turns slow", async (method) => {
    const scheduler = new ManualScheduler();
    const tracker = createSlowRpcTracker(scheduler);
    tracker.trackRpcRequestSent("e:1", method);
    await scheduler.advance(600_000);
    expect(tracker.getSlowRpcAckRequests()).toEqual([]);
  });

  test("the 257th pending request evicts the oldest, which never reaches the slow list", async () => {
    const scheduler = new ManualScheduler();
    const tracker = createSlowRpcTracker(scheduler);
    for (let i = 1; i <= 257; i += 1) tracker.trackRpcRequestSent(`e:${i}`, "server.getConfig");
    await scheduler.advance(15_000);
    const slow = tracker.getSlowRpcAckRequests().map((r) => r.requestId);
    expect(slow).toHaveLength(256);
    expect(slow[0]).toBe("e:2");
    expect(slow).not.toContain("e:1");
  });

  test("the request observer tags requests with method and environment and acknowledges on completion", async () => {
    const scheduler = new ManualScheduler();
    const tracker = createSlowRpcTracker(scheduler);
    const done = tracker.requestObserver.observe("env", "git.pull");
    await scheduler.advance(15_000);
    expect(tracker.getSlowRpcAckRequests().map((r) => [r.requestId, r.tag])).toEqual([["env:1", "git.pull \u00b7 env"]]);
    done();
    expect(tracker.getSlowRpcAckRequests()).toEqual([]);
  });
});

describe("data owned by a forgotten environment", () => {
  test("every registered clean-up runs with the environment id; a failing one is reported and stops none", async () => {
    const drafts = new Map([
      ["env-1:t1", "draft one"],
      ["env-2:t1", "draft two"],
    ]);
    const stopDrafts = onEnvironmentForgotten((environmentId) => {
      for (const key of [...drafts.keys()]) if (key.startsWith(`${environmentId}:`)) drafts.delete(key);
    });
    const stopBroken = onEnvironmentForgotten(async () => {
      throw new Error("storage gone");
    });
    await expect(environmentOwnedData.clear("env-1")).rejects.toThrow("storage gone");
    expect([...drafts.keys()]).toEqual(["env-2:t1"]);
    stopBroken();
    await expect(environmentOwnedData.clear("env-2")).resolves.toBeUndefined();
    expect(drafts.size).toBe(0);
    stopDrafts();
  });
});

describe("the primary's descriptor asked for as the runtime starts", () => {
  const BASE = "http://127.0.0.1:4000/";
  test.each([
    // the early answer, the address of the first discovery, the requests seen and what the first discovery gets
    { name: "the first discovery of the same address takes the early answer", early: "ok", first: BASE, asks: [BASE], gets: "answer 1" },
    { name: "a failed early answer is asked for again", early: "fails", first: BASE, asks: [BASE, BASE], gets: "answer 2" },
    { name: "another address is asked for afresh", early: "ok", first: "http://127.0.0.1:5000/", asks: [BASE, "http://127.0.0.1:5000/"], gets: "answer 2" },
  ])("$name", async ({ early, first, asks, gets }) => {
    const seen: Array<string> = [];
    const fetch = vi.fn(async (base: string) => {
      seen.push(base);
      if (early === "fails" && seen.length === 1) throw new Error("not up yet");
      return `answer ${seen.length}`;
    });
    const fetchDescriptor = askedEarly(BASE, fetch);
    // asked before anyone calls
    expect(seen).toEqual([BASE]);
    await expect(fetchDescriptor(first)).resolves.toBe(gets);
    expect(seen).toEqual(asks);
    // later discoveries always ask the server
    await fetchDescriptor(BASE);
    expect(seen).toEqual([...asks, BASE]);
  });

  test("with no primary address nothing is asked early", async () => {
    const fetch = vi.fn(async (base: string) => base);
    const fetchDescriptor = askedEarly(undefined, fetch);
    expect(fetch).not.toHaveBeenCalled();
    await expect(fetchDescriptor(BASE)).resolves.toBe(BASE);
    expect(fetch).toHaveBeenCalledTimes(1);
  });
});

describe("pairing presentation", () => {
  // A server that grants a link's own scopes to an exchange without any, and refuses one that asks for more.
  const pairingServer = (linkScopes: ReadonlyArray<string>) =>
    fakeFetch({
      "GET /.well-known/kavricode/environment": () => json(200, descriptorJson("env-remote")),
      "POST /oauth/token": (request) => {
        const asked = new URLSearchParams(request.body).get("scope");
        const scopes = asked === null ? linkScopes : asked.split(" ");
        if (scopes.some((scope) => !linkScopes.includes(scope))) {
          return json(400, { _tag: "EnvironmentRequestInvalidError", code: "invalid_request", reason: "scope_not_granted", traceId: "t" });
        }
        return json(200, {
          access_token: "paired",
          issued_token_type: "urn:ietf:params:oauth:token-type:access_token",
          token_type: "Bearer",
          expires_in: 3600,
          scope: scopes.join(" "),
        });
      },
    });
  const pair = async (linkScopes: ReadonlyArray<string>) => {
    const server = pairingServer(linkScopes);
    const registered: Array<unknown> = [];
    const onboarding = new ConnectionOnboarding({
      http: { fetch: server.fetch, scheduler: new ManualScheduler() },
      presentation: pairingPresentation("Linux x86_64"),
      registry: {
        register: async (registration) => void registered.push(registration),
        entry: () => undefined,
        credential: async () => undefined,
      },
    });
    const environmentId = await onboarding.registerPairing({ host: "box.example:4000", pairingCode: "CODE1234" });
    return { environmentId, registered, server };
  };

  test.each([
    ["a read-only link", ["orchestration:read"]],
    ["a standard link", [...CLIENT_SCOPES]],
  ])("%s pairs, as a session of the link's own scopes", async (_name, linkScopes) => {
    const { environmentId, registered, server } = await pair(linkScopes);
    expect(environmentId).toBe("env-remote");
    expect(registered).toHaveLength(1);
    const form = new URLSearchParams(server.requests.find((request) => request.method === "POST")!.body);
    expect(form.has("scope")).toBe(false);
    expect([form.get("client_label"), form.get("client_device_type"), form.get("client_os")]).toEqual([
      "KavriCode Desktop",
      "desktop",
      "Linux x86_64",
    ]);
  });

  test("carries the same client metadata as the presentation, which still asks for the standard scopes", () => {
    expect(pairingPresentation("Linux x86_64")).toEqual({ metadata: clientPresentation("Linux x86_64").metadata });
    expect(clientPresentation("Linux x86_64").scopes).toEqual([
      "orchestration:read",
      "orchestration:operate",
      "terminal:operate",
      "review:write",
      "relay:read",
    ]);
  });
});
