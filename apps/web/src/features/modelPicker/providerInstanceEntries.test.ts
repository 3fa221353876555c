import { describe, expect, it } from "vitest";
import {
  applyProviderInstanceSettings,
  deriveProviderInstanceEntries,
  normalizeProviderAccentColor,
  resolveDefaultProviderModelSelection,
  resolveSelectableProviderInstanceEntry,
  sortProviderInstanceEntries,
} from "./providerInstanceEntries.ts";
import { claudeSnapshot, codexSnapshot, codexWorkSnapshot } from "./providerSnapshots.fixture.ts";

describe("display names", () => {
  it.each([
    ["a custom instance stamped with the driver's label reads as its id", codexSnapshot({ instanceId: "codex_personal", displayName: "Codex" }), "Codex Personal"],
    ["camel case ids are split", codexSnapshot({ instanceId: "myCustomInstance", displayName: "Codex" }), "My Custom Instance"],
    ["the default keeps the driver's label", codexSnapshot({ displayName: "Codex" }), "Codex"],
    ["a name of its own wins on a default", codexSnapshot({ displayName: "Personal box" }), "Personal box"],
    ["a name of its own wins on a custom one", codexWorkSnapshot({ displayName: "Personal box" }), "Personal box"],
    ["no name at all falls back to the label", claudeSnapshot(), "Claude"],
  ])("%s", (_, snapshot, expected) => {
    expect(deriveProviderInstanceEntries([snapshot])[0]!.displayName).toBe(expected);
  });
});

describe("normalizeProviderAccentColor", () => {
  it.each([
    [" #A1b2C3 ", "#A1b2C3"],
    ["#abc", undefined],
    ["red", undefined],
    ["", undefined],
    [undefined, undefined],
  ])("%j gives %j", (input, expected) => {
    expect(normalizeProviderAccentColor(input)).toBe(expected);
  });

  it("drops an invalid snapshot colour from the entry", () => {
    expect(deriveProviderInstanceEntries([codexWorkSnapshot({ accentColor: "blue" })])[0]).not.toHaveProperty("accentColor");
  });
});

describe("the settings overlay", () => {
  const entries = deriveProviderInstanceEntries([codexSnapshot(), codexWorkSnapshot(), claudeSnapshot()]);
  const enabled = (settings: unknown) => applyProviderInstanceSettings(entries, settings).map((entry) => [entry.instanceId, entry.enabled]);

  it("follows the instance record, the legacy driver record, and drops a deleted custom instance", () => {
    expect(enabled({ providerInstances: { codex_work: { driver: "codex" } }, providers: { codex: { enabled: false } } })).toEqual([
      ["codex", false],
      ["codex_work", true],
      ["claudeAgent", true],
    ]);
    expect(enabled({ providerInstances: {}, providers: {} })).toEqual([
      ["codex", true],
      ["codex_work", false],
      ["claudeAgent", true],
    ]);
    expect(enabled({ providerInstances: { codex: { driver: "codex", enabled: false } }, providers: { codex: { enabled: true } } })[0]).toEqual(["codex", false]);
  });

  it("keeps the identity of entries it does not change", () => {
    const overlaid = applyProviderInstanceSettings(entries, { providerInstances: { codex_work: { driver: "codex" } } });
    expect(overlaid[0]).toBe(entries[0]);
  });
});

it("sorts each driver's default before its customs, groups in order of first appearance", () => {
  const sorted = sortProviderInstanceEntries(deriveProviderInstanceEntries([codexWorkSnapshot(), claudeSnapshot(), codexSnapshot()]));
  expect(sorted.map((entry) => entry.instanceId)).toEqual(["codex", "codex_work", "claudeAgent"]);
});

describe("choosing a usable instance", () => {
  const unavailableReady = codexSnapshot({ availability: "unavailable" });
  it.each([
    ["an unavailable entry is never the fallback, even when ready", [unavailableReady, claudeSnapshot({ status: "warning" })], "codex", "claudeAgent"],
    ["a disabled stored instance falls back to the first ready one", [codexSnapshot({ enabled: false }), claudeSnapshot()], "codex", "claudeAgent"],
    ["with none ready, to the first enabled non-error one", [codexSnapshot({ status: "error" }), claudeSnapshot({ status: "warning" })], "codex_x", "claudeAgent"],
    ["an instance in error is kept when asked for", [codexSnapshot({ status: "error" }), claudeSnapshot()], "codex", "codex"],
    ["nothing usable gives nothing", [codexSnapshot({ status: "error" }), unavailableReady], "nope", undefined],
  ])("%s", (_, snapshots, asked, expected) => {
    expect(resolveSelectableProviderInstanceEntry(deriveProviderInstanceEntries(snapshots), asked)?.instanceId).toBe(expected);
  });

  it("gives a fallback instance its own default model and keeps a usable selection exactly", () => {
    const providers = [codexSnapshot({ enabled: false }), claudeSnapshot()];
    expect(resolveDefaultProviderModelSelection(providers, { instanceId: "codex", model: "gpt-5.6-sol" } as never)).toEqual({ instanceId: "claudeAgent", model: "claude-sonnet-5-5" });
    const kept = { instanceId: "claudeAgent", model: "x", options: [{ id: "effort", value: "low" }] } as never;
    expect(resolveDefaultProviderModelSelection(providers, kept)).toBe(kept);
    expect(resolveDefaultProviderModelSelection([], kept)).toBeNull();
  });
});
