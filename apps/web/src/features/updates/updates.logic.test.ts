import type { DesktopUpdateState } from "@kavri/contracts";
import { describe, expect, it, vi } from "vitest";
import {
  getArm64IntelBuildWarningDescription,
  getDesktopUpdateActionError,
  getDesktopUpdateButtonTooltip,
  getDesktopUpdateInstallConfirmationMessage,
  isDesktopUpdateButtonDisabled,
  resolveDesktopUpdateButtonAction,
  shouldShowArm64IntelBuildWarning,
  shouldShowDesktopUpdateButton,
} from "./desktopUpdate.logic.ts";
import { resolveServerUpdateAction, runServerSelfUpdate, serverUpdateStageLabel, type ServerSelfUpdateOutcome } from "./serverUpdate.logic.ts";
import {
  appendDismissalKey,
  buildVersionMismatchDismissalKey,
  manualServerUpdateCommand,
  resolveActionableServerUpdate,
  resolveVersionMismatch,
  serverUpdateGuidance,
} from "./versionSkew.logic.ts";

const desktop = (overrides: Partial<DesktopUpdateState> = {}): DesktopUpdateState => ({
  enabled: true,
  status: "idle",
  channel: "latest",
  currentVersion: "1.0.0",
  hostArch: "x64",
  appArch: "x64",
  runningUnderArm64Translation: false,
  availableVersion: null,
  downloadedVersion: null,
  releaseNotes: [],
  downloadPercent: null,
  checkedAt: null,
  message: null,
  errorContext: null,
  canRetry: false,
  ...overrides,
});

describe("the desktop update button", () => {
  it.each<[string, Partial<DesktopUpdateState>, string, boolean, string]>([
    ["an available update", { status: "available", availableVersion: "1.2.0" }, "download", true, "Update 1.2.0 ready to download"],
    ["an available update without a version", { status: "available" }, "download", true, "Update available ready to download"],
    ["a download at 42.7 %", { status: "downloading", availableVersion: "1.2.0", downloadPercent: 42.7 }, "none", true, "Downloading update (42%)"],
    ["a download of unknown progress", { status: "downloading" }, "none", true, "Downloading update"],
    ["a downloaded update", { status: "downloaded", downloadedVersion: "1.2.0" }, "install", true, "Update 1.2.0 downloaded. Click to restart and install."],
    ["a failed install of a downloaded update", { status: "error", errorContext: "install", downloadedVersion: "1.2.0" }, "install", true, "Install failed for 1.2.0. Click to retry."],
    ["a failed download", { status: "error", errorContext: "download", availableVersion: "1.2.0" }, "download", true, "Download failed for 1.2.0. Click to retry."],
    ["a failed check", { status: "error", errorContext: "check", message: "offline" }, "none", false, "offline"],
    ["a failed check without a message", { status: "error", errorContext: "check" }, "none", false, "Update failed"],
    ["nothing new", { status: "up-to-date" }, "none", false, "Up to date"],
    ["updates switched off", { enabled: false, status: "available", availableVersion: "1.2.0" }, "download", false, "Update 1.2.0 ready to download"],
  ])("%s: action %s, shown %s, tooltip %j", (_name, overrides, action, shown, tooltip) => {
    const state = desktop(overrides);
    expect(resolveDesktopUpdateButtonAction(state)).toBe(action);
    expect(shouldShowDesktopUpdateButton(state)).toBe(shown);
    expect(getDesktopUpdateButtonTooltip(state)).toBe(tooltip);
  });

  it("is disabled only while downloading, and hidden without a state", () => {
    expect(isDesktopUpdateButtonDisabled(desktop({ status: "downloading" }))).toBe(true);
    expect(isDesktopUpdateButtonDisabled(desktop({ status: "available" }))).toBe(false);
    expect(shouldShowDesktopUpdateButton(null)).toBe(false);
  });

  it.each([
    ["Win32", true],
    ["windows", true],
    ["MacIntel", false],
    ["", false],
  ])("asks before installing on %j (Windows paragraph: %s)", (platform, windows) => {
    const text = getDesktopUpdateInstallConfirmationMessage(desktop({ downloadedVersion: "1.2.0" }), platform);
    expect(text.startsWith("Install update 1.2.0 and restart KavriCode?\n\nAny running tasks will be interrupted.")).toBe(true);
    expect(text.includes("On Windows, KavriCode may remain closed")).toBe(windows);
  });

  it("leaves out the version's blank when there is none", () => {
    expect(getDesktopUpdateInstallConfirmationMessage(desktop()).split("\n")[0]).toBe("Install update and restart KavriCode?");
  });

  it.each([
    [{ accepted: false, completed: false, message: "x" }, null],
    [{ accepted: true, completed: true, message: "x" }, null],
    [{ accepted: true, completed: false, message: "   " }, null],
    [{ accepted: true, completed: false, message: null }, null],
    [{ accepted: true, completed: false, message: " disk full " }, "disk full"],
  ])("an action result %j reports %j", ({ accepted, completed, message }, expected) => {
    expect(getDesktopUpdateActionError({ accepted, completed, state: desktop({ message }) })).toBe(expected);
  });

  it.each<[Partial<DesktopUpdateState>, boolean, string]>([
    [{ hostArch: "x64", appArch: "x64" }, false, "This install is using the correct architecture."],
    [{ hostArch: "arm64", appArch: "x64", status: "available", availableVersion: "2" }, true, " Download the available update to switch to the native Apple Silicon build."],
    [{ hostArch: "arm64", appArch: "x64", downloadedVersion: "2" }, true, " Restart to install the downloaded Apple Silicon build."],
    [{ hostArch: "arm64", appArch: "x64" }, true, " The next app update will replace it with the native Apple Silicon build."],
  ])("warns about an Intel build on Apple Silicon for %j", (overrides, warns, ending) => {
    const state = desktop(overrides);
    expect(shouldShowArm64IntelBuildWarning(state)).toBe(warns);
    expect(getArm64IntelBuildWarningDescription(state).endsWith(ending)).toBe(true);
  });
});

