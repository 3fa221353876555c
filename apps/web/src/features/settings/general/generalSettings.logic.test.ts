import { DEFAULT_UNIFIED_SETTINGS, type DesktopUpdateState, type UnifiedSettings } from "@kavri/contracts";
import { describe, expect, it, vi } from "vitest";
import {
  chimeSelectionLabel,
  chimeVolumeLevel,
  customChimeLabel,
  describeDesktopUpdateButton,
  formatPeakLevel,
  formatTrimMs,
  isNewThreadsDirty,
  isTurnCompletionChimeDirty,
  turnCompletionChimeResetPatch,
} from "./generalSettings.logic.ts";
import { getDesktopUpdateInstallConfirmationMessage } from "../../updates/index.ts";
import { isProjectGroupingEnabled, projectGroupingModeFromToggle, rememberEnabledProjectGroupingMode } from "./SettingsPanels.logic.ts";

const state = (patch: Partial<DesktopUpdateState>): DesktopUpdateState => ({
  enabled: true,
  status: "idle",
  channel: "latest",
  currentVersion: "1.4.0",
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
  ...patch,
});

describe("the About row's update button", () => {
  it.each<[string, DesktopUpdateState | null, Partial<ReturnType<typeof describeDesktopUpdateButton>>]>([
    [
      "no update state (a browser)",
      null,
      { action: "none", label: "Check for Updates", disabled: true, tooltip: null, description: "Current version of the application." },
    ],
    ["idle", state({}), { action: "none", label: "Check for Updates", disabled: false, tooltip: "Up to date" }],
    ["updates disabled", state({ enabled: false }), { action: "none", label: "Check for Updates", disabled: true }],
    ["checking", state({ status: "checking" }), { action: "none", label: "Checking…", disabled: true }],
    ["up to date", state({ status: "up-to-date" }), { action: "none", label: "Up to Date", disabled: false }],
    [
      "an available version",
      state({ status: "available", availableVersion: "1.5.0" }),
      { action: "download", label: "Download", disabled: false, tooltip: "Update 1.5.0 ready to download", description: "Update available." },
    ],
    [
      "a download under way",
      state({ status: "downloading", availableVersion: "1.5.0", downloadPercent: 42.7 }),
      { action: "none", label: "Downloading…", disabled: true, tooltip: "Downloading update (42%)" },
    ],
    [
      "a failed download of a known version",
      state({ status: "error", errorContext: "download", availableVersion: "1.5.0", message: "disk full" }),
      { action: "download", label: "Download", disabled: false, tooltip: "Download failed for 1.5.0. Click to retry.", description: "Update available." },
    ],
    [
      "a failed check",
      state({ status: "error", errorContext: "check", message: "offline" }),
      { action: "none", label: "Check for Updates", disabled: false, tooltip: "offline" },
    ],
    [
      "a downloaded version",
      state({ status: "downloaded", availableVersion: "1.5.0", downloadedVersion: "1.5.0" }),
      { action: "install", label: "Install", disabled: false, tooltip: "Update 1.5.0 downloaded. Click to restart and install." },
    ],
  ])("with %s", (_name, update, expected) => {
    expect(describeDesktopUpdateButton(update)).toMatchObject(expected);
  });

  it("asks before installing, with the Windows note only on Windows", () => {
    const downloaded = state({ status: "downloaded", downloadedVersion: "1.5.0" });
    expect(getDesktopUpdateInstallConfirmationMessage(downloaded, "Linux x86_64")).toBe(
      "Install update 1.5.0 and restart KavriCode?\n\nAny running tasks will be interrupted. Make sure you're ready before continuing.",
    );
    expect(getDesktopUpdateInstallConfirmationMessage(downloaded, "Win32")).toMatch(/On Windows, KavriCode may remain closed/);
  });
});

describe("project grouping", () => {
  it.each([
    ["repository_path", "repository_path"],
    ["repository", "repository"],
    ["separate", "repository"],
  ] as const)("switched off from %s and on again gives %s", (mode, restored) => {
    let last: UnifiedSettings["sidebarLastEnabledProjectGroupingMode"] = "repository";
    const remember = vi.fn((patch: { sidebarLastEnabledProjectGroupingMode: typeof last }) => (last = patch.sidebarLastEnabledProjectGroupingMode));
    rememberEnabledProjectGroupingMode(mode, remember);
    expect(projectGroupingModeFromToggle(false, last)).toBe("separate");
    expect(projectGroupingModeFromToggle(true, last)).toBe(restored);
    // "separate" is never remembered as a grouping to come back to
    expect(remember).toHaveBeenCalledTimes(mode === "separate" ? 0 : 1);
  });

  it("counts every mode but separate as on", () => {
    expect((["repository", "repository_path", "separate"] as const).map(isProjectGroupingEnabled)).toEqual([true, true, false]);
  });
});

describe("rows that group several settings", () => {
  const settings = DEFAULT_UNIFIED_SETTINGS;
  it.each([
    [{}, false],
    [{ defaultThreadEnvMode: "worktree" }, true],
    [{ newWorktreesStartFromOrigin: false }, true],
  ] as const)("new threads with %j changed: %s", (patch, dirty) => {
    expect(isNewThreadsDirty({ ...settings, ...patch })).toBe(dirty);
  });

  it("resets the chime to the default sound but keeps an uploaded clip", () => {
    const clip = { ...settings.turnCompletionChimeSound, selection: "custom", custom: { id: "c1", name: "Bell", mimeType: "audio/wav", durationMs: 900 } } as never;
    const changed = { ...settings, turnCompletionChimeEnabled: true, turnCompletionChimeVolume: 30, turnCompletionChimeSound: clip };
    expect(isTurnCompletionChimeDirty(changed)).toBe(true);
    const reset = { ...changed, ...turnCompletionChimeResetPatch(clip) };
    expect(isTurnCompletionChimeDirty(reset)).toBe(false);
    expect(reset.turnCompletionChimeSound.custom).toBe((clip as UnifiedSettings["turnCompletionChimeSound"]).custom);
  });
});

describe("chime labels and formats", () => {
  const sounds = [
    { id: "cycle-end", label: "Washing machine" },
    { id: "pop", label: "Pop" },
  ];
  const sound = (selection: string, name: string | null) =>
    ({ selection, custom: name === null ? null : { id: "c", name, mimeType: "audio/wav", durationMs: 1 } }) as UnifiedSettings["turnCompletionChimeSound"];

  it.each([
    [sound("pop", null), "Pop"],
    [sound("retired-sound", null), "Washing machine"],
    [sound("custom", "Doorbell"), "Doorbell"],
    [sound("custom", ""), "Your sound"],
  ])("%j reads %s", (value, label) => {
    expect(chimeSelectionLabel(value, sounds)).toBe(label);
  });

  it("formats volume levels, trims and peaks", () => {
    expect([0, 49, 50, 100].map(chimeVolumeLevel)).toEqual(["muted", "low", "high", "high"]);
    expect(formatTrimMs(1234)).toBe("1.23s");
    expect([0.5, 1, 0].map(formatPeakLevel)).toEqual(["-6dB", "0dB", "silent"]);
    expect(customChimeLabel(sound("chime", null))).toBe("Your sound");
  });
});
