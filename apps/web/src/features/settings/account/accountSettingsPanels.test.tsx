import { fireEvent, render, screen, waitFor } from "@solidjs/testing-library";
import { afterEach, describe, expect, it, vi } from "vitest";
import { settingsStore } from "../../../state/clientSettingsStore.ts";
import type { AccountApiKey } from "../../account/index.ts";
import { recordSyncFailure, reportSyncedClientSettings, resetAccountSyncHealth } from "../../account/accountSyncHealth.ts";
import { ApiKeysSettingsPanel, type ApiKeyClient } from "./ApiKeysSettingsPanel.tsx";
import { BetaSettingsPanel, parseAutoSettleDays } from "./BetaSettingsPanel.tsx";
import { SyncSettingsPanel } from "./SyncSettingsPanel.tsx";
import { describeSyncHistoryEvent, describeSyncMachine, groupAccountMachines, machineDirectoryOf } from "../connections/accountMachines.logic.ts";

const searchTarget = { targetId: null, onTargetHandled: () => undefined };

describe("Beta page", () => {
  afterEach(() => settingsStore.updateClientSettings({ sidebarAutoSettleAfterDays: 3 }));

  it.each([
    ["12", 12],
    ["1", 1],
    ["90", 90],
    ["3.5", null],
    ["0", null],
    ["91", null],
    ["", null],
    ["-2", null],
    ["1e1", null],
  ])("reads %j as %j days", (text, days) => expect(parseAutoSettleDays(text)).toBe(days));

  it("writes 1 then 12 while typing, leaves the value on 3.5, shows it again on blur, and switches back on at 3", async () => {
    const writes: Array<number | null> = [];
    const stop = settingsStore.subscribeClientSettings(() => writes.push(settingsStore.getClientSettings().sidebarAutoSettleAfterDays));
    render(() => <BetaSettingsPanel searchTarget={searchTarget} />);
    const field = screen.getByLabelText("Days of inactivity before auto-settle") as HTMLInputElement;
    const type = (text: string) => {
      field.value = text;
      fireEvent.input(field);
    };
    type("1");
    type("12");
    expect(writes).toEqual([1, 12]);
    type("3.5");
    expect(settingsStore.getClientSettings().sidebarAutoSettleAfterDays).toBe(12);
    fireEvent.blur(field);
    expect(field.value).toBe("12");

    const toggle = screen.getByRole("switch", { name: "Auto-settle inactive threads" });
    fireEvent.click(toggle);
    expect(settingsStore.getClientSettings().sidebarAutoSettleAfterDays).toBeNull();
    expect(screen.queryByLabelText("Days of inactivity before auto-settle")).toBeNull();
    // the switch takes one toggle per task
    await new Promise<void>((done) => queueMicrotask(done));
    fireEvent.click(toggle);
    expect(settingsStore.getClientSettings().sidebarAutoSettleAfterDays).toBe(3);
    stop();
  });
});

const key = (id: string, label: string, lastUsedAt: string | null): AccountApiKey => ({
  id,
  label,
  prefix: `kvk_${id}`,
  createdAt: "2026-03-01T10:00:00.000Z",
  lastUsedAt,
});

