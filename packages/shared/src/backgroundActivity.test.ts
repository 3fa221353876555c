import type { BackgroundActivitySettings, ServerSettings } from "@kavri/contracts";
import { describe, expect, it } from "vitest";
import {
  normalizeBackgroundActivitySettings,
  resolveServerBackgroundActivitySettings,
  resolveSourceControlWriterModelSelection,
} from "./backgroundActivity.ts";

const activity = (value: object) => ({ schemaVersion: 1, overrides: {}, ...value }) as BackgroundActivitySettings;
const balancedValues = {
  automaticGitFetchInterval: 30_000,
  providerHealthRefreshInterval: 300_000,
  hostPowerMonitorActiveInterval: 30_000,
  hostPowerMonitorIdleInterval: 300_000,
  idleClientTtl: 45_000,
  pauseWhenHostLocked: true,
  pauseWhenHostLowPower: true,
  pauseWhenClientLowPower: true,
  pauseWhenOnBattery: false,
};

describe("normalizeBackgroundActivitySettings", () => {
  it.each([
    [activity({ profile: "custom", baseProfile: "performance", overrides: balancedValues }), activity({ profile: "balanced" })],
    [
      activity({ profile: "custom", baseProfile: "balanced", overrides: { idleClientTtl: 60_000, automaticGitFetchInterval: 30_000 } }),
      activity({ profile: "custom", baseProfile: "balanced", overrides: { idleClientTtl: 60_000 } }),
    ],
    [activity({ profile: "performance", baseProfile: "balanced", overrides: { idleClientTtl: 1 } }), activity({ profile: "performance" })],
    [activity({ profile: "custom" }), activity({ profile: "balanced" })],
  ])("%o becomes %o", (input, expected) => {
    expect(normalizeBackgroundActivitySettings(input)).toEqual(expected);
  });
});

describe("resolveServerBackgroundActivitySettings", () => {
  const legacy = (profile: string, git: number, health: number) =>
    ({
      backgroundActivity: activity({ profile: "balanced" }),
      backgroundActivityProfile: profile,
      automaticGitFetchInterval: git,
      providerHealthRefreshInterval: health,
    }) as unknown as ServerSettings;

  it("reads the older flat fields when the profile record is still the default", () => {
    expect(resolveServerBackgroundActivitySettings(legacy("performance", 15_000, 60_000))).toMatchObject({
      profile: "performance",
      automaticGitFetchInterval: 15_000,
      pauseWhenHostLowPower: false,
    });
    expect(resolveServerBackgroundActivitySettings(legacy("performance", 20_000, 60_000))).toMatchObject({
      profile: "performance",
      automaticGitFetchInterval: 20_000,
    });
    expect(resolveServerBackgroundActivitySettings(legacy("balanced", 30_000, 300_000))).toEqual({ profile: "balanced", ...balancedValues });
  });
});

describe("resolveSourceControlWriterModelSelection", () => {
  const text = { instanceId: "codex", model: "gpt-5.4" };
  const writer = { instanceId: "work-claude", model: "claude-sonnet-5" };
  const settings = (enabled: boolean | undefined) =>
    ({
      textGenerationModelSelection: text,
      sourceControlWriterModelSelection: writer,
      providerInstances: { "work-claude": enabled === undefined ? {} : { enabled } },
      providers: {},
    }) as unknown as ServerSettings;

  it.each([
    [settings(undefined), undefined, writer],
    [settings(false), undefined, text],
    [settings(true), [{ instanceId: "work-claude", enabled: true, availability: "unavailable" }], text],
    [settings(true), [{ instanceId: "work-claude", enabled: true }], writer],
    [settings(true), [], text],
  ])("case %#", (input, providers, expected) => {
    expect(resolveSourceControlWriterModelSelection(input, providers as never)).toEqual(expected);
  });
});
