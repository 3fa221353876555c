import { DEFAULT_CLIENT_SETTINGS, DEFAULT_SERVER_SETTINGS } from "@kavri/contracts";
import { describe, expect, it, vi } from "vitest";
import { dropRemoteKeysOlderThanLocal } from "./clientSettingsRecency.ts";
import {
  createClientSettingsStore,
  mergeEnvironmentSettings,
  resolveEnvironmentIdentificationMode,
  type ClientSettingsPersistence,
} from "./clientSettingsStore.ts";

const shell = (stored: unknown = null) => {
  const writes: Array<Record<string, unknown>> = [];
  const persistence: ClientSettingsPersistence = {
    getClientSettings: vi.fn(async () => stored),
    setClientSettings: vi.fn(async (record: Record<string, unknown>) => {
      writes.push(record);
    }),
  };
  return { persistence, writes };
};

const loaded = async (stored: unknown = null, now = () => 1_000) => {
  const { persistence, writes } = shell(stored);
  const store = createClientSettingsStore({ persistence: () => persistence, now });
  const hydrated = new Promise<void>((done) => store.subscribeClientSettingsHydration(done));
  await hydrated;
  return { store, writes, persistence };
};

const settle = () => new Promise((done) => setTimeout(done, 0));

describe("the client settings store", () => {
  it("loads a stored record over the defaults and keeps only finite write stamps", async () => {
    const { store } = await loaded({ timestampFormat: "24-hour", __updatedAt: { timestampFormat: 500, wordWrap: "x" } });
    expect(store.getClientSettings()).toEqual({ ...DEFAULT_CLIENT_SETTINGS, timestampFormat: "24-hour" });
    expect(store.getClientSettingsUpdatedAt()).toEqual({ timestampFormat: 500 });
    expect(store.getClientSettingsHydratedSnapshot()).toBe(true);
  });

  it("stamps only the changed key, writes the whole record with its stamps, and skips identical patches", async () => {
    const { store, writes } = await loaded(null, () => 7_000);
    const changes = vi.fn();
    store.subscribeClientSettings(changes);
    store.updateClientSettings({ wordWrap: !DEFAULT_CLIENT_SETTINGS.wordWrap });
    store.updateClientSettings({ wordWrap: !DEFAULT_CLIENT_SETTINGS.wordWrap });
    await settle();
    expect(changes).toHaveBeenCalledTimes(1);
    expect(store.getClientSettingsUpdatedAt()).toEqual({ wordWrap: 7_000 });
    expect(writes).toHaveLength(1);
    expect(writes[0]).toEqual({ ...DEFAULT_CLIENT_SETTINGS, wordWrap: !DEFAULT_CLIENT_SETTINGS.wordWrap, __updatedAt: { wordWrap: 7_000 } });
  });

  it("holds a toggle made before the load, lays it over the loaded record and writes once after it", async () => {
    let release!: () => void;
    const gate = new Promise<void>((done) => (release = done));
    const writes: Array<Record<string, unknown>> = [];
    const stored = { timestampFormat: "24-hour", wordWrap: DEFAULT_CLIENT_SETTINGS.wordWrap, __updatedAt: { timestampFormat: 100 } };
    const store = createClientSettingsStore({
      persistence: () => ({
        getClientSettings: async () => (await gate, stored),
        setClientSettings: async (record: Record<string, unknown>) => void writes.push(record),
      }),
      now: () => 2_000,
    });
    store.updateClientSettings({ wordWrap: !DEFAULT_CLIENT_SETTINGS.wordWrap });
    expect(store.getClientSettings().wordWrap).toBe(!DEFAULT_CLIENT_SETTINGS.wordWrap);
    await settle();
    expect(writes).toEqual([]);
    release();
    await new Promise<void>((done) => store.subscribeClientSettingsHydration(done));
    await settle();
    const expected = { ...DEFAULT_CLIENT_SETTINGS, timestampFormat: "24-hour", wordWrap: !DEFAULT_CLIENT_SETTINGS.wordWrap };
    expect(store.getClientSettings()).toEqual(expected);
    expect(writes).toEqual([{ ...expected, __updatedAt: { timestampFormat: 100, wordWrap: 2_000 } }]);
  });

  it("keeps the defaults and still counts as loaded when the shell fails", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => undefined);
    const store = createClientSettingsStore({
      persistence: () => ({ getClientSettings: async () => Promise.reject(new Error("no file")), setClientSettings: async () => undefined }),
    });
    await new Promise<void>((done) => store.subscribeClientSettingsHydration(done));
    expect(store.getClientSettings()).toBe(DEFAULT_CLIENT_SETTINGS);
    expect(error.mock.calls[0]?.[0]).toBe("[CLIENT_SETTINGS] hydrate failed");
    error.mockRestore();
  });

  it("hands the snapshot to a snapshot listener at once and again once loaded", async () => {
    const { persistence } = shell({ timestampFormat: "12-hour" });
    const store = createClientSettingsStore({ persistence: () => persistence });
    const seen: string[] = [];
    store.subscribeClientSettingsSnapshot((settings) => seen.push(settings.timestampFormat));
    await settle();
    await settle();
    expect(seen[0]).toBe(DEFAULT_CLIENT_SETTINGS.timestampFormat);
    expect(seen.at(-1)).toBe("12-hour");
    expect(seen.length).toBeGreaterThanOrEqual(2);
  });

  it("applies a synced document field by field and reports the fields it refused", async () => {
    const { store } = await loaded();
    const result = store.applySyncedClientSettings({ glassOpacity: 5, timestampFormat: "24-hour", fromANewerRelease: 1 });
    expect(result).toEqual({ changed: true, rejectedFields: ["glassOpacity"] });
    expect(store.getClientSettings().glassOpacity).toBe(DEFAULT_CLIENT_SETTINGS.glassOpacity);
    expect(store.getClientSettings().timestampFormat).toBe("24-hour");
    expect("fromANewerRelease" in store.getClientSettings()).toBe(false);
    expect(store.applySyncedClientSettings({ timestampFormat: "24-hour" })).toEqual({ changed: false, rejectedFields: [] });
  });

  it("sends the server keys of a unified patch to the server and keeps the client keys", async () => {
    const { store } = await loaded();
    const server = vi.fn();
    const serverKey = Object.keys(DEFAULT_SERVER_SETTINGS)[0]!;
    store.applySettingsPatch({ [serverKey]: (DEFAULT_SERVER_SETTINGS as Record<string, unknown>)[serverKey], timestampFormat: "24-hour" }, server);
    expect(server).toHaveBeenCalledWith({ [serverKey]: (DEFAULT_SERVER_SETTINGS as Record<string, unknown>)[serverKey] });
    expect(store.getClientSettings().timestampFormat).toBe("24-hour");
    store.applySettingsPatch({ timestampFormat: "12-hour" }, server);
    expect(server).toHaveBeenCalledTimes(1);
  });

  it("merges server and client records and hides the identification mode until loaded", () => {
    expect(mergeEnvironmentSettings(DEFAULT_SERVER_SETTINGS, DEFAULT_CLIENT_SETTINGS)).toEqual({ ...DEFAULT_SERVER_SETTINGS, ...DEFAULT_CLIENT_SETTINGS });
    expect(resolveEnvironmentIdentificationMode({ mode: "pill", settingsHydrated: false })).toBe("none");
    expect(resolveEnvironmentIdentificationMode({ mode: "pill", settingsHydrated: true })).toBe("pill");
  });
});

