import { describe, expect, it } from "vitest";
import { BUILT_IN_CHIME_SOUNDS, DEFAULT_CHIME_SOUND, findBuiltInChimeSound } from "./chimeCatalog.ts";
import { renderSynthSpec } from "./synth.ts";
import type { SynthNote, SynthWaveform } from "./synthSpec.ts";

const RATE = 1_000; // one sample per millisecond keeps the arithmetic readable

const peakOf = (samples: Float32Array) => samples.reduce((peak, value) => Math.max(peak, Math.abs(value)), 0);
const note = (overrides: Partial<SynthNote>): SynthNote => ({ frequency: 100, startMs: 0, durationMs: 10, gain: 0.5, ...overrides });

describe("renderSynthSpec", () => {
  it("renders one silent sample for a zero-length spec", () => {
    expect(Array.from(renderSynthSpec({ durationMs: 0, notes: [note({})] }, RATE))).toEqual([0]);
  });

  it.each([
    ["starts at the end", note({ startMs: 20 }), () => true],
    ["starts past the end", note({ startMs: 35 }), () => true],
    // one sample long: it sits inside its own attack ramp at position 0, so it adds 0
    ["has no length", note({ startMs: 5, durationMs: 0 }), () => true],
  ])("adds nothing from a note that %s", (_name, silent) => {
    const samples = renderSynthSpec({ durationMs: 20, notes: [silent] }, RATE);
    expect(samples).toHaveLength(20);
    expect(peakOf(samples)).toBe(0);
  });

  it("cuts a note that runs past the end at the end", () => {
    const cut = renderSynthSpec({ durationMs: 20, notes: [note({ startMs: 10, durationMs: 50, waveform: "square" })] }, RATE);
    const whole = renderSynthSpec({ durationMs: 60, notes: [note({ startMs: 10, durationMs: 50, waveform: "square" })] }, RATE);
    expect(cut).toHaveLength(20);
    expect(Array.from(cut)).toEqual(Array.from(whole.slice(0, 20)));
  });

  it("leaves a render at the ceiling alone and scales a louder one down to it", () => {
    // a square wave reaches its full gain right after the one-sample attack
    const spec = (gain: number) => ({ durationMs: 20, notes: [note({ durationMs: 20, gain, waveform: "square" as const, attack: 0 })] });
    const atCeiling = renderSynthSpec(spec(0.89), RATE);
    expect(peakOf(atCeiling)).toBeCloseTo(0.89, 6);
    const doubled = renderSynthSpec(spec(1.78), RATE);
    expect(Array.from(doubled).map((value) => Math.round(value * 1e5))).toEqual(Array.from(atCeiling).map((value) => Math.round(value * 1e5)));
  });

  it("shapes each waveform from a zero phase at the note's start", () => {
    const samples = (waveform: SynthWaveform) =>
      Array.from(renderSynthSpec({ durationMs: 4, notes: [note({ frequency: 250, durationMs: 4, gain: 0.8, waveform, attack: 0, decay: 0 })] }, RATE));
    // a quarter period per sample: phase 0, π/2, π, 3π/2, envelope ramps in over the first sample only
    expect(samples("sine").map((value) => Math.round(value * 100) / 100)).toEqual([0, 0.8, 0, -0.8]);
    expect(samples("square").map((value) => Math.round(value * 100) / 100)).toEqual([0, 0.8, 0.8, -0.8]);
    expect(samples("triangle").map((value) => Math.round(value * 100) / 100)).toEqual([0, 0.8, 0, -0.8]);
  });

  it("renders every built-in tone at its own length within the ceiling", () => {
    const tones = BUILT_IN_CHIME_SOUNDS.flatMap((sound) => (sound.source.kind === "synth" ? [{ sound, spec: sound.source.spec }] : []));
    expect(tones.map(({ sound }) => sound.id)).toEqual(["blip", "double-tap", "rise", "marimba", "ping", "chord", "soft-done"]);
    for (const { sound, spec } of tones) {
      const samples = renderSynthSpec(spec);
      expect(spec.durationMs).toBe(sound.durationMs);
      expect(samples).toHaveLength(Math.ceil((sound.durationMs / 1000) * 44_100));
      expect(peakOf(samples)).toBeGreaterThan(0.1);
      expect(peakOf(samples)).toBeLessThanOrEqual(0.89 + 1e-6);
    }
    const chord = findBuiltInChimeSound("chord")!;
    expect(chord.durationMs).toBe(700);
  });
});

describe("the built-in catalogue", () => {
  it("opens with the ten-second recording, which is the default", () => {
    expect(BUILT_IN_CHIME_SOUNDS[0]).toMatchObject({ id: "cycle-end", durationMs: 10_000, source: { kind: "asset" } });
    expect(DEFAULT_CHIME_SOUND.id).toBe("cycle-end");
    expect(new Set(BUILT_IN_CHIME_SOUNDS.map((sound) => sound.id)).size).toBe(BUILT_IN_CHIME_SOUNDS.length);
  });

  it.each(["custom", "from-a-newer-release", ""])("finds no built-in for %j", (id) => {
    expect(findBuiltInChimeSound(id)).toBeUndefined();
  });
});
