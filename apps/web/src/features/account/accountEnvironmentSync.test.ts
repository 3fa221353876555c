import { SettingsSyncEngine, type ConnectionCatalogEntry } from "@kavri/client-runtime";
import { InMemorySettingsSyncService, MemorySyncStorage } from "@kavri/client-runtime/testing/settingsSyncService";
import { applyServerSettingsPatch, DEFAULT_SERVER_SETTINGS, type ServerSettings, type ServerSettingsPatch, type SyncDeviceId } from "@kavri/contracts";
import { encodePortableServerSettings } from "@kavri/shared/portableSettings";
import { afterEach, describe, expect, it } from "vitest";
import { getAccountEnvironmentDirectory, resetAccountEnvironmentDirectory, type LocalDirectoryRecord } from "./accountDirectory.ts";
import { ACCOUNT_SERVER_SETTINGS_DOCUMENT, createEnvironmentSync } from "./accountEnvironmentSync.ts";
import type { AccountSyncStage } from "./accountSyncHealth.ts";
import { localDirectoryRecordOf } from "./accountSyncEnvironments.ts";

// One device: its engine over the shared service, a server whose settings take patches as the real one does,
// and a catalog of records.
const device = (service: InMemorySettingsSyncService, deviceId: string, options: { loaded?: boolean; refuse?: boolean } = {}) => {
  const engine = new SettingsSyncEngine({ deviceId: deviceId as SyncDeviceId, storage: new MemorySyncStorage(), transport: service.transport() });
  let settings: ServerSettings | null = options.loaded === false ? null : DEFAULT_SERVER_SETTINGS;
  let records: ReadonlyArray<LocalDirectoryRecord> | null = null;
  const listeners = new Set<() => void>();
  const notify = () => listeners.forEach((listener) => listener());
  const patches: ServerSettingsPatch[] = [];
  const failures: Array<{ stage: AccountSyncStage; message: string }> = [];
  const sync = createEnvironmentSync({
    engine,
    deviceId,
    now: () => Date.parse("2026-12-17T12:00:00.000Z"),
    recordFailure: (stage, error) => void failures.push({ stage, message: String((error as Error).message ?? error) }),
    environments: {
      platform: "Linux x86_64",
      getPortableServerSettings: () => (settings ? (encodePortableServerSettings(settings) as Record<string, unknown>) : null),
      getLocalRecords: () => records,
      subscribe: (listener) => {
        listeners.add(listener);
        return () => listeners.delete(listener);
      },
      updateServerSettings: async (patch) => {
        if (options.refuse) throw new Error("settings.json is read-only");
        patches.push(patch);
        settings = applyServerSettingsPatch(settings ?? DEFAULT_SERVER_SETTINGS, patch);
        notify();
      },
    },
  });
  /** As a session starts: the first pull and initialisation, then the engine's changes followed. */
  const start = async () => {
    await engine.start();
    await sync.initialize();
    let state = engine.getDocumentState(ACCOUNT_SERVER_SETTINGS_DOCUMENT);
    const stopListening = engine.subscribe(() => {
      const next = engine.getDocumentState(ACCOUNT_SERVER_SETTINGS_DOCUMENT);
      if (next !== state) sync.documentChanged(state, next);
      state = next;
    });
    const detach = sync.attach();
    return () => {
      stopListening();
      detach();
    };
  };
  return {
    engine,
    start,
    patches,
    failures,
    settings: () => settings,
    /** A change made on this device's server (the settings page, or another client of it). */
    changeLocally: (patch: ServerSettingsPatch) => {
      settings = applyServerSettingsPatch(settings ?? DEFAULT_SERVER_SETTINGS, patch);
      notify();
    },
    /** A change this device's server made whose notice has not reached the session yet. */
    changeUnannounced: (patch: ServerSettingsPatch) => {
      settings = applyServerSettingsPatch(settings ?? DEFAULT_SERVER_SETTINGS, patch);
    },
    announce: notify,
    setRecords: (next: ReadonlyArray<LocalDirectoryRecord> | null) => {
      records = next;
      notify();
    },
  };
};

const serverMutationsBy = (service: InMemorySettingsSyncService, deviceId: string) =>
  service.log.filter((mutation) => mutation.document.kind === "server-settings" && mutation.deviceId === deviceId);

const settle = () => new Promise((done) => setTimeout(done, 0));
const until = async (what: string, check: () => boolean) => {
  for (let round = 0; round < 200; round += 1) {
    if (check()) return;
    await settle();
  }
  throw new Error(`never happened: ${what}`);
};