describe("the recency rule of synced client settings", () => {
  const register = (wallTimeMs: number) => ({ clock: { wallTimeMs } });
  it.each([
    { name: "no local stamp keeps the remote value", stamp: undefined, clocks: [["/theme", 900]], dropped: false },
    { name: "a newer local write keeps the local value", stamp: 1_000, clocks: [["/theme", 900]], dropped: true },
    { name: "equal times keep the remote value", stamp: 900, clocks: [["/theme", 900]], dropped: false },
    { name: "a deeper path counts for its key", stamp: 1_000, clocks: [["/theme/preference", 1_100]], dropped: false },
    { name: "a path of another key does not count", stamp: 1_000, clocks: [["/themeX", 1_100]], dropped: true },
  ] as const)("$name", ({ stamp, clocks, dropped }) => {
    const result = dropRemoteKeysOlderThanLocal({
      remote: { theme: "dark", same: 1 },
      state: new Map(clocks.map(([path, time]) => [path, register(time)])),
      local: { theme: "light", same: 1 },
      localUpdatedAt: stamp === undefined ? { same: 5_000 } : { theme: stamp, same: 5_000 },
    });
    expect(result.keptLocal).toEqual(dropped ? ["theme"] : []);
    expect("theme" in result.remote).toBe(!dropped);
    expect(result.remote["same"]).toBe(1);
  });
});
