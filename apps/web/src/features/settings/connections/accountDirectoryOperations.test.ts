import { afterEach, describe, expect, it } from "vitest";
import { installAccountDirectoryEditors, type AccountDirectoryRemoval, type AccountDirectoryRename } from "../../account/accountDirectory.ts";
import { accountDirectoryOperations } from "./AccountMachineSection.tsx";
import { groupAccountMachines, machineDirectoryOf } from "./accountMachines.logic.ts";

describe("the connections page's account directory edits", () => {
  const removals: AccountDirectoryRemoval[] = [];
  const renames: AccountDirectoryRename[] = [];
  let uninstall: (() => void) | undefined;
  afterEach(() => {
    uninstall?.();
    uninstall = undefined;
    removals.length = 0;
    renames.length = 0;
  });

  it("fail with account sync's messages while no session runs", async () => {
    await expect(accountDirectoryOperations.removeAccountDirectoryEntries({ environmentDirectoryIds: ["d:e"], deviceIds: [] })).rejects.toThrow(
      "Account sync is not running, so the directory cannot be edited.",
    );
    await expect(accountDirectoryOperations.renameAccountDirectoryEntry({ kind: "device", id: "d", name: "Desk" })).rejects.toThrow(
      "Account sync is not running, so the machine cannot be renamed.",
    );
  });

  it("reach the running session's editors as directory ids, device ids and labels", async () => {
    uninstall = installAccountDirectoryEditors({
      remove: async (removal) => void removals.push(removal),
      rename: async (rename) => void renames.push(rename),
    });
    await accountDirectoryOperations.removeAccountDirectoryEntries({ environmentDirectoryIds: ["d:e"], deviceIds: [] });
    await accountDirectoryOperations.removeAccountDirectoryEntries({ environmentDirectoryIds: [], deviceIds: ["d2"] });
    await accountDirectoryOperations.renameAccountDirectoryEntry({ kind: "environment", id: "d:e", name: "Build box" });
    await accountDirectoryOperations.renameAccountDirectoryEntry({ kind: "device", id: "d2", name: "Desk" });
    expect(removals).toEqual([
      { directoryIds: ["d:e"], deviceIds: [] },
      { directoryIds: [], deviceIds: ["d2"] },
    ]);
    expect(renames).toEqual([
      { directoryId: "d:e", label: "Build box" },
      { deviceId: "d2", label: "Desk" },
    ]);
  });

  it("show an account-wide custom label in place of the reported one", () => {
    const { desktops } = groupAccountMachines(
      machineDirectoryOf({
        schemaVersion: 1,
        devices: {
          d: { deviceId: "d", label: "KavriCode on Linux", customLabel: "Desk", platform: "Linux", lastSeenAt: "2026-12-17T08:00:00.000Z" },
          d2: { deviceId: "d2", label: "KavriCode on MacIntel", customLabel: "Studio", platform: "MacIntel", lastSeenAt: "2026-12-17T08:00:00.000Z" },
        },
        environments: {
          "d:e": { directoryId: "d:e", environmentId: "e", label: "Local", customLabel: "Work laptop", privateUrl: null, sourceDeviceId: "d", targetKind: "desktop", updatedAt: "2026-12-17T08:00:00.000Z" },
        },
      }),
    );
    expect(desktops.map((machine) => [machine.label, machine.reportedLabel])).toEqual([
      ["Studio", "KavriCode on MacIntel"],
      ["Work laptop", "Local"],
    ]);
  });
});
