import { describe, expect, it } from "vitest";
import { DEFAULT_SERVER_SETTINGS } from "@kavri/contracts";
import { decodePortableServerSettings, encodePortableServerSettings } from "./portableSettings.ts";

describe("decodePortableServerSettings", () => {
  it.each([
    [{ _id: "Duration", _tag: "Millis", millis: 15000 }, 15_000],
    [{ value: { _tag: "Nanos", nanos: "5000000000" } }, 5_000],
    [{ _tag: "Infinity" }, Number.POSITIVE_INFINITY],
    [12_000, 12_000],
  ])("reads the interval %o as %s ms", (stored, expected) => {
    expect(decodePortableServerSettings({ automaticGitFetchInterval: stored }).automaticGitFetchInterval).toBe(expected);
  });

  it("drops intervals it cannot read, at the top and in the overrides, and keeps the rest", () => {
    const decoded = decodePortableServerSettings({
      providerHealthRefreshInterval: "15000",
      enableAssistantStreaming: true,
      backgroundActivity: {
        profile: "custom",
        overrides: { idleClientTtl: { _tag: "Bogus" }, hostPowerMonitorIdleInterval: { _tag: "Millis", millis: 1000 } },
      },
    });
    expect(decoded).not.toHaveProperty("providerHealthRefreshInterval");
    expect(decoded.enableAssistantStreaming).toBe(true);
    expect(decoded.backgroundActivity?.overrides).toEqual({ hostPowerMonitorIdleInterval: 1000 });
  });

  it("fails for a value that does not fit after the repair", () => {
    expect(() => decodePortableServerSettings({ enableAssistantStreaming: "yes" })).toThrow();
  });
});

describe("encodePortableServerSettings", () => {
  it("keeps only what follows the user and reads back to the same values", () => {
    const encoded = encodePortableServerSettings({
      ...DEFAULT_SERVER_SETTINGS,
      addProjectBaseDirectory: "/home/me/code",
    }) as Record<string, unknown>;
    expect(encoded).not.toHaveProperty("addProjectBaseDirectory");
    expect(encoded).not.toHaveProperty("providerInstances");
    expect(Object.keys(encoded["providers"] as object).sort()).toEqual(["claudeAgent", "codex"]);
    for (const provider of Object.values(encoded["providers"] as Record<string, object>)) {
      expect(Object.keys(provider).every((key) => key === "enabled" || key === "customModels")).toBe(true);
    }
    expect(decodePortableServerSettings(encoded).automaticGitFetchInterval).toBe(DEFAULT_SERVER_SETTINGS.automaticGitFetchInterval);
  });
});
