import { ManualScheduler } from "@kavri/client-runtime/testing/manualScheduler";
import { Effect, Tracer } from "effect";
import { describe, expect, it } from "vitest";
import {
  BACKGROUND_ACTIVITY_SPAN,
  LEASE_TTL_MS,
  REPORT_INTERVAL_MS,
  RetainedScopes,
  observeBackgroundActivitySubscription,
  readBackgroundActivityClientId,
  startBackgroundActivityReporter,
  wasRecentlyInteracted,
  type ClientActivityReport,
} from "./backgroundActivity.ts";

class Environments {
  readonly entries = new Map<string, unknown>();
  private readonly listeners = new Set<() => void>();
  onEntriesChanged(listener: () => void) {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }
  set(ids: Array<string>) {
    this.entries.clear();
    for (const id of ids) this.entries.set(id, {});
    for (const listener of this.listeners) listener();
  }
}

const setup = (ids: Array<string> = ["env-a"]) => {
  const clock = new ManualScheduler();
  const environments = new Environments();
  environments.set(ids);
  const scopes = new RetainedScopes();
  const sent: Array<ClientActivityReport> = [];
  const stop = startBackgroundActivityReporter({
    window,
    document,
    clock,
    environments,
    scopes,
    clientId: "client-1",
    send: async (environmentId, report) => {
      sent.push(report);
      if (environmentId === "env-broken") throw new Error("offline");
    },
  });
  return { clock, environments, scopes, sent, stop };
};

