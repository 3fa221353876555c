import { InMemorySettingsSyncService } from "@kavri/client-runtime/testing/settingsSyncService";
import { afterEach, describe, expect, it } from "vitest";
import { createMemoryStorage } from "../../lib/storage.ts";
import { createClientSettingsStore, type ClientSettingsPersistence } from "../../state/clientSettingsStore.ts";
import type { AccountAuthState } from "./accountAuth.ts";
import { getAccountEnvironmentDirectory } from "./accountDirectory.ts";
import { getAccountSyncHealthSnapshot, resetAccountSyncHealth, subscribeAccountSyncHealth } from "./accountSyncHealth.ts";
import type { AccountSyncEnvironments } from "./accountEnvironmentSync.ts";
import { runAccountSync, type AccountSyncHostDeps } from "./accountSyncHost.ts";
import type { HintSocket } from "./accountSyncTransport.ts";

// The account service's two sync routes over the in-memory service, as the page's fetch sees them.
const serviceFetch = (service: InMemorySettingsSyncService, fail: { status: number | null }): typeof fetch =>
  (async (input: RequestInfo | URL, init?: RequestInit) => {
    const url = String(input);
    if (fail.status !== null) return new Response("{}", { status: fail.status });
    const body = JSON.parse(String(init?.body));
    const answer = url.endsWith("/v1/sync/push") ? service.push(body) : service.pull(body);
    return new Response(JSON.stringify(answer), { status: 200, headers: { "content-type": "application/json" } });
  }) as typeof fetch;

const signedIn = (accountId: string): AccountAuthState => ({
  configured: true,
  isLoaded: true,
  isSignedIn: true,
  isSigningIn: false,
  account: { accountId, email: `${accountId}@example.test` },
});

const device = async (
  service: InMemorySettingsSyncService,
  clock: { now: number },
  extra: Pick<AccountSyncHostDeps, "environments" | "openSocket"> = {},
) => {
  let stored: Record<string, unknown> | null = null;
  const persistence: ClientSettingsPersistence = {
    getClientSettings: async () => stored,
    setClientSettings: async (record) => {
      stored = record;
    },
  };
  const settings = createClientSettingsStore({ persistence: () => persistence, now: () => clock.now });
  await new Promise<void>((done) => settings.subscribeClientSettingsHydration(done));
  let state: AccountAuthState = { ...signedIn("acct"), isSignedIn: false, account: null };
  const listeners = new Set<() => void>();
  const window = new EventTarget();
  const fail = { status: null as number | null };
  const stop = runAccountSync({
    baseUrl: "http://127.0.0.1:1",
    auth: {
      getState: () => state,
      subscribe: (listener) => {
        listeners.add(listener);
        return () => listeners.delete(listener);
      },
      getToken: () => (state.isSignedIn ? "token" : null),
    },
    settings,
    storage: createMemoryStorage(),
    fetch: serviceFetch(service, fail),
    // no hint socket: reconciles here are the focus trigger's
    openSocket: () => ({ onopen: null, onmessage: null, onclose: null, onerror: null, send: () => undefined, close: () => undefined }),
    now: () => clock.now,
    random: () => 0,
    window: window as unknown as Window,
    ...extra,
  });
  const setState = (next: AccountAuthState) => {
    state = next;
    for (const listener of [...listeners]) listener();
  };
  return { settings, stop, setState, fail, focus: () => window.dispatchEvent(new Event("focus")) };
};

const healthSettles = (test: () => boolean) =>
  new Promise<void>((done) => {
    if (test()) return done();
    const stop = subscribeAccountSyncHealth(() => {
      if (!test()) return;
      stop();
      done();
    });
  });

const successes = () => getAccountSyncHealthSnapshot().history.filter((event) => event.kind === "success").length;
const microtasks = () => new Promise<void>((done) => queueMicrotask(done));
const settingChanges = (settings: { subscribeClientSettings: (listener: () => void) => () => void }, test: () => boolean) =>
  new Promise<void>((done) => {
    if (test()) return done();
    const stop = settings.subscribeClientSettings(() => {
      if (!test()) return;
      stop();
      done();
    });
  });