describe("version skew", () => {
  it.each([
    ["1.4.0", "1.3.9", { outdated: "server", latestVersion: "1.4.0" }],
    ["1.3.9", "1.4.0", { outdated: "client", latestVersion: "1.4.0" }],
    ["1.4.0", "v1.4.0", { outdated: "client", latestVersion: "v1.4.0" }],
    ["1.4.0", "dev-build-7", { outdated: "unknown", latestVersion: null }],
  ])("client %s against server %s", (client, server, expected) => {
    expect(resolveVersionMismatch(client, server)).toEqual({
      clientVersion: client,
      serverVersion: server,
      hint: "Version mismatch. Try syncing the client and server to the same KavriCode version.",
      ...expected,
    });
  });

  it.each([
    ["1.4.0", "1.4.0"],
    [" 1.4.0 ", "1.4.0"],
    ["", "1.4.0"],
    ["1.4.0", null],
  ])("finds no mismatch between %j and %j", (client, server) => {
    expect(resolveVersionMismatch(client, server)).toBeNull();
  });

  it("offers a server update for a server behind, except the desktop's own server that the desktop updates", () => {
    const config = { environment: { serverVersion: "1.3.9", capabilities: { serverSelfUpdate: "desktop-managed" as const } } };
    expect(resolveActionableServerUpdate("1.4.0", config, true)).toBeNull();
    expect(resolveActionableServerUpdate("1.4.0", config, false)?.latestVersion).toBe("1.4.0");
    expect(resolveActionableServerUpdate("1.3.0", config, false)).toBeNull();
    expect(manualServerUpdateCommand("1.4.0")).toBe("npx kavricode@1.4.0");
  });

  it.each([
    ["boot-service", "Update and restart the work server so they stay in sync."],
    ["respawn", "Update and restart the work server so they stay in sync."],
    ["desktop-managed", "The work server is run by the KavriCode desktop app on its machine. Update the desktop app there to sync them."],
    [null, "Relaunch the work server with the copied command to sync them."],
  ] as const)("guides a %s server", (capability, text) => {
    expect(serverUpdateGuidance(capability, "work server")).toBe(text);
  });

  it("keys a dismissal by environment and version pair, appended once", () => {
    const key = buildVersionMismatchDismissalKey("env-1", { clientVersion: "1.4.0", serverVersion: "1.3.9" });
    expect(key).toBe("env-1:1.4.0:1.3.9");
    expect(appendDismissalKey([], key)).toEqual([key]);
    expect(appendDismissalKey([key], key)).toBeNull();
    expect(appendDismissalKey([], "  ")).toBeNull();
  });
});

