import { DEFAULT_SERVER_SETTINGS, type ServerSettings } from "@kavri/contracts";
import { resolveServerBackgroundActivitySettings } from "@kavri/shared";
import { describe, expect, it } from "vitest";
import { backgroundActivityChoice, backgroundActivityPatch, describeServerBackgroundActivity } from "./backgroundActivity.logic.ts";

const settings = (patch: Partial<ServerSettings>): ServerSettings => ({ ...DEFAULT_SERVER_SETTINGS, ...patch });

describe("the background activity row", () => {
  it.each([
    ["the defaults", {}, "balanced", "Fetches from Git remotes every 30 s, checks provider health every 5 min, and pauses while the host is locked, the host is on low power or this device is on low power."],
    ["an older file's flat performance profile", { backgroundActivityProfile: "performance", automaticGitFetchInterval: 15_000, providerHealthRefreshInterval: 60_000 }, "performance", "Fetches from Git remotes every 15 s, checks provider health every 1 min, and pauses while the host is locked."],
    ["an older file's own fetch interval", { backgroundActivityProfile: "performance", automaticGitFetchInterval: 20_000, providerHealthRefreshInterval: 60_000 }, "custom", "Fetches from Git remotes every 20 s, checks provider health every 1 min, and pauses while the host is locked."],
    ["battery saver", { backgroundActivity: { schemaVersion: 1, profile: "battery-saver", overrides: {} } }, "battery-saver", "Never fetches from Git remotes on its own, checks provider health every 15 min, and pauses while the host is locked, the host is on low power, this device is on low power or the host runs on battery."],
  ] as const)("reads %s", (_name, patch, choice, description) => {
    const current = settings(patch as Partial<ServerSettings>);
    expect(backgroundActivityChoice(current)).toBe(choice);
    expect(describeServerBackgroundActivity(current)).toBe(description);
  });

  it("writes a chosen profile so that the older flat fields no longer override it", () => {
    const old = settings({ backgroundActivityProfile: "performance", automaticGitFetchInterval: 20_000 });
    const balanced = settings({ ...old, ...backgroundActivityPatch("balanced") });
    expect(backgroundActivityChoice(balanced)).toBe("balanced");
    const saver = settings({ ...old, ...backgroundActivityPatch("battery-saver") });
    expect(resolveServerBackgroundActivitySettings(saver).automaticGitFetchInterval).toBe(0);
    expect(backgroundActivityChoice(saver)).toBe("battery-saver");
  });
});