describe("account sync host", () => {
  const stops: Array<() => void> = [];
  afterEach(() => {
    for (const stop of stops.splice(0)) stop();
    resetAccountSyncHealth();
  });

  it("starts on sign-in, carries a theme to the other device, and clears what it showed on sign-out", async () => {
    const service = new InMemorySettingsSyncService();
    const clock = { now: 1_000 };
    const a = await device(service, clock);
    const b = await device(service, clock);
    stops.push(a.stop, b.stop);
    expect(getAccountSyncHealthSnapshot().lastSyncedAtMs).toBeNull();

    a.setState(signedIn("acct"));
    await healthSettles(() => getAccountSyncHealthSnapshot().lastSyncedAtMs !== null);
    const before = successes();
    b.setState(signedIn("acct"));
    await healthSettles(() => successes() > before);

    clock.now = 5_000;
    a.settings.updateClientSettings({ timestampFormat: "24-hour" });
    await healthSettles(() => service.log.some((mutation) => JSON.stringify(mutation).includes("24-hour")));
    expect(b.settings.getClientSettings().timestampFormat).toBe("locale");
    b.focus();
    await settingChanges(b.settings, () => b.settings.getClientSettings().timestampFormat === "24-hour");
    expect(getAccountSyncHealthSnapshot().lastFailure).toBeNull();

    b.setState({ ...signedIn("acct"), isSignedIn: false, account: null });
    await microtasks();
    expect(getAccountSyncHealthSnapshot().history).toEqual([]);
    expect(getAccountEnvironmentDirectory().devices).toEqual({});
  });

  it("records a failing service at the transport stage and pushes the change once it answers again", async () => {
    const service = new InMemorySettingsSyncService();
    const clock = { now: 1_000 };
    const a = await device(service, clock);
    stops.push(a.stop);
    a.setState(signedIn("acct"));
    await healthSettles(() => getAccountSyncHealthSnapshot().lastSyncedAtMs !== null);

    a.fail.status = 500;
    clock.now = 2_000;
    a.settings.updateClientSettings({ wordWrap: false });
    await healthSettles(() => getAccountSyncHealthSnapshot().lastFailure !== null);
    expect(getAccountSyncHealthSnapshot().lastFailure).toMatchObject({
      stage: "transport",
      message: "KavriCode sync request failed (500).",
    });
    expect(getAccountSyncHealthSnapshot().pendingMutations).toBeGreaterThan(0);

    a.fail.status = null;
    a.focus();
    await healthSettles(() => getAccountSyncHealthSnapshot().pendingMutations === 0);
    expect(service.log.some((mutation) => JSON.stringify(mutation).includes("wordWrap"))).toBe(true);
  });

  it("applies another device's change that a hint pulled while this device's environments were still starting", async () => {
    const service = new InMemorySettingsSyncService();
    const clock = { now: 1_000 };
    const environments = (updateServerSettings: AccountSyncEnvironments["updateServerSettings"], checks: boolean): AccountSyncEnvironments => ({
      getPortableServerSettings: () => ({ enableProviderUpdateChecks: checks }),
      getLocalRecords: () => null,
      subscribe: () => () => undefined,
      updateServerSettings,
      platform: "linux",
    });
    const a = await device(service, clock, { environments: environments(async () => undefined, true) });
    stops.push(a.stop);
    a.setState(signedIn("acct"));
    await healthSettles(() => service.log.some((mutation) => JSON.stringify(mutation).includes("enableProviderUpdateChecks")));

    // B's server holds another value, so B's start sends it the account's; that call waits on a slow server.
    let serverAnswers!: () => void;
    let serverAsked!: () => void;
    const asked = new Promise<void>((done) => (serverAsked = done));
    const slowServer = async () => {
      serverAsked();
      await new Promise<void>((done) => (serverAnswers = done));
    };
    const sockets: HintSocket[] = [];
    const b = await device(service, clock, {
      environments: environments(slowServer, false),
      openSocket: () => {
        const socket: HintSocket = { onopen: null, onmessage: null, onclose: null, onerror: null, send: () => undefined, close: () => undefined };
        sockets.push(socket);
        return socket;
      },
    });
    stops.push(b.stop);
    b.setState(signedIn("acct"));
    await asked;

    // A changes a setting meanwhile; B's hint pulls it before B's server has answered.
    clock.now = 5_000;
    a.settings.updateClientSettings({ timestampFormat: "24-hour" });
    await healthSettles(() => service.log.some((mutation) => JSON.stringify(mutation).includes("24-hour")));
    let pulled!: () => void;
    const pulledOnce = new Promise<void>((done) => (pulled = done));
    const pull = service.pull.bind(service);
    service.pull = (request) => {
      const answer = pull(request);
      if (answer.mutations.some((mutation) => JSON.stringify(mutation).includes("24-hour"))) pulled();
      return answer;
    };
    sockets[0]!.onmessage?.({ data: JSON.stringify({ type: "sync" }) });
    await pulledOnce;
    // the pull's answer lands in B's engine (in-memory fetch and storage: a few turns)
    await new Promise((done) => setTimeout(done, 20));
    serverAnswers();
    await settingChanges(b.settings, () => b.settings.getClientSettings().timestampFormat === "24-hour");
  });
});
