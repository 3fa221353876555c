import type { TurnCompletionChimeSound, TurnCompletionCustomSound } from "@kavri/contracts";
import { describe, expect, it } from "vitest";
import {
  buildChimeSoundSetting,
  isUsableCustomReference,
  resolveChimeCooldownMs,
  resolveChimeGain,
  selectChimeTransitions,
  storedCustomSoundMatchesReference,
  type ChimeThreadStatus,
} from "./chimeRules.logic.ts";

const clip = (overrides: Partial<TurnCompletionCustomSound> = {}): TurnCompletionCustomSound => ({
  id: "custom-1",
  name: "bell.wav",
  mimeType: "audio/wav",
  durationMs: 900,
  sizeBytes: 100,
  sha256: "ab",
  updatedAt: 1,
  ...overrides,
});

describe("selectChimeTransitions", () => {
  it.each<[string, ChimeThreadStatus | undefined, ChimeThreadStatus, boolean]>([
    ["working to ready", "working", "ready", true],
    ["working to approval", "working", "approval", true],
    ["working to input", "working", "input", true],
    ["monitoring to ready", "monitoring", "ready", true],
    ["ready to approval", "ready", "approval", false],
    ["working to failed", "working", "failed", false],
    ["failed to ready", "failed", "ready", false],
    ["working to monitoring", "working", "monitoring", false],
    ["first sight of a ready thread", undefined, "ready", false],
  ])("%s completes: %s", (_name, previous, status, completes) => {
    const previousStatuses = new Map<string, ChimeThreadStatus>(previous ? [["e/t", previous]] : []);
    const { completedKeys, nextStatuses } = selectChimeTransitions({ previousStatuses, current: [{ key: "e/t", status }] });
    expect(completedKeys).toEqual(completes ? ["e/t"] : []);
    expect(nextStatuses.get("e/t")).toBe(status);
  });

  it("keeps the first of repeated keys and forgets threads that left the list", () => {
    const previousStatuses = new Map<string, ChimeThreadStatus>([
      ["e/a", "working"],
      ["e/gone", "working"],
    ]);
    const { completedKeys, nextStatuses } = selectChimeTransitions({
      previousStatuses,
      current: [
        { key: "e/a", status: "ready" },
        { key: "e/a", status: "working" },
      ],
    });
    expect(completedKeys).toEqual(["e/a"]);
    expect([...nextStatuses]).toEqual([["e/a", "ready"]]);
  });
});

describe("chime numbers", () => {
  it.each([
    [undefined, 10_000],
    [null, 10_000],
    [Number.NaN, 10_000],
    [0, 10_000],
    [-5, 10_000],
    [140, 350],
    [700, 700],
    [700.6, 701],
    [10_000, 10_000],
    [60_000, 10_000],
  ])("a sound of %s ms keeps quiet for %i ms", (duration, expected) => {
    expect(resolveChimeCooldownMs(duration)).toBe(expected);
  });

  it.each([
    [undefined, 1],
    [Number.POSITIVE_INFINITY, 1],
    [0, 0],
    [35, 0.35],
    [100, 1],
    [140, 1],
    [-10, 0],
  ])("volume %s plays at gain %d", (volume, gain) => {
    expect(resolveChimeGain(volume)).toBe(gain);
  });
});

describe("custom clip references", () => {
  const sound = (custom: TurnCompletionCustomSound | null, selection = "custom"): TurnCompletionChimeSound => ({ selection, custom });

  it.each([
    ["no descriptor", null, false],
    ["decoding defaults", clip({ id: "", sha256: "" }), false],
    ["no content address", clip({ sha256: "" }), false],
    ["id and content address", clip(), true],
  ])("%s is usable: %s", (_name, custom, usable) => {
    expect(isUsableCustomReference(sound(custom))).toBe(usable);
  });

  it("matches a stored clip only by both id and content address", () => {
    expect(storedCustomSoundMatchesReference(sound(clip()), { id: "custom-1", sha256: "ab" })).toBe(true);
    expect(storedCustomSoundMatchesReference(sound(clip()), { id: "custom-1", sha256: "cd" })).toBe(false);
    expect(storedCustomSoundMatchesReference(sound(clip()), { id: "custom-2", sha256: "ab" })).toBe(false);
    expect(storedCustomSoundMatchesReference(sound(clip()), null)).toBe(false);
  });

  it("keeps the uploaded clip when only the selection changes, and drops it only when asked", () => {
    const current = sound(clip());
    expect(buildChimeSoundSetting(current, { selection: "chord" })).toEqual({ selection: "chord", custom: clip() });
    expect(buildChimeSoundSetting(current, { custom: null })).toEqual({ selection: "custom", custom: null });
    expect(buildChimeSoundSetting(current, {})).toEqual(current);
  });
});
