import type { SyncDeviceId } from "@kavri/contracts";
import { SettingsSyncEngine, type SyncJsonObject } from "@kavri/client-runtime";
import { InMemorySettingsSyncService, MemorySyncStorage } from "@kavri/client-runtime/testing/settingsSyncService";
import { afterEach, describe, expect, it } from "vitest";
import {
  ACCOUNT_DIRECTORY_DOCUMENT,
  applyAccountDirectoryRename,
  createAccountDirectoryEditors,
  createDirectoryPublishGate,
  decodeAccountEnvironmentDirectory,
  getAccountEnvironmentDirectory,
  installAccountDirectoryEditors,
  publishLocalDirectoryEntries,
  removeAccountDirectoryEntries,
  renameAccountDirectoryEntry,
  resetAccountEnvironmentDirectory,
  sanitizeSyncedPrivateUrl,
  type AccountEnvironmentDirectory,
} from "./accountDirectory.ts";

describe("sanitizeSyncedPrivateUrl", () => {
  it.each([
    ["http://192.168.1.5:3000", "http://192.168.1.5:3000/"],
    ["https://box.tail12ab.ts.net/path", "https://box.tail12ab.ts.net/path"],
    ["http://10.0.0.7", "http://10.0.0.7/"],
    ["http://172.16.0.1:8080", "http://172.16.0.1:8080/"],
    ["http://172.31.255.255", "http://172.31.255.255/"],
    ["http://[fd12:3456::1]:7000", "http://[fd12:3456::1]:7000/"],
    ["http://[fe80::1]", "http://[fe80::1]/"],
    ["http://172.32.0.1", null],
    ["http://127.0.0.1:1", null],
    ["http://localhost:3000", null],
    ["http://u:p@10.0.0.1", null],
    ["http://u@10.0.0.1", null],
    ["https://8.8.8.8", null],
    ["http://[::1]", null],
    ["http://[2001:db8::1]", null],
    ["ftp://10.0.0.1", null],
    ["not a url", null],
    ["", null],
    [null, null],
  ])("%s", (input, expected) => {
    expect(sanitizeSyncedPrivateUrl(input)).toBe(expected);
  });
});

const directory = (value: unknown) => decodeAccountEnvironmentDirectory(value);