describe("portable server settings over the account", () => {
  afterEach(() => resetAccountEnvironmentDirectory());

  it("a fresh device adopts the account's settings without publishing its own, then follows later changes", async () => {
    const service = new InMemorySettingsSyncService();
    const a = device(service, "dev-a");
    a.changeLocally({ enableAssistantStreaming: true, defaultThreadEnvMode: "worktree" });
    const stopA = await a.start();

    const b = device(service, "dev-b");
    const stopB = await b.start();
    await until("B's server takes the account's settings", () => b.settings()?.enableAssistantStreaming === true);
    expect(b.settings()?.defaultThreadEnvMode).toBe("worktree");
    await settle();
    expect(serverMutationsBy(service, "dev-b")).toEqual([]);

    a.changeLocally({ newWorktreesStartFromOrigin: true });
    await until("A publishes its change", () => serverMutationsBy(service, "dev-a").some((m) => m.path.includes("newWorktreesStartFromOrigin")));
    await b.engine.syncOnce();
    await until("B's server follows", () => b.settings()?.newWorktreesStartFromOrigin === true);
    // applying the account's value is not a change of B's to publish
    await settle();
    expect(serverMutationsBy(service, "dev-b")).toEqual([]);
    expect(a.failures.concat(b.failures)).toEqual([]);
    stopA();
    stopB();
  });

  it("applies only what another device wrote, so a local change on its way to the account stays", async () => {
    const service = new InMemorySettingsSyncService();
    const a = device(service, "dev-a");
    const stopA = await a.start();
    const b = device(service, "dev-b");
    const stopB = await b.start();

    b.changeLocally({ enableAssistantStreaming: true });
    await until("B publishes", () => serverMutationsBy(service, "dev-b").length > 0);
    a.changeUnannounced({ newWorktreesStartFromOrigin: true });
    await a.engine.syncOnce();
    await until("A's server takes B's setting", () => a.settings()?.enableAssistantStreaming === true);
    expect(a.patches.at(-1)).toEqual({ enableAssistantStreaming: true });
    expect(a.settings()?.newWorktreesStartFromOrigin).toBe(true);

    a.announce();
    await until("A's change reaches the account", () => serverMutationsBy(service, "dev-a").some((m) => m.path === "/newWorktreesStartFromOrigin"));
    await b.engine.syncOnce();
    await until("B follows", () => b.settings()?.newWorktreesStartFromOrigin === true);
    stopA();
    stopB();
  });

  it("a server whose settings arrive after the session started takes the account's document", async () => {
    const service = new InMemorySettingsSyncService();
    const a = device(service, "dev-a");
    a.changeLocally({ enableAssistantStreaming: true });
    (await a.start())();

    const b = device(service, "dev-b", { loaded: false });
    const stop = await b.start();
    b.changeLocally({});
    await until("B's server takes the account's settings", () => b.settings()?.enableAssistantStreaming === true);
    expect(serverMutationsBy(service, "dev-b")).toEqual([]);
    stop();
  });

  it("records a server that refuses the account's settings at the server-settings stage", async () => {
    const service = new InMemorySettingsSyncService();
    const a = device(service, "dev-a");
    a.changeLocally({ enableAssistantStreaming: true });
    (await a.start())();
    const b = device(service, "dev-b", { refuse: true });
    (await b.start())();
    expect(b.failures).toEqual([{ stage: "server-settings", message: "settings.json is read-only" }]);
  });
});

describe("directory publish from the catalog", () => {
  afterEach(() => resetAccountEnvironmentDirectory());

  it("publishes this device once per change of its records, not once per catalog notice", async () => {
    const service = new InMemorySettingsSyncService();
    const a = device(service, "dev-a");
    const stop = await a.start();
    const directoryWrites = () => service.log.filter((mutation) => mutation.document.kind === "environments").length;
    await settle();
    expect(directoryWrites()).toBe(0);

    const records: LocalDirectoryRecord[] = [
      { environmentId: "env-1", label: "Local", privateUrl: "http://127.0.0.1:4000/", targetKind: "desktop" },
      { environmentId: "env-2", label: "Build box", privateUrl: "http://10.0.0.7:4000/", targetKind: "bearer" },
    ];
    a.setRecords(records);
    await until("the directory is published", () => directoryWrites() > 0);
    const directory = getAccountEnvironmentDirectory();
    expect(directory.devices["dev-a"]).toMatchObject({ label: "KavriCode on Linux x86_64", platform: "Linux x86_64" });
    expect(directory.environments["dev-a:env-1"]).toMatchObject({ privateUrl: null, targetKind: "desktop" });
    expect(directory.environments["dev-a:env-2"]).toMatchObject({ privateUrl: "http://10.0.0.7:4000/", label: "Build box" });

    // a remote environment retrying its connection re-derives equal records: nothing is written
    const written = directoryWrites();
    for (let retry = 0; retry < 5; retry += 1) a.setRecords(records.map((record) => ({ ...record })));
    await settle();
    await settle();
    expect(directoryWrites()).toBe(written);

    a.setRecords([records[0]!, { ...records[1]!, label: "Build box 2" }]);
    await until("the renamed record is published", () => getAccountEnvironmentDirectory().environments["dev-a:env-2"]?.label === "Build box 2");
    expect(a.failures).toEqual([]);
    stop();
  });
});

describe("localDirectoryRecordOf", () => {
  it.each([
    [
      { target: { _tag: "PrimaryConnectionTarget", environmentId: "e1", label: "Local", httpBaseUrl: "http://127.0.0.1:4000/", wsBaseUrl: "ws://127.0.0.1:4000/" } },
      { environmentId: "e1", label: "Local", privateUrl: "http://127.0.0.1:4000/", targetKind: "desktop" },
    ],
    [
      {
        target: { _tag: "BearerConnectionTarget", environmentId: "e2", label: "Box", connectionId: "bearer:e2" },
        profile: { _tag: "BearerConnectionProfile", connectionId: "bearer:e2", environmentId: "e2", label: "Box", httpBaseUrl: "http://10.0.0.7:4000/", wsBaseUrl: "ws://10.0.0.7:4000/" },
      },
      { environmentId: "e2", label: "Box", privateUrl: "http://10.0.0.7:4000/", targetKind: "bearer" },
    ],
    [
      { target: { _tag: "SshConnectionTarget", environmentId: "e3", label: "devbox", connectionId: "ssh:e3" } },
      { environmentId: "e3", label: "devbox", privateUrl: null, targetKind: "ssh" },
    ],
  ] as const)("%#", (entry, record) => {
    expect(localDirectoryRecordOf(entry as unknown as ConnectionCatalogEntry)).toEqual(record);
  });
});
