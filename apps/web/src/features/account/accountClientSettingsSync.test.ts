import type { SyncDeviceId, SyncMutation, SyncMutationId } from "@kavri/contracts";
import { SettingsSyncEngine } from "@kavri/client-runtime";
import { InMemorySettingsSyncService, MemorySyncStorage } from "@kavri/client-runtime/testing/settingsSyncService";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createClientSettingsStore, type ClientSettingsPersistence } from "../../state/clientSettingsStore.ts";
import { ACCOUNT_CLIENT_SETTINGS_DOCUMENT, createClientSettingsSync } from "./accountClientSettingsSync.ts";
import {
  describeAccountSyncHealth,
  getAccountSyncHealthSnapshot,
  resetAccountSyncHealth,
} from "./accountSyncHealth.ts";

const settingsStore = async (now: () => number) => {
  let stored: Record<string, unknown> | null = null;
  const persistence: ClientSettingsPersistence = {
    getClientSettings: async () => stored,
    setClientSettings: async (record) => {
      stored = record;
    },
  };
  const store = createClientSettingsStore({ persistence: () => persistence, now });
  await new Promise<void>((done) => store.subscribeClientSettingsHydration(done));
  return store;
};

const device = async (id: string, service: InMemorySettingsSyncService, clock: { now: number }) => {
  const now = () => clock.now;
  const engine = new SettingsSyncEngine({
    deviceId: id as SyncDeviceId,
    storage: new MemorySyncStorage(),
    transport: service.transport(),
    now,
  });
  const settings = await settingsStore(now);
  const sync = createClientSettingsSync({ engine, settings, now });
  return { engine, settings, sync, reconcile: () => engine.syncOnce() };
};

describe("client settings through the account", () => {
  beforeEach(() => {
    resetAccountSyncHealth();
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
  });
  afterEach(() => {
    resetAccountSyncHealth();
    vi.restoreAllMocks();
  });

  it("a change on one device reaches the other after its next reconcile", async () => {
    const service = new InMemorySettingsSyncService();
    const clock = { now: 1_000 };
    const a = await device("dev-a", service, clock);
    const b = await device("dev-b", service, clock);
    await a.sync.initialize();
    await b.sync.initialize();
    const detach = a.sync.attachLocalPublisher(a.reconcile);
    clock.now = 2_000;
    a.settings.updateClientSettings({ confirmThreadArchive: true });
    await vi.waitFor(() =>
      expect(service.log.some((m) => m.path === "/confirmThreadArchive" && m.value === true)).toBe(true),
    );
    await b.reconcile();
    await b.sync.applyChangedDocument();
    expect(b.settings.getClientSettings().confirmThreadArchive).toBe(true);
    detach();
  });

  it("a fresh device adopts the account's settings and publishes nothing over them", async () => {
    const service = new InMemorySettingsSyncService();
    const clock = { now: 1_000 };
    const a = await device("dev-a", service, clock);
    a.settings.updateClientSettings({ confirmThreadDelete: false, startPage: "new-thread" as never });
    await a.sync.initialize();
    clock.now = 5_000;
    const b = await device("dev-b", service, clock);
    await b.sync.initialize();
    expect(b.settings.getClientSettings().confirmThreadDelete).toBe(false);
    expect(service.log.filter((m) => m.deviceId === "dev-b")).toEqual([]);
  });

  it("a local change newer than the account's copy stays and is published after the first pull", async () => {
    const service = new InMemorySettingsSyncService();
    const clock = { now: 1_000 };
    const a = await device("dev-a", service, clock);
    a.settings.updateClientSettings({ confirmThreadDelete: false });
    await a.sync.initialize();
    const b = await device("dev-b", service, clock);
    // Just before start: turned off and on again, so this device's copy is newer than the account's.
    clock.now = 2_500;
    b.settings.updateClientSettings({ confirmThreadDelete: false });
    clock.now = 3_000;
    b.settings.updateClientSettings({ confirmThreadDelete: true });
    await b.sync.initialize();
    expect(b.settings.getClientSettings().confirmThreadDelete).toBe(true);
    expect(service.log.some((m) => m.deviceId === "dev-b" && m.path === "/confirmThreadDelete")).toBe(true);
    await a.reconcile();
    await a.sync.applyChangedDocument();
    expect(a.settings.getClientSettings().confirmThreadDelete).toBe(true);
  });

  it("a document with one invalid field applies the others and reports the field", async () => {
    const service = new InMemorySettingsSyncService();
    const clock = { now: 1_000 };
    const remote = (path: string, value: unknown, n: number): SyncMutation => ({
      id: `remote-${n}` as SyncMutationId,
      deviceId: "dev-new" as SyncDeviceId,
      document: ACCOUNT_CLIENT_SETTINGS_DOCUMENT,
      path,
      operation: "set",
      value,
      clock: { wallTimeMs: 900, logical: n, nodeId: "dev-new" as SyncDeviceId },
    });
    service.push({
      deviceId: "dev-new" as SyncDeviceId,
      mutations: [remote("/startPage", "a-page-from-the-future", 1), remote("/confirmThreadArchive", true, 2)],
    });
    const b = await device("dev-b", service, clock);
    await b.sync.initialize();
    expect(b.settings.getClientSettings().confirmThreadArchive).toBe(true);
    expect(b.settings.getClientSettings().startPage).toBe("home");
    expect(describeAccountSyncHealth(getAccountSyncHealthSnapshot(), clock.now).summary).toBe(
      "Some settings could not be applied on this device: startPage. It is probably running an older release.",
    );
  });

  it("twelve exchanges within five seconds pause client-settings sync for two minutes", async () => {
    const service = new InMemorySettingsSyncService();
    const clock = { now: 10_000 };
    const a = await device("dev-a", service, clock);
    await a.sync.initialize();
    for (let i = 0; i < 11; i += 1) {
      clock.now += 400;
      await a.sync.applyChangedDocument();
    }
    expect(getAccountSyncHealthSnapshot().lastFailure).toBeNull();
    clock.now += 400;
    await a.sync.applyChangedDocument();
    expect(describeAccountSyncHealth(getAccountSyncHealthSnapshot(), clock.now).summary).toBe(
      "Settings sync failed: Client settings were changing in a loop; their sync is paused for two minutes.",
    );
    // Paused: a remote change is not applied until the two minutes are over.
    const b = await device("dev-b", service, clock);
    await b.sync.initialize();
    b.settings.updateClientSettings({ confirmThreadArchive: true });
    await b.engine.updateDocument(ACCOUNT_CLIENT_SETTINGS_DOCUMENT, { ...b.settings.getClientSettings() });
    await b.reconcile();
    await a.reconcile();
    await a.sync.applyChangedDocument();
    expect(a.settings.getClientSettings().confirmThreadArchive).toBe(false);
    clock.now += 120_001;
    await a.sync.applyChangedDocument();
    expect(a.settings.getClientSettings().confirmThreadArchive).toBe(true);
  });
});