describe("directory documents", () => {
  it("decodes version 1 only, dropping records that do not decode and sanitising private URLs", () => {
    expect(directory({ schemaVersion: 2, devices: { d: {} } })).toEqual({ schemaVersion: 1, devices: {}, environments: {} });
    expect(directory("x").devices).toEqual({});
    const decoded = directory({
      schemaVersion: 1,
      devices: {
        a: { deviceId: "a", label: "KavriCode on linux", platform: "linux", lastSeenAt: "2026-12-01T00:00:00.000Z" },
        b: { deviceId: "b", label: "x", platform: "linux", lastSeenAt: 5 },
        c: { deviceId: "c", label: "x", platform: "linux", lastSeenAt: "t", customLabel: "   " },
      },
      environments: {
        "a:e1": {
          directoryId: "a:e1",
          environmentId: "e1",
          label: "Build box",
          privateUrl: "http://127.0.0.1:3773",
          sourceDeviceId: "a",
          targetKind: "bearer",
          updatedAt: "t",
        },
        "a:e2": { directoryId: "a:e2", environmentId: "e2", label: "x", privateUrl: null, sourceDeviceId: "a", targetKind: "relay", updatedAt: "t" },
      },
    });
    expect(Object.keys(decoded.devices)).toEqual(["a"]);
    expect(Object.keys(decoded.environments)).toEqual(["a:e1"]);
    expect(decoded.environments["a:e1"]!.privateUrl).toBeNull();
  });

  it("publishes this device's entries, keeping other devices, aliases and unchanged times", () => {
    const before = publishLocalDirectoryEntries(
      {
        schemaVersion: 1,
        devices: { other: { deviceId: "other", label: "KavriCode on darwin", platform: "darwin", lastSeenAt: "t0" } },
        environments: {
          "other:e9": { directoryId: "other:e9", environmentId: "e9", label: "Mac", privateUrl: null, sourceDeviceId: "other", targetKind: "desktop", updatedAt: "t0" },
          "me:gone": { directoryId: "me:gone", environmentId: "gone", label: "Old", privateUrl: null, sourceDeviceId: "me", targetKind: "bearer", updatedAt: "t0" },
        },
      },
      {
        deviceId: "me",
        platform: " linux ",
        records: [
          { environmentId: "e1", label: "Laptop", privateUrl: "http://192.168.1.5:3000", targetKind: "desktop" },
          { environmentId: "e2", label: "Server", privateUrl: "http://127.0.0.1:9", targetKind: "ssh" },
        ],
        nowIso: "t1",
      },
    );
    expect(before.devices["me"]).toEqual({ deviceId: "me", label: "KavriCode on linux", platform: "linux", lastSeenAt: "t1" });
    expect(Object.keys(before.environments).sort()).toEqual(["me:e1", "me:e2", "other:e9"]);
    expect(before.environments["me:e1"]!.privateUrl).toBe("http://192.168.1.5:3000/");
    expect(before.environments["me:e2"]!.privateUrl).toBeNull();

    const renamed = applyAccountDirectoryRename(before, { directoryId: "me:e1", label: "  Home laptop " }, "t2");
    const again = publishLocalDirectoryEntries(
      renamed,
      {
        deviceId: "me",
        platform: "",
        records: [
          { environmentId: "e1", label: "Laptop", privateUrl: "http://192.168.1.5:3000", targetKind: "desktop" },
          { environmentId: "e2", label: "Server 2", privateUrl: null, targetKind: "ssh" },
        ],
        nowIso: "t3",
      },
    );
    expect(again.environments["me:e1"]).toMatchObject({ customLabel: "Home laptop", updatedAt: "t2" });
    expect(again.environments["me:e2"]!.updatedAt).toBe("t3");
    expect(again.devices["me"]).toMatchObject({ label: "KavriCode device", platform: "unknown" });
    expect(again.environments["other:e9"]!.updatedAt).toBe("t0");
  });

  it("renames: trimmed, at most 120 characters; an environment's time moves, a device's last-seen does not", () => {
    const base = publishLocalDirectoryEntries(null, {
      deviceId: "me",
      platform: "linux",
      records: [{ environmentId: "e1", label: "Laptop", privateUrl: null, targetKind: "desktop" }],
      nowIso: "t1",
    });
    const env = applyAccountDirectoryRename(base, { directoryId: "me:e1", label: "x".repeat(120) }, "t2");
    expect(env.environments["me:e1"]).toMatchObject({ customLabel: "x".repeat(120), updatedAt: "t2" });
    const device = applyAccountDirectoryRename(base, { deviceId: "me", label: "Desk" }, "t2");
    expect(device.devices["me"]).toMatchObject({ customLabel: "Desk", lastSeenAt: "t1" });
    expect(device.devices["me"]!.label).toBe("KavriCode on linux");
    const failures: Array<[Parameters<typeof applyAccountDirectoryRename>[1], string]> = [
      [{ deviceId: "me", label: "x".repeat(121) }, "Machine name must be 120 characters or fewer."],
      [{ deviceId: "me", label: "   " }, "Machine name cannot be empty."],
      [{ deviceId: "nobody", label: "A" }, "That machine is no longer in the account directory."],
      [{ directoryId: "me:e7", label: "A" }, "That machine is no longer in the account directory."],
    ];
    for (const [rename, message] of failures) expect(() => applyAccountDirectoryRename(base, rename, "t")).toThrow(message);
  });

  it("the publish gate writes once per engine epoch and records text", () => {
    const gate = createDirectoryPublishGate();
    const records = JSON.stringify([{ environmentId: "remote", label: "Failing box" }]);
    expect(gate(1, records)).toBe(true);
    for (let retry = 0; retry < 5; retry += 1) expect(gate(1, records)).toBe(false);
    expect(gate(2, records)).toBe(true);
    expect(gate(2, "[]")).toBe(true);
  });
});

