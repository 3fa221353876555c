import { describe, expect, it } from "vitest";
import {
  accountMachineDetail,
  describeSyncHistoryEvent,
  describeSyncMachine,
  describeSyncStatus,
  formatSyncTimestamp,
  groupAccountMachines,
  machineAvailability,
  renameTarget,
  type DirectoryEnvironment,
} from "./accountMachines.logic.ts";

const env = (directoryId: string, overrides: Partial<DirectoryEnvironment>): DirectoryEnvironment => ({
  directoryId,
  environmentId: `env-${directoryId}`,
  label: directoryId,
  sourceDeviceId: "laptop",
  targetKind: "desktop",
  ...overrides,
});

describe("groupAccountMachines", () => {
  const directory = {
    devices: [
      { deviceId: "laptop", label: "laptop.local", alias: "Laptop", platform: "linux", lastSeenAt: "2026-12-17T08:00:00.000Z" },
      { deviceId: "studio", label: "studio", platform: "darwin" },
      { deviceId: "fresh", label: "fresh-install", platform: "win32" },
    ],
    environments: [
      env("d-laptop", { label: "Laptop backend" }),
      env("h-1", { environmentId: "server-1", label: "buildbox", targetKind: "bearer", privateUrl: "http://10.0.0.9:3773" }),
      env("h-2", { environmentId: "server-1", label: "buildbox (studio)", targetKind: "ssh", sourceDeviceId: "studio" }),
      env("d-studio", { label: "studio", sourceDeviceId: "studio", alias: "Studio Mac" }),
    ],
  };
  const { desktops, headless } = groupAccountMachines(directory);

  it("gives one headless row per server, labelled from the first entry, without a platform", () => {
    expect(headless).toEqual([
      expect.objectContaining({ key: "h-1", label: "buildbox", platform: null, deviceLabel: "laptop.local" }),
    ]);
  });

  it("labels desktops by alias, then the device's alias, and lists devices without an environment", () => {
    expect(desktops.map((machine) => [machine.key, machine.label, machine.environment === null])).toEqual([
      ["fresh", "fresh-install", true],
      ["d-laptop", "Laptop", false],
      ["d-studio", "Studio Mac", false],
    ]);
    expect(desktops.find((machine) => machine.key === "d-studio")?.deviceLabel).toBeNull();
  });

  it("says whether a machine can be paired here", () => {
    const known = new Set(["env-d-laptop"]);
    expect(desktops.map((machine) => machineAvailability(machine, known))).toEqual(["no-environment", "available", "pairable"]);
    expect(renameTarget(desktops[0]!)).toEqual({ kind: "device", id: "fresh" });
    expect(renameTarget(headless[0]!)).toEqual({ kind: "environment", id: "h-1" });
  });

  it("details a machine by device label, platform, private address and last sync", () => {
    expect(accountMachineDetail(headless[0]!)).toMatch(/^laptop\.local · http:\/\/10\.0\.0\.9:3773 · Last synced /);
    expect(accountMachineDetail({ ...desktops[0]!, platform: null })).toBe("");
  });
});

describe("sync descriptions", () => {
  it.each([
    [{ configured: true, signedIn: true, health: { ok: true, summary: "Up to date." } }, { description: "Up to date.", badge: "Healthy", tone: "success" }],
    [{ configured: true, signedIn: true, health: { ok: false, summary: "Failed." } }, { description: "Failed.", badge: "Needs attention", tone: "error" }],
    [{ configured: true, signedIn: false, health: { ok: true, summary: "" } }, { description: "Sign in to synchronize settings and the machine directory.", badge: "Not running", tone: "secondary" }],
    [
      { configured: false, signedIn: false, health: { ok: true, summary: "" } },
      { description: "This build has no account service configured. Local coding and pairing still work.", badge: "Not running", tone: "secondary" },
    ],
  ])("status %j", (input, expected) => {
    expect(describeSyncStatus(input)).toEqual(expected);
  });

  it.each([
    [{ kind: "success", pendingMutations: 0 } as const, { title: "Sync completed", detail: "All queued changes reached the account.", tone: "success" }],
    [{ kind: "success", pendingMutations: 2 } as const, { title: "Sync completed", detail: "2 change(s) were still queued.", tone: "success" }],
    [{ kind: "failure", stage: "environments", message: "HTTP 500" } as const, { title: "Machine directory failed", detail: "HTTP 500", tone: "error" }],
    [{ kind: "pending", pendingMutations: 0 } as const, { title: "Pending changes updated", detail: "No changes are waiting to upload.", tone: "secondary" }],
    [{ kind: "pending", pendingMutations: 3 } as const, { title: "Pending changes updated", detail: "3 change(s) are waiting to upload.", tone: "warning" }],
    [{ kind: "rejected-fields", rejectedFields: [] } as const, { title: "Settings compatibility recovered", detail: "This build accepted every synchronized client setting.", tone: "success" }],
    [{ kind: "rejected-fields", rejectedFields: ["theme", "fonts"] } as const, { title: "Some synchronized fields were refused", detail: "theme, fonts", tone: "warning" }],
  ])("history %j", (event, expected) => {
    expect(describeSyncHistoryEvent(event)).toEqual(expected);
  });

  it("formats sync times and machine activity", () => {
    expect(formatSyncTimestamp(null)).toBe("Not yet");
    expect(formatSyncTimestamp("garbage")).toBe("Unknown");
    expect(describeSyncMachine({ deviceLabel: null, platform: null, lastSeenAt: null, environment: null })).toEqual({
      identity: "Signed in to this account",
      activity: "Waiting for this machine to publish sync metadata.",
    });
    expect(describeSyncMachine({ deviceLabel: "box", platform: "linux", lastSeenAt: "2026-12-17T08:00:00Z", environment: null }).activity).toMatch(/^Device last published /);
  });
});