describe("background activity reports", () => {
  it("reports at once after the quiet period with only the provider-status scope, then renews every 25 s", async () => {
    const env = setup(["env-a", "env-broken"]);
    await env.clock.advance(249);
    expect(env.sent).toHaveLength(0);
    await env.clock.advance(1);
    expect(env.sent).toHaveLength(2);
    expect(env.sent[0]).toEqual({
      environmentId: "env-a",
      clientId: "client-1",
      clientKind: "desktop-renderer",
      visible: true,
      focused: document.hasFocus(),
      recentlyInteracted: true,
      appState: "active",
      scopes: [{ type: "provider-status" }],
      ttlMs: LEASE_TTL_MS,
      observedAt: new Date(250).toISOString(),
    });
    await env.clock.advance(REPORT_INTERVAL_MS);
    expect(env.sent.map((report) => report.environmentId)).toEqual(["env-a", "env-broken", "env-a", "env-broken"]);
    expect(env.sent[2]!.recentlyInteracted).toBe(true);
    env.stop();
    await env.clock.advance(REPORT_INTERVAL_MS * 2);
    expect(env.sent).toHaveLength(4);
  });

  it("sends one scope per directory and environment, held until every stream of it ends, newest retained last", async () => {
    const env = setup(["env-a", "env-b"]);
    const first = observeBackgroundActivitySubscription("env-a", "subscribeVcsStatus", { cwd: "/repo" }, env.scopes);
    const second = observeBackgroundActivitySubscription("env-a", "subscribeVcsStatus", { cwd: "/repo" }, env.scopes);
    const telemetry = observeBackgroundActivitySubscription("env-a", "subscribeResourceTelemetry", {}, env.scopes);
    observeBackgroundActivitySubscription("env-b", "subscribeVcsStatus", { cwd: "/repo" }, env.scopes);
    observeBackgroundActivitySubscription("env-a", "orchestration.subscribeShell", {}, env.scopes)();
    await env.clock.advance(250);
    const scopesOf = (id: string) => env.sent.filter((report) => report.environmentId === id).at(-1)!.scopes;
    expect(scopesOf("env-a")).toEqual([{ type: "provider-status" }, { type: "vcs-status", cwd: "/repo" }, { type: "diagnostics" }]);
    expect(scopesOf("env-b")).toEqual([{ type: "provider-status" }, { type: "vcs-status", cwd: "/repo" }]);

    first();
    first();
    await env.clock.advance(250);
    expect(scopesOf("env-a")).toHaveLength(3);
    second();
    observeBackgroundActivitySubscription("env-a", "subscribeVcsStatus", { cwd: "/repo" }, env.scopes);
    await env.clock.advance(250);
    expect(scopesOf("env-a")).toEqual([{ type: "provider-status" }, { type: "diagnostics" }, { type: "vcs-status", cwd: "/repo" }]);
    telemetry();
    env.stop();
  });

  it("runs each pass inside its trace span", async () => {
    const native = Effect.runSync(Effect.tracer);
    const spans: Array<string> = [];
    const tracer = Tracer.make({
      span: (name, ...rest) => {
        spans.push(name);
        return native.span(name, ...rest);
      },
      context: native.context,
    });
    const clock = new ManualScheduler();
    const environments = new Environments();
    environments.set(["env-a", "env-b"]);
    const sent: Array<string> = [];
    const stop = startBackgroundActivityReporter({
      window,
      document,
      clock,
      environments,
      clientId: "client-1",
      tracer,
      send: async (environmentId) => {
        sent.push(environmentId);
      },
    });
    await clock.advance(250);
    expect(sent).toEqual(["env-a", "env-b"]);
    expect(spans).toEqual([BACKGROUND_ACTIVITY_SPAN]);
    stop();
  });

  it("debounces a burst of changes into one pass and reports a new environment", async () => {
    const env = setup(["env-a"]);
    await env.clock.advance(250);
    env.sent.length = 0;
    window.dispatchEvent(new Event("blur"));
    await env.clock.advance(100);
    window.dispatchEvent(new Event("focus"));
    await env.clock.advance(100);
    env.environments.set(["env-a", "env-c"]);
    await env.clock.advance(249);
    expect(env.sent).toHaveLength(0);
    await env.clock.advance(1);
    expect(env.sent.map((report) => report.environmentId)).toEqual(["env-a", "env-c"]);
    env.stop();
  });

  it("reports the first input after a lull once, and later movement only updates the time", async () => {
    const env = setup(["env-a"]);
    await env.clock.advance(3 * REPORT_INTERVAL_MS + 1_000);
    const before = env.sent.length;
    expect(env.sent.at(-1)!.recentlyInteracted).toBe(false);
    for (let step = 0; step < 5; step++) {
      window.dispatchEvent(new Event("pointermove"));
      await env.clock.advance(100);
    }
    await env.clock.advance(250);
    expect(env.sent.length - before).toBe(1);
    expect(env.sent.at(-1)!.recentlyInteracted).toBe(true);
    env.stop();
  });

  it("ignores a scope listener that throws", () => {
    const scopes = new RetainedScopes();
    const calls: Array<string> = [];
    scopes.onChange(() => {
      throw new Error("broken");
    });
    scopes.onChange(() => calls.push("second"));
    const release = scopes.retain("env-a", { type: "diagnostics" });
    release();
    expect(calls).toEqual(["second", "second"]);
    expect(scopes.scopesOf("env-a")).toEqual([]);
  });

  it.each([
    [1_000, 1_000, true],
    [1_000, 1_000 + LEASE_TTL_MS, true],
    [1_000, 1_001 + LEASE_TTL_MS, false],
    [2_000, 1_000, false],
  ])("input at %i observed at %i is recent: %s", (input, observed, recent) => {
    expect(wasRecentlyInteracted(input, observed)).toBe(recent);
  });

  it("keeps one client id in local storage, and a fixed one when storage fails", () => {
    localStorage.removeItem("kavricode.backgroundActivity.clientId");
    const first = readBackgroundActivityClientId(() => localStorage, () => "id-1");
    const second = readBackgroundActivityClientId(() => localStorage, () => "id-2");
    expect([first, second]).toEqual(["id-1", "id-1"]);
    const failing = () => {
      throw new Error("denied");
    };
    expect(readBackgroundActivityClientId(failing)).toBe("ephemeral-browser-client");
  });
});