describe("the server update action", () => {
  it.each([
    [{ environmentId: null, selfUpdate: "respawn", targetVersion: "1.4.0" }, null],
    [{ environmentId: "e", selfUpdate: "respawn", targetVersion: null }, null],
    [{ environmentId: "e", selfUpdate: "desktop-managed", targetVersion: "1.4.0" }, null],
    [{ environmentId: "e", selfUpdate: null, targetVersion: "1.4.0" }, "Copy update command"],
    [{ environmentId: "e", selfUpdate: "boot-service", targetVersion: "1.4.0" }, "Update"],
    [{ environmentId: "e", selfUpdate: "boot-service", targetVersion: "1.4.0", label: "Update & restart" }, "Update & restart"],
  ] as const)("for %j offers %j", (input, label) => {
    const copied: string[] = [];
    const ran: string[] = [];
    const descriptor = resolveServerUpdateAction({ ...input, copyCommand: (command) => copied.push(command), runUpdate: (id, version) => ran.push(`${id}@${version}`) });
    expect(descriptor?.label ?? null).toBe(label);
    descriptor?.action();
    if (label === "Copy update command") expect(copied).toEqual(["npx kavricode@1.4.0"]);
    else if (label) expect(ran).toEqual(["e@1.4.0"]);
  });

  it("names the stages", () => {
    expect((["downloading", "waiting-for-idle", "installing", "resuming"] as const).map(serverUpdateStageLabel)).toEqual([
      "Downloading…",
      "Waiting for coding sessions to finish…",
      "Downloading…",
      "Restarting…",
    ]);
  });

  it.each<[ServerSelfUpdateOutcome, Array<{ title: string; description: string }>]>([
    [{ kind: "success", version: "1.4.1" }, [{ title: "Work server updated", description: "Reconnected on kavricode@1.4.1." }]],
    [{ kind: "failure", message: "disk full" }, [{ title: "Server update failed", description: "disk full" }]],
    [{ kind: "failure", message: null }, [{ title: "Server update failed", description: "Server update failed." }]],
    [{ kind: "interrupted" }, []],
  ])("runs one update per environment at a time and toasts %j", async (outcome, toasts) => {
    let finish!: (outcome: ServerSelfUpdateOutcome) => void;
    const updateServer = vi.fn(() => new Promise<ServerSelfUpdateOutcome>((resolve) => (finish = resolve)));
    const added: Array<{ title: string; description: string }> = [];
    const input = { updateServer, environmentId: "env-1", targetVersion: "1.4.0", serverLabel: "Work server", addToast: (toast: { title: string; description: string }) => added.push({ title: toast.title, description: toast.description }) };
    const first = runServerSelfUpdate(input);
    await runServerSelfUpdate(input);
    expect(updateServer).toHaveBeenCalledTimes(1);
    finish(outcome);
    await first;
    expect(added).toEqual(toasts);
    // the environment is free again afterwards
    const again = runServerSelfUpdate(input);
    finish({ kind: "interrupted" });
    await again;
    expect(updateServer).toHaveBeenCalledTimes(2);
  });
});