describe("API page", () => {
  it("shows only the two explanatory rows when signed out", () => {
    const client: ApiKeyClient = { list: vi.fn(), create: vi.fn(), revoke: vi.fn() };
    render(() => <ApiKeysSettingsPanel searchTarget={searchTarget} configured signedIn={false} client={client} confirm={async () => true} />);
    expect(screen.getByText("Sign in to manage keys")).toBeTruthy();
    expect(screen.queryByLabelText("New key name")).toBeNull();
    expect(client.list).not.toHaveBeenCalled();
  });

  it("points to no sign-in in a build without an account service", () => {
    const client: ApiKeyClient = { list: vi.fn(), create: vi.fn(), revoke: vi.fn() };
    render(() => <ApiKeysSettingsPanel searchTarget={searchTarget} configured={false} signedIn={false} client={client} confirm={async () => true} />);
    expect(screen.getByText("No account service")).toBeTruthy();
    expect(screen.getByText("This build has no account service configured. Local coding and pairing still work.")).toBeTruthy();
    expect(screen.queryByText("Sign in to manage keys")).toBeNull();
  });

  it("creates with the trimmed name, shows the key once, and revokes after the question", async () => {
    let keys = [key("a", "Old", null)];
    const client: ApiKeyClient = {
      list: vi.fn(async () => keys),
      create: vi.fn(async (label: string) => {
        const created = key("b", label, "2026-03-02T10:00:00.000Z");
        keys = [...keys, created];
        return { key: "kvk_b_full_secret", apiKey: created };
      }),
      revoke: vi.fn(async (id: string) => {
        keys = keys.filter((entry) => entry.id !== id);
      }),
    };
    const confirm = vi.fn(async () => true);
    render(() => <ApiKeysSettingsPanel searchTarget={searchTarget} signedIn client={client} confirm={confirm} />);
    await screen.findByText("Old");
    expect(screen.getByText(/last used never/)).toBeTruthy();
    const name = screen.getByLabelText("New key name") as HTMLInputElement;
    expect(name.maxLength).toBe(120);
    const submit = screen.getByRole("button", { name: "Create key" }) as HTMLButtonElement;
    expect(submit.disabled).toBe(true);
    name.value = " Tamberlyn ";
    fireEvent.input(name);
    fireEvent.click(submit);
    await screen.findByText("kvk_b_full_secret");
    expect(client.create).toHaveBeenCalledWith("Tamberlyn");
    expect(screen.getByText(/Copy the key for "Tamberlyn" now/)).toBeTruthy();
    expect(name.value).toBe("");
    fireEvent.click(screen.getByRole("button", { name: "Done" }));
    expect(screen.queryByText("kvk_b_full_secret")).toBeNull();

    fireEvent.click(screen.getByRole("button", { name: "Revoke Tamberlyn" }));
    await waitFor(() => expect(screen.queryByText("Tamberlyn")).toBeNull());
    expect(confirm).toHaveBeenCalledWith('Revoke "Tamberlyn"? Anything using it loses access at once.');
    expect(client.revoke).toHaveBeenCalledWith("b");
  });

  it("says why the list could not load", async () => {
    const client: ApiKeyClient = { list: async () => Promise.reject(new Error("Could not load API keys (502).")), create: vi.fn(), revoke: vi.fn() };
    render(() => <ApiKeysSettingsPanel searchTarget={searchTarget} signedIn client={client} confirm={async () => true} />);
    await screen.findByText("Could not load keys");
    expect(screen.getByText("Could not load API keys (502).")).toBeTruthy();
  });
});

describe("Sync page", () => {
  afterEach(() => resetAccountSyncHealth());

  it("signed out: not running, no sync rows, history still listed", () => {
    render(() => <SyncSettingsPanel searchTarget={searchTarget} account={{ configured: true, signedIn: false }} />);
    expect(screen.getByText("Not running")).toBeTruthy();
    expect(screen.getByText("Sign in to synchronize settings and the machine directory.")).toBeTruthy();
    expect(screen.queryByText("Last successful sync")).toBeNull();
    expect(screen.queryByText("Pending changes")).toBeNull();
    expect(screen.getByText("No sync activity has been recorded in this session.")).toBeTruthy();
  });

  it("signed in with a failure and refused fields: needs attention, the failure box and one badge per field", () => {
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
    reportSyncedClientSettings({ rejectedFields: ["glassOpacity", "timestampFormat"] });
    recordSyncFailure("transport", new Error("KavriCode sync request failed (500)."));
    render(() => <SyncSettingsPanel searchTarget={searchTarget} account={{ configured: true, signedIn: true }} />);
    expect(screen.getByText("Needs attention")).toBeTruthy();
    expect(screen.getByTestId("sync-failure").textContent).toContain("Account service failed");
    expect(screen.getByText("Fields refused by this build")).toBeTruthy();
    expect(screen.getAllByText(/^(glassOpacity|timestampFormat)$/)).toHaveLength(2);
    expect(screen.getByText("Waiting")).toBeTruthy();
    expect(screen.getAllByTestId("sync-history-event").length).toBe(2);
  });

  it("lists a machine with no environment among the desktop machines, and words events", () => {
    const groups = groupAccountMachines(machineDirectoryOf({
      schemaVersion: 1,
      devices: { d1: { deviceId: "d1", label: "KavriCode on Linux", platform: "Linux", lastSeenAt: "2026-03-01T10:00:00.000Z" } },
      environments: {
        e1: { directoryId: "e1", environmentId: "env-1", label: "build box", privateUrl: null, sourceDeviceId: "d9", targetKind: "bearer", updatedAt: "x" },
        e2: { directoryId: "e2", environmentId: "env-1", label: "build box", privateUrl: null, sourceDeviceId: "d9", targetKind: "bearer", updatedAt: "x" },
      },
    }));
    expect(groups.desktops.map((machine) => machine.label)).toEqual(["KavriCode on Linux"]);
    expect(groups.headless).toHaveLength(1);
    expect(describeSyncMachine(groups.headless[0]!)).toEqual({ identity: "Signed in to this account", activity: "Environment updated Unknown" });
    expect(describeSyncHistoryEvent({ sequence: 1, atMs: 0, kind: "pending", pendingMutations: 1 }).detail).toBe("1 change(s) are waiting to upload.");
  });
});
