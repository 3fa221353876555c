import { describe, expect, it } from "vitest";
import {
  buildWaveformPeaks,
  clampTrimSelection,
  describeDecodeFailure,
  extractMonoRegion,
  findFirstAudibleMs,
  regionPeak,
  selectionAround,
  suggestInitialSelection,
} from "./chimeTrim.logic.ts";

const RATE = 1_000; // one sample per millisecond

describe("clampTrimSelection", () => {
  it.each([
    ["a clip shorter than the floor stays whole", { startMs: 0, endMs: 10, durationMs: 80 }, { startMs: 0, endMs: 80 }],
    ["the start dragged past the end swaps them, the end anchored", { startMs: 9_000, endMs: 5_000, durationMs: 60_000, anchor: "end" as const }, { startMs: 5_000, endMs: 9_000 }],
    ["the end dragged 12 s past the start keeps the end", { startMs: 1_000, endMs: 13_000, durationMs: 60_000, anchor: "end" as const }, { startMs: 3_000, endMs: 13_000 }],
    ["the start dragged keeps the start", { startMs: 1_000, endMs: 13_000, durationMs: 60_000, anchor: "start" as const }, { startMs: 1_000, endMs: 11_000 }],
    ["too short at the end gives room to the left", { startMs: 59_950, endMs: 60_000, durationMs: 60_000, anchor: "end" as const }, { startMs: 59_880, endMs: 60_000 }],
    ["too short at the start of the file", { startMs: 0, endMs: 20, durationMs: 60_000, anchor: "end" as const }, { startMs: 0, endMs: 120 }],
    ["edges outside the file are clamped", { startMs: -500, endMs: 70_000, durationMs: 5_000 }, { startMs: 0, endMs: 5_000 }],
  ])("%s", (_name, input, expected) => {
    expect(clampTrimSelection(input)).toEqual(expected);
  });

  it("centres a press at 1 s into a 60 s file as 0 to 6 s", () => {
    expect(selectionAround(1_000, 60_000)).toEqual({ startMs: 0, endMs: 6_000 });
  });
});

describe("levels and regions", () => {
  it("opens a 25 s file whose sound starts at 3.2 s on 3.2 s to 13.2 s", () => {
    const samples = new Float32Array(25_000);
    samples.fill(0.5, 3_200);
    expect(findFirstAudibleMs({ channels: [samples], sampleRate: RATE })).toBe(3_200);
    expect(suggestInitialSelection({ channels: [samples], sampleRate: RATE, durationMs: 25_000 })).toEqual({ startMs: 3_200, endMs: 13_200 });
  });

  it("judges level on every 8th sample of the first channel only", () => {
    const left = new Float32Array(1_000);
    left[3] = 0.9; // an isolated spike between the examined samples
    const right = new Float32Array(1_000).fill(0.5);
    const input = { channels: [left, right], sampleRate: RATE, startMs: 0, endMs: 1_000 };
    expect(regionPeak(input)).toBe(0);
    // averaged, the right channel's content survives extraction
    const mono = extractMonoRegion(input);
    expect(mono).toHaveLength(1_000);
    expect(mono[500]).toBeCloseTo(0.25, 6);
  });

  it("fades both edges over 5 ms, never letting the fades meet", () => {
    const ones = new Float32Array(100).fill(1);
    const mono = extractMonoRegion({ channels: [ones], sampleRate: RATE, startMs: 0, endMs: 100 });
    expect(Array.from(mono.slice(0, 6))).toEqual([0, 0.2, 0.4, 0.6, 0.8, 1].map((value) => Math.fround(value)));
    expect(mono[99]).toBe(0);
    const short = extractMonoRegion({ channels: [ones], sampleRate: RATE, startMs: 0, endMs: 6 });
    expect(Array.from(short)).toEqual([0, 1 / 3, 2 / 3, 2 / 3, 1 / 3, 0].map((value) => Math.fround(value)));
    expect(extractMonoRegion({ channels: [], sampleRate: RATE, startMs: 0, endMs: 6 })).toHaveLength(0);
  });

  it("gives every waveform bucket at least one sample", () => {
    expect(Array.from(buildWaveformPeaks([0.1, -0.5], 4))).toEqual([0.1, 0.1, 0.5, 0.5].map((value) => Math.fround(value)));
    expect(Array.from(buildWaveformPeaks([], 3))).toEqual([0, 0, 0]);
    expect(buildWaveformPeaks([1], 0)).toHaveLength(0);
  });
});

describe("describeDecodeFailure", () => {
  it.each([
    [{ kind: "too-large" as const, sizeBytes: 32_505_856 }, "That file is 31.0MB. The limit is 30MB."],
    [{ kind: "too-long" as const, durationMs: 720_000 }, "That clip runs 720s. Pick something under 10 minutes."],
    [{ kind: "unsupported" as const }, "That file could not be decoded as audio."],
  ])("%j", (failure, text) => {
    expect(describeDecodeFailure(failure)).toBe(text);
  });
});
