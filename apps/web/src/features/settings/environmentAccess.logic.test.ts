import { describe, expect, it } from "vitest";
import { settingsChangeBlockedReason, type SettingsEnvironmentState } from "./environmentAccess.logic.ts";

const state = (patch: Partial<SettingsEnvironmentState>): SettingsEnvironmentState => ({ environmentId: "e", label: "vm", phase: "connected", operate: "granted", ...patch });

describe("settingsChangeBlockedReason", () => {
  it.each([
    ["a connected environment this session may change", {}, null],
    ["no environment", { environmentId: null }, "Connect to an environment to change keybindings: they are saved on its server."],
    ["one reconnecting", { phase: "reconnecting" }, "vm is reconnecting. Keybindings can be changed once it is back."],
    ["one that failed", { phase: "error" }, "vm is not connected. Reconnect it in Settings → Connections to change keybindings."],
    ["one offline", { phase: "offline" }, "vm is not connected. Reconnect it in Settings → Connections to change keybindings."],
    ["a session still being checked", { operate: "pending" }, "Checking what this session may change on vm."],
    ["a session whose credential may not change it", { operate: "denied" }, "This session's credential does not allow changing keybindings on vm."],
  ] as const)("%s", (_name, patch, expected) => {
    expect(settingsChangeBlockedReason(state(patch as Partial<SettingsEnvironmentState>), "keybindings")).toBe(expected);
  });
});