describe("directory edits", () => {
  afterEach(() => resetAccountEnvironmentDirectory());

  it("fail while no sync session runs", async () => {
    await expect(renameAccountDirectoryEntry({ deviceId: "me", label: "A" })).rejects.toThrow(
      "Account sync is not running, so the machine cannot be renamed.",
    );
    await expect(removeAccountDirectoryEntries({ deviceIds: ["me"] })).rejects.toThrow(
      "Account sync is not running, so the directory cannot be edited.",
    );
  });

  it("keep what another device published while the edit waited behind a pull", async () => {
    const service = new InMemorySettingsSyncService();
    const engine = (id: string) =>
      new SettingsSyncEngine({ deviceId: id as SyncDeviceId, storage: new MemorySyncStorage(), transport: service.transport() });
    const a = engine("dev-a");
    const b = engine("dev-b");
    const records = (deviceId: string, label: string) => (current: unknown) =>
      publishLocalDirectoryEntries(current, {
        deviceId,
        platform: "linux",
        records: [{ environmentId: `${deviceId}-env`, label, privateUrl: null, targetKind: "desktop" }],
        nowIso: "2026-12-17T09:00:00.000Z",
      }) as unknown as SyncJsonObject;
    await b.editDocument(ACCOUNT_DIRECTORY_DOCUMENT, records("dev-b", "Desk"));
    await b.syncOnce();
    // A's pull of B's entries is queued before A's own publish: the publish is made from what the pull brought.
    const pulled = a.syncOnce();
    const published = a.editDocument(ACCOUNT_DIRECTORY_DOCUMENT, records("dev-a", "Laptop"));
    await Promise.all([pulled, published]);
    await a.syncOnce();
    await b.syncOnce();
    for (const device of [a, b])
      expect(Object.keys(directory(device.readDocument(ACCOUNT_DIRECTORY_DOCUMENT)).environments).sort()).toEqual([
        "dev-a:dev-a-env",
        "dev-b:dev-b-env",
      ]);
  });

  it("go through the session's engine and reach another device", async () => {
    const service = new InMemorySettingsSyncService();
    const engine = (id: string) =>
      new SettingsSyncEngine({ deviceId: id as SyncDeviceId, storage: new MemorySyncStorage(), transport: service.transport() });
    const a = engine("dev-a");
    const b = engine("dev-b");
    const published = publishLocalDirectoryEntries(null, {
      deviceId: "dev-a",
      platform: "linux",
      records: [{ environmentId: "e1", label: "Laptop", privateUrl: null, targetKind: "desktop" }],
      nowIso: "2026-12-17T09:00:00.000Z",
    });
    await a.updateDocument(ACCOUNT_DIRECTORY_DOCUMENT, published as unknown as Record<string, unknown>);
    await a.syncOnce();
    const uninstall = installAccountDirectoryEditors(createAccountDirectoryEditors(a, () => new Date("2026-12-17T10:00:00.000Z")));
    await renameAccountDirectoryEntry({ directoryId: "dev-a:e1", label: "Home" });
    expect(getAccountEnvironmentDirectory().environments["dev-a:e1"]).toMatchObject({
      customLabel: "Home",
      updatedAt: "2026-12-17T10:00:00.000Z",
    });
    await b.syncOnce();
    const seenByB: AccountEnvironmentDirectory = decodeAccountEnvironmentDirectory(b.readDocument(ACCOUNT_DIRECTORY_DOCUMENT));
    expect(seenByB.environments["dev-a:e1"]!.customLabel).toBe("Home");
    await removeAccountDirectoryEntries({ deviceIds: ["dev-a"] });
    await b.syncOnce();
    expect(decodeAccountEnvironmentDirectory(b.readDocument(ACCOUNT_DIRECTORY_DOCUMENT))).toEqual({
      schemaVersion: 1,
      devices: {},
      environments: {},
    });
    uninstall();
    await expect(renameAccountDirectoryEntry({ deviceId: "dev-a", label: "A" })).rejects.toThrow(/not running/);
  });
});
